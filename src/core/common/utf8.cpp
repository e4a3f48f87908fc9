/*
 * Checks, repairs, builds and cuts UTF-8 text, keeping nothing between calls. The check and the
 * repair step through a text by the same sequence lengths, so they agree on what is malformed: one
 * stops at the first zero length, the other writes U+FFFD and goes on. The UTF-16 conversion can
 * yield three-byte surrogates, which the check refuses and the repair shows as one mark each.
 * Cutting looks only at continuation bits and does not validate.
 */
#include "common/utf8.h"

#include <algorithm>
#include <cstdint>

namespace qav {

namespace {

// The length of the well-formed sequence at the start of `s`, 0 when none
// starts there. Table 3-7 of the Unicode standard: the first continuation
// byte after E0, ED, F0 and F4 is narrowed to exclude overlong forms,
// surrogates and code points above U+10FFFF.
std::size_t sequenceLength(std::string_view s) {
  // Needs a non-empty `s`; both callers pass a suffix that starts before the end of the text.
  auto lead = static_cast<std::uint8_t>(s[0]);
  std::size_t continuations = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead < 0x80) {
    continuations = 0;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes, C0 and C1 (which could only begin overlong forms) and F5 to FF end here.
    return 0;
  }
  if (s.size() - 1 < continuations) return 0;
  for (std::size_t k = 1; k <= continuations; ++k) {
    auto byte = static_cast<std::uint8_t>(s[k]);
    if (byte < low || byte > high) return 0;
    // Only the first continuation byte has a narrowed range; the later ones may be anything from
    // 80 to BF.
    low = 0x80;
    high = 0xBF;
  }
  return continuations + 1;
}

// 3 when `s` starts with an encoded surrogate, ED A0..BF and a continuation
// byte, else 0.
std::size_t encodedSurrogateLength(std::string_view s) {
  if (s.size() < 3 || static_cast<std::uint8_t>(s[0]) != 0xED) return 0;
  const auto second = static_cast<std::uint8_t>(s[1]);
  return second >= 0xA0 && second <= 0xBF && isContinuationByte(s[2]) ? 3 : 0;
}

// Does not check its range: `codePoint` must not exceed U+10FFFF, the highest value a surrogate
// pair can give. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (codePoint < 0x80) {
    out += byte(codePoint);
  } else if (codePoint < 0x800) {
    out += byte(0xC0 | (codePoint >> 6));
    out += byte(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += byte(0xE0 | (codePoint >> 12));
    out += byte(0x80 | ((codePoint >> 6) & 0x3F));
    out += byte(0x80 | (codePoint & 0x3F));
  } else {
    out += byte(0xF0 | (codePoint >> 18));
    out += byte(0x80 | ((codePoint >> 12) & 0x3F));
    out += byte(0x80 | ((codePoint >> 6) & 0x3F));
    out += byte(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string toValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = sequenceLength(text.substr(i));
    if (length == 0) {
      out += "\uFFFD";
      // Moves on by at least one byte, so the loop ends. ED A0 80 gets one mark, but a cut-off E2
      // 82 gets two.
      i += std::max<std::size_t>(1, encodedSurrogateLength(text.substr(i)));
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string toUtf8KeepingSurrogates(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      appendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      appendUtf8(out, unit);  // an unpaired surrogate too, as its own three bytes
    }
  }
  return out;
}

std::size_t codePointPrefixBytes(std::string_view text, std::size_t limit) {
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isContinuationByte(text[i])) continue;
    // Stops at the lead byte after the last one kept, so that one's continuation bytes are
    // included. With leads at 0, 1 and 4, a limit of 2 returns 4.
    if (codePoints++ == limit) return i;
  }
  return text.size();
}

std::string shortened(std::string_view text, std::size_t limit) {
  const std::size_t kept = codePointPrefixBytes(text, limit);
  // The ellipsis comes on top of `limit`, so a shortened text holds `limit` + 1 code points.
  if (kept == text.size()) return std::string(text);
  return std::string(text.substr(0, kept)) + "\u2026";
}

std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace qav
