/*
 * Checks the helpers that turn a program's path into a working folder and a label, and the one
 * that makes text usable as a folder name. Tables of input and expected output pin exact results
 * for Windows and POSIX rules, whatever system the tests run on, because the style is passed in.
 * Hand-picked odd paths and random ones then go through a shared check that knows no exact answer
 * and tests only general properties. The folder name tables cover replacement, trimming and the
 * length cut.
 */
#include "common/paths.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qav {
namespace {

constexpr PathStyle kWin = PathStyle::windows;
constexpr PathStyle kPosix = PathStyle::posix;

struct PathRow {
  std::string path;
  PathStyle style;
  std::string expected;
};

// Only labels trace messages, so that a path listed under both styles can be told apart when a row
// fails.
std::string styleName(PathStyle style) { return style == kWin ? "windows" : "posix"; }

TEST(WorkingFolder, Table) {
  const std::vector<PathRow> rows = {
      {"C:\\Games\\Client\\client.exe", kWin, "C:\\Games\\Client"},
      {"C:\\client.exe", kWin, "C:\\"},
      {"D:\\Client\\", kWin, "D:\\"},
      {"D:\\Client\\\\\\", kWin, "D:\\"},
      {"C:\\\\client.exe", kWin, "C:\\"},
      {"C:\\", kWin, "C:\\"},
      {"C:/Games/Client/client.exe", kWin, "C:/Games/Client"},
      {"C:\\Games/Client\\client.exe", kWin, "C:\\Games/Client"},
      {"C:\\Games\\\\Client\\\\\\client.exe", kWin, "C:\\Games\\\\Client"},
      {"C:\\Games\\Client\\client.exe\\", kWin, "C:\\Games\\Client"},
      {"\\\\server\\share\\client.exe", kWin, "\\\\server\\share\\"},
      {"\\\\server\\share\\\\client.exe", kWin, "\\\\server\\share\\"},
      {"\\\\server\\share\\Games\\client.exe", kWin, "\\\\server\\share\\Games"},
      {"\\\\server\\share", kWin, "\\\\server\\share"},
      {"//server/share/client.exe", kWin, "//server/share/"},
      {"\\\\?\\C:\\client.exe", kWin, "\\\\?\\C:\\"},
      {"\\client.exe", kWin, "\\"},
      {"C:", kWin, "."},
      {"C:client.exe", kWin, "."},
      {"C:Games\\client.exe", kWin, "C:Games"},
      {"client.exe", kWin, "."},
      {"Games\\client.exe", kWin, "Games"},
      {"Games\\", kWin, "."},
      {"", kWin, "."},
      {"/opt/qav/client", kPosix, "/opt/qav"},
      {"/opt//qav//client//", kPosix, "/opt//qav"},
      {"/client", kPosix, "/"},
      {"//client", kPosix, "/"},
      {"/", kPosix, "/"},
      {"qav/client", kPosix, "qav"},
      {"client", kPosix, "."},
      {"C:\\Games\\client.exe", kPosix, "."},
      {"", kPosix, "."},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(styleName(row.style) + " " + row.path);
    EXPECT_EQ(workingFolderOf(row.path, row.style), row.expected);
  }
}

TEST(ExeLabel, Table) {
  // The label is the name just before the last one, with no special case for roots: C:\client.exe
  // gives C: and \\server\share\client.exe gives share. Without a separator there is no such name,
  // so C:client.exe gives an empty label.
  const std::vector<PathRow> rows = {
      {"C:\\Games\\Client\\client.exe", kWin, "Client"},
      {"C:/Games/Client/client.exe", kWin, "Client"},
      {"C:\\Games\\\\Client\\\\client.exe", kWin, "Client"},
      {"C:\\client.exe", kWin, "C:"},
      {"C:/client.exe", kWin, "C:"},
      {"\\\\server\\share\\client.exe", kWin, "share"},
      {"\\\\server\\share\\Games\\client.exe", kWin, "Games"},
      {"Games\\client.exe", kWin, "Games"},
      {"\\client.exe", kWin, ""},
      {"client.exe", kWin, ""},
      {"C:client.exe", kWin, ""},
      {"", kWin, ""},
      {"/opt/qav/client", kPosix, "qav"},
      {"/client", kPosix, ""},
      {"C:\\Games\\Client\\client.exe", kPosix, ""},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(styleName(row.style) + " " + row.path);
    EXPECT_EQ(exeLabelOf(row.path, row.style), row.expected);
  }
}

// Neither helper may throw, and whatever they return comes from the input: the folder is "." or
// a prefix of the path, the label is a piece of it without any separator.
void expectSaneResults(const std::string& path, PathStyle style) {
  // PrintToString escapes unprintable bytes, which keeps paths holding a NUL or broken UTF-8
  // readable in the failure output.
  SCOPED_TRACE(styleName(style) + " " + testing::PrintToString(path));
  std::string folder;
  std::string label;
  // A failed ASSERT returns from this function only; the calling test carries on with its next
  // path.
  ASSERT_NO_THROW(folder = workingFolderOf(path, style));
  ASSERT_NO_THROW(label = exeLabelOf(path, style));
  EXPECT_FALSE(folder.empty());
  // The dot stands for "no folder" and need not occur in the path, as with client.exe, so it is
  // exempt from the prefix check.
  if (folder != ".") {
    EXPECT_EQ(path.rfind(folder, 0), 0u) << folder;
  }
  // An empty label passes here, since find reports an empty text at position 0.
  EXPECT_NE(path.find(label), std::string::npos) << label;
  EXPECT_EQ(label.find('/'), std::string::npos) << label;
  // Under POSIX a backslash may be part of a name, so a label may hold one.
  if (style == kWin) {
    EXPECT_EQ(label.find('\\'), std::string::npos) << label;
  }
}

TEST(PathHelpers, OddInputs) {
  // The entry with a NUL passes its length, 5, because the text would otherwise end at the NUL
  // after one character.
  const std::vector<std::string> odd = {
      "\\",
      "/",
      "\\\\",
      "\\\\\\",
      "////",
      ":",
      "C:\\\\\\",
      "\\\\server",
      "\\\\server\\",
      "\\\\\\share\\x",
      "..\\..",
      ". .",
      "\xff\xfe\\x",
      "\xc3\\\xa9/\x80",
      std::string("a\0b\\c", 5),
      "C:\\" + std::string(5000, '\\') + "x",
  };
  for (const std::string& path : odd) {
    expectSaneResults(path, kWin);
    expectSaneResults(path, kPosix);
  }

  // A fixed seed repeats the same paths on every run with the same standard library, so a failure
  // can be reproduced.
  std::mt19937 random(7);
  // Separators, colons, dots and blanks appear twice to be drawn more often. The last two bytes
  // form one é but are drawn singly, which also yields invalid UTF-8.
  const std::string alphabet = "\\\\//::C..  ax\xc3\xa9";
  // Stops at the first failure, including one from the list above, to avoid thousands of repeated
  // messages.
  for (int iteration = 0; iteration < 3000 && !testing::Test::HasFailure(); ++iteration) {
    std::string path(std::uniform_int_distribution<std::size_t>(0, 12)(random), ' ');
    for (char& c : path) {
      // Both bounds of the distribution are inclusive, hence size() - 1.
      c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
    }
    expectSaneResults(path, kWin);
    expectSaneResults(path, kPosix);
  }
}

TEST(CleanFolderName, Table) {
  struct Row {
    std::string name;
    std::optional<std::string> expected;
  };
  // Each forbidden character becomes its own underscore, so nine in a row give nine. Only the end
  // is trimmed; leading blanks stay.
  const std::vector<Row> rows = {
      {"A/B: C.", "A_B_ C"},
      {"QAV Community", "QAV Community"},
      {"<>:\"/\\|?*", "_________"},
      {"a<b>c", "a_b_c"},
      {"  Name", "  Name"},
      {"Name   ", "Name"},
      {"Name...", "Name"},
      {"Name.. \t ", "Name"},
      // White space goes first, then dots, once each: a blank left in front of the dots stays.
      {"Name ..", "Name "},
      {"Name\r\n\v\f", "Name"},
      {"Name\u00a0\u3000\u2003\u205f\u0085", "Name"},
      {"Name\u200b", "Name\u200b"},  // zero width space is not white space
      {"Café", "Café"},
      {"Name\xc0\xa0", "Name\xc0\xa0"},  // an overlong blank is no blank
      {"Name\xff", "Name\xff"},
      {"", std::nullopt},
      {"...", std::nullopt},
      {" \t\u3000 ", std::nullopt},
      {"\u3000", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.name));
    // A name with nothing left must give nullopt; an empty string would not compare equal to it.
    EXPECT_EQ(cleanFolderName(row.name), row.expected);
  }
}

TEST(CleanFolderName, CutsTo255CodePoints) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  struct Row {
    std::string name;
    std::string expected;
  };
  // The limit counts code points, not bytes: 255 emoji of four bytes each are kept whole, 1020
  // bytes in all.
  const std::vector<Row> rows = {
      {repeat("a", 300), repeat("a", 255)},
      {repeat("a", 255), repeat("a", 255)},
      {repeat("a", 256), repeat("a", 255)},
      {repeat("é", 300), repeat("é", 255)},
      {repeat("中", 256), repeat("中", 255)},
      {repeat("😀", 300), repeat("😀", 255)},
      {repeat("a", 254) + "éé", repeat("a", 254) + "é"},
      {repeat("a", 254) + "😀b", repeat("a", 254) + "😀"},
      // Trailing white space and dots are gone before the count...
      {repeat("é", 255) + ". \u3000", repeat("é", 255)},
      // ...so a blank that the cut leaves at the end stays.
      {repeat("a", 254) + " b", repeat("a", 254) + " "},
  };
  for (const Row& row : rows) {
    // Traces the byte length, as the names themselves are hundreds of characters long.
    SCOPED_TRACE(row.name.size());
    const std::optional<std::string> cleaned = cleanFolderName(row.name);
    // Must stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(cleaned.has_value());
    EXPECT_EQ(*cleaned, row.expected);
  }
}

}  // namespace
}  // namespace qav
