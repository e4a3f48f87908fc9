// Registers the launcher as the user's handler of qav:// links: a desktop
// entry that runs this executable with the link, made the default for the
// scheme in the user's mimeapps.list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/locations.h"

namespace qav::gtk {

inline constexpr const char* kDesktopEntryName = "qav-web-launcher.desktop";
inline constexpr const char* kSchemeMimeType = "x-scheme-handler/qav";

// One argument of an Exec line, written as the Desktop Entry rules want it:
// enclosed in double quotes (with " ` $ \ escaped) only when it holds a
// reserved character, every % doubled, and then the escapes of a string
// value applied (\ as \\, newline, tab and carriage return as \n \t \r).
// Quoting only when needed matters: Debian's xdg-open takes the first word of
// Exec literally and cannot start a quoted program path.
// Throws std::invalid_argument for text that a desktop entry cannot hold
// (other control characters, bytes that are not UTF-8).
std::string desktopExecQuote(std::string_view argument);

// The whole desktop entry for the launcher at `exePath`.
std::string desktopEntryText(const std::string& exePath);

// `oldText` (the user's mimeapps.list, empty when there is none) with our
// entry as the default for x-scheme-handler/qav in [Default Applications].
// Every other line and group is kept as it was; an earlier default for the
// scheme is replaced where it stood.
std::string mergeMimeappsList(std::string_view oldText);

// Writes both files for the executable at `exePath`, each replaced
// atomically, folders created when missing. Throws std::runtime_error
// (std::invalid_argument for a path a desktop entry cannot hold).
void registerScheme(const std::string& exePath, const XdgDirs& dirs);

}  // namespace qav::gtk
