/*
 * Runs the whole launcher, MyApp with its state, on fakes for the loop, scheme handler, process
 * launcher, file dialog, timers and settings file. A link enters through the handler and is judged
 * in one step that sets the status and alerts; a client start that follows from it runs in a later
 * turn of the loop. Tests act, turn the loop, then compare the state, the collected views, the
 * started clients and the stored file. Where a test restarts the launcher, app is destroyed before
 * the table and backend under it are replaced.
 */
#include "widgets/my_app.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace qav {
namespace {

using namespace qav::test_support;

#ifdef _WIN32
// The folder has to stay the parent of the path: a started client is expected to get it as its
// working folder, and the button label is taken from its last part, "Client".
constexpr const char* kClientPath = R"(C:\Games\Client\client.exe)";
constexpr const char* kClientFolder = R"(C:\Games\Client)";
#else
constexpr const char* kClientPath = "/games/Client/client";
constexpr const char* kClientFolder = "/games/Client";
#endif

constexpr const char* kJackin = "qav://jackin?address=10.0.0.1&port=7777";

// Holds the launcher and its surroundings for one test. The helpers startIdle, deliver and choose
// turn the loop but start does not, so a test that needs to look between two steps calls start or
// handler.deliver itself. The fakes keep their record when app alone is replaced: starts made
// earlier stay in launcher.started until that fake is replaced as well.
class MyAppTest : public ::testing::Test {
 protected:
  // Creates the window's state; `stored` is the client path in the settings
  // file (nullopt: none stored).
  void start(std::optional<std::string> stored) {
    // nullopt leaves the backend as it is, so a test can put its own file content there first,
    // such as "{broken", and pass nullopt to start on it. An empty string is different: it is
    // stored as an empty path.
    if (stored) {
      backend->file = Json::object({{"qav_web.exePath", *stored}}).dump();
    }
    // Nothing is answered and the loop is not turned here, which lets a test see the state before
    // the first step and before the first redraw. ownPrograms goes in by pointer and must outlive
    // app.
    app = std::make_unique<MyApp>(
        Services{loop, handler, launcher, dialog, table, &ownPrograms,
                 [this](const std::string& line) { diagnostics.push_back(line); }},
        [this](const AppView& view) { views.push_back(view); });
  }
  MyAppState& state() { return app->state(); }
  // Starts without a link and settles.
  void startIdle(std::optional<std::string> stored = std::string(kClientPath)) {
    start(std::move(stored));
    // The empty link means started without one. It is a real answer and makes the launcher load
    // the stored path; nullopt at this place would leave the initial state.
    handler.answer("");
    loop.runAll();
  }
  // A fresh launcher on a fresh, empty settings file, started with `stored`
  // as the client (or none) and idle.
  void restartIdle(const std::optional<std::string>& stored) {
    // The launcher goes first, since it was built on the table and backend replaced below. The
    // process launcher, handler, timers, views and diagnostics are kept, so a later
    // launcher.started.empty() also speaks for the rounds before.
    app.reset();
    dialog = FakeFileDialog();
    backend = std::make_shared<MemoryBackend>();
    table = std::make_shared<SettingsTable>(backend, &timers);
    startIdle(stored);
  }
  void deliver(const std::string& link) {
    handler.deliver(link);
    loop.runAll();
  }
  void choose(const std::string& path) {
    // Opens a dialog and answers the oldest one, so no dialog may be left open from before:
    // otherwise the path would go to that one.
    state()._handleClick();
    dialog.answerOldest(std::vector<std::string>{path});
    loop.runAll();
  }
  // Reads the titles as the state keeps them. The view adds the number of queued alerts, as in
  // "Oops! (3)", and that number does not show up here.
  std::vector<std::string> alertTitles() {
    std::vector<std::string> titles;
    for (const auto& a : state()._alerts) titles.push_back(a.title);
    return titles;
  }

  ManualLoop loop;
  FakeSchemeHandler handler;
  FakeLauncher launcher;
  FakeFileDialog dialog;
  FakeTimers timers;
  FakeOwnPrograms ownPrograms;
  std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
  // The initialiser takes backend and the address of timers, so both have to stand above it in the
  // class.
  std::shared_ptr<SettingsTable> table = std::make_shared<SettingsTable>(backend, &timers);
  std::unique_ptr<MyApp> app;
  std::vector<AppView> views;
  std::vector<std::string> diagnostics;
};

// A failure that no outcome of the launcher describes ends its step without a
// word in the window, but never without a trace.
TEST_F(MyAppTest, AFailureNoStepReportsShowsNothingAndLeavesADiagnosticLine) {
  startIdle();
  const std::string statusBefore = views.back().status.text;
  // Fails while the link is being handled, before a new status is shown; the text set here returns
  // in the diagnostic line behind "A step failed: ".
  ownPrograms.failWith = "the program's folder cannot be read";
  deliver(kJackin);
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_TRUE(state()._alerts.empty());
  EXPECT_EQ(views.back().status.text, statusBefore) << "nothing is shown";
  EXPECT_EQ(diagnostics,
            std::vector<std::string>{"A step failed: the program's folder cannot be read"});

  // The launcher keeps running: the next link goes through.
  ownPrograms.failWith.reset();
  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(diagnostics.size(), 1u);
}

TEST_F(MyAppTest, NewStateIsWaitingWithNothingAndIsDrawnOnce) {
  start(std::nullopt);
  const MyAppState& s = state();
  EXPECT_EQ(s._url, "");
  EXPECT_EQ(s._statusText, "");
  EXPECT_EQ(s._exePath, std::nullopt);
  EXPECT_EQ(s._status, StatusType::waiting);
  EXPECT_TRUE(s._alerts.empty());
  EXPECT_EQ(s._process, nullptr);
  EXPECT_EQ(s._lastAction, nullptr);
  // The state registers itself while it is constructed, before the loop has turned.
  EXPECT_EQ(handler.listeners, std::vector<UrlSchemeListener*>{&state()});
  EXPECT_TRUE(views.empty()) << "drawing waits for the event loop";
  loop.runAll();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0].status.text, "");
  EXPECT_EQ(views[0].status.icon().kind, StatusIconKind::spinner);
  EXPECT_FALSE(views[0].dialog.has_value());
}

// The scheme handler could not set up what receives links from later starts:
// the first view says so, once, whatever else the start-up shows, and the
// window works on as it would.
TEST_F(MyAppTest, AHandlerThatCannotReceiveLinksIsReportedInTheFirstView) {
  handler.receiverFailure = "CreateWindowExW failed: Not enough memory. (error 8)";
  start(kClientPath);
  loop.runAll();
  ASSERT_EQ(views.size(), 1u);
  ASSERT_TRUE(views[0].dialog.has_value()) << "shown with the first drawing";
  EXPECT_EQ(views[0].dialog->title, "Links Will Not Arrive");
  EXPECT_NE(views[0].dialog->message.find("\n\nReason: " + *handler.receiverFailure),
            std::string::npos)
      << views[0].dialog->message;

  handler.answer("");
  loop.runAll();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Links Will Not Arrive"});
  EXPECT_EQ(handler.receiverFailureAsked, 1);
  EXPECT_EQ(state()._statusText, kListeningText);
  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u) << "links given to it directly still work";
}

TEST_F(MyAppTest, StartWithoutLinkWaitsOrReportsMissingClient) {
  startIdle(kClientPath);
  EXPECT_EQ(state()._status, StatusType::waiting);
  EXPECT_EQ(state()._statusText, "Listening for qav://... Please keep this window open. :)");
  EXPECT_EQ(state()._exePath, kClientPath);

  MyAppTest::TearDown();
  app.reset();
  backend->file.reset();
  table = std::make_shared<SettingsTable>(backend);
  // The file was emptied above, so nullopt now really means that no path is stored. A missing
  // client gives an error status without an alert, unlike a malformed link, which adds one.
  startIdle(std::nullopt);
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "QAV not found!");
  EXPECT_EQ(state()._exePath, std::nullopt);
  EXPECT_TRUE(state()._alerts.empty());
}

TEST_F(MyAppTest, StartWithLinkSkipsTheWaitingTextAndHandlesTheLink) {
  start(kClientPath);
  handler.answer("qav://nothing-to-do");
  loop.runAll();
  EXPECT_EQ(state()._statusText, "Launched qav://nothing-to-do");
  // Looks through all drawn views and not just the last: a waiting text shown for one redraw and
  // then overwritten would leave no trace in the final state.
  for (const auto& view : views) {
    EXPECT_NE(view.status.text, kListeningText) << "no waiting text on a start with a link";
  }
}

TEST_F(MyAppTest, StartupAnswerThatIsNotTextLeavesTheInitialState) {
  start(kClientPath);
  handler.answer(std::nullopt);
  loop.runAll();
  EXPECT_EQ(state()._statusText, "");
  // start stored a path, so nullopt here means that it was not loaded, rather than that there is
  // none.
  EXPECT_EQ(state()._exePath, std::nullopt);
  EXPECT_EQ(backend->reads, 0) << "the stored path is not even loaded";
}

TEST_F(MyAppTest, EveryOutcomeOfALink) {
  struct Row {
    const char* name;
    std::optional<std::string> stored;
    bool clientRunning;
    std::string link;
    StatusType status;
    std::string text;
    std::optional<Alert> alert;
    bool started;
  };
  const std::string running = "Process Running... Exploring running.example";
  // The rows pin down the order of the checks. No stored path comes first and hides even a
  // malformed link; a malformed link is reported even while a client runs; a running client
  // refuses well-formed links, with or without an action; an empty stored path matters only when
  // an action would start something. A link without an action starts nothing and is echoed in the
  // status.
  const Row rows[] = {
      {"no path stored, even a malformed link", std::nullopt, false, "qav://jackin?address=x",
       StatusType::error, "QAV not found!", std::nullopt, false},
      {"jackin without port", kClientPath, false, "qav://jackin?address=x", StatusType::error,
       "Unknown Action", Alert{"Malformed URL", "Fields `address` and `port` are required"}, false},
      {"battleonly without mobUrl", kClientPath, false, "qav://BattleOnly?player=p",
       StatusType::error, "Unknown Action",
       Alert{"Malformed URL", "Fields `mobUrl` and `player` are required"}, false},
      {"malformed while a client runs", kClientPath, true, "qav://jackin?port=1", StatusType::error,
       "Unknown Action", Alert{"Malformed URL", "Fields `address` and `port` are required"}, false},
      {"action while a client runs", kClientPath, true, kJackin, StatusType::ok, running,
       Alert{"Oops!", "You're already jacked in!"}, false},
      {"no action while a client runs", kClientPath, true, "qav://other", StatusType::ok, running,
       Alert{"Oops!", "You're already jacked in!"}, false},
      {"action with an empty stored path", "", false, kJackin, StatusType::error, "Launch Failed",
       Alert{"Missing EXE", "Please select the QAV EXE and try to launch again."}, false},
      {"no action with an empty stored path", "", false, "qav://nothing?x=1", StatusType::ok,
       "Launched qav://nothing?x=1", std::nullopt, false},
      {"jackin", kClientPath, false, kJackin, StatusType::ok, "Launched JackinAction", std::nullopt,
       true},
      {"battleonly", kClientPath, false, "qav://battleonly?mobUrl=m&player=p", StatusType::ok,
       "Launched BattleOnlyAction", std::nullopt, true},
      {"no action", kClientPath, false, "https://example.com/?q=1", StatusType::ok,
       "Launched https://example.com/?q=1", std::nullopt, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app.reset();
    // A new fake forgets the clients of the row before. app is reset first because it may still
    // track one of them.
    launcher = FakeLauncher();
    backend = std::make_shared<MemoryBackend>();
    table = std::make_shared<SettingsTable>(backend);
    startIdle(row.stored);
    if (row.clientRunning) {
      deliver("qav://jackin?address=running.example&port=1");
      ASSERT_NE(state()._process, nullptr);
    }
    // Counted after the client that may already run, so its own start is not mistaken for one
    // caused by the row's link: with a running client the count is 1 before and must still be 1
    // after.
    const std::size_t startsBefore = launcher.started.size();
    const std::size_t alertsBefore = state()._alerts.size();

    deliver(row.link);
    EXPECT_EQ(state()._status, row.status);
    EXPECT_EQ(state()._statusText, row.text);
    ASSERT_EQ(state()._alerts.size(), alertsBefore + (row.alert ? 1 : 0));
    if (row.alert) {
      EXPECT_EQ(state()._alerts.back(), *row.alert);
    }
    EXPECT_EQ(launcher.started.size(), startsBefore + (row.started ? 1 : 0));
  }
}

TEST_F(MyAppTest, LaunchedIsShownBeforeTheProcessExistsThenTheProcessIsTracked) {
  startIdle();
  handler.deliver(kJackin);
  EXPECT_EQ(state()._statusText, "Launched JackinAction");
  EXPECT_TRUE(launcher.started.empty()) << "the start runs after the link's step";
  ASSERT_NE(state()._lastAction, nullptr);
  EXPECT_EQ(state()._formatLastWebAction(), "Exploring 10.0.0.1");

  loop.runAll();
  ASSERT_EQ(launcher.started.size(), 1u);
  EXPECT_EQ(launcher.started[0].program, kClientPath);
  EXPECT_EQ(launcher.started[0].args, (std::vector<std::string>{"-w", "10.0.0.1", "-r", "7777"}));
  EXPECT_EQ(launcher.started[0].workingFolder, kClientFolder);
  EXPECT_EQ(state()._process, launcher.children[0]);
  EXPECT_EQ(views.back().status.text, "Launched JackinAction");
}

TEST_F(MyAppTest, FieldsReachTheClientAsOneArgumentEachEmptyOnesIncluded) {
  startIdle();
  // The escapes are decoded before the argument list is built, and the empty player still takes
  // its place as "": without it the client would see --player with no value.
  deliver("qav://battleonly?mobUrl=https%3A%2F%2Fm.example%2Fa%3Fb%3D1&player=");
  deliver("qav://x");  // nothing; the client still runs
  // The loop is not turned between the exit and the next link, so the exit by itself has to free
  // the launcher for a new start.
  launcher.exitOldest();
  // In the query '+' becomes a space and %22 a quote, giving a "b" c as one argument; %E2%9D%A4 is
  // the UTF-8 form of U+2764. Quotes and spaces must not split the argument.
  deliver("qav://jackin?address=a+%22b%22+c&port=%E2%9D%A4");
  ASSERT_EQ(launcher.started.size(), 2u);
  EXPECT_EQ(
      launcher.started[0].args,
      (std::vector<std::string>{"-b", "--mobUrl", "https://m.example/a?b=1", "--player", ""}));
  EXPECT_EQ(launcher.started[1].args,
            (std::vector<std::string>{"-w", "a \"b\" c", "-r", "\u2764"}));
}

TEST_F(MyAppTest, ALinkWhileAStartIsUnderWayIsRefusedLikeARunningClient) {
  startIdle();
  handler.deliver(kJackin);
  // Arrives after the first link's step but before its start has run, so no process exists yet;
  // the pending start alone has to make the launcher count as busy.
  handler.deliver("qav://jackin?address=second&port=2");
  EXPECT_EQ(state()._statusText, "Process Running... Exploring 10.0.0.1");
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Oops!"});
  loop.runAll();
  EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(MyAppTest, ThreeLinksWhileRunningQueueThreeOopsInOrder) {
  startIdle();
  deliver(kJackin);
  for (int i = 0; i < 3; ++i) deliver("qav://battleonly?mobUrl=m&player=p");
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Oops!", "Oops!", "Oops!"}));
  EXPECT_EQ(state()._statusText, "Process Running... Exploring 10.0.0.1");
  // One dialog is shown at a time, the oldest, and its title carries the number of queued alerts
  // once there is more than one.
  EXPECT_EQ(views.back().dialog->title, "Oops! (3)");
}

TEST_F(MyAppTest, ClientExitReturnsToWaitingKeepsAlertsAndAllowsTheNextLaunch) {
  startIdle();
  deliver(kJackin);
  deliver(kJackin);  // refused: one "Oops!"
  launcher.exitOldest();
  loop.runAll();
  // The exit clears the process and the last action together; the queued alert is left, since the
  // user has not closed it.
  EXPECT_EQ(state()._process, nullptr);
  EXPECT_EQ(state()._lastAction, nullptr);
  EXPECT_EQ(state()._status, StatusType::waiting);
  EXPECT_EQ(state()._statusText, kListeningText);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Oops!"});
  EXPECT_EQ(state()._formatLastWebAction(), "N/A");

  deliver("qav://battleonly?mobUrl=m&player=p");
  EXPECT_EQ(launcher.started.size(), 2u);
  EXPECT_EQ(state()._formatLastWebAction(), "Battling m");
}

TEST_F(MyAppTest, FailedStartAddsRuntimeErrorKeepsLaunchedAndTracksNothing) {
  startIdle();
  launcher.failWith = "The system cannot find the file specified.";
  deliver("qav://jackin?address=a+b&port=1");
  // The start fails in a later turn than the link's step, after "Launched" was set. The failure
  // adds its alert and leaves the status alone, so both stand side by side.
  EXPECT_EQ(state()._status, StatusType::ok);
  EXPECT_EQ(state()._statusText, "Launched JackinAction");
  EXPECT_EQ(state()._process, nullptr);
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Runtime Error"});
  const std::string& message = state()._alerts[0].message;
  EXPECT_NE(message.find("The system cannot find the file specified."), std::string::npos);
  EXPECT_NE(message.find(describeCommand(kClientPath, {"-w", "a b", "-r", "1"})), std::string::npos)
      << message;
  EXPECT_EQ(views.back().dialog->title, "Runtime Error");

  launcher.failWith.reset();
  deliver(kJackin);
  EXPECT_NE(state()._process, nullptr) << "a failed start does not block the next one";
}

// A NUL ends a C string and cuts a Windows command line short: no launcher is
// ever asked to start a request that holds one, on any system.
TEST_F(MyAppTest, ANulCharacterNeverReachesTheLauncher) {
  // The NUL is added as a string of one character: in a literal such as "\0.exe" it would end the
  // text at once, and the path would lose everything after it.
  const std::string nulClient = std::string(kClientPath) + std::string(1, '\0') + ".exe";
  struct Row {
    std::string what;
    std::string stored;
    std::string link;
    std::string reason;
  };
  // In the link %00 is three plain characters; it becomes a NUL when the field is decoded, so the
  // check has to look at the finished arguments rather than at the link.
  const std::vector<Row> rows = {
      {"in an argument", kClientPath, "qav://jackin?address=evil%00--other&port=1",
       "An argument holds a NUL character, which cannot be passed on."},
      {"in the program path", nulClient, kJackin, "The program path holds a NUL character."},
      {"in both: the arguments are judged first", nulClient, "qav://battleonly?mobUrl=%00&player=p",
       "An argument holds a NUL character, which cannot be passed on."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    restartIdle(row.stored);
    deliver(row.link);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(state()._process, nullptr);
    // A refused start must also clear the mark of a start under way, or later links would be
    // turned away as if a client were running.
    EXPECT_FALSE(state().startInProgress());
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Runtime Error"});
    EXPECT_EQ(state()._alerts[0].message.rfind("The client could not be started: " + row.reason, 0),
              0u)
        << state()._alerts[0].message;
  }
}

// A megabyte link must not become a megabyte of text to lay out: the window
// shows a cut status line and a cut command, the state keeps the whole text.
TEST_F(MyAppTest, HugeLinksAreShownShortened) {
  startIdle();
  // 1 << 20 is 1,048,576 bytes, far over the limits expected below: under 4100 for the status line
  // and under 2000 for the alert.
  const std::string huge(1 << 20, 'a');
  deliver("qav://nothing?x=" + huge);
  EXPECT_EQ(state()._statusText, "Launched qav://nothing?x=" + huge);
  const std::string& shown = views.back().status.text;
  EXPECT_LT(shown.size(), 4100u);
  EXPECT_EQ(shown.rfind("Launched qav://nothing?x=aaa", 0), 0u);
  // The ellipsis U+2026 takes three bytes in UTF-8, hence the 3; it counts within the limit above.
  EXPECT_EQ(shown.substr(shown.size() - 3), "\u2026");

  // The %00 after the huge text makes the start be refused, which is how a command of this size
  // gets into an alert. The port behind it shows that the long argument is shortened by itself,
  // not the tail of the command.
  deliver("qav://jackin?address=" + huge + "%00&port=%E2%9D%A4");
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Runtime Error"});
  EXPECT_LT(state()._alerts[0].message.size(), 2000u);
  EXPECT_NE(state()._alerts[0].message.find("-r \u2764"), std::string::npos)
      << "the other arguments are still shown whole";
}

TEST_F(MyAppTest, LinkTheUriReaderRejectsIsReportedAsMalformed) {
  startIdle();
  deliver(kJackin);
  ASSERT_NE(state()._process, nullptr);
  // Even while a client runs, and after a good link: the rejection is shown, not dropped.
  deliver("qav://jack in?address=a&port=1");
  // Rejection is judged ahead of the running client: the status turns to an error although a
  // client runs, where a well-formed link would have got "Oops!".
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "Unknown Action");
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Malformed URL"});
  EXPECT_EQ(state()._alerts[0].message,
            "This link is not a valid address: its host holds ' ', which no host may hold.");
  deliver("qav://jackin?address=a&port=1\r\n");
  // The message names the first offending character: of the trailing \r\n that is the carriage
  // return, 0x0D.
  ASSERT_EQ(state()._alerts.size(), 2u);
  EXPECT_EQ(state()._alerts[1].message,
            "This link is not a valid address: it holds a control character (0x0D).");
  EXPECT_EQ(launcher.started.size(), 1u) << "nothing started for either";
}

TEST_F(MyAppTest, FirstStartByARejectedLinkSaysSoInsteadOfWaiting) {
  start(kClientPath);
  // A link given as the start-up answer is judged like a delivered one, so the rejection takes the
  // place of the waiting text. %FF decodes to a byte that can stand nowhere in UTF-8.
  handler.answer("qav://jackin?address=%FF&port=1");
  loop.runAll();
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "Unknown Action");
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Malformed URL"});
  EXPECT_EQ(state()._alerts[0].message,
            "This link is not a valid address: its query holds a value that does not decode to "
            "UTF-8 text.");
  EXPECT_TRUE(launcher.started.empty());
}

TEST_F(MyAppTest, AStoredNullIsNoClient) {
  // The value may be JSON null or the text "null": a stored text that itself reads as JSON is
  // taken as what it spells, so both mean that no client is stored.
  for (const char* stored : {R"({"qav_web.exePath":null})", R"({"qav_web.exePath":"null"})"}) {
    SCOPED_TRACE(stored);
    app.reset();
    backend = std::make_shared<MemoryBackend>();
    backend->file = stored;
    table = std::make_shared<SettingsTable>(backend, &timers);
    startIdle(std::nullopt);
    EXPECT_EQ(state()._status, StatusType::error);
    EXPECT_EQ(state()._statusText, "QAV not found!");
    EXPECT_EQ(state()._exePath, std::nullopt);
    deliver(kJackin);
    EXPECT_EQ(state()._statusText, "QAV not found!");
    EXPECT_TRUE(state()._alerts.empty());
    EXPECT_TRUE(launcher.started.empty());
  }
}

// A store that cannot be used stops every step that needs it, and each of
// them says so; a storm of links adds no second copy of the alert.
TEST_F(MyAppTest, SettingsThatCannotBeReadAreShownAtEveryStepWithOneAlertAtATime) {
  backend->file = Json::object({{"qav_web.exePath", kClientPath}}).dump();
  backend->readFails = true;
  startIdle(std::nullopt);
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "Settings Error");
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});
  const std::string& message = state()._alerts[0].message;
  EXPECT_NE(message.find(*backend->location), std::string::npos) << message;
  EXPECT_NE(message.find("read failed"), std::string::npos) << message;
  EXPECT_EQ(views.back().dialog->title, "Settings Error");

  // Overwrites the status so that the check after the three links shows they set it again, rather
  // than finding it left from the start.
  state()._displayOk("something else");
  for (int i = 0; i < 3; ++i) deliver(kJackin);
  EXPECT_EQ(state()._statusText, "Settings Error");
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});
  EXPECT_TRUE(launcher.started.empty());

  // Once the user has closed it, the next failing step shows it again.
  views.back().dialog->onClose();
  loop.runAll();
  ASSERT_TRUE(state()._alerts.empty());
  deliver(kJackin);
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});

  // A start by a link says the same.
  app.reset();
  table = std::make_shared<SettingsTable>(backend, &timers);
  start(std::nullopt);
  handler.answer(kJackin);
  loop.runAll();
  EXPECT_EQ(state()._statusText, "Settings Error");
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});

  // The file becomes readable: the next link works without a restart.
  backend->readFails = false;
  // The table is the one that failed before, so a failed read may not be remembered: the next step
  // has to read again.
  deliver(kJackin);
  EXPECT_EQ(state()._statusText, "Launched JackinAction");
  EXPECT_EQ(launcher.started.size(), 1u);
}

// Each kind of failure has its own words: what failed, the file, the reason
// and what the user can do. Only a read failure says "could not be read".
TEST_F(MyAppTest, EachSettingsFailureSaysWhatHappened) {
  struct Row {
    const char* name;
    std::function<void(MemoryBackend&)> arrange;
    std::vector<std::string> said;
  };
  // The unfinished JSON text is 20 characters long, so its end is reported as column 21. The last
  // row stores a text that spells an array and is refused just as the bare number 12 is.
  const Row rows[] = {
      {"no folder",
       [](MemoryBackend& b) { b.locateFails = true; },
       {"could not find or create the folder", "Reason: no roaming folder"}},
      {"unreadable",
       [](MemoryBackend& b) { b.readFails = true; },
       {"could not be read", "File: /roaming/", "Reason: read failed",
        "no other program holds it"}},
      {"not JSON",
       [](MemoryBackend& b) { b.file = "{\"qav_web.exePath\": "; },
       {"cannot be used", "File: /roaming/",
        "Reason: It is not valid JSON: the text ends before the settings are complete (line 1, "
        "column 21).",
        "a copy of the old one is then kept beside it"}},
      {"number",
       [](MemoryBackend& b) { b.file = R"({"qav_web.exePath":12})"; },
       {"holds a QAV EXE that is not a path", "Reason: The stored QAV EXE is not text: 12",
        "every other setting in the file is kept"}},
      {"text that is JSON",
       [](MemoryBackend& b) { b.file = R"({"qav_web.exePath":"[1]"})"; },
       {"Reason: The stored QAV EXE is not text: [1]"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    app.reset();
    backend = std::make_shared<MemoryBackend>();
    row.arrange(*backend);
    // Stays nullopt for the rows that only make the folder or the read fail, so the comparison at
    // the end also catches a file created from nothing.
    const std::optional<std::string> before = backend->file;
    table = std::make_shared<SettingsTable>(backend, &timers);
    startIdle(std::nullopt);
    EXPECT_EQ(state()._status, StatusType::error);
    EXPECT_EQ(state()._statusText, "Settings Error");
    EXPECT_EQ(state()._exePath, std::nullopt);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});
    const std::string& message = state()._alerts[0].message;
    for (const auto& words : row.said) EXPECT_NE(message.find(words), std::string::npos) << message;
    if (std::string(row.name) != "unreadable") {
      EXPECT_EQ(message.find("could not be read"), std::string::npos) << message;
    }
    // The JSON library's exception texts carry this marker; the user is to get the launcher's own
    // wording instead.
    EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
    deliver(kJackin);
    EXPECT_TRUE(launcher.started.empty());
    EXPECT_EQ(backend->file, before) << "never overwritten behind the user's back";
  }
}

// Choosing a client is the user's way out of a file that is not JSON: a copy
// of it is kept, never deleted, and the file then holds the choice.
TEST_F(MyAppTest, ChoosingAClientReplacesAFileThatIsNotJsonAndKeepsACopy) {
  const std::string broken = "{broken";
  backend->file = broken;
  startIdle(std::nullopt);
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});

  choose(kClientPath);
  EXPECT_EQ(state()._exePath, kClientPath);
  EXPECT_EQ(state()._status, StatusType::ok);
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  ASSERT_EQ(alertTitles(),
            (std::vector<std::string>{"Settings Error", "Setup Complete!", "Settings Replaced"}));
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  // asideFiles maps the copy's name to its content; the name has to appear in the alert so that
  // the user can find the copy.
  const auto& [aside, content] = *backend->asideFiles.begin();
  EXPECT_EQ(content, broken);
  EXPECT_NE(state()._alerts[2].message.find(aside), std::string::npos)
      << state()._alerts[2].message;
  EXPECT_EQ(backend->file, Json::object({{"qav_web.exePath", kClientPath}}).dump());

  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u) << "the store works again";
}

// A readable object whose value is not text: the choice replaces that one
// member and every other stays, in its place; nothing is kept aside.
TEST_F(MyAppTest, ChoosingAClientKeepsTheOtherMembersOfAReadableFile) {
  for (const char* value : {"12", R"("[1]")", "true", "{}"}) {
    SCOPED_TRACE(value);
    app.reset();
    dialog = FakeFileDialog();
    backend = std::make_shared<MemoryBackend>();
    backend->file = std::string(R"({"first":1,"qav_web.exePath":)") + value +
                    R"(,"qav_web.theme":"dark","last":[true]})";
    table = std::make_shared<SettingsTable>(backend, &timers);
    startIdle(std::nullopt);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});
    EXPECT_EQ(state()._alerts[0].message.find("kept beside"), std::string::npos)
        << "no copy is promised";

    choose(kClientPath);
    EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
    EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Settings Error", "Setup Complete!"}));
    EXPECT_TRUE(backend->asideFiles.empty());
    // Parsed with null in the member's place and then assigned, which keeps the key where it
    // stands; the comparison is made on the dumped text, not on parsed values.
    Json expected =
        Json::parse(R"({"first":1,"qav_web.exePath":null,"qav_web.theme":"dark","last":[true]})");
    expected["qav_web.exePath"] = kClientPath;
    EXPECT_EQ(backend->file, expected.dump());

    const std::size_t startsBefore = launcher.started.size();
    deliver(kJackin);
    EXPECT_EQ(launcher.started.size(), startsBefore + 1);
    launcher.exitOldest();
  }
}

// JSON that is no object makes the store empty; the save that replaces it
// keeps a copy first and says where.
TEST_F(MyAppTest, ChoosingAClientOverJsonThatIsNoObjectKeepsACopyAndSaysWhere) {
  backend->file = "[1,2]";
  startIdle(std::nullopt);
  // Valid JSON of the wrong kind is no settings error: the start reports a missing client without
  // an alert, unlike the start on "{broken".
  EXPECT_EQ(state()._statusText, "QAV not found!");
  EXPECT_TRUE(state()._alerts.empty());

  choose(kClientPath);
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Replaced"}));
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  EXPECT_EQ(backend->asideFiles.begin()->second, "[1,2]");
  EXPECT_NE(state()._alerts[1].message.find(backend->asideFiles.begin()->first), std::string::npos);
  EXPECT_EQ(backend->file, Json::object({{"qav_web.exePath", kClientPath}}).dump());

  choose("/other/client");
  EXPECT_EQ(state()._alerts.size(), 2u) << "said once";
}

// The same file held by another program: "Settings Replaced" waits until the
// file has been replaced, and a save that never gets through says the file is
// unchanged and where its copy is, never that it was replaced.
TEST_F(MyAppTest, AHeldFileThatIsNoObjectIsAnnouncedAsReplacedOnlyOnceItIs) {
  backend->file = "[1,2]";
  backend->busyAttempts = 2;
  startIdle(std::nullopt);
  choose(kClientPath);
  // The first attempt met the held file, so just the choice is confirmed here. The copy exists
  // already, since it is made before the file is replaced, but announcing it now would claim a
  // replacement that has not happened.
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Setup Complete!"});
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  const std::string copy = backend->asideFiles.begin()->first;
  while (timers.fireNext()) loop.runAll();
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Replaced"}));
  EXPECT_NE(state()._alerts[1].message.find(copy), std::string::npos);
  EXPECT_EQ(backend->file, Json::object({{"qav_web.exePath", kClientPath}}).dump());

  app.reset();
  backend = std::make_shared<MemoryBackend>();
  backend->file = "[3]";
  // More refusals than the save makes attempts: the timers run out first, the save gives up and
  // the file keeps "[3]".
  backend->busyAttempts = 1000;
  table = std::make_shared<SettingsTable>(backend, &timers);
  startIdle(std::nullopt);
  choose(kClientPath);
  while (timers.fireNext()) loop.runAll();
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Not Saved"}));
  EXPECT_EQ(backend->file, "[3]");
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  const std::string& message = state()._alerts[1].message;
  EXPECT_NE(message.find("held by another program"), std::string::npos) << message;
  EXPECT_NE(message.find("left as it was"), std::string::npos) << message;
  EXPECT_NE(message.find(backend->asideFiles.begin()->first), std::string::npos) << message;
}

// A failed step of the store leaves nothing half-done: the choice does not
// take, and once the file can be read again the next choice goes through and
// the status leaves "Settings Error".
TEST_F(MyAppTest, AChoiceAfterAFailedOneWorksOnceTheFileCanBeRead) {
  backend->file = Json::object({{"other", 1}, {"qav_web.exePath", "/old"}}).dump();
  backend->readFails = true;
  startIdle(std::nullopt);
  // Closes the alert from the start, so the one found after the choice was raised by the choice.
  views.back().dialog->onClose();
  loop.runAll();
  ASSERT_TRUE(state()._alerts.empty());

  choose(kClientPath);
  EXPECT_EQ(state()._exePath, std::nullopt) << "the choice did not take";
  EXPECT_EQ(views.back().clientButton.label, "Select QAV EXE");
  EXPECT_EQ(state()._statusText, "Settings Error");
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Settings Error"});
  EXPECT_TRUE(backend->asideFiles.empty());
  EXPECT_EQ(backend->writes, 0) << "a file that cannot be read is never replaced";

  backend->readFails = false;
  choose(kClientPath);
  EXPECT_EQ(state()._exePath, kClientPath);
  EXPECT_EQ(state()._status, StatusType::ok);
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Settings Error", "Setup Complete!"}));
  // The other member survives and /old is replaced: the choice is saved into what the file holds
  // now, read again after the failure.
  EXPECT_EQ(backend->file, Json::object({{"other", 1}, {"qav_web.exePath", kClientPath}}).dump());
  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u);
}

// The copy is made by the save: without room for it the file stays as it
// was, and the choice works until the launcher closes, as for any failed save.
TEST_F(MyAppTest, AFileWhoseCopyCannotBeKeptIsLeftAloneAndTheSaveReported) {
  backend->file = "{broken";
  backend->keepAsideFails = true;
  startIdle(std::nullopt);
  views.back().dialog->onClose();
  loop.runAll();
  choose(kClientPath);
  // The status confirms the choice although nothing was written: it is held in memory, and the
  // failed save is told in a second alert.
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Not Saved"}));
  EXPECT_NE(state()._alerts[1].message.find("no room for the copy"), std::string::npos);
  EXPECT_EQ(backend->file, "{broken");
  EXPECT_TRUE(backend->asideFiles.empty());
}

// A path the file cannot hold is refused when it is chosen, not discovered at
// the next link: nothing changes and the alert says why.
TEST_F(MyAppTest, AChosenPathThatIsNotUtf8IsRefusedAndNothingChanges) {
  // Run once without a client and once with one, because a refusal has to leave either state as it
  // was: the former still unset, the latter still kClientPath.
  for (std::optional<std::string> known :
       {std::optional<std::string>(), std::optional<std::string>(kClientPath)}) {
    SCOPED_TRACE(known.value_or("<none>"));
    restartIdle(known);
    const std::optional<std::string> file = backend->file;
    const std::string status = state()._statusText;

    // 0xE9 opens a three-byte sequence in UTF-8, but a slash follows, so the name is not valid
    // text. In the message one U+FFFD stands in its place.
    choose("/games/caf\xE9/client");
    EXPECT_EQ(state()._exePath, known);
    EXPECT_EQ(state()._statusText, status);
    ASSERT_EQ(alertTitles(), std::vector<std::string>{"Path Not Supported"});
    EXPECT_NE(state()._alerts[0].message.find("/games/caf\uFFFD/client"), std::string::npos)
        << "shown with a stand-in for the byte";
    EXPECT_NE(state()._alerts[0].message.find("not valid Unicode text"), std::string::npos);
    EXPECT_EQ(backend->file, file);
    EXPECT_EQ(backend->writes, 0);
  }
}

// Started with a client's arguments, the launcher would only raise its own
// window: it and its uninstaller are refused as the client.
TEST_F(MyAppTest, TheLauncherItselfIsRefusedAsTheClient) {
  ownPrograms.programs = {"/opt/qav/qav-web-launcher", "/opt/qav/uninstall.exe"};
  for (std::optional<std::string> known :
       {std::optional<std::string>(), std::optional<std::string>(kClientPath)}) {
    SCOPED_TRACE(known.value_or("<none>"));
    restartIdle(known);
    const std::optional<std::string> file = backend->file;
    const std::string status = state()._statusText;

    for (const auto& own : ownPrograms.programs) {
      choose(own);
      EXPECT_EQ(state()._exePath, known);
      EXPECT_EQ(state()._statusText, status);
      EXPECT_EQ(backend->file, file) << "the stored path stays as it was";
    }
    // Two refused choices leave two alerts, one for each program, so the second can name
    // uninstall.exe. Links that meet a stored path naming the launcher add no second alert while
    // the first is open.
    ASSERT_EQ(alertTitles(),
              (std::vector<std::string>{"Not the Game Client", "Not the Game Client"}));
    EXPECT_NE(state()._alerts[1].message.find("/opt/qav/uninstall.exe"), std::string::npos);
    EXPECT_NE(state()._alerts[0].message.find("select the QAV EXE of the game client"),
              std::string::npos)
        << state()._alerts[0].message;
    EXPECT_EQ(backend->writes, 0);
  }
}

TEST_F(MyAppTest, AStoredPathNamingTheLauncherStartsNothingAndSaysSo) {
  ownPrograms.programs = {"/opt/qav/qav-web-launcher"};
  // The path is put straight into the file, past the check made on a choice, so the one made
  // before a start has to catch it.
  startIdle("/opt/qav/qav-web-launcher");
  deliver(kJackin);
  EXPECT_TRUE(launcher.started.empty());
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "Launch Failed");
  ASSERT_EQ(alertTitles(), std::vector<std::string>{"Not the Game Client"});
  EXPECT_NE(state()._alerts[0].message.find("/opt/qav/qav-web-launcher"), std::string::npos);
  deliver("qav://battleonly?mobUrl=m&player=p");
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Not the Game Client"}) << "one at a time";
  EXPECT_TRUE(launcher.started.empty());

  // Choosing the game client mends it.
  choose(kClientPath);
  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u);
}

TEST_F(MyAppTest, AChoiceThatCannotBeSavedSaysItWorksOnlyUntilTheLauncherCloses) {
  backend->writeFails = true;
  startIdle(std::nullopt);
  state()._handleClick();
  dialog.answerOldest(std::vector<std::string>{kClientPath});
  loop.runAll();
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  ASSERT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Not Saved"}));
  const std::string& message = state()._alerts[1].message;
  EXPECT_NE(message.find("works until the launcher closes"), std::string::npos) << message;
  EXPECT_NE(message.find("disk full"), std::string::npos) << message;
  deliver(kJackin);
  EXPECT_EQ(launcher.started.size(), 1u) << "the choice is used for the rest of the run";
}

// A held file neither freezes the window nor loses the report: the click's
// step ends at once, and the outcome of the last attempt comes later.
TEST_F(MyAppTest, ASaveRetriedOnATimerReportsOnlyWhenItFinallyFails) {
  backend->busyAttempts = 1000;
  startIdle(std::nullopt);
  state()._handleClick();
  dialog.answerOldest(std::vector<std::string>{kClientPath});
  loop.runAll();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Setup Complete!"});
  // One attempt belongs to the click's own step; the next waits on the single pending timer, so
  // the loop is free in between.
  EXPECT_EQ(backend->writes, 1);
  EXPECT_EQ(timers.pending(), 1u);
  while (timers.fireNext()) loop.runAll();
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"Setup Complete!", "Settings Not Saved"}));
  EXPECT_NE(state()._alerts[1].message.find("held by another program"), std::string::npos);

  // Sets a new, small number of refusals: the retries outlast it this time and the file gets the
  // second choice.
  backend->busyAttempts = 2;
  state()._handleClick();
  dialog.answerOldest(std::vector<std::string>{"/other/client"});
  loop.runAll();
  while (timers.fireNext()) loop.runAll();
  EXPECT_EQ(backend->file, Json::object({{"qav_web.exePath", "/other/client"}}).dump());
  EXPECT_EQ(state()._alerts.size(), 2u) << "a save that went through says nothing";
}

TEST_F(MyAppTest, DisplayOperationsQueueAlertsInOrderAndRedrawOncePerStep) {
  startIdle();
  const std::size_t drawn = views.size();
  state()._displayOk("plain");
  EXPECT_TRUE(state()._alerts.empty());
  state()._displayError("e1", Alert{"A", "1"});
  state()._displayOk("o2", Alert{"B", "2"});
  state()._displayError("e3", Alert{"C", "3"});
  loop.runAll();
  // Four display calls ran without a turn of the loop between them; they share one redraw, which
  // shows the last status, e3, and the first alert, A.
  EXPECT_EQ(views.size(), drawn + 1) << "one rebuild for one step";
  EXPECT_EQ(state()._status, StatusType::error);
  EXPECT_EQ(state()._statusText, "e3");
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(views.back().dialog->title, "A (3)");
  EXPECT_EQ(views.back().dialog->message, "1");

  // Closing takes the oldest alert away and the rest move up, from A (3) to B (2) to C, where one
  // alert is left and the count is dropped.
  views.back().dialog->onClose();
  loop.runAll();
  EXPECT_EQ(alertTitles(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(views.back().dialog->title, "B (2)");
  views.back().dialog->onClose();
  loop.runAll();
  EXPECT_EQ(views.back().dialog->title, "C");
  views.back().dialog->onClose();
  loop.runAll();
  EXPECT_FALSE(views.back().dialog.has_value());
}

TEST_F(MyAppTest, CloseOfAnAlreadyClosedDialogRemovesNothingElse) {
  startIdle();
  state()._displayOk("x", Alert{"First", "1"});
  state()._displayOk("y", Alert{"Second", "2"});
  loop.runAll();
  // Copied so that the same callback can be called twice. It has to close the alert it was made
  // for and no other; removing whatever stands first would take "Second" as well.
  auto close = views.back().dialog->onClose;
  close();
  close();  // a second press before the window was rebuilt
  loop.runAll();
  EXPECT_EQ(alertTitles(), std::vector<std::string>{"Second"});
}

TEST_F(MyAppTest, AboutAppendsBehindQueuedAlertsAndCountsInTheTitle) {
  startIdle();
  state()._displayError("e", Alert{"Oops!", "m"});
  loop.runAll();
  // The About text is an ordinary alert at the end of the queue, so it shows up once the alert
  // before it is closed.
  views.back().aboutButton.onPressed();
  loop.runAll();
  EXPECT_EQ(views.back().dialog->title, "Oops! (2)");
  EXPECT_EQ(views.back().dialog->message, "m");
  views.back().dialog->onClose();
  loop.runAll();
  EXPECT_EQ(views.back().dialog->title, "About");
  // The closing bytes are the UTF-8 form of U+2764 and U+FE0F, the heart and the selector that
  // asks for its emoji form.
  EXPECT_EQ(views.back().dialog->message,
            "QAV Web Launcher (VIDIVI) v1.0\n"
            "QAV Community Art Team - Icons\n"
            "QAV Community Dev Team - Code\n"
            "QAV Community - Love & Support \xE2\x9D\xA4\xEF\xB8\x8F");
  EXPECT_EQ(views.back().aboutButton.tooltip, "About Me");
  EXPECT_EQ(views.back().aboutButton.accessibleName, "About Me") << "the button shows a symbol";
}

TEST_F(MyAppTest, ClientButtonFollowsThePath) {
  startIdle(std::nullopt);
  EXPECT_EQ(views.back().clientButton.label, "Select QAV EXE");
  EXPECT_EQ(views.back().clientButton.tooltip, "(empty)");
  state().setState([&] { state()._exePath = kClientPath; });
  loop.runAll();
  // The label takes the name of the folder that holds the client: Client for the path set here,
  // dir for /other/dir/client.
  EXPECT_EQ(views.back().clientButton.label, "Client Selected");
  EXPECT_EQ(views.back().clientButton.tooltip, kClientPath);
  EXPECT_EQ(views.back().clientButton.accessibleName, "Client Selected");
#ifdef _WIN32
  state().setState([&] { state()._exePath = R"(C:\client.exe)"; });
  loop.runAll();
  EXPECT_EQ(views.back().clientButton.label, "C: Selected");
#endif
  state().setState([&] { state()._exePath = "client"; });
  loop.runAll();
  EXPECT_EQ(views.back().clientButton.label, " Selected") << "no folder, no label";
}

TEST_F(MyAppTest, FirstChoiceConfirmsTheSetupAndIsStored) {
  startIdle(std::nullopt);
  // Both dialogs stay open together; the first answer confirms the setup, the second meets a path
  // already chosen.
  views.back().clientButton.onPressed();
  views.back().clientButton.onPressed();
  ASSERT_EQ(dialog.open.size(), 2u) << "every press opens one more dialog";

  dialog.answerOldest(std::vector<std::string>{kClientPath});
  loop.runAll();
  EXPECT_EQ(state()._exePath, kClientPath);
  EXPECT_EQ(state()._status, StatusType::ok);
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  ASSERT_EQ(state()._alerts.size(), 1u);
  EXPECT_EQ(state()._alerts[0],
            (Alert{"Setup Complete!",
                   "Clicking web links starting with qav:// scheme will now launch the client."}));
  EXPECT_EQ(backend->file, Json::object({{"qav_web.exePath", kClientPath}}).dump());

  // A later choice only replaces the path.
  dialog.answerOldest(std::vector<std::string>{"/other/dir/client"});
  loop.runAll();
  EXPECT_EQ(state()._exePath, "/other/dir/client");
  EXPECT_EQ(state()._alerts.size(), 1u);
  EXPECT_EQ(state()._statusText, "Please keep this window open. :)");
  // Read by its short name: the store adds the prefix that makes it qav_web.exePath in the file.
  EXPECT_EQ(SettingsStore(table).readSetting("exePath"), Json("/other/dir/client"));
  EXPECT_EQ(views.back().clientButton.label, "dir Selected");
}

TEST_F(MyAppTest, CancelledDialogChangesNothing) {
  startIdle(std::nullopt);
  const std::size_t drawn = views.size();
  state()._handleClick();
  // nullopt and an empty list both stand for a dialog closed without a choice; neither may write
  // the file or cause a redraw.
  dialog.answerOldest(std::nullopt);
  state()._handleClick();
  dialog.answerOldest(std::vector<std::string>{});
  loop.runAll();
  EXPECT_EQ(state()._exePath, std::nullopt);
  EXPECT_EQ(state()._statusText, "QAV not found!");
  EXPECT_EQ(views.size(), drawn);
  EXPECT_EQ(backend->writes, 0);
}

TEST_F(MyAppTest, DisposalLeavesTheHandlerAndLateAnswersDoNothing) {
  start(kClientPath);
  // Kept beyond the launcher's life, like the dialog opened next: both answers arrive after app is
  // gone and must not touch the destroyed state.
  auto answer = handler.pendingAnswer;
  state()._handleClick();
  app.reset();
  EXPECT_TRUE(handler.listeners.empty());
  answer("qav://jackin?address=a&port=1");
  dialog.answerOldest(std::vector<std::string>{kClientPath});
  loop.runAll();
  EXPECT_TRUE(launcher.started.empty());
}

TEST(StatusWidgetTest, IconFollowsThePositionOfTheStatus) {
  EXPECT_EQ(StatusWidget::iconFor(StatusType::ok),
            (StatusIcon{StatusIconKind::check, 0xFF4CAF50, 50, 0, "Done"}));
  EXPECT_EQ(StatusWidget::iconFor(StatusType::error).kind, StatusIconKind::doNotDisturb);
  EXPECT_EQ(StatusWidget::iconFor(StatusType::error).argb, 0xFFF44336u);
  EXPECT_EQ(StatusWidget::iconFor(StatusType::error).size, 50);
  EXPECT_EQ(StatusWidget::iconFor(StatusType::waiting).kind, StatusIconKind::spinner);
  EXPECT_EQ(StatusWidget::iconFor(StatusType::waiting).strokeWidth, 4);
  // Waiting and done share the colour 0xFF4CAF50, so the kind, spinner or check, is what tells
  // them apart.
  EXPECT_EQ(StatusWidget::iconFor(StatusType::waiting).argb, 0xFF4CAF50u);
}

}  // namespace
}  // namespace qav
