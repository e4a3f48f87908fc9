#include "common/win_cmdline.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/win_splitters.h"
#include "widgets/start_request.h"

#ifndef QAV_CORPORA_DIR
#error "QAV_CORPORA_DIR must name the folder of the shared test corpora"
#endif

namespace qav {
namespace {

using Json = nlohmann::json;
using test_support::Argv;
using test_support::kModulePath;
using test_support::splitLikeCRuntime;

std::string show(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string show(const Argv& argv) { return show(Json(argv)); }

const std::vector<Json>& corpus() {
  static const std::vector<Json> records = [] {
    std::vector<Json> result;
    std::ifstream in(std::string(QAV_CORPORA_DIR) + "/windows_cmdline.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '#') continue;
      result.push_back(Json::parse(line));
    }
    return result;
  }();
  return records;
}

bool holdsNul(const std::string& program, const Argv& args) {
  bool nul = program.find('\0') != std::string::npos;
  for (const std::string& arg : args) nul |= arg.find('\0') != std::string::npos;
  return nul;
}

std::map<std::string, int> countKinds() {
  std::map<std::string, int> counts;
  for (const Json& record : corpus()) ++counts[record.at("kind").get<std::string>()];
  return counts;
}

// Builds the command line and checks that both splitters give back exactly program + args.
void expectRoundTrip(const std::string& program, const Argv& args) {
  Argv expected{program};
  expected.insert(expected.end(), args.begin(), args.end());
  std::string line;
  ASSERT_NO_THROW(line = buildWindowsCommandLine(program, args));
  SCOPED_TRACE("command line: " + show(Json(line)));
  EXPECT_EQ(splitLikeCRuntime(line), expected);
  EXPECT_EQ(splitWindowsCommandLine(line), expected);
}

const std::string kClient = "C:\\Games\\QAV Client\\client.exe";

TEST(WindowsCommandLine, CorpusHasEveryKind) {
  const auto counts = countKinds();
  for (const char* kind :
       {"parse", "build", "roundtrip", "reject", "target_check", "batch_payload"}) {
    SCOPED_TRACE(kind);
    EXPECT_GT(counts.count(kind) ? counts.at(kind) : 0, 0)
        << "no records read from " << QAV_CORPORA_DIR << "/windows_cmdline.jsonl";
  }
}

// The C runtime's splitter is the oracle of the round trips below and the shell's is the one the
// launcher splits its own command line with, so both are first held against the outcomes that
// the corpus' sources observed. For an empty line the shell's answer is the module's path, which
// the Windows front end puts in place of the empty program path.
TEST(WindowsCommandLine, SplittersMatchCorpus) {
  int checked = 0;
  for (const Json& record : corpus()) {
    if (record.at("kind") != "parse") continue;
    const std::string line = record.at("cmdline").get<std::string>();
    SCOPED_TRACE(record.at("src").get<std::string>() + " " + show(Json(line)));
    EXPECT_EQ(splitLikeCRuntime(line), record.at("argv_ucrt").get<Argv>());
    Argv split = splitWindowsCommandLine(line);
    if (line.empty()) {
      EXPECT_EQ(split, Argv{""});
      split = {kModulePath};
    }
    EXPECT_EQ(split, record.at("argv_cl2a").get<Argv>());
    ++checked;
  }
  EXPECT_GT(checked, 50);
}

// The launcher splits UTF-16 (Windows' own text) and the tests split UTF-8; only ASCII steers the
// split, so widening every byte to one code unit must commute with it. A surrogate pair and a
// stray surrogate stay as they are.
TEST(WindowsCommandLine, WideSplitsMatchTheNarrowOne) {
  const auto widen = [](const std::string& text) {
    std::u16string units;
    for (char c : text) units += static_cast<char16_t>(static_cast<unsigned char>(c));
    return units;
  };
  for (const Json& record : corpus()) {
    if (record.at("kind") != "parse") continue;
    const std::string line = record.at("cmdline").get<std::string>();
    SCOPED_TRACE(show(Json(line)));
    std::vector<std::u16string> expected;
    for (const std::string& arg : splitWindowsCommandLine(line)) expected.push_back(widen(arg));
    EXPECT_EQ(splitWindowsCommandLine(std::u16string_view(widen(line))), expected);
  }

  const std::u16string stray(1, static_cast<char16_t>(0xD800));
  EXPECT_EQ(splitWindowsCommandLine(u"\"l \U0001F600.exe\" a\U0001F600\\\"b " + stray),
            (std::vector<std::u16string>{u"l \U0001F600.exe", u"a\U0001F600\"b", stray}));
  EXPECT_EQ(splitWindowsCommandLine(std::wstring_view(L"l.exe \"x y\"\tz")),
            (std::vector<std::wstring>{L"l.exe", L"x y", L"z"}));
}

TEST(WindowsCommandLine, CorpusRecords) {
  int checked = 0;
  for (const Json& record : corpus()) {
    const std::string kind = record.at("kind").get<std::string>();
    if (kind == "parse") continue;
    SCOPED_TRACE(kind + " " + show(record).substr(0, 300));
    Argv args = record.contains("args") ? record.at("args").get<Argv>() : Argv{};
    std::string program =
        record.contains("program") ? record.at("program").get<std::string>() : kClient;
    if (record.value("program_is_args0", false)) {
      program = args.front();
      args.erase(args.begin());
    }

    if (kind == "build" || kind == "roundtrip") {
      expectRoundTrip(program, args);
    } else if (kind == "batch_payload") {
      // Hostile for cmd.exe, but an executable must still receive them exactly.
      expectRoundTrip(kClient, args);
    } else if (kind == "reject" && holdsNul(program, args)) {
      // Refused before any command line is built, for every system.
      EXPECT_THROW(checkStartRequest(SpawnRequest{program, args, {}}), SpawnError);
    } else if (kind == "reject") {
      EXPECT_THROW(buildWindowsCommandLine(program, args), CommandLineError);
    } else if (kind == "target_check") {
      EXPECT_TRUE(isBatchFile(program));
    } else {
      ADD_FAILURE() << "unknown record kind";
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// The splitters accept many spellings; these rows pin the one we write: argv[0] always quoted,
// an argument quoted only when it must be (or holds a newline or vertical tab, which other
// splitters take for white space), the empty argument as "".
TEST(WindowsCommandLine, ExactForm) {
  struct Row {
    std::string program;
    Argv args;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"C:\\Games\\Client\\client.exe",
       {"-w", "10.0.0.7", "-r", "7777"},
       "\"C:\\Games\\Client\\client.exe\" -w 10.0.0.7 -r 7777"},
      {"client.exe", {}, "\"client.exe\""},
      {"p", {""}, "\"p\" \"\""},
      {"p", {"a\\\\b\\", "C:\\"}, "\"p\" a\\\\b\\ C:\\"},
      {"p", {"a b\\"}, "\"p\" \"a b\\\\\""},
      {"p", {"say \"hi\""}, "\"p\" \"say \\\"hi\\\"\""},
      {"p", {"\\\"x"}, "\"p\" \"\\\\\\\"x\""},
      {"p", {"line\nbreak", "v\vtab", "cr\rx"}, "\"p\" \"line\nbreak\" \"v\vtab\" cr\rx"},
      {"p", {"é 😀"}, "\"p\" \"é 😀\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(show(Json(row.expected)));
    EXPECT_EQ(buildWindowsCommandLine(row.program, row.args), row.expected);
    expectRoundTrip(row.program, row.args);
  }
}

TEST(WindowsCommandLine, RefusalsSayWhy) {
  const auto messageOf = [](const std::string& program, const Argv& args) -> std::string {
    try {
      buildWindowsCommandLine(program, args);
    } catch (const CommandLineError& error) {
      return error.what();
    }
    return "(accepted)";
  };
  EXPECT_NE(messageOf("C:\\a\"b\\c.exe", {}).find("double quote"), std::string::npos);
}

// CreateProcessW counts UTF-16 code units, with the terminating NUL: at most 32766 of text.
// "\"p\" " takes 4 of them.
TEST(WindowsCommandLine, LengthLimitCountsUtf16Units) {
  const auto repeat = [](std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
  };
  EXPECT_NO_THROW(buildWindowsCommandLine("p", {repeat("x", 32762)}));
  EXPECT_THROW(buildWindowsCommandLine("p", {repeat("x", 32763)}), CommandLineError);
  // Two bytes of UTF-8, one unit: byte counting would refuse this.
  EXPECT_NO_THROW(buildWindowsCommandLine("p", {repeat("é", 32762)}));
  // Four bytes, two units (a surrogate pair).
  EXPECT_NO_THROW(buildWindowsCommandLine("p", {repeat("😀", 16381)}));
  EXPECT_THROW(buildWindowsCommandLine("p", {repeat("😀", 16381) + "x"}), CommandLineError);
  // Quoting adds to the length: 32760 units of text plus the two quotes of the argument.
  EXPECT_NO_THROW(buildWindowsCommandLine("p", {repeat("x", 32759) + " "}));
  EXPECT_THROW(buildWindowsCommandLine("p", {repeat("x", 32760) + " "}), CommandLineError);
}

// Whatever is accepted must come back exactly; only a '"' in the program is refused. (A NUL never
// gets here: the start request is refused for it first.)
TEST(WindowsCommandLine, RandomArgumentsRoundTrip) {
  const std::vector<std::string> alphabet = {"\"", "\"", "\"", "\\", "\\", "\\", "\\",
                                             " ",  " ",  "\t", "a",  "a",  "b",  "é",
                                             "中", "😀",  "\n", "\v", "\r"};
  std::mt19937 random(20240611);
  const auto pick = [&](std::size_t bound) {
    return std::uniform_int_distribution<std::size_t>(0, bound)(random);
  };
  const auto randomText = [&] {
    std::string text;
    const std::size_t length = pick(8);
    for (std::size_t i = 0; i < length; ++i) {
      text += alphabet[pick(alphabet.size() - 1)];
    }
    return text;
  };

  int accepted = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    std::string program = randomText();
    // Most programs without quotes, so that the arguments are reached.
    if (pick(4) != 0) std::erase(program, '"');
    Argv args(pick(4));
    for (std::string& arg : args) arg = randomText();

    const bool refuse = program.find('"') != std::string::npos;

    SCOPED_TRACE("iteration " + std::to_string(iteration) + ": " + show(Json(program)) + " " +
                 show(args));
    if (refuse) {
      EXPECT_THROW(buildWindowsCommandLine(program, args), CommandLineError);
    } else {
      expectRoundTrip(program, args);
      ++accepted;
    }
    if (testing::Test::HasFailure()) break;
  }
  EXPECT_GT(accepted, 2000);
}

TEST(BatchFile, Table) {
  struct Row {
    std::string path;
    bool batch;
  };
  const std::vector<Row> rows = {
      {"C:\\dir\\run.bat", true},
      {"C:/dir/run.CMD", true},
      {"run.bat", true},
      {"C:run.cmd", true},
      {"C:\\dir\\run.bAt .. .", true},
      {"C:\\dir\\run.bat\\.", true},
      {"C:\\dir\\run.bat\\sub\\..", true},
      {"C:\\dir\\run.bat\\\\", true},
      {"C:\\dir\\client.exe:hidden.bat", true},
      {"C:\\dir\\run.cmd:stream:$DATA", true},
      {"C:\\dir\\.bat", true},
      {"C:\\Games\\Client\\client.exe", false},
      {"C:\\scripts.bat\\client.exe", false},
      {"C:\\dir\\run.bat\\..", false},
      {"C:\\dir\\run.bat.exe", false},
      {"C:\\dir\\run.batch", false},
      {"C:\\dir\\runbat", false},
      {"C:\\dir\\bat", false},
      {"", false},
      {"\\", false},
      {"..", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(isBatchFile(row.path), row.batch);
  }
}

}  // namespace
}  // namespace qav
