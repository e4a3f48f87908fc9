// The names of the copies a settings file leaves beside itself before it is
// replaced: one rule for every system, which only reads the clock and creates
// the file.
#pragma once

#include <string>

namespace qav {

// A moment in UTC, field by field as the system's clock gives it.
struct UtcTime {
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// How many names a copy tries before giving up: the first and its "-2" up to
// "-999". Another copy in the same second is rare; a thousand means something
// else is wrong.
constexpr int kCopyAsideAttempts = 999;

// The name of the `attempt`-th try (from 1) for a copy of `path` made at
// `time`: `<path>.bad-YYYYMMDD-HHMMSS`, with "-<attempt>" after it from the
// second try on. The stamp sorts by time and holds no character that a file
// name on either system refuses.
std::string copyAsideName(const std::string& path, const UtcTime& time, int attempt);

}  // namespace qav
