// The Linux services behind the core's ports: the GLib event loop, the
// process launcher, the scheme handler and the file chooser, each against the
// real system (a private X display and session bus for the chooser).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/linux/file_chooser.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/process_launcher.h"
#include "platform/linux/scheme_application.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::iterateUntil;
using testing::makeTempFolder;
using testing::readFile;

// --- event loop ---

TEST(GlibEventLoop, RunsTasksLaterInTheOrderPosted) {
  GlibEventLoop loop;
  std::vector<std::string> ran;
  loop.post([&] {
    ran.push_back("a");
    // Posted by a task: runs after everything queued before it.
    loop.post([&] { ran.push_back("c"); });
  });
  // When the loop first turns, the queue holds the first task and this one. Running the first
  // appends "c" behind "b", so the result is a, b, c; running a nested post at once would give a,
  // c, b.
  loop.post([&] { ran.push_back("b"); });
  EXPECT_TRUE(ran.empty()) << "post() never runs a task inside the caller's step";

  ASSERT_TRUE(iterateUntil([&] { return ran.size() == 3; }));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(GlibEventLoop, ATaskPostedFromAnotherThreadRunsOnTheLoopThread) {
  GlibEventLoop loop;
  std::thread::id ranOn;
  std::thread poster([&] { loop.post([&] { ranOn = std::this_thread::get_id(); }); });
  // Joined before the loop turns, so the posting thread has ended by the time the task should run.
  // Had post() run the task directly, ranOn would hold the poster's id and the comparison below
  // would fail.
  poster.join();
  // A default-constructed id belongs to no thread, so it serves as the "not run yet" value.
  ASSERT_TRUE(iterateUntil([&] { return ranOn != std::thread::id(); }));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(GlibEventLoop, DroppedLoopRunsNothingMore) {
  bool ran = false;
  {
    GlibEventLoop loop;
    // Still queued when the scope closes: the loop is destroyed before anything has turned the
    // main context.
    loop.post([&] { ran = true; });
  }
  // The condition never holds, so the wait lasts its full 50 ms and gives a task that outlived its
  // loop the chance to run and be seen.
  iterateUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(ran);
}

// A throw must not unwind through GLib's dispatch: it ends at the task with
// one line on standard error, and the tasks behind it still run.
TEST(GlibEventLoop, AThrowingTaskLeavesOneLineAndTheRestRun) {
  GlibEventLoop loop;
  std::vector<std::string> ran;
  ::testing::internal::CaptureStderr();
  loop.post([] { throw std::runtime_error("settings store on fire"); });
  loop.post([&] { ran.push_back("after"); });
  // The result is kept and asserted after the capture has ended. An ASSERT failing at this point
  // would return from the test with standard error still captured.
  const bool finished = iterateUntil([&] { return !ran.empty(); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished);
  EXPECT_EQ(err, "qav-web-launcher: Unhandled failure in a task: settings store on fire\n");
}

// --- process launcher ---

class SpawnLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The space, the quotes and the non-ASCII letter are deliberate: every path built on this
    // folder checks that names reach the system unchanged, with no shell or quoting step in
    // between.
    folder_ = makeTempFolder("client") + "/Client Folder 'ü'";
    std::filesystem::create_directories(folder_);
    client_ = folder_ + "/qav-demo-client";
    std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, client_);
  }
  std::string log() const { return readFile(folder_ + "/qav-demo-client.log"); }
  // Starts `program` and waits for its exit notice.
  void startAndWait(SpawnProcessLauncher& launcher, const SpawnRequest& request) {
    int exits = 0;
    auto child = launcher.start(request, [&] { ++exits; });
    // A failing ASSERT in this helper returns from the helper alone; the calling test carries on
    // with its own checks.
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(iterateUntil([&] { return exits > 0; }));
    // Keeps the loop turning for a moment after the first notice, so that a second one would be
    // counted. Without it the check below would prove "at least once" and not "exactly once".
    iterateUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(exits, 1);
  }

  std::string folder_, client_;
};

TEST_F(SpawnLauncherTest, StartsTheProgramWithItsArgumentsInItsFolder) {
  SpawnProcessLauncher launcher;
  // Each of these would change if a shell or a joined command line came in between: the quotes and
  // the backslash, the empty argument that would vanish, $HOME that would expand and * that would
  // list the folder.
  const std::vector<std::string> args = {"-w", "a b \"c\" \\d", "", "-r", "7777 ü", "$HOME", "*"};
  startAndWait(launcher, SpawnRequest{client_, args, folder_});

  const auto recorded = nlohmann::json::parse(log());
  // The program's path comes first as argv[0], so the seven arguments make eight recorded entries.
  std::vector<std::string> expected = {client_};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(recorded["argv"], nlohmann::json(expected));
  EXPECT_EQ(recorded["cwd"], folder_);
}

TEST_F(SpawnLauncherTest, TheExitIsNoticedOnceOnTheLoopWhateverTheStatus) {
  SpawnProcessLauncher launcher;
  // Three ways to end: success, a non-zero status and death by signal. The shell replaces $$ with
  // its own process id, so the last script kills itself and leaves no exit status.
  for (const char* script : {"exit 0", "exit 3", "kill -9 $$"}) {
    SCOPED_TRACE(script);
    int exits = 0;
    std::thread::id notifiedOn;
    // The returned handle is dropped at once, so the notice must not depend on the caller keeping
    // it.
    launcher.start(SpawnRequest{"/bin/sh", {"-c", script}, folder_}, [&] {
      ++exits;
      notifiedOn = std::this_thread::get_id();
    });
    EXPECT_EQ(exits, 0) << "the notice comes later, on the loop";
    ASSERT_TRUE(iterateUntil([&] { return exits > 0; }));
    iterateUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(notifiedOn, std::this_thread::get_id());
  }
}

TEST_F(SpawnLauncherTest, AThrowingExitNoticeStopsAtTheChildWatch) {
  SpawnProcessLauncher launcher;
  bool noticed = false;
  ::testing::internal::CaptureStderr();
  launcher.start(SpawnRequest{"/bin/sh", {"-c", "exit 0"}, folder_}, [&] {
    noticed = true;
    throw std::runtime_error("state gone");
  });
  // noticed is set before the throw, so the wait can end although the notice itself never
  // completes.
  const bool finished = iterateUntil([&] { return noticed; });
  // The loop goes on turning after the failure.
  bool later = false;
  // Posting through a fresh loop on the same thread shows that dispatching still works once the
  // exception has been stopped.
  GlibEventLoop loop;
  loop.post([&] { later = true; });
  const bool stillTurning = iterateUntil([&] { return later; });
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(finished);
  EXPECT_TRUE(stillTurning);
  EXPECT_EQ(err, "qav-web-launcher: The client's end failed: state gone\n");
}

TEST_F(SpawnLauncherTest, AFailedStartThrowsTheSystemsMessage) {
  SpawnProcessLauncher launcher;
  const std::string notExecutable = folder_ + "/notes.txt";
  testing::writeFile(notExecutable, "just text");
  struct Case {
    SpawnRequest request;
    std::string message;
  };
  // One case per stage: a program that does not exist, a file without execute permission, and a
  // runnable client whose working folder is missing. The last message must name the folder, since
  // a bare "No such file" would seem to be about the program.
  const Case cases[] = {
      {{folder_ + "/missing", {}, folder_}, "No such file or directory"},
      {{notExecutable, {}, folder_}, "Permission denied"},
      {{client_, {}, folder_ + "/gone"}, "Cannot enter the folder " + folder_ + "/gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    bool exited = false;
    try {
      launcher.start(c.request, [&] { exited = true; });
      ADD_FAILURE() << "started";
    } catch (const SpawnError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    // A failed start is reported by the exception alone; turning the loop here would reveal an
    // exit notice arriving as well.
    iterateUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_FALSE(exited);
  }
  // The third case names a client that can run, so a log here would mean it had been started in
  // spite of the missing folder.
  EXPECT_FALSE(testing::fileExists(folder_ + "/qav-demo-client.log"));
}

// The client gets the launcher's environment and standard streams, and
// nothing else of the launcher's: no other open file, no blocked or ignored
// signal, no variable the launcher set for itself.
TEST_F(SpawnLauncherTest, TheClientInheritsNoPrivateStateOfTheLauncher) {
  const int leaked = ::dup2(::open("/dev/null", O_RDONLY), 57);  // not close-on-exec
  ASSERT_EQ(leaked, 57);
  sigset_t usr1, previous;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // Blocked and ignored signals both survive exec, unlike handlers, so the child would inherit
  // them unless they are reset for it. The old mask and disposition are kept to be restored below.
  pthread_sigmask(SIG_BLOCK, &usr1, &previous);
  auto oldPipe = ::signal(SIGPIPE, SIG_IGN);

  // The list names the variables withheld from the client. HOME must come out unset while PATH,
  // which is not listed, must still be there.
  SpawnProcessLauncher launcher({"HOME"});
  const std::string out = folder_ + "/out";
  startAndWait(launcher,
               SpawnRequest{"/bin/sh",
                            {"-c",
                             "{ [ -e /proc/self/fd/57 ] && echo fd-open || echo fd-closed;"
                             "  sed -n 's/^SigBlk:\\t/0x/p; s/^SigIgn:\\t/0x/p' /proc/self/status;"
                             "  echo \"home=${HOME-unset} path=${PATH:+set}\"; } > out"},
                            folder_});

  ::signal(SIGPIPE, oldPipe);
  // Restored before the checks, so that later tests in this process start with the usual signal
  // state whatever the result.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(leaked);
  std::istringstream report(readFile(out));
  std::string fd, home;
  // All bits start set: if the report is empty, the failed stream leaves these values alone and
  // the mask checks below fail instead of passing on zeros.
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  report >> fd >> std::hex >> blocked >> ignored >> home;
  EXPECT_EQ(fd, "fd-closed");
  // Signal n is bit n-1 of the mask. Where SIGUSR1 is 10 that is bit 9, or 0x200; where SIGPIPE is
  // 13 it is bit 12, or 0x1000.
  EXPECT_EQ(blocked & (1ull << (SIGUSR1 - 1)), 0u) << "SIGUSR1 still blocked";
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE still ignored";
  EXPECT_EQ(home, "home=unset");
  EXPECT_NE(readFile(out).find("path=set"), std::string::npos) << "the rest is passed on";
}

// --- scheme handler ---

struct RecordingListener : UrlSchemeListener {
  std::vector<std::string> links;
  void onLinkDelivered(const std::string& link) override { links.push_back(link); }
};

TEST(GtkSchemeHandler, AnswersAndDeliversThroughTheLoop) {
  GlibEventLoop loop;
  GtkSchemeHandler handler(loop);
  std::vector<std::optional<std::string>> answers;
  handler.requestStartupLink([&](std::optional<std::string> link) { answers.push_back(link); });
  // Set between the two requests and before the loop turns. The first answer must still be empty,
  // so an answer is settled when it is asked for and merely handed over later.
  handler.setStartupLink("qav://x y");
  handler.requestStartupLink([&](std::optional<std::string> link) { answers.push_back(link); });
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(iterateUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0], std::nullopt) << "asked before the start was seen";
  EXPECT_EQ(answers[1], "qav://x y");

  RecordingListener first, second, leaving;
  handler.addListener(&first);
  handler.addListener(&leaving);
  handler.addListener(&second);
  // A byte that is not valid UTF-8, both kinds of quote, a bare percent sign and a space: the link
  // must arrive byte for byte, neither decoded nor repaired.
  const std::string raw = "qav://jackin?address=\xff\"'%&port=1 2";
  handler.deliver(raw);
  handler.removeListener(&leaving);  // before the delivery has run
  handler.deliver("two");
  EXPECT_TRUE(first.links.empty());
  // Waits on the listener added last, then expects the first one to hold the same two links in the
  // same order.
  ASSERT_TRUE(iterateUntil([&] { return second.links.size() == 2; }));
  EXPECT_EQ(first.links, (std::vector<std::string>{raw, "two"}));
  EXPECT_EQ(second.links, first.links);
  EXPECT_TRUE(leaving.links.empty());
}

// --- file chooser ---

std::vector<GtkWidget*> openChoosers() {
  std::vector<GtkWidget*> found;
  // The list belongs to the caller and is freed below, but the windows in it do not, so they are
  // not unreferenced.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER(widget) && gtk_widget_get_visible(widget)) found.push_back(widget);
  }
  g_list_free(toplevels);
  return found;
}

TEST(NativeFileDialog, EachPressOpensAChooserThatAnswersOnTheLoop) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GlibEventLoop loop;
  NativeFileDialog dialog(loop);
  std::vector<std::optional<std::vector<std::string>>> answers;
  auto record = [&](std::optional<std::vector<std::string>> paths) { answers.push_back(paths); };
  // Pressed twice without waiting for an answer: the second press must open its own chooser, not
  // reuse or refuse because of the first.
  dialog.chooseExecutable(record);
  dialog.chooseExecutable(record);
  ASSERT_TRUE(iterateUntil([] { return openChoosers().size() == 2; }));

  for (GtkWidget* chooser : openChoosers()) {
    GtkWindow* window = GTK_WINDOW(chooser);
    EXPECT_EQ(gtk_window_get_transient_for(window), nullptr);
    EXPECT_FALSE(gtk_window_get_modal(window)) << "the launcher's window stays usable";
    EXPECT_FALSE(gtk_file_chooser_get_select_multiple(GTK_FILE_CHOOSER(chooser)));
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(chooser));
    ASSERT_EQ(g_slist_length(filters), 2u);
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Files (*.exe)");
    EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->next->data)), "All files");
    EXPECT_EQ(gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser)), filters->data);
    // Frees the list alone; the filters in it remain the chooser's.
    g_slist_free(filters);
  }

  const std::string folder = makeTempFolder("chooser");
  const std::string chosen = folder + "/Game Client.EXE";
  testing::writeFile(chosen, "");
  // Which chooser comes first does not matter, because both report to the same callback.
  auto choosers = openChoosers();
  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(choosers[0]), chosen.c_str()));
  // The chooser loads the folder on the loop, so the selection takes effect some turns later and
  // the name may be null until then. Accepting earlier could answer without the file.
  ASSERT_TRUE(iterateUntil([&] {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(choosers[0]));
    const bool selected = name && chosen == name;
    g_free(name);
    return selected;
  }));
  gtk_dialog_response(GTK_DIALOG(choosers[0]), GTK_RESPONSE_ACCEPT);
  // The answers are expected in the order of the responses: the chosen path first, then no value
  // at all for the cancelled chooser, which is distinct from an empty list.
  gtk_dialog_response(GTK_DIALOG(choosers[1]), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(answers.empty()) << "answers come through the loop";
  ASSERT_TRUE(iterateUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers[0], (std::vector<std::string>{chosen}));
  EXPECT_EQ(answers[1], std::nullopt);
  EXPECT_TRUE(openChoosers().empty());
}

}  // namespace
}  // namespace qav::gtk
