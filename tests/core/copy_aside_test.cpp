/*
 * Checks the names copyAsideName builds from a path, a UTC time and a try number: the path,
 * ".bad-", the date and time, then a counter from the second try on. The times are fixed in the
 * tests, so neither a clock nor the file system plays a part. The tests cover the exact text, the
 * order of names as plain strings, and that tries within one second do not collide.
 */
#include "common/copy_aside.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "common/utf8.h"

namespace qav {
namespace {

TEST(CopyAside, NameIsThePathAStampAndFromTheSecondTryACounter) {
  struct Row {
    UtcTime time;
    int attempt;
    std::string name;
  };
  const std::string path = "/home/p/.config/QAV Community/QAV Web Launcher/settings.json";
  const Row rows[] = {
      {{2024, 1, 2, 3, 4, 5}, 1, path + ".bad-20240102-030405"},
      {{2031, 12, 31, 23, 59, 59}, 1, path + ".bad-20311231-235959"},
      {{2025, 10, 9, 0, 0, 0}, 1, path + ".bad-20251009-000000"},
      {{2025, 10, 9, 0, 0, 0}, 2, path + ".bad-20251009-000000-2"},
      {{2025, 10, 9, 0, 0, 0}, 10, path + ".bad-20251009-000000-10"},
      {{2025, 10, 9, 0, 0, 0}, kCopyAsideAttempts, path + ".bad-20251009-000000-999"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(copyAsideName(path, row.time, row.attempt), row.name);
  }
}

// Copies are found again by their names: in a listing sorted by name the
// older comes first, also across a change in the number of digits.
TEST(CopyAside, NamesSortByTime) {
  // Padding with zeros is what keeps this order: seconds 9 and 10 become 000009 and 000010, while
  // a bare 9 would sort after 10.
  const UtcTime times[] = {{2024, 9, 30, 23, 59, 59}, {2024, 10, 1, 0, 0, 0},
                           {2024, 10, 1, 0, 0, 9},    {2024, 10, 1, 0, 0, 10},
                           {2024, 10, 1, 9, 59, 0},   {2024, 10, 1, 10, 0, 0}};
  for (std::size_t i = 1; i < std::size(times); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(copyAsideName("s.json", times[i - 1], 1), copyAsideName("s.json", times[i], 1));
  }
}

TEST(CopyAside, EveryTryHasANameOfItsOwnBesideThePath) {
  const std::string path =
      "C:\\Users\\J\xC3\xBCrgen\\AppData\\Roaming\\\xE2\x9D\xA4\\settings.json";
  const UtcTime time{2024, 2, 29, 12, 0, 1};
  std::set<std::string> names;
  for (int attempt = 1; attempt <= kCopyAsideAttempts; ++attempt) {
    const std::string name = copyAsideName(path, time, attempt);
    ASSERT_TRUE(name.starts_with(path + ".bad-20240229-120001")) << name;
    ASSERT_TRUE(isValidUtf8(name)) << name;
    names.insert(name);
  }
  // A set drops repeats, so the full size proves that no two tries shared a name.
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kCopyAsideAttempts));
}

}  // namespace
}  // namespace qav
