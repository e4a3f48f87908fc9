#include "common/win_label.h"

#include <gtest/gtest.h>

#include <string>

namespace qav {
namespace {

TEST(WinLabel, EveryAmpersandIsDoubledAndNothingElseChanges) {
  struct Row {
    std::string text;
    std::string literal;
  };
  const Row rows[] = {
      {"", ""},
      {"Select QAV EXE", "Select QAV EXE"},
      {"R&D", "R&&D"},
      {"&&", "&&&&"},
      {"&", "&&"},
      {"Games &", "Games &&"},
      {"&Games", "&&Games"},
      // Non-ASCII around it: é, the heart with its selector, a CJK folder.
      {"Caf\xC3\xA9 & \xE2\x9D\xA4\xEF\xB8\x8F&\xE6\xB8\xB8\xE6\x88\x8F",
       "Caf\xC3\xA9 && \xE2\x9D\xA4\xEF\xB8\x8F&&\xE6\xB8\xB8\xE6\x88\x8F"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(literalText(row.text), row.literal);
  }
}

}  // namespace
}  // namespace qav
