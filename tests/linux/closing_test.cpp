// The first copy closes while real later starts of qav-web-launcher keep
// handing links over the session bus. A copy that is closing takes no link
// it could not handle: every link it accepted is handled, and its client
// started, before its state goes; every later start it turned away waits
// until it has let go of the bus name and then runs as the first copy with
// its own link. No link is lost or handled twice, no copy says that links
// will not arrive, and never do two launchers hold a window at once.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "storm_support.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using storm::InProcessPrimary;
using test_support::storm::Handling;
using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr int kSenders = 3;
constexpr int kStartsEach = 6;

struct Start {
  std::string address;  // the link's own part, which its client is given
  std::string link;
  pid_t pid = -1;
  std::optional<int> status;
  std::string error;
};

// A launcher window on the screen, from its map to its unmap (microseconds of
// the monotonic clock, which every process of the machine shares).
struct Shown {
  pid_t pid;
  gint64 from;
  gint64 to;
};

// What the window reader module noted: "<time> <pid> shown|hidden" lines.
std::vector<Shown> windowsShown(const std::string& events) {
  std::vector<Shown> windows;
  std::istringstream lines(qav::testing::readFile(events));
  gint64 time = 0;
  pid_t pid = 0;
  for (std::string what; lines >> time >> pid >> what;) {
    if (what == "shown") {
      windows.push_back({pid, time, G_MAXINT64});
    } else {
      for (auto& window : windows) {
        if (window.pid == pid && window.to == G_MAXINT64) window.to = time;
      }
    }
  }
  return windows;
}

TEST(ClosingTest, ClosingTheFirstCopyWhileLinksArriveLosesNone) {
  const std::string root = qav::testing::makeTempFolder("closing");
  ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run through run-with-session";
  qav::testing::installClient(QAV_DEMO_CLIENT_EXE, root + "/Games/Client", "qav-demo-client");
  const std::string clients = root + "/clients.jsonl";
  ::setenv("QAV_DEMO_RECORD", clients.c_str(), 1);
  const std::string events = root + "/window-events";
  const std::string dialogs = root + "/dialog-texts";
  // A copy a later start becomes is closed again as soon as its window shows,
  // so it takes no link but its own: every later start that meets it closing
  // waits for it in turn. A start that tells the user it could not hand its
  // link over has its message read and answered.
  const std::map<std::string, std::optional<std::string>> laterEnvironment = {
      {"GTK_MODULES", QAV_WINDOW_READER},
      {"QAV_WINDOW_EVENTS", events},
      {"QAV_CLOSE_WINDOWS", "1"},
      {"QAV_DIALOG_TEXTS", dialogs}};

  std::vector<Start> starts(kSenders * kStartsEach);
  for (int t = 0; t < kSenders; ++t) {
    for (int i = 0; i < kStartsEach; ++i) {
      Start& start = starts[t * kStartsEach + i];
      start.address = "10.0." + std::to_string(t) + "." + std::to_string(i);
      start.link = "qav://jackin?address=" + start.address + "&port=1";
    }
  }

  // Accepted in the very step the window closes in.
  const std::string lastLink = "qav://jackin?address=10.0.9.9&port=1";
  std::vector<std::thread> senders;
  std::vector<Handling> handled;
  std::vector<Handling> handledBeforeLettingGo;
  bool clientStartsPending = true;
  gint64 primaryClosedAt = 0;
  const int status = InProcessPrimary::run(
      [&](InProcessPrimary& primary) {
        ASSERT_TRUE(
            primary.iterateUntil([&] { return primary.state()._statusText == kListeningText; }));
        // Closing takes a moment after the accepted links are handled (GTK's
        // own clean-up): the copy holds the bus name and answers nothing.
        primary.whileClosing([&] {
          handledBeforeLettingGo = primary.handlings();
          clientStartsPending = primary.state().startInProgress();
          g_usleep(1500 * 1000);
        });
        for (int t = 0; t < kSenders; ++t) {
          senders.emplace_back([&, t] {
            for (int i = 0; i < kStartsEach; ++i) {
              Start& start = starts[t * kStartsEach + i];
              qav::testing::Child later({QAV_LAUNCHER_EXE, start.link}, laterEnvironment);
              start.pid = later.pid();
              start.status = later.wait(60s);
              start.error = later.error();
              std::this_thread::sleep_for(30ms);
            }
          });
        }
        // The user closes the window in the middle of the stream.
        primary.iterateUntil([&] { return primary.handlings().size() >= 3; }, 30000);
        primary.accept(lastLink);
        primary.closeWindow();
        primaryClosedAt = g_get_monotonic_time();
      },
      [&](InProcessPrimary& primary) { handled = primary.handlings(); });
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(status, 0);

  // Each client start, by the address it was given.
  std::map<std::string, int> clientStarts;
  std::istringstream lines(qav::testing::readFile(clients));
  for (std::string line; std::getline(lines, line);) {
    const Json argv = Json::parse(line)["argv"];
    ASSERT_EQ(argv.size(), 5u) << line;
    ++clientStarts[argv[2].get<std::string>()];
  }
  const std::vector<Shown> windows = windowsShown(events);
  const auto showedWindow = [&](pid_t pid) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const Shown& w) { return w.pid == pid; });
  };

  int handedOver = 0;
  int tookOver = 0;
  for (const Start& start : starts) {
    SCOPED_TRACE(start.link);
    EXPECT_EQ(start.status, 0) << start.error;
    // The alert's words go to standard error with it.
    EXPECT_EQ(start.error.find("links cannot reach this copy"), std::string::npos) << start.error;
    EXPECT_EQ(start.error.find("cannot register"), std::string::npos) << start.error;
    const auto delivered = std::count_if(handled.begin(), handled.end(),
                                         [&](const Handling& h) { return h.link == start.link; });
    const int started = clientStarts[start.address];
    if (delivered > 0) {
      ++handedOver;
      EXPECT_EQ(delivered, 1);
      EXPECT_FALSE(showedWindow(start.pid)) << "handed over, yet showed a window";
      const bool askedForClient =
          std::any_of(handled.begin(), handled.end(),
                      [&](const Handling& h) { return h.link == start.link && h.startRequested; });
      EXPECT_EQ(started, askedForClient ? 1 : 0) << "accepted by the closing copy, never handled";
    } else {
      ++tookOver;
      EXPECT_EQ(started, 1) << "neither handed over nor handled by a copy of its own";
      EXPECT_TRUE(showedWindow(start.pid)) << "no window of its own";
    }
  }
  EXPECT_FALSE(qav::testing::fileExists(dialogs)) << qav::testing::readFile(dialogs);

  // Every link the first copy took was handled, and the clients it asked
  // for started, before it let go of the name.
  const auto last = std::find_if(handledBeforeLettingGo.begin(), handledBeforeLettingGo.end(),
                                 [&](const Handling& h) { return h.link == lastLink; });
  ASSERT_NE(last, handledBeforeLettingGo.end()) << "accepted as the window closed, not handled";
  EXPECT_EQ(clientStarts["10.0.9.9"], last->startRequested ? 1 : 0);
  EXPECT_FALSE(clientStartsPending);
  EXPECT_EQ(handledBeforeLettingGo.size(), handled.size()) << "handled after the copy let go";
  EXPECT_EQ(handled.size(), static_cast<std::size_t>(handedOver) + 1);
  EXPECT_GE(handedOver, 3);
  EXPECT_GT(tookOver, 0) << "the stream went on past the close";
  std::cout << "closing: " << handedOver << " links handed to the first copy, " << tookOver
            << " later starts ran as the first copy\n";

  // One window at a time: the first copy's until it was closed, then each
  // later copy's on its own.
  for (const Shown& window : windows) {
    SCOPED_TRACE(window.pid);
    EXPECT_GT(window.from, primaryClosedAt) << "shown beside the first copy's window";
    EXPECT_NE(window.to, G_MAXINT64) << "never closed";
    for (const Shown& other : windows) {
      if (&other != &window && other.from <= window.from) {
        EXPECT_LT(other.to, window.from) << "shown beside the window of " << other.pid;
      }
    }
  }
}

}  // namespace
}  // namespace qav::gtk
