// Windows command lines, built and split portably so the quoting is tested on every platform.
//
// CreateProcessW takes one string; the child splits it back into arguments. Two splitters matter:
// the Microsoft C runtime (what a C or C++ client's main() sees) and CommandLineToArgvW (what a
// client that asks the shell sees). The command line built here comes back as exactly the same
// arguments under both; the launcher splits its own command line by the shell's rule.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qav {

// A program path or argument list that no command line can carry exactly.
class CommandLineError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// CreateProcessW's limit on lpCommandLine, in UTF-16 code units, counting the terminating NUL.
inline constexpr std::size_t kMaxCommandLineUnits = 32767;

// The command line for CreateProcessW: the program path always enclosed in double quotes, then
// each argument, separated by one blank. argv[0] is split by its own rule (it ends at the next
// quote and knows no escapes), so a program path holding '"' cannot be carried. An argument is
// enclosed in double quotes when it is empty or holds a blank, tab, newline, vertical tab or '"';
// inside quotes a '"' is escaped with a backslash and every backslash run that ends up in front
// of a '"' is doubled. Otherwise the argument is passed as it is.
//
// Throws CommandLineError when the program path holds '"', or when the result exceeds
// kMaxCommandLineUnits - 1 UTF-16 code units. A NUL character is copied like any other, though it
// would cut the command line short: every start request is refused for one before it gets here
// (checkStartRequest).
std::string buildWindowsCommandLine(const std::string& program,
                                    const std::vector<std::string>& args);

// Whether CreateProcessW would run this path through cmd.exe, which re-parses the command line by
// its own rules, so the quoting above does not protect a batch file's arguments (CVE-2024-24576);
// callers refuse such a target instead of starting it. True when the path's file name ends in
// ".bat" or ".cmd" in any letter case. The check errs on the side of refusing: Windows strips
// trailing dots and blanks from a file name ("x.bat. ." is x.bat), resolves "." and ".." before
// it opens a file ("x.bat\.") and reads "name:stream" as a stream of the file name
// ("x.bat::$DATA"), so each ':' part of the last component is checked after that stripping.
bool isBatchFile(std::string_view path);

// A command line split as CommandLineToArgvW splits it, the inverse of buildWindowsCommandLine.
// The program path: a leading '"' runs to the next '"' with no escapes, otherwise it ends at a
// blank or tab. The arguments: a run of backslashes is halved when a '"' follows it (an odd run
// makes that '"' literal) and kept as it is otherwise; quotes open and close, and every third
// quote of a run of quotes is a literal one. Only blanks, tabs, quotes and backslashes steer the
// split, none of which is ever part of a longer UTF-8 sequence or a surrogate, so the same rule
// splits UTF-8, UTF-16 and wide text alike. An empty line gives one empty program path (the shell
// puts the module's path there instead; that is the caller's business).
std::vector<std::string> splitWindowsCommandLine(std::string_view line);
std::vector<std::u16string> splitWindowsCommandLine(std::u16string_view line);
std::vector<std::wstring> splitWindowsCommandLine(std::wstring_view line);

}  // namespace qav
