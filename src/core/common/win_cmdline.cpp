#include "common/win_cmdline.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qav {
namespace {

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The C runtime and CommandLineToArgvW both split only at blanks and tabs. Newline and vertical
// tab are quoted as well: other splitters (and older runtimes) treat them as white space, and
// quoting them costs nothing under the two that matter.
bool needsQuotes(std::string_view arg) {
  return arg.empty() || arg.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

// Both splitters read backslashes literally unless a run of them ends at a '"': then the run is
// halved and an odd one escapes the '"'. So inside quotes every run that stands before a '"'
// (including the closing one) is doubled, and each '"' of the argument gets one more backslash.
void appendQuoted(std::string& out, std::string_view arg) {
  out += '"';
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out += c;
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out += '"';
}

// The length that CreateProcessW sees once the text is converted to UTF-16: one unit per code
// point, two for a code point beyond U+FFFF (a 4-byte UTF-8 sequence). A stray byte becomes one
// replacement character.
std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (char ch : utf8) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

bool endsWithBatchExtension(std::string_view name) {
  // Windows ignores the dots and blanks that end a file name.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  if (name.size() < 4) return false;
  std::string extension(name.substr(name.size() - 4));
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension == ".bat" || extension == ".cmd";
}

template <typename Char>
std::vector<std::basic_string<Char>> splitLikeTheShell(std::basic_string_view<Char> line) {
  using Text = std::basic_string<Char>;
  const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
  std::vector<Text> argv;
  const std::size_t n = line.size();
  std::size_t i = 0;

  // The program path: a quoted one knows no escapes and may hold blanks.
  Text current;
  if (n > 0 && line[0] == Char('"')) {
    for (i = 1; i < n && line[i] != Char('"'); ++i) current += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) current += line[i];
  }
  argv.push_back(std::move(current));
  while (i < n && blank(line[i])) ++i;
  if (i == n) return argv;

  // The arguments. Backslashes are copied as they come and taken back when a quote shows that
  // they were escapes; the quote count decides whether a blank ends the argument.
  current.clear();
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < n) {
    const Char c = line[i];
    if (blank(c) && quotes == 0) {
      argv.push_back(std::move(current));
      current.clear();
      backslashes = 0;
      while (i < n && blank(line[i])) ++i;
      if (i == n) return argv;
    } else if (c == Char('\\')) {
      current += c;
      ++backslashes;
      ++i;
    } else if (c == Char('"')) {
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current += Char('"');
      }
      backslashes = 0;
      for (++i; i < n && line[i] == Char('"'); ++i) {
        if (++quotes == 3) {
          current += Char('"');
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      current += c;
      backslashes = 0;
      ++i;
    }
  }
  argv.push_back(std::move(current));
  return argv;
}

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
  return splitLikeTheShell(line);
}

std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line) {
  return splitLikeTheShell(line);
}

std::vector<std::wstring> splitWindowsCommandLine(std::wstring_view line) {
  return splitLikeTheShell(line);
}

std::string buildWindowsCommandLine(const std::string& program,
                                    const std::vector<std::string>& args) {
  if (program.find('"') != std::string::npos) {
    const std::string why =
        "The program path holds a double quote, which a command line cannot carry: ";
    throw CommandLineError(why + program);
  }

  // argv[0] is always quoted: the splitters read it up to the next quote, so a path with blanks
  // and one without come back the same way.
  std::string line;
  line.reserve(program.size() + 2);
  line += '"';
  line += program;
  line += '"';
  for (const std::string& arg : args) {
    line += ' ';
    if (needsQuotes(arg)) {
      appendQuoted(line, arg);
    } else {
      line += arg;
    }
  }

  const std::size_t units = utf16Length(line);
  if (units >= kMaxCommandLineUnits) {
    throw CommandLineError("The command line is " + std::to_string(units) +
                           " characters long; Windows takes at most " +
                           std::to_string(kMaxCommandLineUnits - 1) + ".");
  }
  return line;
}

bool isBatchFile(std::string_view path) {
  // Find the component that Windows opens: walk back over empty and "." components and over as
  // many others as ".." components ask to leave.
  std::string_view last;
  std::size_t leave = 0;
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && !isPathSeparator(path[begin - 1])) --begin;
    const std::string_view component = path.substr(begin, end - begin);
    end = begin > 0 ? begin - 1 : 0;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      ++leave;
      continue;
    }
    if (leave > 0) {
      --leave;
      continue;
    }
    last = component;
    break;
  }

  // "C:x.bat", "x.bat:stream" and "x.bat::$DATA" all name x.bat; check every ':' part so that
  // none of these forms slips through.
  std::size_t start = 0;
  while (start <= last.size()) {
    std::size_t colon = last.find(':', start);
    if (colon == std::string_view::npos) colon = last.size();
    if (endsWithBatchExtension(last.substr(start, colon - start))) return true;
    start = colon + 1;
  }
  return false;
}

}  // namespace qav
