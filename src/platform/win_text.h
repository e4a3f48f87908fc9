// Conversions between the core's UTF-8 texts and Windows' UTF-16, and the
// system's message for an error code. Windows builds only.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace qav::win32 {

// Two passes: the first call only measures, the second fills a string of that size. The two UTF-8
// bytes of "é" give n = 1.
inline std::wstring widen(std::string_view text) {
  // The API treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  // The explicit length keeps a terminator out of n; with flags 0, malformed bytes become U+FFFD.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

// "The system cannot find the file specified. (error 2)"
inline std::string systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // ALLOCATE_BUFFER makes the system store a new buffer's address in `buffer`, hence the cast;
  // LocalFree must release it.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  // System messages end in a line break, which would separate the text from the code appended
  // below.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string message = narrow(text);
  if (message.empty()) message = "Unknown error";
  return message + " (error " + std::to_string(error) + ")";
}

// Closes a kernel handle once; not copyable.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    // Without this test, a self-move would close the handle being kept.
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  // Win32 calls signal failure with either value, depending on the function.
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  // The caller takes over closing the handle.
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (valid()) CloseHandle(h_);
    // Cleared so that a later reset or the destructor cannot close it again.
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qav::win32
