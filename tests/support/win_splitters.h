// The C runtime's split of a Windows command line (what a client's main()
// receives), written apart from the launcher's code so that it can judge the
// quoting as an independent oracle. CommandLineToArgvW's rule is the
// launcher's own splitWindowsCommandLine, held against the recorded vectors
// natively and against the system's function under Wine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qav::test_support {

using Argv = std::vector<std::string>;

// What the C runtime returns for an empty command line: Windows substitutes the module's path.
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

}  // namespace qav::test_support
