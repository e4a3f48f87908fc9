// Hostile links through the real hand-off under Wine: each link of the shared
// carriage table is given to a later start of the real qav-web-launcher.exe
// (or, when no command line can hold it, sent with WM_COPYDATA as a later
// start sends it) and reaches a primary in this process. Each must have the
// outcome the link gives: "Unknown Action" with a "Malformed URL" that says
// why for a link the reader rejects or a missing key, a "Runtime Error" for a
// field the client cannot be given, otherwise the client started with exactly
// the decoded fields as the C runtime splits its command line. Messages that are not a well-formed
// hand-off are refused and never handled. What every other hostile link means is checked with fakes
// in the core's table.
#include <gtest/gtest.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/win_cmdline.h"
#include "platform/windows/scheme_handler.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window_testing.h"
#include "storm_support.h"
#include "support/hostile_carriage.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

using storm::InProcessPrimary;
using storm::printable;
using Json = nlohmann::json;

using test_support::storm::Outcome;

using test_support::storm::CarriageRow;
using test_support::storm::Road;

// A row of the shared table, or one that only UTF-16 text can hold.
struct Row : CarriageRow {
  std::wstring sent = {};  // for Road::sideRoad: the UTF-16 sent, if not widen(link)
};

// The longest link a later start's command line can hold: the command line
// CreateProcessW takes is at most kMaxCommandLineUnits units with its NUL.
std::string longestForCommandLine(const std::string& prefix) {
  const std::size_t overhead =
      InProcessPrimary::laterStartCommandLine(prefix).size() - prefix.size();
  return test_support::storm::filledLink(kMaxCommandLineUnits - 1 - overhead, prefix);
}

std::vector<Row> hostileRows() {
  test_support::storm::CarriageLimits limits;
  limits.longestForLaterStart = longestForCommandLine;
  // The hand-off message carries at most 64 KiB of UTF-16.
  limits.sideRoadLength = kMaxHandoffBytes / sizeof(wchar_t);
  // The client's path is the longer one (see SetUp).
  limits.clientTakesLongestAddress = false;
  limits.tooLongAlert = "characters long";
  std::vector<Row> rows;
  for (CarriageRow& row : test_support::storm::carriageRows(limits)) {
    rows.push_back({std::move(row)});
  }

  // UTF-16 that is not valid: a lone surrogate reaches the state as U+FFFD,
  // which the reader rejects rather than hand the client a replaced letter.
  rows.push_back({{"a lone surrogate in the text",
                   "qav://jackin?address=\xEF\xBF\xBD&port=1",
                   Outcome::rejected,
                   {},
                   Road::sideRoad},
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
