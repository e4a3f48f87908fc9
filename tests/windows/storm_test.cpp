// A storm of links against the running launcher under Wine: real later starts
// of qav-web-launcher.exe, ten at a time, hand their links over with
// WM_COPYDATA to a primary in this process. Every link must have exactly the
// outcome its kind and the moment give, no two clients may ever run at once,
// the launcher must still answer afterwards, and its memory must come back
// once the alerts are closed. Every Wine process start costs a good part of a
// second on two cores, so the storm is a fifth of the one on Linux.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/windows/utf16.h"
#include "platform/windows/window_testing.h"
#include "storm_support.h"
#include "support/storm_clients.h"
#include "support/storm_outcomes.h"
#include "test_support.h"

namespace qav::win32 {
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
constexpr int kBurstSize = 10;
constexpr int kLinks = kBursts * kBurstSize;
// Long enough that many action links of a burst find a client running.
constexpr int kClientMs = 250;
// Memory the storm may leave behind once every alert is closed. Wine's heap
// keeps freed pages longer than glibc's, so the margin is wide; a leak of a
// few KiB per link over the storm and its alerts still shows.
constexpr std::size_t kMemoryMarginKiB = 8 * 1024;

std::wstring windowText(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(
      GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

TEST(LinkStormTest, BurstsOfLaterStartsEachGetOneOutcomeWithOneClientAtATime) {
  const ULONGLONG began = GetTickCount64();
  const std::wstring root = support::makeTempFolder(L"storm");
  const std::wstring clientFolder = root + L"\\Games\\Storm Client";
  CreateDirectoryW((root + L"\\Games").c_str(), nullptr);
  CreateDirectoryW(clientFolder.c_str(), nullptr);
  const std::wstring client = clientFolder + L"\\storm client.exe";
  ASSERT_TRUE(CopyFileW(support::backslashes(win32::widen(QAV_STORM_CLIENT_EXE)).c_str(),
                        client.c_str(), FALSE));
  const std::wstring record = root + L"\\clients.jsonl";
  storm::setEnvironment(L"QAV_STORM_RECORD", record);
  storm::setEnvironment(L"QAV_STORM_LOCK", root + L"\\client.lock");
  storm::setEnvironment(L"QAV_STORM_SLEEP_MS", std::to_wstring(kClientMs));

  std::vector<StormLink> links;
  for (int n = 0; n < kLinks; ++n) links.push_back(stormLink(n));

  storm::Memory baseline, peak, after;
  std::size_t warmUpHandlings = 0, alertsQueued = 0, presses = 0;
  std::map<std::string, std::size_t> alertTitles;
  Tally tally;
  std::vector<std::vector<std::string>> startedArgs;
  std::string finalStatusText;
  std::wstring finalStatusLabel;
  double stormSeconds = 0;

  const int status = InProcessPrimary::run(win32::narrow(client), [&](InProcessPrimary& primary) {
    auto clientIdle = [&] {
      return primary.state()._process == nullptr && !primary.state().startInProgress();
    };
    ASSERT_TRUE(primary.pumpUntil([&] { return primary.state()._statusText == kListeningText; }));

    // Warm up every road once (a client run, an alert shown and closed), so
    // the baseline holds what any day of use allocates anyway.
    primary.handOver({"qav://jackin?address=warm.up&port=0"});
    ASSERT_TRUE(primary.pumpUntil(clientIdle, 15000));
    primary.handOver({"qav://jackin?address=warm.up"});
    primary.closeAllAlerts();
    primary.pumpFor(200);
    warmUpHandlings = primary.handlings().size();
    baseline = storm::processMemory();

    const ULONGLONG stormBegan = GetTickCount64();
    for (int burst = 0; burst < kBursts; ++burst) {
      // Each burst begins on an idle launcher, so that whichever link comes
      // first has its own outcome rather than a refusal.
      ASSERT_TRUE(primary.pumpUntil(clientIdle, 15000)) << "a client did not end";
      std::vector<std::string> texts;
      // Started in a rotated order: the first starts tend to arrive first,
      // and every kind of link should sometimes lead.
      for (int i = 0; i < kBurstSize; ++i) {
        texts.push_back(links[burst * kBurstSize + (i + burst) % kBurstSize].text);
      }
      primary.handOver(texts);
      const storm::Memory now = storm::processMemory();
      peak.workingSetKiB = std::max(peak.workingSetKiB, now.workingSetKiB);
    }
    stormSeconds = (GetTickCount64() - stormBegan) / 1000.0;
    ASSERT_TRUE(primary.pumpUntil(clientIdle, 15000)) << "the last client did not end";

    alertsQueued = primary.state()._alerts.size();
    for (const auto& alert : primary.state()._alerts) ++alertTitles[alert.title];
    presses = primary.closeAllAlerts();
    primary.pumpFor(300);
    after = storm::processMemory();

    // Still answering: one more link starts a client, and the window shows it.
    primary.handOver({"qav://jackin?address=after.storm&port=1"});
    ASSERT_TRUE(primary.pumpUntil(clientIdle, 15000));
    primary.settle();
    finalStatusText = primary.state()._statusText;
    finalStatusLabel = windowText(GetDlgItem(primary.window(), kStatusTextId));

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
        wrong.push_back("unexpected link " + storm::printable(handlings[i].link));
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
  EXPECT_EQ(tally.total(), kLinks);
  EXPECT_EQ(tally.malformed, kLinks * 2 / 10);
  EXPECT_EQ(tally.rejected, kLinks * 2 / 10);
  // Action links and no-action links either got their own outcome or were refused.
  EXPECT_EQ(tally.started + tally.refused + tally.noAction, kLinks * 6 / 10);
  EXPECT_GT(tally.started, 0);
  EXPECT_GT(tally.refused, 0) << "the storm should meet a running client";
  // Every alert is one refusal or one malformed link; nothing else was queued.
  EXPECT_EQ(alertsQueued,
            static_cast<std::size_t>(tally.refused + tally.malformed + tally.rejected));
  EXPECT_EQ(alertTitles["Oops!"], static_cast<std::size_t>(tally.refused));
  EXPECT_EQ(alertTitles["Malformed URL"],
            static_cast<std::size_t>(tally.malformed + tally.rejected));
  EXPECT_EQ(presses, alertsQueued);

  // The clients: exactly the started ones, with their links' arguments, in
  // order, never two at once.
  std::vector<Json> records;
  for (const auto& line : storm::readLines(record)) records.push_back(Json::parse(line));
  expectClientsRanInOrder(records, win32::narrow(client), startedArgs);

  // Still responsive, and drawn as the state says.
  EXPECT_EQ(finalStatusText, kListeningText);
  EXPECT_EQ(win32::narrow(finalStatusLabel), finalStatusText);

  // Memory back near its start once the alerts are gone.
  EXPECT_GT(baseline.workingSetKiB, 0u) << "GetProcessMemoryInfo gave nothing";
  EXPECT_LE(after.workingSetKiB, baseline.workingSetKiB + kMemoryMarginKiB)
      << "the working set grew from " << baseline.workingSetKiB << " KiB to " << after.workingSetKiB
      << " KiB";

  const double seconds = (GetTickCount64() - began) / 1000.0;
  std::cout << "storm: " << kLinks << " links in " << stormSeconds << " s (" << seconds
            << " s in all); started " << tally.started << ", refused " << tally.refused
            << ", no action " << tally.noAction << ", malformed " << tally.malformed
            << ", rejected " << tally.rejected << "; working set " << baseline.workingSetKiB
            << " KiB before, " << peak.workingSetKiB << " KiB peak, " << after.workingSetKiB
            << " KiB after closing " << presses << " alerts\n";
  ::testing::Test::RecordProperty("stormSeconds", std::to_string(stormSeconds));
  ::testing::Test::RecordProperty("workingSetBeforeKiB", std::to_string(baseline.workingSetKiB));
  ::testing::Test::RecordProperty("workingSetPeakKiB", std::to_string(peak.workingSetKiB));
  ::testing::Test::RecordProperty("workingSetAfterKiB", std::to_string(after.workingSetKiB));
}

}  // namespace
}  // namespace qav::win32
