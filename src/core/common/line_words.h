// Where a shown text may break between lines: between its words, where a
// word is a run of characters between blanks and a word that opens with a
// double quote runs to the quote that closes it, blanks and all. A command
// shown in a message ("client -w 1.2.3.4 -r 7777", or a quoted path with
// blanks) then breaks between its arguments rather than after a hyphen or a
// slash inside one. Both front ends use it in their text layout; the texts
// themselves stay as the core wrote them.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace qav {

struct WordSpan {
  std::size_t begin = 0;  // first unit of the word
  std::size_t end = 0;    // one past its last unit
  bool operator==(const WordSpan&) const = default;
};

namespace line_words_detail {

template <typename Char>
constexpr bool isBlank(Char c) {
  return c == Char(' ') || c == Char('\t');
}

template <typename Char>
constexpr bool isLineEnd(Char c) {
  return c == Char('\n') || c == Char('\r');
}

template <typename Char>
constexpr bool endsWord(Char c) {
  return isBlank(c) || isLineEnd(c);
}

}  // namespace line_words_detail

// The words of `text` in order. A quote that opens a word closes at the next
// unescaped quote followed by a blank, a line end or the end of the text;
// with no such quote on its line the word ends at the next blank as any
// other (a stray quote in prose never glues the rest of a paragraph).
template <typename Char>
std::vector<WordSpan> lineWords(std::basic_string_view<Char> text) {
  using namespace line_words_detail;
  std::vector<WordSpan> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (endsWord(text[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    std::size_t end = std::basic_string_view<Char>::npos;
    if (text[i] == Char('"')) {
      for (std::size_t j = i + 1; j < text.size() && !isLineEnd(text[j]); ++j) {
        if (text[j] == Char('\\') && j + 1 < text.size() && text[j + 1] == Char('"')) {
          ++j;
          continue;
        }
        if (text[j] == Char('"') && (j + 1 == text.size() || endsWord(text[j + 1]))) {
          end = j + 1;
          break;
        }
      }
    }
    if (end == std::basic_string_view<Char>::npos) {
      end = i;
      while (end < text.size() && !endsWord(text[end])) ++end;
    }
    words.push_back(WordSpan{begin, end});
    i = end;
  }
  return words;
}

}  // namespace qav
