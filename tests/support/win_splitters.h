// Two reference splitters of a Windows command line, the oracles for our
// quoting: the C runtime's rule (what a client's main() receives) and
// CommandLineToArgvW's rule.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qav::test_support {

using Argv = std::vector<std::string>;

// What the splitters return for an empty command line: Windows substitutes the module's path.
inline const std::string kModulePath = "<module path>";

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The Microsoft C runtime's rule since 2008 (what a client's main() receives).
// argv[0]: quotes toggle and are dropped, nothing escapes, a blank or tab outside quotes ends it.
// Arguments: backslash runs are literal unless a '"' follows, which halves them (an odd run
// escapes the '"'); a '"' opens quotes, and inside quotes "" is one literal '"' while a lone '"'
// closes them.
inline Argv splitLikeCRuntime(std::string_view line) {
  if (line.empty()) return {kModulePath};
  Argv argv;
  std::size_t i = 0;
  const std::size_t n = line.size();

  std::string current;
  bool inQuotes = false;
  for (; i < n; ++i) {
    if (line[i] == '"') {
      inQuotes = !inQuotes;
    } else if (isBlank(line[i]) && !inQuotes) {
      break;
    } else {
      current += line[i];
    }
  }
  argv.push_back(current);
  while (i < n && isBlank(line[i])) ++i;

  current.clear();
  inQuotes = false;
  while (i < n) {
    const char c = line[i];
    if (isBlank(c) && !inQuotes) {
      argv.push_back(current);
      current.clear();
      while (i < n && isBlank(line[i])) ++i;
    } else if (c == '\\') {
      std::size_t run = 0;
      while (i < n && line[i] == '\\') {
        ++run;
        ++i;
      }
      if (i < n && line[i] == '"') {
        current.append(run / 2, '\\');
        if (run % 2 == 1) {
          current += '"';
          ++i;
        }
      } else {
        current.append(run, '\\');
      }
    } else if (c == '"' && inQuotes) {
      if (i + 1 < n && line[i + 1] == '"') {
        current += '"';
        i += 2;
      } else if (i + 1 == n) {
        ++i;  // the line ends inside quotes: the argument is kept even when empty
      } else {
        inQuotes = false;
        ++i;
      }
    } else if (c == '"') {
      inQuotes = true;
      ++i;
    } else {
      current += c;
      ++i;
    }
  }
  if (!current.empty() || inQuotes) argv.push_back(current);
  return argv;
}

// CommandLineToArgvW's rule, as Wine's shell32 implements it (what a client that asks the shell
// for its arguments receives). argv[0]: a leading '"' runs to the next '"', otherwise it ends at a
// blank or tab. Arguments: backslashes as above; quotes are counted, and every third quote of a
// run of quotes is a literal '"'.
inline Argv splitLikeShell(std::string_view line) {
  if (line.empty()) return {kModulePath};
  Argv argv;
  std::size_t i = 0;
  const std::size_t n = line.size();

  std::string current;
  if (line[0] == '"') {
    for (i = 1; i < n && line[i] != '"'; ++i) current += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !isBlank(line[i]); ++i) current += line[i];
  }
  argv.push_back(current);
  while (i < n && isBlank(line[i])) ++i;
  if (i == n) return argv;

  current.clear();
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < n) {
    const char c = line[i];
    if (isBlank(c) && quotes == 0) {
      argv.push_back(current);
      current.clear();
      backslashes = 0;
      while (i < n && isBlank(line[i])) ++i;
      if (i == n) return argv;
    } else if (c == '\\') {
      current += c;
      ++backslashes;
      ++i;
    } else if (c == '"') {
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current += '"';
      }
      backslashes = 0;
      ++i;
      for (; i < n && line[i] == '"'; ++i) {
        if (++quotes == 3) {
          current += '"';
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
  argv.push_back(current);
  return argv;
}

}  // namespace qav::test_support
