// The client start through the real CreateProcessW, with the recording client.
#include "platform/windows/process_launcher.h"

#include <gtest/gtest.h>

#include "core/fakes.h"
#include "platform/windows/message_loop.h"
#include "support/win_pump.h"
#include "test_support.h"
#include "widgets/my_app.h"

namespace qav::win32 {
namespace {

using win32::narrow;

// The client records the argument list it was given, so the command line built by the launcher is
// checked by how a real program splits it again. A quoting slip shows up as an argument that is
// split, merged, altered or gone.
TEST(ProcessLauncherTest, HostileArgumentsReachTheClientExactly) {
  MessageLoop loop;
  Win32ProcessLauncher launcher(loop.poster());
  const std::wstring folder = support::makeTempFolder(L"client folder \u00FC with blanks");
  const std::wstring exe = support::placeDemoClient(folder, L"demo client \u00E9.exe");

  // Each entry strains a quoting rule. "blank and trailing \" needs quotes for its blanks, so its
  // last backslash must be doubled, or it would escape the closing quote and pull in the next
  // argument. Empty strings need a quoted pair to survive, also at the very end. %PATH% and & must
  // arrive as plain text, since no shell takes part.
  const std::vector<std::string> args = {
      "-w",
      "play.example.org",
      "",
      "a b",
      "\"quoted\"",
      "in\"side",
      "trailing\\",
      "two trailing\\\\",
      "blank and trailing \\",
      "\\\"",
      "x\"\\\"y",
      "   ",
      "tab\there",
      "new\nline",
      "\\\\server\\share\\",
      "C:\\Program Files\\x\\",
      "%1 %PATH% ^& | < > && calc",
      "\"&calc.exe",
      "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x9C\x93 \xF0\x9D\x84\x9E "
      "\xE6\x97\xA5\xE6\x9C\xAC",
      "",
  };
  bool exited = false;
  DWORD exitThread = 0;
  // The child object is kept until the test ends, because dropping it ends the watch and the exit
  // callback would not come. The callback writes plain locals without a lock, which holds only
  // because it runs on this thread, from the loop.
  auto child = launcher.start(SpawnRequest{narrow(exe), args, narrow(folder)}, [&] {
    exited = true;
    exitThread = GetCurrentThreadId();
  });
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(loop.runUntil([&] { return exited; }, 30000));
  EXPECT_EQ(exitThread, GetCurrentThreadId());

  auto records = support::readRecords(folder + L"\\qav-demo-client.log");
  ASSERT_EQ(records.size(), 1u);
  const auto& argv = records[0]["argv"];
  // The program's own path comes first, so 20 arguments make 21 entries and args[i] is found at
  // argv[i + 1]. Stopping here on a mismatch keeps the loop below within bounds.
  ASSERT_EQ(argv.size(), args.size() + 1);
  EXPECT_EQ(argv[0].get<std::string>(), narrow(exe));
  for (std::size_t i = 0; i < args.size(); ++i) {
    SCOPED_TRACE("argument " + std::to_string(i) + ": " + args[i]);
    EXPECT_EQ(argv[i + 1].get<std::string>(), args[i]);
  }
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), narrow(folder));
}

// CreateProcessW hands batch files to cmd.exe, which parses the line by its own rules: "x&calc"
// would become a second command. Quoting for ordinary programs does not cover that, so the
// launcher must refuse such targets.
TEST(ProcessLauncherTest, RefusesBatchFilesWithoutStartingThem) {
  MessageLoop loop;
  Win32ProcessLauncher launcher(loop.poster());
  const std::wstring folder = support::makeTempFolder(L"batch");
  // A real batch file that would leave a mark if cmd.exe ever ran it.
  const std::wstring script = folder + L"\\client.bat";
  const std::wstring mark = folder + L"\\ran.txt";
  {
    // The inner scope closes the stream, so the script is complete on disk and no longer held open
    // when the starts are tried.
    std::ofstream out(script.c_str());
    out << "@echo ran > \"" << narrow(mark) << "\"\r\n";
  }
  // Only the first target is created by this test; the others must be refused by name alone.
  // Windows drops trailing dots and blanks from a file name, so "run.bat. . " would still open
  // run.bat.
  const std::vector<std::string> targets = {
      narrow(script),        "C:\\Games\\RUN.CMD",   "C:\\Games\\run.Bat",
      "C:\\Games\\run.bat.", "C:\\Games\\run.cmd  ", "C:\\Games\\run.bat. . ",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    bool exited = false;
    try {
      launcher.start(SpawnRequest{target, {"-w", "x&calc", "-r", "1"}, narrow(folder)},
                     [&] { exited = true; });
      ADD_FAILURE() << "started";
    } catch (const SpawnError& e) {
      EXPECT_STREQ(e.what(), kBatchFileRefused);
    }
  }
  // The condition never holds, so this pumps for the full 300 ms and gives a wrongly started
  // script time to write its mark.
  loop.runUntil([] { return false; }, 300);
  EXPECT_FALSE(support::fileExists(mark));
}

TEST(ProcessLauncherTest, FailedStartsGiveTheSystemsMessage) {
  MessageLoop loop;
  Win32ProcessLauncher launcher(loop.poster());
  const std::wstring folder = support::makeTempFolder(L"missing");
  // The client really exists, so in the second row only the working folder can make the start
  // fail.
  const std::wstring client = support::placeDemoClient(folder, L"client.exe");

  struct Row {
    const char* what;
    SpawnRequest request;
    std::string message;  // empty: any message
  };
  const Row rows[] = {
      {"no such executable",
       {narrow(folder) + "\\gone.exe", {"-w", "a"}, narrow(folder)},
       win32::systemMessage(ERROR_FILE_NOT_FOUND)},
      {"no such working folder",
       {narrow(client), {"-w", "a"}, narrow(folder) + "\\no such folder"},
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    bool exited = false;
    try {
      launcher.start(row.request, [&] { exited = true; });
      ADD_FAILURE() << "started";
    } catch (const SpawnError& e) {
      EXPECT_NE(std::string(e.what()), "");
      if (!row.message.empty()) {
        EXPECT_EQ(e.what(), row.message);
      }
    }
    EXPECT_FALSE(exited);
  }
  loop.runUntil([] { return false; }, 200);
  EXPECT_TRUE(support::readRecords(folder + L"\\qav-demo-client.log").empty());
}

TEST(ProcessLauncherTest, DroppingTheChildEndsTheWatchButNotTheClient) {
  MessageLoop loop;
  Win32ProcessLauncher launcher(loop.poster());
  const std::wstring folder = support::makeTempFolder(L"dropped");
  const std::wstring exe = support::placeDemoClient(folder, L"client.exe");
  bool exited = false;
  // The returned child is not stored, so it is destroyed at the end of this statement.
  launcher.start(SpawnRequest{narrow(exe), {"dropped"}, narrow(folder)}, [&] { exited = true; });
  // The child object is gone at once; the client still runs to its end.
  ASSERT_TRUE(loop.runUntil(
      [&] { return !support::readRecords(folder + L"\\qav-demo-client.log").empty(); }, 30000));
  // The record proves only that the client ran. The extra half second leaves time for an exit
  // notice to arrive if the watch were still alive.
  loop.runUntil([] { return false; }, 500);
  EXPECT_FALSE(exited);
}

// --- through the launcher's state, as a link would do it ---

class LaunchThroughStateTest : public ::testing::Test {
 protected:
  // The settings must be in the backend before the app is built on it. Pumping until idle then
  // lets start-up settle before a test delivers its link.
  void startWith(const std::wstring& exePath) {
    backend->location = "C:\\settings-not-written\\settings.json";
    backend->file = nlohmann::json{{"qav_web.exePath", narrow(exePath)}}.dump();
    app = std::make_unique<MyApp>(
        Services{loop, handler, launcher, dialog, std::make_shared<SettingsTable>(backend)},
        [](const AppView&) {});
    handler.answer(std::string());
    ASSERT_TRUE(test_support::pumpUntilIdle());
  }
  MyAppState& state() { return app->state(); }

  MessageLoop loop;
  test_support::FakeSchemeHandler handler;
  Win32ProcessLauncher launcher{loop.poster()};
  test_support::FakeFileDialog dialog;
  std::shared_ptr<test_support::MemoryBackend> backend =
      std::make_shared<test_support::MemoryBackend>();
  // Declared last and so destroyed first, while the loop, handler, launcher and dialog handed to
  // it still exist.
  std::unique_ptr<MyApp> app;
};

TEST_F(LaunchThroughStateTest, AClientThatCannotStartGivesARuntimeErrorAndNoProcess) {
  const std::wstring folder = support::makeTempFolder(L"state");
  struct Row {
    std::wstring exe;
    std::string expected;
  };
  const Row rows[] = {
      {folder + L"\\deleted client.exe", win32::systemMessage(ERROR_FILE_NOT_FOUND)},
      {folder + L"\\client.cmd", kBatchFileRefused},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(narrow(row.exe));
    // Without this, the assignment in startWith would build the new app before destroying the old
    // one, and both would share the handler for a while.
    app.reset();
    startWith(row.exe);
    handler.deliver("qav://jackin?address=host&port=1");
    ASSERT_TRUE(loop.runUntil([&] { return !state()._alerts.empty(); }, 5000));
    // Whatever the failed start posted has run: no second alert follows.
    ASSERT_TRUE(test_support::pumpUntilIdle());

    ASSERT_EQ(state()._alerts.size(), 1u);
    EXPECT_EQ(state()._alerts[0].title, "Runtime Error");
    EXPECT_NE(state()._alerts[0].message.find(row.expected), std::string::npos)
        << state()._alerts[0].message;
    EXPECT_NE(state()._alerts[0].message.find(narrow(row.exe)), std::string::npos);
    EXPECT_EQ(state()._process, nullptr);
    EXPECT_EQ(state()._status, StatusType::ok);
    // rfind with position 0 can match only at the start, so this is a prefix test. The failed
    // start is told through the alert; the status keeps its "Launched" text.
    EXPECT_EQ(state()._statusText.rfind("Launched ", 0), 0u);
  }
}

TEST_F(LaunchThroughStateTest, AClientsExitReturnsTheLauncherToWaiting) {
  const std::wstring folder = support::makeTempFolder(L"state ok");
  const std::wstring exe = support::placeDemoClient(folder, L"client.exe");
  startWith(exe);
  handler.deliver("qav://battleonly?mobUrl=http%3A%2F%2Fm%20x&player=");
  ASSERT_TRUE(loop.runUntil([&] { return state()._process != nullptr; }, 10000));
  EXPECT_EQ(state()._statusText.rfind("Launched ", 0), 0u);
  ASSERT_TRUE(loop.runUntil([&] { return state()._process == nullptr; }, 30000));

  EXPECT_EQ(state()._status, StatusType::waiting);
  EXPECT_EQ(state()._statusText, kListeningText);
  EXPECT_EQ(state()._lastAction, nullptr);
  EXPECT_TRUE(state()._alerts.empty());
  auto records = support::readRecords(folder + L"\\qav-demo-client.log");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"],
            (nlohmann::json{narrow(exe), "-b", "--mobUrl", "http://m x", "--player", ""}));
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), narrow(folder));
}

}  // namespace
}  // namespace qav::win32
