// Hostile links through the real hand-off under Wine: each link is given to a
// later start of the real qav-web-launcher.exe (or, when no command line can
// hold it, sent with WM_COPYDATA as a later start sends it) and reaches a
// primary in this process. Each must have the outcome the link gives:
// "Unknown Action" with a "Malformed URL" that says why for a link the reader
// rejects or a missing key,
// a "Runtime Error" for a field the client cannot be given, otherwise the
// client started with exactly the decoded fields as the C runtime splits its
// command line. Messages that are not a well-formed hand-off are refused and
// never handled.
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/win_cmdline.h"
#include "platform/win_text.h"
#include "platform/windows/scheme_handler.h"
#include "platform/windows/window_testing.h"
#include "storm_support.h"
#include "support/hostile_outcomes.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

using storm::InProcessPrimary;
using storm::printable;
using Json = nlohmann::json;

using test_support::storm::Outcome;

// How the link reaches the primary: as the one argument of a later start, or
// as a hand-off message sent straight to the receiving window, for texts no
// command line can carry.
enum class Road { laterStart, message };

struct Row {
  std::string what;
  std::string link;  // as the state must receive it
  Outcome outcome;
  std::vector<std::string> args = {};  // the client's arguments after its path
  Road road = Road::laterStart;
  std::string alertPart = {};  // text the "Runtime Error" message must hold
  std::wstring sent = {};      // for Road::message: the UTF-16 sent, if not widen(link)
};

// A link of `units` UTF-16 units (all ASCII here): the prefix, 'a's, the suffix.
std::string filled(std::size_t units, const std::string& prefix, const std::string& suffix = "") {
  return prefix + std::string(units - prefix.size() - suffix.size(), 'a') + suffix;
}

// The longest link a later start's command line can hold: the command line
// CreateProcessW takes is at most kMaxCommandLineUnits units with its NUL.
std::string longestForCommandLine(const std::string& prefix) {
  const std::size_t overhead =
      InProcessPrimary::laterStartCommandLine(prefix).size() - prefix.size();
  return filled(kMaxCommandLineUnits - 1 - overhead, prefix);
}

std::vector<Row> hostileRows() {
  std::vector<Row> rows = {
      // Quotes, backslashes and blanks, escaped, in every field: the client's
      // command line must carry them through the C runtime's splitting.
      {"quotes and backslashes in address and port",
       "qav://jackin?address=%22a%22%20%5C%22b%5C&port=%5C%5C%22%27",
       Outcome::client,
       {"-w", "\"a\" \\\"b\\", "-r", "\\\\\"'"}},
      {"quotes and trailing backslashes in mobUrl and player",
       "qav://battleonly?mobUrl=C%3A%5CGames+x%5C&player=%22+-w+evil+%22%5C",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\Games x\\", "--player", "\" -w evil \"\\"}},
      {"only backslashes, an even and an odd run",
       "qav://jackin?address=%5C%5C&port=%5C",
       Outcome::client,
       {"-w", "\\\\", "-r", "\\"}},
      {"only quotes",
       "qav://jackin?address=%22%22&port=%22",
       Outcome::client,
       {"-w", "\"\"", "-r", "\""}},
      {"blanks and tabs at both ends",
       "qav://jackin?address=+a%09b+&port=%09",
       Outcome::client,
       {"-w", " a\tb ", "-r", "\t"}},
      {"plus is a blank, an escaped plus is a plus",
       "qav://jackin?address=a+b%2Bc&port=+",
       Outcome::client,
       {"-w", "a b+c", "-r", " "}},
      {"empty values and a key without '='",
       "qav://jackin?address&port=",
       Outcome::client,
       {"-w", "", "-r", ""}},
      {"empty mobUrl and player",
       "qav://battleonly?mobUrl=&player=",
       Outcome::client,
       {"-b", "--mobUrl", "", "--player", ""}},
      {"option-like values are data",
       "qav://jackin?address=--help&port=-r",
       Outcome::client,
       {"-w", "--help", "-r", "-r"}},
      {"percent signs are not expanded",
       "qav://jackin?address=%25PATH%25&port=%25%25",
       Outcome::client,
       {"-w", "%PATH%", "-r", "%%"}},
      {"shell characters are data",
       "qav://jackin?address=a%26b%7Cc%5Ed%3Ce%3E&port=(1)",
       Outcome::client,
       {"-w", "a&b|c^d<e>", "-r", "(1)"}},
      {"non-ASCII, beyond the BMP too",
       "qav://battleonly?mobUrl=%C3%BC%E2%9C%93&player=%F0%9F%8E%AE+%E2%80%AE",
       Outcome::client,
       {"-b", "--mobUrl", "\xC3\xBC\xE2\x9C\x93", "--player", "\xF0\x9F\x8E\xAE \xE2\x80\xAE"}},
      {"escaped control characters arrive as they are",
       "qav://jackin?address=%01%0A%0D%1B%7F&port=1",
       Outcome::client,
       {"-w", "\x01\n\r\x1b\x7f", "-r", "1"}},
      {"NUL in a key that is not read",
       "qav://jackin?address=1&port=2&n%00te=%00",
       Outcome::client,
       {"-w", "1", "-r", "2"}},

      // Unescaped quotes, backslashes, blanks and the rest that browsers hand over raw are read
      // as they stand, and the later start's own command line must carry them intact.
      {"raw brackets in address, as browsers send them",
       "qav://jackin?address=[::1]&port=7777",
       Outcome::client,
       {"-w", "[::1]", "-r", "7777"}},
      {"raw | { } ^ \\ and backtick in player",
       "qav://battleonly?mobUrl=m&player=a|b{c}^d\\e`f",
       Outcome::client,
       {"-b", "--mobUrl", "m", "--player", "a|b{c}^d\\e`f"}},
      {"raw quote in a value",
       "qav://jackin?address=\"1\"&port=2",
       Outcome::client,
       {"-w", "\"1\"", "-r", "2"}},
      {"raw quote at the end",
       "qav://jackin?address=1&port=2\"",
       Outcome::client,
       {"-w", "1", "-r", "2\""}},
      {"raw quote in the host names no action", "qav://jack\"in?address=1&port=2",
       Outcome::noAction},
      {"raw backslash in mobUrl",
       "qav://battleonly?mobUrl=C:\\x&player=p",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\x", "--player", "p"}},
      {"raw backslashes before a quote",
       "qav://jackin?address=\\\\\"&port=2",
       Outcome::client,
       {"-w", "\\\\\"", "-r", "2"}},
      {"raw trailing backslash",
       "qav://jackin?address=1&port=2\\",
       Outcome::client,
       {"-w", "1", "-r", "2\\"}},
      {"raw trailing backslashes", "qav://news?x=1\\\\\\", Outcome::noAction},
      {"raw blank", "qav://jackin?address=1 2&port=3", Outcome::client, {"-w", "1 2", "-r", "3"}},
      {"raw non-ASCII",
       "qav://jackin?address=\xC3\xBC&port=1",
       Outcome::client,
       {"-w", "\xC3\xBC", "-r", "1"}},
      {"raw letter beyond the BMP",
       "qav://jackin?address=\xF0\x9F\x8E\xAE&port=1",
       Outcome::client,
       {"-w", "\xF0\x9F\x8E\xAE", "-r", "1"}},

      // A '%' that begins no escape is a '%'.
      {"escape with non-hex digits",
       "qav://jackin?address=%ZZ&port=1",
       Outcome::client,
       {"-w", "%ZZ", "-r", "1"}},
      {"escape cut at the end",
       "qav://jackin?address=1&port=%4",
       Outcome::client,
       {"-w", "1", "-r", "%4"}},
      {"lone percent",
       "qav://battleonly?mobUrl=100%&player=p",
       Outcome::client,
       {"-b", "--mobUrl", "100%", "--player", "p"}},
      {"bad escape in the host names no action", "qav://jack%ZZin?address=1&port=2",
       Outcome::noAction},

      // Still rejected, and said so: control characters, a host no address has, and escapes
      // that decode to bytes that are not UTF-8.
      {"raw tab", "qav://jackin?address=1\t&port=2", Outcome::rejected},
      {"raw line feed", "qav://jackin?address=1\n&port=2", Outcome::rejected},
      {"raw escape", "qav://battleonly?mobUrl=\x1b[2J&player=p", Outcome::rejected},
      {"raw caret in the host", "qav://jack^in?address=1&port=2", Outcome::rejected},
      {"0xFF in address", "qav://jackin?address=%FF&port=1", Outcome::rejected},
      {"bad continuation in port", "qav://jackin?address=1&port=%C3%28", Outcome::rejected},
      {"overlong form in mobUrl", "qav://battleonly?mobUrl=%C0%AF&player=p", Outcome::rejected},
      {"surrogate in player", "qav://battleonly?mobUrl=m&player=%ED%A0%80", Outcome::rejected},

      // NUL cannot be part of a command line: the start is refused with a
      // message rather than giving the client a cut argument.
      {"NUL in address",
       "qav://jackin?address=%00&port=1",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
      {"NUL at the end of player",
       "qav://battleonly?mobUrl=m&player=p%00",
       Outcome::runtimeError,
       {},
       Road::laterStart,
       "NUL"},
      {"NUL in the host names no action", "qav://jack%00in?address=1&port=2", Outcome::noAction},

      // Missing keys, with hostile values beside them.
      {"jackin without port", "qav://jackin?address=%22%5C%00", Outcome::malformedJackin},
      {"jackin keys in another letter case", "qav://JACKIN?Address=1&PORT=2",
       Outcome::malformedJackin},
      {"battleonly without player", "qav://battleonly?mobUrl=%5C%22", Outcome::malformedBattle},
  };

  // The longest links a later start can be given.
  const std::string mobUrl = "\"" + std::string(4000, 'm') + "\\";
  rows.push_back({"the longest link a command line holds, with an ignored key",
                  longestForCommandLine("qav://battleonly?mobUrl=%22" + std::string(4000, 'm') +
                                        "%5C&player=p+q&junk="),
                  Outcome::client,
                  {"-b", "--mobUrl", mobUrl, "--player", "p q"}});
  rows.push_back({"the longest link a command line holds, all of it the address",
                  longestForCommandLine("qav://jackin?port=1&address="),
                  Outcome::runtimeError,
                  {},
                  Road::laterStart,
                  "characters long"});

  // Longer than any command line: only a message can carry it, up to its
  // limit of 64 KiB.
  const std::size_t messageUnits = kMaxHandoffBytes / sizeof(wchar_t);
  rows.push_back({"the longest link a hand-off message may carry",
                  filled(messageUnits, "qav://jackin?address=far&port=%22x%22&junk="),
                  Outcome::client,
                  {"-w", "far", "-r", "\"x\""},
                  Road::message});
  rows.push_back({"a message-sized address: more than the client's command line holds",
                  filled(messageUnits, "qav://jackin?port=1&address="),
                  Outcome::runtimeError,
                  {},
                  Road::message,
                  "characters long"});
  rows.push_back({"a message-sized link of no action",
                  filled(messageUnits, "qav://news?x="),
                  Outcome::noAction,
                  {},
                  Road::message});
  // UTF-16 that is not valid: a lone surrogate reaches the state as U+FFFD,
  // which the reader rejects rather than hand the client a replaced letter.
  rows.push_back({"a lone surrogate in the text",
                  "qav://jackin?address=\xEF\xBF\xBD&port=1",
                  Outcome::rejected,
                  {},
                  Road::message,
                  {},
                  L"qav://jackin?address=\xD800&port=1"});
  return rows;
}

std::vector<Json> readRecords(const std::wstring& path) {
  std::vector<Json> records;
  for (const auto& line : storm::readLines(path)) records.push_back(Json::parse(line));
  return records;
}

class HostileLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring root = support::makeTempFolder(L"hostile");
    // The client's folder needs quoting on every command line.
    clientFolder = root + L"\\QAV 'Hostile' & Client \u00FC";
    // The longest address a later start can carry must be too long for the
    // client's own command line, which holds the client's path where the
    // later start's holds the launcher's: the client's path is made the longer
    // one by a clear margin, wherever the build and the temporary folder are.
    const std::wstring name = L"\\qav demo client.exe";
    const std::size_t wanted = storm::launcherExe().size() + 64;
    if (clientFolder.size() + name.size() < wanted) {
      clientFolder += L' ' + std::wstring(wanted - clientFolder.size() - name.size(), L'x');
    }
    CreateDirectoryW(clientFolder.c_str(), nullptr);
    client = support::placeDemoClient(clientFolder, name.substr(1));
    record = root + L"\\clients.jsonl";
    storm::setEnvironment(L"QAV_DEMO_RECORD", record);
    storm::setEnvironment(L"QAV_DEMO_SLEEP_MS", L"");
  }

  std::wstring clientFolder, client, record;
};

TEST_F(HostileLinksTest, EachLinkHasItsOutcomeAndNoClientGetsOtherArguments) {
  const std::vector<Row> rows = hostileRows();
  std::vector<std::vector<std::string>> expectedClients;
  std::pair<double, std::string> slowest{0, ""};

  const int status = InProcessPrimary::run(win32::narrow(client), [&](InProcessPrimary& primary) {
    MyAppState& state = primary.state();
    auto clientIdle = [&] { return state._process == nullptr && !state.startInProgress(); };
    ASSERT_TRUE(primary.pumpUntil([&] { return state._statusText == kListeningText; }));

    for (const Row& row : rows) {
      SCOPED_TRACE(row.what + ": " + printable(row.link));
      const ULONGLONG rowBegan = GetTickCount64();
      const std::size_t handled = primary.handlings().size();
      const std::size_t clientsBefore = readRecords(record).size();
      if (row.road == Road::laterStart) {
        primary.handOver({row.link});
      } else {
        const std::wstring text = row.sent.empty() ? win32::widen(row.link) : row.sent;
        const auto reply = primary.sendDirect(kHandoffLinkTag, text.data(),
                                              static_cast<DWORD>(text.size() * sizeof(wchar_t)));
        EXPECT_TRUE(reply.answered);
        EXPECT_EQ(reply.reply, static_cast<DWORD_PTR>(TRUE));
        primary.pumpUntil([&] { return primary.handlings().size() > handled; }, 5000);
      }
      ASSERT_EQ(primary.handlings().size(), handled + 1);
      const auto& h = primary.handlings().back();
      if (h.link != row.link) {
        ADD_FAILURE() << "the link changed on its way: " << printable(h.link);
        continue;
      }

      test_support::storm::expectOutcome(row.outcome, row.link, h);

      // The start, if any, and the client's end.
      EXPECT_TRUE(primary.pumpUntil(
          [&] {
            return clientIdle() &&
                   (row.outcome != Outcome::client || readRecords(record).size() > clientsBefore);
          },
          15000));
      primary.settle();
      if (row.outcome == Outcome::client) {
        std::vector<std::string> argv = {win32::narrow(client)};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        expectedClients.push_back(argv);
        const auto records = readRecords(record);
        EXPECT_EQ(records.size(), clientsBefore + 1);
        if (records.size() > clientsBefore) {
          EXPECT_TRUE(records.back()["argv"].get<std::vector<std::string>>() == argv)
              << "the client was started with other arguments: "
              << printable(records.back()["argv"].dump(), 400);
          EXPECT_EQ(records.back()["cwd"].get<std::string>(), win32::narrow(clientFolder));
        }
        EXPECT_EQ(state._status, StatusType::waiting) << "the client's end was not noticed";
      } else {
        EXPECT_EQ(readRecords(record).size(), clientsBefore) << "a client was started";
      }
      if (row.outcome == Outcome::runtimeError) {
        EXPECT_EQ(state._alerts.size(), 1u);
        EXPECT_TRUE(!state._alerts.empty() && state._alerts.front().title == "Runtime Error");
        if (!row.alertPart.empty() && !state._alerts.empty()) {
          EXPECT_NE(state._alerts.front().message.find(row.alertPart), std::string::npos)
              << printable(state._alerts.front().message, 300);
        }
      }
      primary.closeAllAlerts();
      const double seconds = (GetTickCount64() - rowBegan) / 1000.0;
      if (seconds > slowest.first) slowest = {seconds, row.what};
    }

    // Still answering after all of it.
    primary.handOver({"qav://jackin?address=still.here&port=1"});
    EXPECT_TRUE(primary.pumpUntil(
        [&] { return readRecords(record).size() == expectedClients.size() + 1; }, 15000));
    expectedClients.push_back({win32::narrow(client), "-w", "still.here", "-r", "1"});
    EXPECT_TRUE(primary.pumpUntil(clientIdle, 15000));
  });
  EXPECT_EQ(status, 0);
  std::cout << rows.size() << " hostile links; the slowest row took " << slowest.first
            << " s: " << slowest.second << "\n";

  // Exactly the clients the links asked for, in order, and no other start.
  std::vector<std::vector<std::string>> started;
  for (const auto& r : readRecords(record)) started.push_back(r["argv"]);
  EXPECT_TRUE(started == expectedClients)
      << started.size() << " clients ran, " << expectedClients.size() << " expected";
}

// Messages to the receiving window that no later start sends: each is refused
// (FALSE) and nothing reaches the state, and a good message afterwards is
// still taken.
TEST_F(HostileLinksTest, MalformedHandOffMessagesAreRefusedAndNeverHandled) {
  const std::wstring good = L"qav://jackin?address=sent.directly&port=1";
  const std::wstring oversized =
      L"qav://news?x=" + std::wstring(kMaxHandoffBytes / sizeof(wchar_t) + 1 - 13, L'a');
  const std::wstring withNul = std::wstring(L"qav://jackin?address=1") + L'\0' + L"&port=2";
  struct Message {
    const char* what;
    ULONG_PTR tag;
    const wchar_t* data;
    DWORD bytes;
  };
  const DWORD goodBytes = static_cast<DWORD>(good.size() * sizeof(wchar_t));
  const Message messages[] = {
      {"over 64 KiB", kHandoffLinkTag, oversized.data(),
       static_cast<DWORD>(oversized.size() * sizeof(wchar_t))},
      {"an odd byte count", kHandoffLinkTag, good.data(), goodBytes - 1},
      {"an embedded NUL", kHandoffLinkTag, withNul.data(),
       static_cast<DWORD>(withNul.size() * sizeof(wchar_t))},
      {"a wrong tag", 0x51414355, good.data(), goodBytes},
      {"the activation tag with a link", kHandoffActivateTag, good.data(), goodBytes},
  };

  const int status = InProcessPrimary::run(win32::narrow(client), [&](InProcessPrimary& primary) {
    MyAppState& state = primary.state();
    ASSERT_TRUE(primary.pumpUntil([&] { return state._statusText == kListeningText; }));
    for (const Message& m : messages) {
      SCOPED_TRACE(m.what);
      const std::string statusBefore = state._statusText;
      const auto reply = primary.sendDirect(m.tag, m.data, m.bytes);
      primary.pumpFor(100);
      EXPECT_TRUE(reply.answered);
      EXPECT_EQ(reply.reply, static_cast<DWORD_PTR>(FALSE));
      EXPECT_TRUE(primary.handlings().empty()) << "the message was handled";
      EXPECT_EQ(state._statusText, statusBefore);
      EXPECT_TRUE(state._alerts.empty());
      EXPECT_FALSE(state._process != nullptr || state.startInProgress());
    }

    // The window still takes a well-formed one.
    const auto reply = primary.sendDirect(kHandoffLinkTag, good.data(), goodBytes);
    EXPECT_EQ(reply.reply, static_cast<DWORD_PTR>(TRUE));
    EXPECT_TRUE(primary.pumpUntil([&] { return readRecords(record).size() == 1; }, 15000));
    EXPECT_TRUE(primary.pumpUntil(
        [&] { return state._process == nullptr && !state.startInProgress(); }, 15000));
    ASSERT_EQ(primary.handlings().size(), 1u);
    EXPECT_EQ(primary.handlings()[0].link, win32::narrow(good));
  });
  EXPECT_EQ(status, 0);
  const auto records = readRecords(record);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"], (Json{win32::narrow(client), "-w", "sent.directly", "-r", "1"}));
}

}  // namespace
}  // namespace qav::win32
