// What a hostile link means, decided once for both front ends: each row's
// link is delivered to the launcher's state, wired to the fakes, and must give
// its outcome (the status, the alerts and the client's exact arguments). The
// platform hostile-link tests carry a smaller table through real processes;
// here every row costs nothing, so every corner of the reader is listed.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "support/hostile_outcomes.h"
#include "widgets/my_app.h"

namespace qav {
namespace {

using namespace qav::test_support;
using storm::Handling;
using storm::Outcome;
using storm::printable;

constexpr const char* kClientPath = "/games/Client/client";
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;

struct Row {
  std::string what;
  std::string link;
  Outcome outcome;
  std::vector<std::string> args = {};  // the client's arguments, for Outcome::client
  std::string alertPart = {};          // text the "Runtime Error" message must hold
};

std::string filled(std::size_t total, const std::string& prefix, const std::string& suffix = "") {
  return prefix + std::string(total - prefix.size() - suffix.size(), 'a') + suffix;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

std::vector<Row> meaningRows() {
  std::vector<Row> rows = {
      // Quotes, backslashes, blanks and controls, escaped, in every field: data, one argument
      // each.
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
      {"empty mobUrl and player",
       "qav://battleonly?mobUrl=&player=",
       Outcome::client,
       {"-b", "--mobUrl", "", "--player", ""}},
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
      {"raw quote at the end",
       "qav://jackin?address=1&port=2\"",
       Outcome::client,
       {"-w", "1", "-r", "2\""}},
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
      {"raw backslashes before a quote",
       "qav://jackin?address=\\\\\"&port=2",
       Outcome::client,
       {"-w", "\\\\\"", "-r", "2"}},
      {"raw trailing backslash",
       "qav://jackin?address=1&port=2\\",
       Outcome::client,
       {"-w", "1", "-r", "2\\"}},
      {"raw trailing backslashes", "qav://news?x=1\\\\\\", Outcome::noAction},
      {"raw DEL", "qav://jackin?address=1&port=\x7f", Outcome::client, {"-w", "1", "-r", "\x7f"}},
      {"raw blank", "qav://jackin?address=1 2&port=3", Outcome::client, {"-w", "1 2", "-r", "3"}},
      {"raw non-ASCII",
       "qav://jackin?address=\xC3\xBC&port=1",
       Outcome::client,
       {"-w", "\xC3\xBC", "-r", "1"}},
      {"raw letter beyond the BMP",
       "qav://jackin?address=\xF0\x9F\x8E\xAE&port=1",
       Outcome::client,
       {"-w", "\xF0\x9F\x8E\xAE", "-r", "1"}},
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

      // Rejected, and said so: a host or port no address has, control characters, and bytes
      // that are not UTF-8, raw or escaped.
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
      // What a lone surrogate of UTF-16 text becomes on its way in.
      {"raw replacement character", "qav://jackin?address=\xEF\xBF\xBD&port=1", Outcome::rejected},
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

      // NUL: no command line or C string can carry it, so the start is refused with a message
      // rather than giving the client a cut argument.
      {"NUL in address", "qav://jackin?address=%00&port=1", Outcome::runtimeError, {}, "NUL"},
      {"NUL inside port", "qav://jackin?address=1&port=1%002", Outcome::runtimeError, {}, "NUL"},
      {"NUL in mobUrl", "qav://battleonly?mobUrl=%00&player=p", Outcome::runtimeError, {}, "NUL"},
      {"NUL at the end of player",
       "qav://battleonly?mobUrl=m&player=p%00",
       Outcome::runtimeError,
       {},
       "NUL"},
      {"NUL in the host names no action", "qav://jack%00in?address=1&port=2", Outcome::noAction},

      // Missing keys, with hostile values beside them.
      {"jackin without port", "qav://jackin?address=%22%5C%00", Outcome::malformedJackin},
      {"jackin keys in another letter case", "qav://JACKIN?Address=1&PORT=2",
       Outcome::malformedJackin},
      {"battleonly without player", "qav://battleonly?mobUrl=%5C%22", Outcome::malformedBattle},
      {"battleonly without a query", "qav://BattleOnly", Outcome::malformedBattle},
  };

  // Size alone changes no meaning.
  const std::string field(std::size_t{64} * 1024, 'f');
  rows.push_back(
      {"a megabyte of ignored key around two 64 KiB fields",
       filled(kMegabyte, "qav://battleonly?mobUrl=" + field + "&player=" + field + "&junk="),
       Outcome::client,
       {"-b", "--mobUrl", field, "--player", field}});
  const std::string addressFirst = "qav://jackin?port=1&address=";
  rows.push_back({"a megabyte address",
                  filled(kMegabyte, addressFirst),
                  Outcome::client,
                  {"-w", std::string(kMegabyte - addressFirst.size(), 'a'), "-r", "1"}});
  rows.push_back(
      {"a megabyte link of no action", filled(kMegabyte, "qav://news?x="), Outcome::noAction});
  rows.push_back({"a megabyte link the reader rejects at its end",
                  filled(kMegabyte, "qav://jackin?port=1&address=", "\n"), Outcome::rejected});
  rows.push_back({"a megabyte jackin link without port", filled(kMegabyte, "qav://jackin?address="),
                  Outcome::malformedJackin});
  return rows;
}

// The launcher's state on the fakes, with a client chosen, listening.
struct Wired {
  Wired() {
    handler.answer("");
    loop.runAll();
  }

  // Delivers one link as the platform's scheme handler does and records the handling as the
  // platform tests see it: its step ends before the start it asks for runs.
  Handling deliver(const std::string& link) {
    MyAppState& state = app.state();
    Handling h;
    h.link = link;
    h.statusTextBefore = state._statusText;
    h.statusBefore = state._status;
    h.clientBusyBefore = state._process != nullptr || state.startInProgress();
    const std::size_t alertsBefore = state._alerts.size();
    handler.deliver(link);
    h.statusTextAfter = state._statusText;
    h.statusAfter = state._status;
    h.newAlerts.assign(state._alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore),
                       state._alerts.end());
    h.startRequested = state.startInProgress();
    return h;
  }

  ManualLoop loop;
  FakeSchemeHandler handler;
  FakeLauncher launcher;
  FakeFileDialog dialog;
  FakeTimers timers;
  std::shared_ptr<MemoryBackend> backend = [] {
    auto stored = std::make_shared<MemoryBackend>();
    stored->file = Json::object({{"qav_web.exePath", kClientPath}}).dump();
    return stored;
  }();
  std::shared_ptr<SettingsTable> table = std::make_shared<SettingsTable>(backend, &timers);
  MyApp app{Services{loop, handler, launcher, dialog, table}, [](const AppView&) {}};
};

TEST(LinkMeaningTest, EachLinkHasItsOutcomeAndTheClientExactlyItsFields) {
  for (const Row& row : meaningRows()) {
    SCOPED_TRACE(row.what + ": " + printable(row.link));
    Wired wired;
    MyAppState& state = wired.app.state();
    ASSERT_EQ(state._statusText, kListeningText);

    storm::expectOutcome(row.outcome, row.link, wired.deliver(row.link));

    // Then the start, if any.
    wired.loop.runAll();
    const auto& started = wired.launcher.started;
    if (row.outcome == Outcome::client) {
      ASSERT_EQ(started.size(), 1u);
      EXPECT_EQ(started[0].program, kClientPath);
      EXPECT_TRUE(started[0].args == row.args)
          << "the client would get other arguments: " << printable(joined(started[0].args), 300);
      EXPECT_TRUE(state._alerts.empty());
    } else {
      EXPECT_TRUE(started.empty()) << "a client was started";
    }
    if (row.outcome == Outcome::runtimeError) {
      ASSERT_EQ(state._alerts.size(), 1u);
      EXPECT_EQ(state._alerts[0].title, "Runtime Error");
      EXPECT_NE(state._alerts[0].message.find(row.alertPart), std::string::npos)
          << printable(state._alerts[0].message, 300);
    }
  }
}

// The storm's links, judged as the platform storms judge them, on the fakes: each kind has its
// outcome, and a link of an action or of no action meets a running client now and then and is
// refused. The clients started are exactly the started links' arguments, in order.
TEST(LinkMeaningTest, TheStormsLinksHaveTheOutcomesTheStormsExpect) {
  Wired wired;
  storm::Tally tally;
  std::string lastFormatted;
  std::vector<std::vector<std::string>> startedArgs;
  constexpr int kLinks = 200;
  for (int n = 0; n < kLinks; ++n) {
    const storm::StormLink link = storm::stormLink(n);
    const std::string problem =
        storm::checkHandling(link, wired.deliver(link.text), lastFormatted, startedArgs, tally);
    EXPECT_TRUE(problem.empty()) << printable(link.text) << ": " << problem;
    // The client ends after every seventh link, so the next ones meet both an idle launcher and
    // a start that has not run yet.
    if (n % 7 == 6) {
      wired.loop.runAll();
      if (!wired.launcher.exits.empty()) wired.launcher.exitOldest();
    }
    wired.loop.runAll();
  }
  EXPECT_EQ(tally.total(), kLinks);
  EXPECT_EQ(tally.malformed, kLinks * 2 / 10);
  EXPECT_EQ(tally.rejected, kLinks * 2 / 10);
  EXPECT_GT(tally.started, 0);
  EXPECT_GT(tally.refused, 0);
  EXPECT_GT(tally.noAction, 0);
  std::vector<std::vector<std::string>> clients;
  for (const SpawnRequest& request : wired.launcher.started) clients.push_back(request.args);
  EXPECT_EQ(clients, startedArgs);
}

}  // namespace
}  // namespace qav
