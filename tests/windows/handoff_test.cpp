// The event loop and the hand-off of links from a later start to the primary.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/windows/handle.h"
#include "platform/windows/message_loop.h"
#include "platform/windows/scheme_handler.h"
#include "support/win_pump.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

using Role = Win32SchemeHandler::Role;

// Builds a channel from the process id and a counter, such as L"QavWebLauncher.HandoffTest.1234.1"
// for the first call in process 1234. The channel names both the mutex and the hand-off window, so
// a shared one would let tests, or test programs running side by side, meet each other's primary.
// The counter has no lock, so call this from one thread at a time.
std::wstring uniqueChannel() {
  static int n = 0;
  return L"QavWebLauncher.HandoffTest." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(++n);
}

// findWindowMs limits how long a later start looks for the primary's window; tests that expect it
// to give up pass a short one.
Win32SchemeHandler::Options optionsFor(const std::wstring& channel, DWORD findWindowMs = 5000) {
  Win32SchemeHandler::Options options;
  options.channel = channel;
  options.findWindowMs = findWindowMs;
  return options;
}

// Keeps the thread id beside each link so a test can check where the delivery ran. It has no lock
// and relies on links arriving on the thread that reads it.
struct Recorder : UrlSchemeListener {
  std::vector<std::string> links;
  std::vector<DWORD> threads;
  void onLinkDelivered(const std::string& link) override {
    links.push_back(link);
    threads.push_back(GetCurrentThreadId());
  }
};

// --- the event loop ---

TEST(MessageLoopTest, RunsTasksFromEveryThreadOnItsOwnInPostedOrder) {
  MessageLoop loop;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  // One list per posting thread, because order is checked within a thread and not between threads.
  // The tasks fill the lists on the loop's thread, so no lock is needed.
  std::vector<std::vector<int>> seen(kThreads);
  std::atomic<int> offLoopThread{0};
  const DWORD loopThread = GetCurrentThreadId();
  Poster post = loop.poster();

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        post([&, t, i] {
          if (GetCurrentThreadId() != loopThread) ++offLoopThread;
          seen[t].push_back(i);
        });
      }
    });
  }
  // The loop has not run yet, so all 2000 tasks are posted before the first one runs. A post that
  // waited for its task would hang here.
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(loop.runUntil(
      [&] {
        for (auto& s : seen) {
          if (s.size() != kPerThread) return false;
        }
        return true;
      },
      10000));
  EXPECT_EQ(offLoopThread, 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    // Finding i at index i, in a list of exactly 500, rules out lost, doubled and swapped tasks at
    // once.
    for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(seen[t][i], i);
  }
}

TEST(MessageLoopTest, ATaskPostedByATaskRunsAfterItAndAfterEarlierTasks) {
  MessageLoop loop;
  std::vector<std::string> order;
  // When this task runs, b is already queued, so c goes behind it. The a' entry shows that post
  // returns before its task runs: had it run c in place, c would come before a'.
  loop.post([&] {
    order.push_back("a");
    loop.post([&] { order.push_back("c"); });
    order.push_back("a'");
  });
  loop.post([&] { order.push_back("b"); });
  loop.runUntil([&] { return order.size() == 4; }, 5000);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "a'", "b", "c"}));
}

TEST(MessageLoopTest, PostingAfterTheLoopIsGoneDoesNothing) {
  Poster post;
  {
    MessageLoop loop;
    post = loop.poster();
  }
  bool ran = false;
  post([&] { ran = true; });
  // Drains this thread's queue, so a message left behind by the post would get its chance to run
  // the task before the check.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_FALSE(ran);
}

// --- what counts as a link ---

TEST(LinkFromCommandLineTest, ExactlyOneArgumentIsTheLink) {
  struct Row {
    const wchar_t* commandLine;
    std::optional<std::string> link;
  };
  // Each text starts with the program's name, which does not count as an argument. No argument,
  // two arguments and one empty argument all give no link; the quotes around an argument are
  // dropped, while \" inside it stays as a quote character.
  const Row rows[] = {
      {L"qav-web-launcher.exe", std::nullopt},
      {L"\"C:\\Program Files\\QAV\\qav-web-launcher.exe\"", std::nullopt},
      {L"\"C:\\Program Files\\QAV\\qav-web-launcher.exe\" \"qav://jackin?address=a b&port=1\"",
       "qav://jackin?address=a b&port=1"},
      {L"launcher.exe qav://x", "qav://x"},
      {L"launcher.exe \"\"", std::nullopt},
      {L"launcher.exe qav://x second", std::nullopt},
      {L"launcher.exe \"qav://a\\\"b\"", "qav://a\"b"},
      {L"launcher.exe \"qav://pl\u00E4yer/\u2713\"", "qav://pl\xC3\xA4yer/\xE2\x9C\x93"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(win32::narrow(row.commandLine));
    EXPECT_EQ(linkFromCommandLine(row.commandLine), row.link);
  }
}

TEST(ReadHandoffLinkTest, AcceptsOnlyWellFormedLinkMessages) {
  std::wstring link = L"qav://jackin?address=x&port=2";
  std::wstring withNul = std::wstring(L"qav://a") + L'\0' + L"b";
  // One unit longer than allowed. The last two rows share this buffer: the full size must be
  // refused, and size - 1 must be accepted.
  std::vector<wchar_t> huge(kMaxHandoffBytes / sizeof(wchar_t) + 1, L'a');
  // The message only points at the data, so link, withNul and huge must live as long as the rows.
  auto message = [](ULONG_PTR tag, const void* data, DWORD bytes) {
    return COPYDATASTRUCT{tag, bytes, const_cast<void*>(data)};
  };
  struct Row {
    const char* what;
    COPYDATASTRUCT message;
    std::optional<std::wstring> link;
  };
  // The size is counted in bytes, not characters: 29 characters make 58 bytes, and the odd row
  // passes 57, which cuts the last character in half.
  const DWORD linkBytes = static_cast<DWORD>(link.size() * sizeof(wchar_t));
  const Row rows[] = {
      {"a link", message(kHandoffLinkTag, link.data(), linkBytes), link},
      {"the empty link, which asks the window to come forward",
       message(kHandoffLinkTag, nullptr, 0), std::nullopt},
      {"another tag", message(0x1234, link.data(), linkBytes), std::nullopt},
      {"the activation tag", message(kHandoffActivateTag, link.data(), linkBytes), std::nullopt},
      {"an odd byte count", message(kHandoffLinkTag, link.data(), linkBytes - 1), std::nullopt},
      {"bytes without data", message(kHandoffLinkTag, nullptr, 4), std::nullopt},
      {"an embedded NUL",
       message(kHandoffLinkTag, withNul.data(), static_cast<DWORD>(withNul.size() * 2)),
       std::nullopt},
      {"one unit too long",
       message(kHandoffLinkTag, huge.data(), static_cast<DWORD>(huge.size() * 2)), std::nullopt},
      {"the longest allowed",
       message(kHandoffLinkTag, huge.data(), static_cast<DWORD>((huge.size() - 1) * 2)),
       std::wstring(huge.size() - 1, L'a')},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(readHandoffLink(&row.message), row.link);
  }
  EXPECT_EQ(readHandoffLink(nullptr), std::nullopt);
}

TEST(HandoffChannelTest, IsPerUser) {
  std::wstring channel = defaultHandoffChannel();
  EXPECT_EQ(channel.rfind(L"QavWebLauncher.", 0), 0u);
  EXPECT_GT(channel.size(), std::wstring(L"QavWebLauncher.").size());
  // The channel is put after L"Local\\" to name a mutex, and Windows allows no further backslash
  // in such a name. A user written as DOMAIN\name could not go in as it is.
  EXPECT_EQ(channel.find(L'\\'), std::wstring::npos);
}

// --- primary and later starts ---

// Another thread holding the primary's mutex, as a primary that has not
// opened its window yet, until release() (at the latest when it goes).
class MutexHolder {
 public:
  // Returns only when the thread owns the mutex, so a test can start its later start right away.
  explicit MutexHolder(const std::wstring& channel)
      : release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A mutex belongs to the thread that took it and must be released by that same thread, so this
    // one stays alive for the whole hold. The name is copied into the lambda because the thread
    // can outlive the caller's string.
    thread_ = std::thread([this, held, name = L"Local\\" + channel] {
      HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
      SetEvent(held);
      WaitForSingleObject(release_, INFINITE);
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    });
    WaitForSingleObject(held, INFINITE);
    CloseHandle(held);
  }
  // The thread waits on release_, so it must be joined before that handle is closed.
  ~MutexHolder() {
    release();
    CloseHandle(release_);
  }
  MutexHolder(const MutexHolder&) = delete;
  MutexHolder& operator=(const MutexHolder&) = delete;

  // Joins before returning, so the mutex is free by then. A second call, as from the destructor
  // after a test has released it, finds nothing to join and does no harm.
  void release() {
    SetEvent(release_);
    if (thread_.joinable()) thread_.join();
  }

 private:
  HANDLE release_;
  std::thread thread_;
};

// Each test gets a new loop and a new channel. Both are members, so they outlive the handlers that
// a test creates in its body.
class HandoffTest : public ::testing::Test {
 protected:
  MessageLoop loop;
  std::wstring channel = uniqueChannel();
};

TEST_F(HandoffTest, ALaterStartDeliversItsLinkToThePrimaryOnTheEventThread) {
  Win32SchemeHandler primary(loop.poster(), L"launcher.exe qav://first", optionsFor(channel));
  ASSERT_EQ(primary.role(), Role::primary);
  Recorder recorder;
  std::vector<std::string> order;
  primary.addListener(&recorder);
  primary.requestStartupLink([&](std::optional<std::string> link) {
    order.push_back("startup:" + link.value_or("<none>"));
  });

  Role laterRole = Role::primary;
  // The later start needs a thread of its own: its constructor hands the link over while the
  // primary's window answers from the loop pumped below. Its own poster drops what it is given, as
  // that thread runs no loop.
  std::thread later([&] {
    Win32SchemeHandler handler(Poster([](std::function<void()>) {}),
                               L"\"C:\\a b\\launcher.exe\" \"qav://jackin?address=h&port=9\"",
                               optionsFor(channel));
    laterRole = handler.role();
  });
  ASSERT_TRUE(loop.runUntil([&] { return !recorder.links.empty(); }, 10000));
  later.join();

  // Safe to read without a lock because the thread was joined above.
  EXPECT_EQ(laterRole, Role::handedOff);
  EXPECT_EQ(order, std::vector<std::string>{"startup:qav://first"});
  EXPECT_EQ(recorder.links, std::vector<std::string>{"qav://jackin?address=h&port=9"});
  EXPECT_EQ(recorder.threads, std::vector<DWORD>{GetCurrentThreadId()});
}

TEST_F(HandoffTest, LinksHandedOverBeforeAnyoneListensFollowTheStartupLink) {
  Win32SchemeHandler primary(loop.poster(), L"launcher.exe", optionsFor(channel));
  std::atomic<bool> sent{false};
  std::thread later([&] {
    Win32SchemeHandler a(Poster([](std::function<void()>) {}), L"l.exe qav://one",
                         optionsFor(channel));
    Win32SchemeHandler b(Poster([](std::function<void()>) {}), L"l.exe qav://two",
                         optionsFor(channel));
    sent = true;
  });
  // Pump until both senders got their reply; nobody listens yet.
  loop.runUntil([&] { return sent.load(); }, 10000);
  later.join();
  // Runs whatever the two hand-overs posted while there is still no listener, so links that were
  // not kept back would be lost here and missing below.
  ASSERT_TRUE(test_support::pumpUntilIdle());

  std::vector<std::string> seen;
  struct : UrlSchemeListener {
    std::vector<std::string>* seen;
    void onLinkDelivered(const std::string& link) override { seen->push_back(link); }
  } listener;
  listener.seen = &seen;
  primary.addListener(&listener);
  primary.requestStartupLink([&](std::optional<std::string> link) {
    seen.push_back("startup:" + link.value_or("<none>"));
  });
  loop.runUntil([&] { return seen.size() == 3; }, 5000);
  EXPECT_EQ(seen, (std::vector<std::string>{"startup:", "qav://one", "qav://two"}));
}

TEST_F(HandoffTest, AStartWithoutALinkAsksThePrimaryToComeForward) {
  Win32SchemeHandler primary(loop.poster(), L"launcher.exe", optionsFor(channel));
  Recorder recorder;
  primary.addListener(&recorder);
  primary.requestStartupLink([](std::optional<std::string>) {});
  int activations = 0;
  primary.onActivateRequested([&] { ++activations; });

  Role laterRole = Role::primary;
  std::thread later([&] {
    // Two arguments do not count as a link, so this start has nothing to deliver and can only ask
    // for the window.
    Win32SchemeHandler handler(Poster([](std::function<void()>) {}), L"launcher.exe a b",
                               optionsFor(channel));
    laterRole = handler.role();
  });
  loop.runUntil([&] { return activations > 0; }, 10000);
  later.join();
  // The wait above ends at the first activation; pumping on gives a second one the chance to show
  // up and fail the count.
  ASSERT_TRUE(test_support::pumpUntilIdle());
  EXPECT_EQ(laterRole, Role::handedOff);
  EXPECT_EQ(activations, 1);
  EXPECT_TRUE(recorder.links.empty());
}

TEST_F(HandoffTest, ThePrimaryRefusesMalformedMessages) {
  Win32SchemeHandler primary(loop.poster(), L"launcher.exe", optionsFor(channel));
  Recorder recorder;
  primary.addListener(&recorder);
  primary.requestStartupLink([](std::optional<std::string>) {});
  // The hand-off window is message-only, so it is looked up under HWND_MESSAGE, by its class and
  // with the channel as its title.
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff", channel.c_str());
  ASSERT_NE(window, nullptr);

  std::wstring odd = L"qav://odd";
  std::wstring good = L"qav://good";
  std::vector<DWORD_PTR> replies;
  std::atomic<bool> sent{false};
  // Sent from another thread, as a later start would do, while this one pumps the loop. The
  // replies are read only after the join.
  std::thread sender([&] {
    auto send = [&](ULONG_PTR tag, const std::wstring& text, DWORD bytes) {
      COPYDATASTRUCT message{tag, bytes, const_cast<wchar_t*>(text.data())};
      // Starts at 99, so a send that got no answer shows up as neither TRUE nor FALSE.
      DWORD_PTR reply = 99;
      SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                          SMTO_ABORTIFHUNG, 5000, &reply);
      replies.push_back(reply);
    };
    send(0xBAD, good, static_cast<DWORD>(good.size() * 2));
    // Nine characters make 18 bytes; saying 17 gives the odd count that must be refused.
    send(kHandoffLinkTag, odd, static_cast<DWORD>(odd.size() * 2 - 1));
    send(kHandoffLinkTag, good, static_cast<DWORD>(good.size() * 2));
    sent = true;
  });
  loop.runUntil([&] { return sent.load(); }, 10000);
  sender.join();
  // The reply can reach the sender before the listener is called, so the link gets a wait of its
  // own.
  loop.runUntil([&] { return !recorder.links.empty(); }, 2000);

  EXPECT_EQ(replies, (std::vector<DWORD_PTR>{FALSE, FALSE, TRUE}));
  EXPECT_EQ(recorder.links, std::vector<std::string>{"qav://good"});
}

TEST_F(HandoffTest, APrimaryWithoutWindowMakesALaterStartGiveUpInBoundedTime) {
  // Another thread holds the mutex and keeps holding it.
  MutexHolder holder(channel);

  ULONGLONG started = GetTickCount64();
  // The constructor does the whole search, so timing it measures the wait: at least the 400 ms
  // allowed, and well short of hanging.
  Win32SchemeHandler later(loop.poster(), L"launcher.exe qav://x", optionsFor(channel, 400));
  ULONGLONG took = GetTickCount64() - started;
  EXPECT_EQ(later.role(), Role::failed);
  EXPECT_GE(took, 400u);
  EXPECT_LT(took, 3000u);
}

TEST_F(HandoffTest, ALaterStartTakesOverWhenThePrimaryEndedBeforeItsWindow) {
  MutexHolder holder(channel);
  // The holder lets go a little after the later start began to look.
  std::thread letGo([&] {
    Sleep(300);
    holder.release();
  });

  // Blocks here while the holder still has the mutex. The release after 300 ms falls well within
  // the default 5000 ms, so this start becomes primary instead of giving up.
  Win32SchemeHandler later(loop.poster(), L"launcher.exe qav://mine", optionsFor(channel));
  letGo.join();
  EXPECT_EQ(later.role(), Role::primary);
  std::optional<std::string> link;
  later.requestStartupLink([&](std::optional<std::string> l) { link = l; });
  loop.runUntil([&] { return link.has_value(); }, 2000);
  // The start that took over keeps its own link and gets it as the startup link, since there was
  // nobody to hand it to.
  EXPECT_EQ(link, "qav://mine");
  EXPECT_NE(FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff", channel.c_str()),
            nullptr);
}

// A primary that ends lets go of both: its window is gone and its mutex is
// released, not merely closed, so that a start waiting on it becomes the
// primary at once, not only when this thread ends and leaves it abandoned.
TEST_F(HandoffTest, APrimaryThatEndsReleasesItsMutexAndDestroysItsWindow) {
  const std::wstring name = L"Local\\" + channel;
  auto primary =
      std::make_unique<Win32SchemeHandler>(loop.poster(), L"launcher.exe", optionsFor(channel));
  ASSERT_EQ(primary->role(), Role::primary);
  // Another handle keeps the mutex alive past the primary's own.
  win32::Handle other(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  ASSERT_TRUE(other.valid());
  DWORD whileRunning = 0;
  // Must run on another thread. This thread owns the mutex through the primary, and a wait by the
  // owner succeeds at once, so it would not show that the mutex is held.
  std::thread([&] { whileRunning = WaitForSingleObject(other.get(), 0); }).join();
  EXPECT_EQ(whileRunning, static_cast<DWORD>(WAIT_TIMEOUT)) << "held by the running primary";

  // Destroyed on the thread that created it, which is the one able to release the mutex and
  // destroy the window.
  primary.reset();
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff", channel.c_str()),
            nullptr);
  DWORD afterEnd = 0;
  std::thread([&] {
    afterEnd = WaitForSingleObject(other.get(), 0);
    // A wait that succeeds, or finds the mutex abandoned, makes this thread the owner, so it has
    // to release the mutex before it ends.
    if (afterEnd == WAIT_OBJECT_0 || afterEnd == WAIT_ABANDONED) ReleaseMutex(other.get());
  }).join();
  // WAIT_TIMEOUT here would mean that the test's thread, still running, had kept the mutex after
  // the primary was gone.
  EXPECT_EQ(afterEnd, static_cast<DWORD>(WAIT_OBJECT_0));
}

}  // namespace
}  // namespace qav::win32
