// Text work on the files that tell a Linux desktop which program handles a
// scheme: one argument of a desktop entry's Exec line, reading a key or the
// program back out of an entry, and setting our default and registration in
// mimeapps.list.
// No system call here; the Linux registration reads and writes the files.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qav {

// One argument of an Exec line, written as the Desktop Entry rules want it:
// enclosed in double quotes (with " ` $ \ escaped) only when it holds a
// reserved character, every % doubled, and then the escapes of a string
// value applied (\ as \\, newline, tab and carriage return as \n \t \r).
// Quoting only when needed matters: Debian's xdg-open takes the first word of
// Exec literally and cannot start a quoted program path.
// Throws std::invalid_argument for text that a desktop entry cannot hold
// (other control characters, bytes that are not UTF-8).
std::string desktopExecQuote(std::string_view argument);

// True when `path` stands in an Exec line exactly as it is: desktopExecQuote
// neither quotes nor escapes it. Only such a program path reaches every
// opener; xdg-open's generic code takes the first word of Exec as it stands,
// and GLib looks for the program before it undoes a doubled %.
// Throws std::invalid_argument as desktopExecQuote does.
bool desktopExecTakesAsIs(std::string_view path);

// The program an Exec value (as it stands in the file) starts: the string
// escapes undone, then the first argument unquoted and its %% made one %.
// nullopt for a value with no program or an unterminated quote.
std::optional<std::string> desktopExecProgram(std::string_view execValue);

// The value of `key` in the [Desktop Entry] group of `entryText`, as it
// stands in the file (blanks around '=' removed); nullopt when the group or
// the key is missing.
std::optional<std::string> desktopEntryValue(std::string_view entryText, std::string_view key);

// `oldText` (a user's mimeapps.list, empty when there is none) with
// `desktopId` as the one default for `mimeType` in [Default Applications] and
// as the first registered handler of it in [Added Associations]: GIO, and the
// desktop portal through it, counts only registered handlers, and takes the
// default for no more than the row its chooser preselects. Other IDs of that
// registration stay after ours in their order; every other line and group is
// kept as it was. In each group an earlier line for the type is replaced
// where it stood and any repeat of it dropped, so readers that take the first
// and readers that take the last agree; without one, our line goes after the
// first such group's last line, or into a new group at the end.
std::string mergeMimeappsList(std::string_view oldText, std::string_view mimeType,
                              std::string_view desktopId);

}  // namespace qav
