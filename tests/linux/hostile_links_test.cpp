// Hostile links through the real hand-off: each link of the shared carriage
// table is given to a later start of the real qav-web-launcher (or, when no
// argv can hold it, sent over the session bus as a later start sends it) and
// reaches a primary in this process. Each must have the outcome the link
// gives: "Unknown Action" with a "Malformed URL" that says why for a link the
// reader rejects or a missing key, a "Runtime Error" for a field the client
// cannot be given, otherwise the client started with exactly the decoded
// fields. Never a crash, never a client with other arguments. What every
// other hostile link means is checked with fakes in the core's table.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/window_testing.h"
#include "storm_support.h"
#include "support/hostile_carriage.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using storm::InProcessPrimary;
using storm::printable;
using Json = nlohmann::json;

using test_support::storm::Outcome;

using test_support::storm::CarriageRow;
using test_support::storm::Road;

// The largest single argument Linux passes to a program: MAX_ARG_STRLEN, 32
// pages, terminating NUL included. A browser cannot hand over a longer link
// through xdg-open either, and the client cannot be given a longer field.
constexpr std::size_t kLongestArgument = std::size_t{32} * 4096 - 1;
constexpr std::size_t kMegabyte = std::size_t{1024} * 1024;

std::vector<CarriageRow> hostileRows() {
  test_support::storm::CarriageLimits limits;
  limits.longestForLaterStart = [](const std::string& prefix) {
    return test_support::storm::filledLink(kLongestArgument, prefix);
  };
  limits.sideRoadLength = kMegabyte;
  limits.clientTakesLongestAddress = true;
  limits.tooLongAlert = std::strerror(E2BIG);
  return test_support::storm::carriageRows(limits);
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
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run through run-with-session";
  const std::string client =
      qav::testing::installClient(QAV_DEMO_CLIENT_EXE, clientFolder, "qav-demo-client");
  const std::string record = root + "/clients.jsonl";
  ::setenv("QAV_DEMO_RECORD", record.c_str(), 1);
  ::unsetenv("QAV_DEMO_SLEEP_MS");

  const std::vector<CarriageRow> rows = hostileRows();
  std::vector<std::vector<std::string>> expectedClients;
  std::pair<double, std::string> slowest{0, ""};

  const int status = InProcessPrimary::run([&](InProcessPrimary& primary) {
    MyAppState& state = primary.state();
    auto clientIdle = [&] { return state._process == nullptr && !state.startInProgress(); };
    ASSERT_TRUE(primary.iterateUntil([&] { return state._statusText == kListeningText; }));
    const auto parts = gtk::testing::partsOf(primary.window());

    for (const CarriageRow& row : rows) {
      SCOPED_TRACE(row.what + ": " + printable(row.link));
      const auto rowBegan = std::chrono::steady_clock::now();
      const std::size_t handled = primary.handlings().size();
      const std::size_t clientsBefore = readRecords(record).size();
      if (row.road == Road::laterStart) {
        primary.handOver({row.link});
      } else {
        primary.handOverOverBus({row.link});  // the side road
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
