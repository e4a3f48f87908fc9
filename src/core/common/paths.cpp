#include "common/paths.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace qav {
namespace {

bool isSeparator(char c, PathStyle style) {
  return c == '/' || (style == PathStyle::windows && c == '\\');
}

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where a path's root ends: `text` is the root as it is written with one separator ("C:\",
// "\\server\share\", "/"), `span` also takes in any further separators that follow it, so the
// rest of the path starts at `span`. Both are 0 for a relative path.
struct Root {
  std::size_t text = 0;
  std::size_t span = 0;
};

std::size_t skipSeparators(std::string_view path, std::size_t i, PathStyle style) {
  while (i < path.size() && isSeparator(path[i], style)) ++i;
  return i;
}

std::size_t skipName(std::string_view path, std::size_t i, PathStyle style) {
  while (i < path.size() && !isSeparator(path[i], style)) ++i;
  return i;
}

Root rootOf(std::string_view path, PathStyle style) {
  const std::size_t n = path.size();
  if (style == PathStyle::windows) {
    if (n >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
      // A share: two separators, the server, a separator, the share. A path that stops early
      // ("\\server") is all root.
      const std::size_t serverEnd = skipName(path, 2, style);
      if (serverEnd == n) return {n, n};
      const std::size_t shareStart = skipSeparators(path, serverEnd, style);
      if (shareStart == n) return {serverEnd + 1, n};
      const std::size_t shareEnd = skipName(path, shareStart, style);
      if (shareEnd == n) return {n, n};
      return {shareEnd + 1, skipSeparators(path, shareEnd, style)};
    }
    // "C:" without a separator is relative to that drive's current folder, not a root.
    if (n >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && isSeparator(path[2], style)) {
      return {3, skipSeparators(path, 2, style)};
    }
  }
  if (n > 0 && isSeparator(path[0], style)) return {1, skipSeparators(path, 0, style)};
  return {};
}

// The White_Space code points of Unicode.
bool isUnicodeWhiteSpace(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The code point that ends `text` and the number of bytes it takes, or nullopt when the text
// does not end in a well-formed UTF-8 sequence.
struct LastCodePoint {
  std::uint32_t value;
  std::size_t bytes;
};

std::optional<LastCodePoint> lastCodePoint(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && isContinuationByte(text[start])) --start;
  const auto lead = static_cast<unsigned char>(text[start]);
  const std::size_t length = text.size() - start;
  std::size_t expected = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    expected = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    expected = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    expected = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    expected = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (length != expected) return std::nullopt;
  for (std::size_t i = start + 1; i < text.size(); ++i) {
    value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  if (value < minimum) return std::nullopt;
  return LastCodePoint{value, length};
}

}  // namespace

std::string workingFolderOf(std::string_view path, PathStyle style) {
  const Root root = rootOf(path, style);
  std::size_t end = path.size();
  while (end > root.span && isSeparator(path[end - 1], style)) --end;
  for (std::size_t k = end; k > root.span; --k) {
    if (!isSeparator(path[k - 1], style)) continue;
    // path[k - 1] is the last separator before the last name; step back over its whole run.
    std::size_t cut = k - 1;
    while (cut > root.span && isSeparator(path[cut - 1], style)) --cut;
    return std::string(path.substr(0, cut));
  }
  if (root.text > 0) return std::string(path.substr(0, root.text));
  return ".";
}

std::string exeLabelOf(std::string_view exePath, PathStyle style) {
  std::size_t folderEnd = exePath.size();
  while (folderEnd > 0 && !isSeparator(exePath[folderEnd - 1], style)) --folderEnd;
  if (folderEnd == 0) return "";  // no separator: no folder to name
  std::size_t end = folderEnd - 1;
  while (end > 0 && isSeparator(exePath[end - 1], style)) --end;
  std::size_t begin = end;
  while (begin > 0 && !isSeparator(exePath[begin - 1], style)) --begin;
  return std::string(exePath.substr(begin, end - begin));
}

std::optional<std::string> cleanFolderName(std::string_view name) {
  std::string cleaned(name);
  for (char& c : cleaned) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }

  while (const auto last = lastCodePoint(cleaned)) {
    if (!isUnicodeWhiteSpace(last->value)) break;
    cleaned.resize(cleaned.size() - last->bytes);
  }
  while (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();

  constexpr std::size_t kMaxCodePoints = 255;
  cleaned.resize(codePointPrefixBytes(cleaned, kMaxCodePoints));

  if (cleaned.empty()) return std::nullopt;
  return cleaned;
}

}  // namespace qav
