// Path helpers that work on paths held as text, so the launcher's folder and label rules are the
// same, and tested, on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qav {

// How a path is split. windows: '\' and '/' both separate, roots are a drive ("C:\"), a share
// ("\\server\share\") or a lone separator (the current drive's root). posix: only '/'
// separates and the only root is "/".
enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// The folder a client is started in: the path up to, and not including, the last separator that
// stands between two other characters. A run of separators counts as one and trailing separators
// are ignored. When that leaves only a root, the result is the root with its separator
// (C:\client.exe -> C:\, D:\Client\ -> D:\, \\server\share\client.exe ->
// \\server\share\, /client -> /). A path without such a separator gives "." (the current
// folder); "C:client.exe" counts as such a path, since it has no separator.
std::string workingFolderOf(std::string_view path, PathStyle style = kNativePathStyle);

// The client button's label: the last non-empty component of the folder that holds the file,
// the folder being the path up to its last separator. C:\Games\Client\client.exe -> "Client";
// C:\client.exe -> "C:" (the drive root's only component); \\server\share\client.exe ->
// "share". A path without a separator, or whose folder has no non-empty component, gives "".
std::string exeLabelOf(std::string_view exePath, PathStyle style = kNativePathStyle);

// A company or product name made fit to be a folder name: each of < > : " / \ | ? * becomes
// '_', white space at the end is removed (any Unicode white space), then dots at the end, then
// the name is cut to its first 255 code points. Windows would drop trailing blanks and dots
// itself, and the nine characters are not allowed in a file name at all. An empty result gives
// nullopt. Bytes that are not valid UTF-8 are kept and count as one character each.
std::optional<std::string> cleanFolderName(std::string_view name);

}  // namespace qav
