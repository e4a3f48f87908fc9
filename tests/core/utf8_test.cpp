#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Each character that is not UTF-8 is shown as one stand-in: a stray byte,
// or an encoded surrogate (one unit of a Windows name that UTF-8 cannot hold).
TEST(Utf8, ToValidUtf8ShowsEachBadCharacterAsOneStandIn) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"", ""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"caf\xE9", "caf\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},
      {"a\xED\xA0\x80z", "a\uFFFDz"},
      {"\xED\xBF\xBF\xED\xA0\x80", "\uFFFD\uFFFD"},
      {"\xED\xA0", "\uFFFD\uFFFD"},      // cut short: two stray bytes
      {"\xED\x9F\xBF", "\xED\x9F\xBF"},  // U+D7FF, just below the surrogates
  };
  for (const auto& [text, shown] : rows) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(toValidUtf8(text), shown);
  }
}

// UTF-16 converts with nothing replaced: the result is UTF-8 exactly when
// the UTF-16 was well formed.
TEST(Utf8, Utf16ConvertsKeepingUnpairedSurrogates) {
  struct Row {
    std::u16string text;
    std::string converted;
    bool valid;
  };
  const std::vector<Row> rows = {
      {u"", "", true},
      {u"C:\\x.exe", "C:\\x.exe", true},
      {u"caf\u00E9", "caf\xC3\xA9", true},
      {u"\u2713", "\xE2\x9C\x93", true},
      {u"\xD83C\xDFAE", "\xF0\x9F\x8E\xAE", true},  // U+1F3AE
      {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
      {u"caf\xD800", "caf\xED\xA0\x80", false},
      {u"\xDFFFx", "\xED\xBF\xBFx", false},
      {u"\xDC00\xD800", "\xED\xB0\x80\xED\xA0\x80", false},  // a pair in the wrong order
      {u"\xD800\xD83C\xDFAE", "\xED\xA0\x80\xF0\x9F\x8E\xAE", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.converted));
    const std::string converted = toUtf8KeepingSurrogates(row.text);
    EXPECT_EQ(converted, row.converted);
    EXPECT_EQ(isValidUtf8(converted), row.valid);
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
