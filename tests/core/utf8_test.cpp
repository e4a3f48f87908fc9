#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qav {
namespace {

TEST(Utf8, WellFormednessFollowsTheUnicodeTable) {
  struct Row {
    std::string text;
    bool valid;
  };
  const std::vector<Row> rows = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xE2\x9D\xA4\xEF\xB8\x8F", true},  // heart with its emoji selector
      {"\xF0\x9F\x8E\xAE", true},          // U+1F3AE
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF, the last code point
      {"\xC0\xAF", false},                 // overlong slash
      {"\xE0\x80\xAF", false},             // overlong, three bytes
      {"\xED\xA0\x80", false},             // a surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\xC3", false},  // cut short
      {"\xE2\x9D", false},
      {"\x80", false},  // a lone continuation byte
      {"ok\xFF", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text));
    EXPECT_EQ(isValidUtf8(row.text), row.valid);
  }
}

TEST(Utf8, PrefixNeverEndsInsideASequence) {
  const std::string text =
      "a\xC3\xA9\xE2\x9D\xA4\xF0\x9F\x8E\xAE"
      "b";  // a é ❤ 🎮 b
  const std::vector<std::size_t> expected = {0, 1, 3, 6, 10, 11, 11, 11};
  for (std::size_t limit = 0; limit < expected.size(); ++limit) {
    SCOPED_TRACE(limit);
    EXPECT_EQ(codePointPrefixBytes(text, limit), expected[limit]);
  }
}

TEST(Utf8, ShortenedKeepsWholeCodePointsAndMarksTheCut) {
  struct Row {
    std::string text;
    std::size_t limit;
    std::string shown;
  };
  const std::string ellipsis = "\u2026";
  const std::vector<Row> rows = {
      {"", 0, ""},
      {"", 3, ""},
      {"abc", 3, "abc"},  // exactly the limit: nothing cut, no mark
      {"abcd", 3, "abc" + ellipsis},
      {"abc", 0, ellipsis},
      // a é ❤ 🎮: the limit counts code points, and a cut never splits one
      {"a\xC3\xA9\xE2\x9D\xA4\xF0\x9F\x8E\xAE", 4, "a\xC3\xA9\xE2\x9D\xA4\xF0\x9F\x8E\xAE"},
      {"a\xC3\xA9\xE2\x9D\xA4\xF0\x9F\x8E\xAE", 3, "a\xC3\xA9\xE2\x9D\xA4" + ellipsis},
      {"\xF0\x9F\x8E\xAE\xF0\x9F\x8E\xAE", 1, "\xF0\x9F\x8E\xAE" + ellipsis},
      {std::string("a\0b\0", 4), 3, std::string("a\0b", 3) + ellipsis},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.text) + " to " + std::to_string(row.limit));
    EXPECT_EQ(shortened(row.text, row.limit), row.shown);
  }
}

TEST(Utf8, AsciiLowerLeavesOtherBytesAlone) {
  EXPECT_EQ(asciiLower("JackIn-Z@\xC3\x89"), "jackin-z@\xC3\x89");
}

}  // namespace
}  // namespace qav
