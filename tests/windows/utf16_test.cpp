// Conversions between the core's UTF-8 and Windows' UTF-16: strict for texts
// that are stored or passed on, replacing only for texts shown or logged.
#include "platform/windows/utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qav::win32 {
namespace {

// Each row runs through both conversions: narrow must give `strict` or throw TextConversionError
// where that is nullopt, and narrowReplacing must give `replaced` either way, so the two forms
// agree on well-formed text.
TEST(Utf16Test, NarrowRefusesAnUnpairedSurrogateThatTheReplacingFormShowsAsUfffd) {
  struct Row {
    const char* what;
    std::wstring wide;
    std::optional<std::string> strict;  // nullopt: refused
    std::string replaced;
  };
  // D83C DFAE is one pair and gives one four-byte character, while DC00 D800 forms no pair and
  // gives two U+FFFD, one for each unit. The NUL row passes its length of 3 because a string built
  // from the bare literal would end after "a".
  const std::vector<Row> rows = {
      {"empty", L"", "", ""},
      {"ASCII", L"C:\\Games\\client.exe", "C:\\Games\\client.exe", "C:\\Games\\client.exe"},
      {"two bytes", L"caf\u00E9", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"a surrogate pair", L"\xD83C\xDFAE", "\xF0\x9F\x8E\xAE", "\xF0\x9F\x8E\xAE"},
      {"a NUL inside", std::wstring(L"a\0b", 3), std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a high surrogate alone", L"a\xD800z", std::nullopt, "a\uFFFDz"},
      {"a low surrogate alone", L"\xDC00", std::nullopt, "\uFFFD"},
      {"a pair in the wrong order", L"\xDC00\xD800", std::nullopt, "\uFFFD\uFFFD"},
      {"a high surrogate ending the text", L"x\xDBFF", std::nullopt, "x\uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.strict) {
      EXPECT_EQ(narrow(row.wide), *row.strict);
    } else {
      // A plain try block rather than EXPECT_THROW, because the text of the exception is checked
      // too. ADD_FAILURE is not fatal, so the remaining rows still run.
      try {
        const std::string converted = narrow(row.wide);
        ADD_FAILURE() << "converted to " << ::testing::PrintToString(converted);
      } catch (const TextConversionError& e) {
        // The reason shows the text, with a stand-in where it cannot.
        EXPECT_NE(std::string(e.what()).find(row.replaced), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(narrowReplacing(row.wide), row.replaced);
  }
}

TEST(Utf16Test, WidenRefusesBytesThatAreNotUtf8) {
  struct Row {
    const char* what;
    std::string text;
    std::optional<std::wstring> strict;  // nullopt: refused
  };
  // C0 AF would decode to "/", which UTF-8 must write as one byte, and ED A0 80 would decode to
  // the surrogate D800, which UTF-8 does not allow.
  const std::vector<Row> rows = {
      {"empty", "", L""},
      {"two bytes", "caf\xC3\xA9", L"caf\u00E9"},
      {"four bytes", "\xF0\x9F\x8E\xAE", L"\xD83C\xDFAE"},
      {"a NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
      {"a byte that starts nothing", "a\xFFz", std::nullopt},
      {"a sequence cut short", "caf\xC3", std::nullopt},
      {"an overlong slash", "\xC0\xAF", std::nullopt},
      {"an encoded surrogate", "\xED\xA0\x80", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.strict) {
      EXPECT_EQ(widen(row.text), *row.strict);
      EXPECT_EQ(widenReplacing(row.text), *row.strict);
    } else {
      EXPECT_THROW(widen(row.text), TextConversionError);
      // Only the presence of U+FFFD is checked, since converters differ in how many they put in
      // place of one bad sequence.
      EXPECT_NE(widenReplacing(row.text).find(L'\uFFFD'), std::wstring::npos);
    }
  }
}

}  // namespace
}  // namespace qav::win32
