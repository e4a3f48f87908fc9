// What a hostile link means, decided once for both front ends: each row's
// link is delivered to the launcher's state, wired to the fakes, and must give
// its outcome (the status, the alerts and the client's exact arguments). The
// platform hostile-link tests carry the carriage rows through real processes;
// here those rows are checked for their meaning too, beside every other
// corner of the reader, since a row costs nothing here.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "fakes.h"
#include "support/hostile_carriage.h"
#include "support/hostile_outcomes.h"
#include "widgets/my_app.h"

namespace qav {
namespace {

using namespace qav::test_support;
using storm::Handling;
using storm::observeHandling;
using storm::Outcome;
using storm::printable;

constexpr const char* kClientPath = "/games/Client/client";
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;

// The carriage rows' road is the platform tests' concern; here only the meaning counts.
using Row = storm::CarriageRow;

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& arg : args) text += "[" + arg + "]";
  return text;
}

std::vector<Row> meaningRows() {
  std::vector<Row> rows = storm::fixedCarriageRows();
  // Beyond what the roads must carry: corners of the reader that only change the meaning.
  const std::vector<Row> meaningOnly = {
      // Unescaped quotes, backslashes and the rest that browsers hand over raw: read as they
      // stand, wherever a host cannot hold them.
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

      {"raw quote in the fragment",
       "qav://jackin?address=1&port=2#\"",
       Outcome::client,
       {"-w", "1", "-r", "2"}},

      {"raw quote in a link of no action", "qav://news?q=\"x\"", Outcome::noAction},
      {"raw backslashes instead of slashes: no host", "qav:\\\\jackin?address=1&port=2",
       Outcome::noAction},
      {"raw backslash in a value",
       "qav://jackin?address=1\\&port=2",
       Outcome::client,
       {"-w", "1\\", "-r", "2"}},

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

      {"raw carriage return", "qav://jackin?address=1&port=2\r", Outcome::rejected},
      {"raw SOH", "qav://jackin?address=\x01&port=2", Outcome::rejected},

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
      // Only the values an action hands on must be text; the rest of the query is not read.
      {"invalid UTF-8 in a key that is not read",
       "qav://jackin?address=1&port=2&%FF=1",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"invalid UTF-8 in a value that is not read",
       "qav://jackin?address=1&port=2&utm=%FF",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"invalid UTF-8 in an earlier copy of address",
       "qav://jackin?address=%C0%AF&port=2&address=1",
       Outcome::client,
       {"-w", "1", "-r", "2"}},
      {"invalid UTF-8 in the last copy of player",
       "qav://battleonly?mobUrl=m&player=p&player=%ED%A0%80", Outcome::rejected},
      {"invalid UTF-8 in a link of no action: it is not decoded", "qav://news?x=%FF",
       Outcome::noAction},

      // NUL: no command line or C string can carry it, so the start is refused with a message
      // rather than giving the client a cut argument.

      {"NUL in the host names no action", "qav://jack%00in?address=1&port=2", Outcome::noAction},

      // Missing keys, with hostile values beside them.
      {"jackin without port", "qav://jackin?address=%22%5C%00", Outcome::malformedJackin},
      {"jackin keys in another letter case", "qav://JACKIN?Address=1&PORT=2",
       Outcome::malformedJackin},
      {"battleonly without player", "qav://battleonly?mobUrl=%5C%22", Outcome::malformedBattle},
      {"battleonly without a query", "qav://BattleOnly", Outcome::malformedBattle},
  };
  rows.insert(rows.end(), meaningOnly.begin(), meaningOnly.end());

  // Size alone changes no meaning.
  const std::string field(std::size_t{64} * 1024, 'f');
  rows.push_back({"a megabyte of ignored key around two 64 KiB fields",
                  storm::filledLink(kMegabyte, "qav://battleonly?mobUrl=" + field +
                                                   "&player=" + field + "&junk="),
                  Outcome::client,
                  {"-b", "--mobUrl", field, "--player", field}});
  const std::string addressFirst = "qav://jackin?port=1&address=";
  rows.push_back({"a megabyte address",
                  storm::filledLink(kMegabyte, addressFirst),
                  Outcome::client,
                  {"-w", std::string(kMegabyte - addressFirst.size(), 'a'), "-r", "1"}});
  rows.push_back({"a megabyte link of no action", storm::filledLink(kMegabyte, "qav://news?x="),
                  Outcome::noAction});
  rows.push_back({"a megabyte link the reader rejects at its end",
                  storm::filledLink(kMegabyte, "qav://jackin?port=1&address=", "\n"),
                  Outcome::rejected});
  rows.push_back({"a megabyte jackin link without port",
                  storm::filledLink(kMegabyte, "qav://jackin?address="), Outcome::malformedJackin});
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
    return observeHandling(app.state(), link, [&] { handler.deliver(link); });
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
