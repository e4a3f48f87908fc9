// The system's own message for an error code, for texts the user reads.
// Windows builds only.
#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/utf16.h"

namespace qav::win32 {

// "The system cannot find the file specified. (error 2)"
inline std::string systemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  std::string message = narrowReplacing(text);
  if (message.empty()) message = "Unknown error";
  return message + " (error " + std::to_string(error) + ")";
}

}  // namespace qav::win32
