// Where a shown text may break between lines: between words, a quoted
// argument with blanks being one word.
#include "common/line_words.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qav {
namespace {

std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  for (const WordSpan& word : lineWords(text)) {
    words.emplace_back(text.substr(word.begin, word.end - word.begin));
  }
  return words;
}

TEST(LineWordsTest, SplitsAtBlanksAndKeepsQuotedArgumentsWhole) {
  struct Row {
    std::string text;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"", {}},
      {"   \t ", {}},
      {"client -w 1.2.3.4 -r 7777", {"client", "-w", "1.2.3.4", "-r", "7777"}},
      {"  lead\tand trail  ", {"lead", "and", "trail"}},
      {"\"C:\\Program Files\\client.exe\" -b", {"\"C:\\Program Files\\client.exe\"", "-b"}},
      // An escaped quote does not close the argument.
      {"--player \"Ann \\\"Al\\\" Bo\" -x", {"--player", "\"Ann \\\"Al\\\" Bo\"", "-x"}},
      // A quote inside a word closes nothing and opens nothing.
      {"say\"hi there\" now", {"say\"hi", "there\"", "now"}},
      // A quote that is not closed on its line is an ordinary character.
      {"\"open quote here\nnext line\"", {"\"open", "quote", "here", "next", "line\""}},
      // Only a quote that ends a word closes the argument.
      {"\"a b\"c d\" e", {"\"a b\"c d\"", "e"}},
      {"Command: x\r\nFolder: /a b", {"Command:", "x", "Folder:", "/a", "b"}},
      {"\"\" empty", {"\"\"", "empty"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(wordsOf(row.text), row.words);
  }
}

TEST(LineWordsTest, WideTextGivesTheSameSpans) {
  const std::string narrow = "exe -w \"a b\" -r 1\n\"unclosed x";
  const std::wstring wide(narrow.begin(), narrow.end());
  EXPECT_EQ(lineWords(std::wstring_view(wide)), lineWords(std::string_view(narrow)));
}

}  // namespace
}  // namespace qav
