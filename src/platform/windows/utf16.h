// Conversions between the core's UTF-8 texts and Windows' UTF-16. Windows
// builds only.
//
// A text that is stored or passed on (a path, a name put into a path, a
// command line) is converted strictly: a character that cannot be converted
// fails the step that needs the text, which reports it as it reports any
// other failure. A Windows name may hold an unpaired surrogate, which no
// UTF-8 text can; replaced by U+FFFD it would still be valid text, only of a
// file or folder that is not the one meant. The replacing forms are for
// texts that are only shown or logged, where a stand-in is what the reader
// should see.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace qav::win32 {

// A text holds a character the other encoding cannot carry. `what()` shows
// the text, with U+FFFD in that character's place.
class TextConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace utf16_detail {

inline std::wstring widen(std::string_view text, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, flags, text.data(), size, nullptr, 0);
  if (n == 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, flags, text.data(), size, wide.data(), n);
  return wide;
}

inline std::string narrow(std::wstring_view text, DWORD flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n =
      WideCharToMultiByte(CP_UTF8, flags, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n == 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, flags, text.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace utf16_detail

// `text` with every byte that is not part of well-formed UTF-8 shown as
// U+FFFD. Only for texts shown or logged.
inline std::wstring widenReplacing(std::string_view text) { return utf16_detail::widen(text, 0); }

// `text` with every unpaired surrogate shown as U+FFFD. Only for texts shown
// or logged, or read by a reader that refuses U+FFFD itself.
inline std::string narrowReplacing(std::wstring_view text) { return utf16_detail::narrow(text, 0); }

// `text` as UTF-16; throws TextConversionError when it is not well-formed
// UTF-8.
inline std::wstring widen(std::string_view text) {
  std::wstring wide = utf16_detail::widen(text, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !text.empty()) {
    throw TextConversionError("\"" + narrowReplacing(widenReplacing(text)) +
                              "\" is not UTF-8 text, so it cannot be converted to UTF-16");
  }
  return wide;
}

// `text` as UTF-8; throws TextConversionError when it holds an unpaired
// surrogate.
inline std::string narrow(std::wstring_view text) {
  std::string out = utf16_detail::narrow(text, WC_ERR_INVALID_CHARS);
  if (out.empty() && !text.empty()) {
    throw TextConversionError("\"" + narrowReplacing(text) +
                              "\" holds half of a UTF-16 surrogate pair (shown as \uFFFD), which "
                              "UTF-8 cannot hold");
  }
  return out;
}

}  // namespace qav::win32
