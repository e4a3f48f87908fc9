// Every entry from the system into the launcher's C++ code (a window
// procedure's message, a timer's callback) goes through here: an exception
// unwinding through the system's frames is undefined behaviour, so it ends at
// the boundary with one line for the debugger.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

#include "platform/windows/utf16.h"

namespace qav::win32 {

// Calls `fn`; a failure it throws is reported as "<what> failed: <message>"
// and goes no further.
template <typename Fn>
void callGuarded(const char* what, Fn&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    OutputDebugStringW(widenReplacing(std::string(what) + " failed: " + e.what() + "\n").c_str());
  } catch (...) {
    OutputDebugStringW(widenReplacing(std::string(what) + " failed\n").c_str());
  }
}

}  // namespace qav::win32
