// A storm of links against the running launcher: a thousand later starts of
// the real qav-web-launcher, fifty at a time, hand their links over the
// session bus to a primary in this process. Every link must have exactly the
// outcome its kind and the moment give, no two clients may ever run at once,
// the launcher must still answer afterwards, and its memory must come back
// once the alerts are closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/window_testing.h"
#include "storm_support.h"
#include "support/storm_clients.h"
#include "support/storm_outcomes.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using storm::InProcessPrimary;
using test_support::storm::checkHandling;
using test_support::storm::expectClientsRanInOrder;
using test_support::storm::Handling;
using test_support::storm::stormLink;
using test_support::storm::StormLink;
using test_support::storm::Tally;
using Json = nlohmann::json;

constexpr int kBursts = 20;
constexpr int kBurstSize = 50;
// Long enough that most action links of a burst find a client running.
constexpr int kClientMs = 250;
// Memory the storm may leave behind once every alert is closed.
constexpr long kMemoryMarginKiB = 10 * 1024;

std::vector<Json> readRecords(const std::string& path) {
  std::vector<Json> records;
  std::istringstream lines(qav::testing::readFile(path));
  for (std::string line; std::getline(lines, line);) records.push_back(Json::parse(line));
  return records;
}

TEST(LinkStormTest, AThousandLinksInBurstsEachGetOneOutcomeWithOneClientAtATime) {
  const auto began = std::chrono::steady_clock::now();
  const std::string root = qav::testing::makeTempFolder("storm");
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run through run-with-session";
  const std::string client = qav::testing::installClient(
      QAV_STORM_CLIENT_EXE, root + "/Games/Storm Client", "storm-client");
  const std::string record = root + "/clients.jsonl";
  ::setenv("QAV_STORM_RECORD", record.c_str(), 1);
  ::setenv("QAV_STORM_LOCK", (root + "/client.lock").c_str(), 1);
  ::setenv("QAV_STORM_SLEEP_MS", std::to_string(kClientMs).c_str(), 1);

  std::vector<StormLink> links;
  for (int n = 0; n < kBursts * kBurstSize; ++n) links.push_back(stormLink(n));

  long baselineKiB = 0, peakKiB = 0, afterKiB = 0;
  std::size_t warmUpHandlings = 0, alertsQueued = 0, presses = 0;
  std::map<std::string, std::size_t> alertTitles;
  Tally tally;
  std::vector<std::vector<std::string>> startedArgs;
  std::string finalStatusLabel, finalStatusText;
  double stormSeconds = 0;

  const int status = InProcessPrimary::run([&](InProcessPrimary& primary) {
    auto clientIdle = [&] {
      return primary.state()._process == nullptr && !primary.state().startInProgress();
    };
    ASSERT_TRUE(
        primary.iterateUntil([&] { return primary.state()._statusText == kListeningText; }));

    // Warm up every road once (a client run, an alert shown and closed), so
    // the baseline holds what any day of use allocates anyway.
    primary.handOver({"qav://jackin?address=warm.up&port=0"});
    ASSERT_TRUE(primary.iterateUntil(clientIdle, 5000));
    primary.handOver({"qav://jackin?address=warm.up"});
    primary.closeAllAlerts();
    primary.iterateFor(200);
    warmUpHandlings = primary.handlings().size();
    baselineKiB = storm::residentKiB();

    const auto stormBegan = std::chrono::steady_clock::now();
    for (int burst = 0; burst < kBursts; ++burst) {
      std::vector<std::string> texts;
      for (int i = 0; i < kBurstSize; ++i) texts.push_back(links[burst * kBurstSize + i].text);
      primary.handOver(texts);
      peakKiB = std::max(peakKiB, storm::residentKiB());
    }
    stormSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - stormBegan).count();
    ASSERT_TRUE(primary.iterateUntil(clientIdle, 5000)) << "the last client did not end";

    alertsQueued = primary.state()._alerts.size();
    for (const auto& alert : primary.state()._alerts) ++alertTitles[alert.title];
    presses = primary.closeAllAlerts();
    primary.iterateFor(300);
    afterKiB = storm::residentKiB();

    // Still answering: one more link starts a client, and the window shows it.
    primary.handOver({"qav://jackin?address=after.storm&port=1"});
    ASSERT_TRUE(primary.iterateUntil(clientIdle, 5000));
    finalStatusText = primary.state()._statusText;
    finalStatusLabel =
        gtk_label_get_text(GTK_LABEL(gtk::testing::partsOf(primary.window()).statusLabel));

    // Outcomes, link by link, in the order they arrived.
    std::map<std::string, const StormLink*> byText;
    for (const auto& link : links) byText[link.text] = &link;
    std::string lastFormatted = "Exploring warm.up";
    std::vector<std::string> wrong;
    const auto& handlings = primary.handlings();
    ASSERT_EQ(handlings.size(), warmUpHandlings + links.size() + 1);
    for (std::size_t i = warmUpHandlings; i < warmUpHandlings + links.size(); ++i) {
      const auto found = byText.find(handlings[i].link);
      if (found == byText.end()) {
        wrong.push_back("unexpected link " + handlings[i].link);
        continue;
      }
      const std::string problem =
          checkHandling(*found->second, handlings[i], lastFormatted, startedArgs, tally);
      if (!problem.empty()) wrong.push_back(handlings[i].link + ": " + problem);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size()
                               << " links with a wrong outcome, the first: " << wrong.front();
    EXPECT_TRUE(handlings.back().startRequested);
  });
  EXPECT_EQ(status, 0);

  // One outcome per link.
  EXPECT_EQ(tally.total(), kBursts * kBurstSize);
  EXPECT_EQ(tally.malformed, kBursts * kBurstSize * 2 / 10);
  EXPECT_EQ(tally.rejected, kBursts * kBurstSize * 2 / 10);
  // Action links and no-action links either got their own outcome or were refused.
  EXPECT_EQ(tally.started + tally.refused + tally.noAction, kBursts * kBurstSize * 6 / 10);
  EXPECT_GT(tally.started, 0);
  EXPECT_GT(tally.refused, tally.started) << "the storm should mostly meet a running client";
  // Every alert is one refusal or one malformed link; nothing else was queued.
  EXPECT_EQ(alertsQueued,
            static_cast<std::size_t>(tally.refused + tally.malformed + tally.rejected));
  EXPECT_EQ(alertTitles["Oops!"], static_cast<std::size_t>(tally.refused));
  EXPECT_EQ(alertTitles["Malformed URL"],
            static_cast<std::size_t>(tally.malformed + tally.rejected));
  EXPECT_EQ(presses, alertsQueued);

  // The clients: exactly the started ones, with their links' arguments, in
  // order, never two at once.
  const auto records = readRecords(record);
  expectClientsRanInOrder(records, client, startedArgs);

  // Still responsive, and drawn as the state says.
  EXPECT_EQ(finalStatusText, kListeningText);
  EXPECT_EQ(finalStatusLabel, finalStatusText);

  // Memory back near its start once the alerts are gone.
  EXPECT_LE(afterKiB, baselineKiB + kMemoryMarginKiB)
      << "resident memory grew from " << baselineKiB << " KiB to " << afterKiB << " KiB";

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::cout << "storm: " << kBursts * kBurstSize << " links in " << stormSeconds << " s ("
            << seconds << " s in all); started " << tally.started << ", refused " << tally.refused
            << ", no action " << tally.noAction << ", malformed " << tally.malformed
            << ", rejected " << tally.rejected << "; resident " << baselineKiB << " KiB before, "
            << peakKiB << " KiB peak, " << afterKiB << " KiB after closing " << presses
            << " alerts\n";
  ::testing::Test::RecordProperty("stormSeconds", std::to_string(stormSeconds));
  ::testing::Test::RecordProperty("residentBeforeKiB", std::to_string(baselineKiB));
  ::testing::Test::RecordProperty("residentPeakKiB", std::to_string(peakKiB));
  ::testing::Test::RecordProperty("residentAfterKiB", std::to_string(afterKiB));
}

}  // namespace
}  // namespace qav::gtk
