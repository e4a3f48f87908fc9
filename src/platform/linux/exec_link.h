// The program path the per-user desktop entry names. Openers that read Exec
// by the rules (GIO, KDE, XFCE, LXQt's library) start a quoted path; xdg-open's
// generic code, which Chromium without the portal and desktops that xdg-open
// does not know use, takes the first word of Exec as it stands and cannot. A
// launcher kept in a folder whose path needs quoting is therefore named
// through a symbolic link whose own path needs none.
#pragma once

#include <string>

namespace qav::gtk {

// Where the link lives, below the user's data folder ($XDG_DATA_HOME).
inline constexpr const char* kExecLinkPath = "qav-web-launcher/qav-web-launcher";

// How pointing the link went.
enum class LinkOutcome {
  kPointed,  // the link now points at the target (it may have already)
  kBlocked,  // something other than a symbolic link holds the path; untouched
};

// Makes the symbolic link at `linkPath` point at `target`. A link that already
// does is left alone; one that points elsewhere, or none, is replaced at once
// by a new link renamed over the path, so a reader finds the old link or the
// new one and never nothing. A file or folder at `linkPath` is never replaced.
// Missing folders above the link are made. Throws std::runtime_error naming
// the path and the system's message.
LinkOutcome pointSymbolicLink(const std::string& linkPath, const std::string& target);

// The program path the desktop entry names for the executable at `exePath`:
// `exePath` itself when it stands in Exec as it is; otherwise the link below
// `dataHome`, pointed at `exePath` (so the copy started last keeps the links).
// When the link cannot serve (a file or folder in its place, a data folder
// whose own path needs quoting, a failure to make it), `exePath` is named,
// quoted, and standard error says why. Throws std::invalid_argument for a
// path that a desktop entry cannot hold.
std::string entryProgramPath(const std::string& exePath, const std::string& dataHome);

}  // namespace qav::gtk
