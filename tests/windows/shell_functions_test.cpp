// The launcher splits its own command line without shell32; the split must be
// the shell's, since the registered command is written for it. Held against
// the system's CommandLineToArgvW (and the recorded outcomes) for every
// command line of the quoting vectors, plus the cases the vectors do not have.
#include "platform/windows/shell_functions.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace qav::win32 {
namespace {

using Argv = std::vector<std::wstring>;

// Takes the array apart and frees it the way callers do.
Argv take(wchar_t** args, int count) {
  Argv argv;
  if (!args) return argv;
  for (int i = 0; i < count; ++i) argv.emplace_back(args[i]);
  EXPECT_EQ(args[count], nullptr) << "the array does not end with a null pointer";
  EXPECT_EQ(LocalFree(args), nullptr) << "the array is not one LocalAlloc block";
  return argv;
}

Argv ours(const std::wstring& line) {
  int count = -1;
  wchar_t** args = win32::commandLineToArgv(line.c_str(), &count);
  EXPECT_NE(args, nullptr);
  return take(args, count);
}

Argv system(const std::wstring& line) {
  int count = -1;
  wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
  EXPECT_NE(args, nullptr);
  return take(args, count);
}

std::vector<nlohmann::json> parseVectors() {
  std::vector<nlohmann::json> records;
  std::ifstream in(std::string(QAV_CORPORA_DIR) + "/windows_cmdline.jsonl", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto record = nlohmann::json::parse(line);
    if (record.at("kind") == "parse") records.push_back(std::move(record));
  }
  return records;
}

TEST(CommandLineSplit, SplitsEveryVectorAsTheShellDoes) {
  const auto records = parseVectors();
  ASSERT_GT(records.size(), 50u) << "the quoting vectors were not read";
  for (const auto& record : records) {
    const std::wstring line = win32::widen(record.at("cmdline").get<std::string>());
    if (line.empty()) continue;  // the module's path; below
    SCOPED_TRACE(record.at("cmdline").dump());
    const Argv split = ours(line);
    EXPECT_EQ(split, system(line));
    Argv recorded;
    for (const auto& arg : record.at("argv_cl2a")) {
      recorded.push_back(win32::widen(arg.get<std::string>()));
    }
    EXPECT_EQ(split, recorded);
  }
}

TEST(CommandLineSplit, AgreesWithTheShellBeyondTheVectors) {
  const std::wstring longArgument(32000, L'x');
  const std::vector<std::wstring> lines = {
      // What the registered command gives: quoted program, quoted link.
      L"\"C:\\Program Files\\QAV\\qav-web-launcher.exe\" \"qav://jackin?address=a b&port=1\"",
      // Non-ASCII, and a surrogate pair, kept unit for unit.
      L"\"C:\\L\u00E4nder\\\u65E5\u672C\\l.exe\" \"qav://x?p=\U0001F600\"",
      // An unterminated program quote swallows the rest.
      L"\"C:\\a b\\l.exe qav://jackin",
      // Blanks only after the program, and tabs between arguments.
      L"l.exe   \t  ",
      L"l.exe\ta\t\t\"b\"\t",
      // Backslash runs before quotes and at the end.
      L"l.exe a\\\\\\\"b \"c\\\\\" d\\\\",
      // Runs of quotes.
      L"l.exe \"\"\"\" \"\"\"\"\"\" a\"\"b",
      L"l.exe " + longArgument,
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(win32::narrow(line.substr(0, 120)));
    EXPECT_EQ(ours(line), system(line));
  }
}

TEST(CommandLineSplit, AnEmptyLineIsTheProgramAlone) {
  wchar_t path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(ours(L""), (Argv{std::wstring(path, length)}));
  EXPECT_EQ(ours(L""), system(L""));

  int count = 7;
  SetLastError(0);
  EXPECT_EQ(win32::commandLineToArgv(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace qav::win32
