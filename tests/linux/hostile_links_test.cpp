// Hostile links through the real hand-off: each link is given to a later
// start of the real qav-web-launcher (or, when no argv can hold it, sent over
// the session bus as a later start sends it) and reaches a primary in this
// process. Each must have the outcome the link gives: "Unknown Action" with a
// "Malformed URL" that says why for a link the reader rejects or a missing key, a
// "Runtime Error" for a field the client cannot be given, otherwise the
// client started with exactly the decoded fields. Never a crash, never a
// client with other arguments.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/window_testing.h"
#include "storm_support.h"
#include "support/hostile_outcomes.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using storm::InProcessPrimary;
using storm::printable;
using Json = nlohmann::json;

using test_support::storm::Outcome;

// How the link reaches the primary: as the one argument of a later start, or
// over the bus for a link longer than one argument of a process may be.
enum class Road { laterStart, bus };

struct Row {
  std::string what;
  std::string link;
  Outcome outcome;
  std::vector<std::string> args = {};  // the client's arguments after its path
  Road road = Road::laterStart;
  std::string alertPart = {};  // text the "Runtime Error" message must hold
};

// The largest single argument Linux passes to a program: MAX_ARG_STRLEN, 32
// pages, terminating NUL included. A browser cannot hand over a longer link
// through xdg-open either.
constexpr std::size_t kLongestArgument = 32 * 4096 - 1;
constexpr std::size_t kMegabyte = 1024 * 1024;

std::string filled(std::size_t total, const std::string& prefix, const std::string& suffix = "") {
  return prefix + std::string(total - prefix.size() - suffix.size(), 'a') + suffix;
}

std::vector<Row> hostileRows() {
  std::vector<Row> rows = {
      // Quotes, backslashes and blanks, escaped, in every field.
      {"quotes and backslashes in address and port",
       "qav://jackin?address=%22a%22%20%5C%22b%5C&port=%5C%5C%22%27",
       Outcome::client,
       {"-w", "\"a\" \\\"b\\", "-r", "\\\\\"'"}},
      {"quotes and backslashes in mobUrl and player",
       "qav://battleonly?mobUrl=C%3A%5CGames+x%5C&player=%22+-w+evil+%22%5C",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\Games x\\", "--player", "\" -w evil \"\\"}},
      {"apostrophes are allowed unescaped",
       "qav://jackin?address='x'&port='1'",
       Outcome::client,
       {"-w", "'x'", "-r", "'1'"}},
      {"plus is a blank, an escaped plus is a plus",
       "qav://jackin?address=a+b%2Bc&port=+",
       Outcome::client,
       {"-w", "a b+c", "-r", " "}},
      {"option-like values are data",
       "qav://jackin?address=--help&port=-r",
       Outcome::client,
       {"-w", "--help", "-r", "-r"}},
      {"empty values and a key without '='",
       "qav://jackin?address&port=",
       Outcome::client,
       {"-w", "", "-r", ""}},
      {"escaped control characters arrive as they are",
       "qav://jackin?address=%01%09%0A%0D%1B%7F&port=%E2%80%AE1",
       Outcome::client,
       {"-w", "\x01\t\n\r\x1b\x7f", "-r", "\u202e1"}},
      {"NUL in a key that is not read",
       "qav://jackin?address=1&port=2&n%00te=%00",
       Outcome::client,
       {"-w", "1", "-r", "2"}},

      // Unescaped quotes, backslashes and the rest that browsers hand over raw: read as they
      // stand, wherever a host cannot hold them.
      {"raw brackets in address, as browsers send them",
       "qav://jackin?address=[::1]&port=7777",
       Outcome::client,
       {"-w", "[::1]", "-r", "7777"}},
      {"raw | { } ^ \\ and backtick in player",
       "qav://battleonly?mobUrl=m&player=a|b{c}^d\\e`f",
       Outcome::client,
       {"-b", "--mobUrl", "m", "--player", "a|b{c}^d\\e`f"}},
      {"raw quote in the user information",
       "qav://u\"@jackin?address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"raw quote in the path",
       "qav://jackin/\"?address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"raw quote in a key",
       "qav://jackin?addr\"ess=1&address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"raw quote in a value",
       "qav://jackin?address=\"1\"&port=2",
       Outcome::client,
       {"-w", "\"1\"", "-r", "2"}},
      {"raw quote in the fragment",
       "qav://jackin?address=1&port=2#\"",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"raw quote in the host names no action", "qav://jack\"in?address=1&port=2",
       Outcome::noAction},
      {"raw quote in a link of no action", "qav://news?q=\"x\"", Outcome::noAction},
      {"raw backslashes instead of slashes: no host", "qav:\\\\jackin?address=1&port=2",
       Outcome::noAction},
      {"raw backslash in a value",
       "qav://jackin?address=1\\&port=2",
       Outcome::client,
       {"-w", "1\\", "-r", "2"}},
      {"raw backslash in mobUrl",
       "qav://battleonly?mobUrl=C:\\x&player=p",
       Outcome::client,
       {"-b", "--mobUrl", "C:\\x", "--player", "p"}},
      {"raw DEL", "qav://jackin?address=1&port=\x7f", Outcome::client, {"-w", "1", "-r", "\x7f"}},
      {"raw blank", "qav://jackin?address=1 2&port=3", Outcome::client, {"-w", "1 2", "-r", "3"}},
      {"raw UTF-8",
       "qav://jackin?address=\xc3\xbc&port=1",
       Outcome::client,
       {"-w", "\xc3\xbc", "-r", "1"}},
      {"a port above 65535 in the authority",
       "qav://jackin:99999?address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},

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
      {"double percent",
       "qav://battleonly?mobUrl=m&player=%%41",
       Outcome::client,
       {"-b", "--mobUrl", "m", "--player", "%A"}},
      {"bad escape in a key",
       "qav://jackin?%G1=x&address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"bad escape in the path",
       "qav://jackin/%Z?address=1&port=2",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"bad escape in the fragment",
       "qav://jackin?address=1&port=2#%ZZ",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"bad escape in the host names no action", "qav://jack%ZZin?address=1&port=2",
       Outcome::noAction},
      {"bad escape in a link of no action", "qav://news?x=%ZZ", Outcome::noAction},

      // Still rejected, and said so: a host or port no address has, control characters, and
      // bytes that are not UTF-8, raw or escaped.
      {"raw quote in the scheme", "q\"av://jackin?address=1&port=2", Outcome::rejected},
      {"raw quote in the port", "qav://jackin:1\"?address=1&port=2", Outcome::rejected},
      {"raw backslash in the host", "qav://jackin\\?address=1&port=2", Outcome::rejected},
      {"raw caret in the host", "qav://jack^in?address=1&port=2", Outcome::rejected},
      {"raw tab", "qav://jackin?address=1\t&port=2", Outcome::rejected},
      {"raw line feed", "qav://jackin?address=1\n&port=2", Outcome::rejected},
      {"raw carriage return", "qav://jackin?address=1&port=2\r", Outcome::rejected},
      {"raw SOH", "qav://jackin?address=\x01&port=2", Outcome::rejected},
      {"raw escape", "qav://battleonly?mobUrl=\x1b[2J&player=p", Outcome::rejected},
      {"raw invalid UTF-8", "qav://jackin?address=\xff&port=1", Outcome::rejected},
      {"raw invalid UTF-8 in a link of no action", "qav://news?x=\xff", Outcome::rejected},
      {"0xFF in address", "qav://jackin?address=%FF&port=1", Outcome::rejected},
      {"bad continuation in port", "qav://jackin?address=1&port=%C3%28", Outcome::rejected},
      {"overlong form in mobUrl", "qav://battleonly?mobUrl=%C0%AF&player=p", Outcome::rejected},
      {"surrogate in player", "qav://battleonly?mobUrl=m&player=%ED%A0%80", Outcome::rejected},
      {"above U+10FFFF in address", "qav://jackin?address=%F4%90%80%80&port=1", Outcome::rejected},
      {"sequence cut short in address", "qav://jackin?address=%E2%82&port=1", Outcome::rejected},
      {"invalid UTF-8 in a key that is not read", "qav://jackin?address=1&port=2&%FF=1",
       Outcome::rejected},
      {"invalid UTF-8 in a link of no action: it is not decoded", "qav://news?x=%FF",
       Outcome::noAction},

      // NUL: a C string cannot carry it, so the start is refused with a
      // message rather than giving the client a cut argument.
      {"NUL in address", "qav://jackin?address=%00&port=1", Outcome::runtimeError},
      {"NUL inside port", "qav://jackin?address=1&port=1%002", Outcome::runtimeError},
      {"NUL in mobUrl", "qav://battleonly?mobUrl=%00&player=p", Outcome::runtimeError},
      {"NUL at the end of player", "qav://battleonly?mobUrl=m&player=p%00", Outcome::runtimeError},
      {"NUL in the host names no action", "qav://jack%00in?address=1&port=2", Outcome::noAction},

      // Missing keys, with hostile values beside them.
      {"jackin without port", "qav://jackin?address=%22%5C%00", Outcome::malformedJackin},
      {"jackin keys in another letter case", "qav://JACKIN?Address=1&PORT=2",
       Outcome::malformedJackin},
      {"battleonly without player", "qav://battleonly?mobUrl=%5C%22", Outcome::malformedBattle},
      {"battleonly without a query", "qav://BattleOnly", Outcome::malformedBattle},

      // The longest link a later start can be given.
  };
  const std::string longPrefix = "qav://jackin?port=%22long%22&address=";
  rows.push_back(
      {"the longest link one argument can hold",
       filled(kLongestArgument, longPrefix),
       Outcome::client,
       {"-w", std::string(kLongestArgument - longPrefix.size(), 'a'), "-r", "\"long\""}});

  // A megabyte: more than one argument of a process can hold, so it goes over
  // the bus.
  const std::string field(64 * 1024, 'f');
  rows.push_back(
      {"a megabyte of ignored key around two 64 KiB fields",
       filled(kMegabyte, "qav://battleonly?mobUrl=" + field + "&player=" + field + "&junk="),
       Outcome::client,
       {"-b", "--mobUrl", field, "--player", field},
       Road::bus});
  rows.push_back({"a megabyte address: more than the client can be given",
                  filled(kMegabyte, "qav://jackin?port=1&address="),
                  Outcome::runtimeError,
                  {},
                  Road::bus,
                  std::strerror(E2BIG)});
  rows.push_back({"a megabyte link of no action",
                  filled(kMegabyte, "qav://news?x="),
                  Outcome::noAction,
                  {},
                  Road::bus});
  rows.push_back({"a megabyte link the reader rejects at its end",
                  filled(kMegabyte, "qav://jackin?port=1&address=", "\n"),
                  Outcome::rejected,
                  {},
                  Road::bus});
  rows.push_back({"a megabyte jackin link without port",
                  filled(kMegabyte, "qav://jackin?address="),
                  Outcome::malformedJackin,
                  {},
                  Road::bus});
  return rows;
}

std::vector<Json> readRecords(const std::string& path) {
  std::vector<Json> records;
  std::istringstream lines(qav::testing::readFile(path));
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
  return records;
}

TEST(HostileLinksTest, EachLinkHasItsOutcomeAndNoClientGetsOtherArguments) {
  const std::string root = qav::testing::makeTempFolder("hostile");
  // The client's folder name needs quoting in every shell and on Windows.
  const std::string clientFolder = root + "/Games/QAV \"Hostile\" \\ 'Client'";
  std::filesystem::create_directories(clientFolder);
  const std::string client = clientFolder + "/qav-demo-client";
  std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, client);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_NE(config, nullptr) << "run through run-with-session";
  qav::testing::writeFile(std::string(config) + "/QAV Community/QAV Web Launcher/settings.json",
                          Json{{"qav_web.exePath", client}}.dump());
  const std::string record = root + "/clients.jsonl";
  ::setenv("QAV_DEMO_RECORD", record.c_str(), 1);
  ::unsetenv("QAV_DEMO_SLEEP_MS");

  const std::vector<Row> rows = hostileRows();
  std::vector<std::vector<std::string>> expectedClients;
  std::pair<double, std::string> slowest{0, ""};

  const int status = InProcessPrimary::run([&](InProcessPrimary& primary) {
    MyAppState& state = primary.state();
    auto clientIdle = [&] { return state._process == nullptr && !state.startInProgress(); };
    ASSERT_TRUE(primary.iterateUntil([&] { return state._statusText == kListeningText; }));
    const auto parts = gtk::testing::partsOf(primary.window());

    for (const Row& row : rows) {
      SCOPED_TRACE(row.what + ": " + printable(row.link));
      const auto rowBegan = std::chrono::steady_clock::now();
      const std::size_t handled = primary.handlings().size();
      const std::size_t clientsBefore = readRecords(record).size();
      if (row.road == Road::laterStart) {
        primary.handOver({row.link});
      } else {
        primary.handOverOverBus({row.link});
      }
      ASSERT_EQ(primary.handlings().size(), handled + 1);
      const auto& h = primary.handlings().back();
      if (h.link != row.link) {
        ADD_FAILURE() << "the link changed on its way: " << printable(h.link);
        continue;
      }

      test_support::storm::expectOutcome(row.outcome, row.link, h);

      // The start, if any, and the client's end.
      EXPECT_TRUE(primary.iterateUntil(
          [&] {
            return clientIdle() &&
                   (row.outcome != Outcome::client || readRecords(record).size() > clientsBefore);
          },
          10000));
      primary.iterateFor(row.outcome == Outcome::client ? 0 : 50);
      if (row.outcome == Outcome::client) {
        std::vector<std::string> argv = {client};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        expectedClients.push_back(argv);
        const auto records = readRecords(record);
        EXPECT_EQ(records.size(), clientsBefore + 1);
        if (records.size() > clientsBefore) {
          EXPECT_TRUE(records.back()["argv"].get<std::vector<std::string>>() == argv)
              << "the client was started with other arguments";
          EXPECT_EQ(records.back()["cwd"], clientFolder);
        }
        EXPECT_EQ(state._status, StatusType::waiting) << "the client's end was not noticed";
      }
      if (row.outcome != Outcome::client) {
        EXPECT_EQ(readRecords(record).size(), clientsBefore) << "a client was started";
      }

      // What the window shows matches the state, however long or strange the
      // texts are.
      primary.iterateFor(0);
      const AppView view = state.build();
      EXPECT_TRUE(gtk_label_get_text(GTK_LABEL(parts.statusLabel)) == view.status.text);
      if (view.dialog) {
        EXPECT_TRUE(gtk_label_get_text(GTK_LABEL(parts.dialogMessage)) == view.dialog->message);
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
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - rowBegan).count();
      if (seconds > slowest.first) slowest = {seconds, row.what};
    }

    // Still answering after all of it.
    primary.handOver({"qav://jackin?address=still.here&port=1"});
    EXPECT_TRUE(primary.iterateUntil(
        [&] { return readRecords(record).size() == expectedClients.size() + 1; }));
    expectedClients.push_back({client, "-w", "still.here", "-r", "1"});
    EXPECT_TRUE(primary.iterateUntil(clientIdle));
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

}  // namespace
}  // namespace qav::gtk
