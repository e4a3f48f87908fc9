// Every entry from GLib or GTK into the launcher's C++ code goes through
// here: an exception unwinding through the toolkit's C frames is undefined
// behaviour, so it ends at the boundary with one line on standard error.
#pragma once

#include <cstdio>
#include <exception>
#include <string>

namespace qav::gtk {

// One diagnostic line on standard error.
inline void reportFailure(const std::string& line) {
  std::fprintf(stderr, "qav-web-launcher: %s\n", line.c_str());
}

// Calls `fn`; a failure it throws is reported as "<what> failed: <message>"
// and goes no further.
template <typename Fn>
void callGuarded(const char* what, Fn&& fn) noexcept {
  try {
    fn();
  } catch (const std::exception& e) {
    reportFailure(std::string(what) + " failed: " + e.what());
  } catch (...) {
    reportFailure(std::string(what) + " failed");
  }
}

}  // namespace qav::gtk
