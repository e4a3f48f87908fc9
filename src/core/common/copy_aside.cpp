#include "common/copy_aside.h"

namespace qav {

namespace {

// `value` in decimal, with zeros in front up to `width` digits.
std::string padded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string copyAsideName(const std::string& path, const UtcTime& time, int attempt) {
  std::string name = path + ".bad-" + padded(time.year, 4) + padded(time.month, 2) +
                     padded(time.day, 2) + "-" + padded(time.hour, 2) + padded(time.minute, 2) +
                     padded(time.second, 2);
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

}  // namespace qav
