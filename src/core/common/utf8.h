// Byte-level text helpers shared by the link reader, the path helpers, the
// view and the front ends. Texts are UTF-8 throughout the launcher.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qav {

// True when `text` is well-formed UTF-8 as the Unicode standard defines it
// (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// `text` with every byte that does not belong to a well-formed sequence
// replaced by U+FFFD, so that it can be shown: a file name on Linux may hold
// any bytes. An encoded surrogate (see toUtf8KeepingSurrogates) is one
// character of the name and gets one U+FFFD.
std::string toValidUtf8(std::string_view text);

// UTF-16 as UTF-8 with nothing replaced. An unpaired surrogate, which a
// Windows file name may hold and UTF-8 text cannot, becomes the three bytes
// its code unit would take (ED A0 80 to ED BF BF): the result is then not
// UTF-8, so a name that cannot be kept is refused where a name of bytes that
// are not UTF-8 is, rather than kept with a stand-in that names another file.
std::string toUtf8KeepingSurrogates(std::u16string_view text);

// True for the bytes that continue a multi-byte UTF-8 sequence.
constexpr bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of bytes taken by the first `limit` code points of `text` (all
// of it when it has no more). Never ends inside a sequence.
std::size_t codePointPrefixBytes(std::string_view text, std::size_t limit);

// The first `limit` code points of `text`, and an ellipsis ("\u2026") when
// there was more; `text` itself when it has no more than `limit`.
std::string shortened(std::string_view text, std::size_t limit);

// `text` with A-Z turned into a-z and every other byte kept: the case rule of
// URI schemes and hosts, which must not depend on the user's locale.
std::string asciiLower(std::string text);

}  // namespace qav
