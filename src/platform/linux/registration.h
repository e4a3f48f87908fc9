// Registers the launcher as the user's handler of qav:// links: a desktop
// entry that runs this executable with the link, made the default and a
// registered handler for the scheme in the user's mimeapps.list. When an installed entry of the
// same ID already starts this executable, only the default is written.
#pragma once

#include <string>
#include <string_view>

#include "platform/linux/identity.h"
#include "platform/linux/locations.h"

namespace qav::gtk {

// The per-user entry that launchers before the shared ID wrote.
inline constexpr const char* kLegacyDesktopEntryName = "qav-web-launcher.desktop";
// The key that marks a per-user entry as written by the launcher, so that it
// removes only its own files.
inline constexpr const char* kOwnEntryKey = "X-QAV-Launcher";
inline constexpr const char* kSchemeMimeType = "x-scheme-handler/qav";

// The whole per-user desktop entry for the launcher at `exePath`: the keys of
// the packaged entry, this Exec line, and our own mark.
std::string desktopEntryText(const std::string& exePath);

// True for an entry the launcher wrote: it carries our mark, or it is exactly
// the text that launchers before the shared ID wrote, for whatever path.
bool isOwnDesktopEntry(std::string_view text);

// `oldText` (the user's mimeapps.list, empty when there is none) with our
// entry as the one default for x-scheme-handler/qav and its first registered
// handler.
std::string mergeMimeappsList(std::string_view oldText);

// Registers the executable at `exePath`: removes an old entry of ours under
// the earlier name; writes the launcher's icons into the user's hicolor theme
// and the per-user entry (naming `exePath`, or the link of exec_link.h that
// points at it when the path needs quoting), or, when the first installed entry of our ID in
// `dirs.dataDirs` starts this very file (its program looked up in
// `searchPath` when it names no folder), removes a per-user one of ours
// instead, so the installed entry and the package's icons are seen; then
// sets the default and the registration. Each file is replaced atomically,
// and only when it does not already hold what it should; folders are created
// when missing. Throws std::runtime_error (std::invalid_argument for a path a
// desktop entry cannot hold).
void registerScheme(const std::string& exePath, const XdgDirs& dirs, const std::string& searchPath);

// The same with the program search path of this process ($PATH).
void registerScheme(const std::string& exePath, const XdgDirs& dirs);

}  // namespace qav::gtk
