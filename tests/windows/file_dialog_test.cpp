// The open-file dialog: what GetOpenFileNameW is given, and the thread hop.
#include "platform/windows/file_dialog.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <atomic>
#include <cwchar>
#include <thread>

#include "common/utf8.h"
#include "core/fakes.h"
#include "test_support.h"
#include "widgets/my_app.h"

namespace qav::win32 {
namespace {

// Holds a copy of what fakeGetOpenFileName was given, so that a test can check the settings after
// the call has returned. The defaults differ from the values the test expects: owner starts
// non-null and the pointers start at L"unset", so a null seen later was really passed.
struct SeenByDialog {
  DWORD structSize = 0;
  HWND owner = reinterpret_cast<HWND>(1);
  std::wstring filter;  // with its inner nulls
  DWORD filterIndex = 0;
  const wchar_t* title = L"unset";
  const wchar_t* initialFolder = L"unset";
  DWORD flags = 0;
  DWORD bufferChars = 0;
  bool bufferEmpty = false;
  const wchar_t* customFilter = L"unset";
};

SeenByDialog g_seen;
// Global state outlives a test, so a test that needs a cancel sets this back to nullptr itself and
// does not rely on the one before it.
const wchar_t* g_choice = nullptr;  // nullptr: the user cancels

// Answers in the manner of GetOpenFileNameW: TRUE with the path written to lpstrFile, or FALSE
// with the buffer left alone.
BOOL WINAPI fakeGetOpenFileName(OPENFILENAMEW* settings) {
  g_seen.structSize = settings->lStructSize;
  g_seen.owner = settings->hwndOwner;
  // The filter is a run of null-terminated strings closed by one more null. For the filter
  // expected below, the scan stops at index 19, the first of the two nulls in a row, and end + 2
  // takes in both, giving 21 characters.
  const wchar_t* end = settings->lpstrFilter;
  while (*end || *(end + 1)) ++end;  // up to the double null
  g_seen.filter.assign(settings->lpstrFilter, end + 2);
  g_seen.filterIndex = settings->nFilterIndex;
  g_seen.title = settings->lpstrTitle;
  g_seen.initialFolder = settings->lpstrInitialDir;
  g_seen.flags = settings->Flags;
  g_seen.bufferChars = settings->nMaxFile;
  // Must be read before the choice is copied in, because on entry this buffer holds the name the
  // dialog would start with.
  g_seen.bufferEmpty = settings->lpstrFile && settings->lpstrFile[0] == L'\0';
  g_seen.customFilter = settings->lpstrCustomFilter;
  if (!g_choice) return FALSE;
  wcscpy(settings->lpstrFile, g_choice);
  return TRUE;
}

TEST(FileDialogTest, AsksForOneExistingExeWithTheLaunchersSettings) {
  g_choice = L"C:\\Games\\Client \u00E9\\client.exe";
  ChosenPaths chosen = showOpenFileDialog(fakeGetOpenFileName);

  EXPECT_EQ(g_seen.structSize, sizeof(OPENFILENAMEW));
  EXPECT_EQ(g_seen.owner, nullptr);
  // The length 21 has to be given: without it the string would end at the first inner null, after
  // 13 characters.
  EXPECT_EQ(g_seen.filter, std::wstring(L"Files (*.exe)\0*.exe\0\0", 21));
  // The index counts from 1, so this selects the one pair in the filter.
  EXPECT_EQ(g_seen.filterIndex, 1u);
  EXPECT_EQ(g_seen.title, nullptr);
  EXPECT_EQ(g_seen.initialFolder, nullptr);
  EXPECT_EQ(g_seen.customFilter, nullptr);
  // Exactly these four: in particular no OFN_ALLOWMULTISELECT and no
  // OFN_NOVALIDATE.
  EXPECT_EQ(g_seen.flags, static_cast<DWORD>(OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY |
                                             OFN_NOCHANGEDIR));
  EXPECT_GE(g_seen.bufferChars, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(g_seen.bufferEmpty);
  EXPECT_EQ(chosen, (std::vector<std::string>{"C:\\Games\\Client \xC3\xA9\\client.exe"}));

  // A cancel has to come back as nullopt, not as an empty list.
  g_choice = nullptr;
  EXPECT_EQ(showOpenFileDialog(fakeGetOpenFileName), std::nullopt);
}

// A Windows file name may hold an unpaired surrogate, which no UTF-8 text can
// hold. The pick hands it on unreplaced, as text that is not UTF-8, and the
// state refuses it as it refuses a Linux name that is not UTF-8: the alert
// shows the path with a stand-in for each such character, and the stored
// client stays as it was.
TEST(FileDialogTest, ANameHoldingAnUnpairedSurrogateIsRefusedAtThePick) {
  struct Row {
    const char* what;
    const wchar_t* name;
    std::string shown;  // in the alert
  };
  // A \x escape runs on for as long as hex digits follow, so the character after a surrogate must
  // not be one; the x after \xDFFF ends that escape. The reversed pair counts as two lone
  // surrogates and so shows two U+FFFD.
  const Row rows[] = {
      {"a high surrogate alone", L"C:\\Games\\caf\xD800\\client.exe",
       "C:\\Games\\caf\uFFFD\\client.exe"},
      {"a low surrogate alone", L"C:\\Games\\\xDFFFx\\client.exe",
       "C:\\Games\\\uFFFDx\\client.exe"},
      {"a pair in the wrong order", L"C:\\\xDC00\xD800.exe", "C:\\\uFFFD\uFFFD.exe"},
      {"a high surrogate ending the name", L"C:\\Games\\client\xDBFF", "C:\\Games\\client\uFFFD"},
  };
  // This is JSON text inside a raw string: the doubled backslashes are JSON's escapes, and the
  // path read from it is C:\Games\old.exe.
  const std::string stored = R"({"qav_web.exePath":"C:\\Games\\old.exe"})";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_choice = row.name;
    // The conversion is checked by itself first, so a failure here can be told from one in the
    // app's handling of the pick.
    const ChosenPaths direct = showOpenFileDialog(fakeGetOpenFileName);
    ASSERT_TRUE(direct.has_value());
    ASSERT_EQ(direct->size(), 1u);
    EXPECT_FALSE(isValidUtf8(direct->front())) << "never replaced by U+FFFD";

    MessageLoop loop;
    Win32FileDialog dialog(loop.poster(), [] { return showOpenFileDialog(fakeGetOpenFileName); });
    test_support::FakeSchemeHandler handler;
    test_support::FakeLauncher launcher;
    auto backend = std::make_shared<test_support::MemoryBackend>();
    backend->file = stored;
    MyApp app(Services{loop, handler, launcher, dialog, std::make_shared<SettingsTable>(backend)},
              nullptr);
    MyAppState& state = app.state();
    handler.answer("");
    // The old path must be loaded before the click; only then does finding it unchanged afterwards
    // show that the pick was refused.
    ASSERT_TRUE(loop.runUntil([&] { return state._exePath.has_value(); }, 5000));

    state._handleClick();
    ASSERT_TRUE(loop.runUntil([&] { return !state._alerts.empty(); }, 5000));
    ASSERT_EQ(state._alerts.size(), 1u);
    EXPECT_EQ(state._alerts[0].title, "Path Not Supported");
    EXPECT_NE(state._alerts[0].message.find(":\n" + row.shown + "\n"), std::string::npos)
        << state._alerts[0].message;
    EXPECT_EQ(state._exePath, "C:\\Games\\old.exe");
    EXPECT_EQ(backend->file, stored);
    // Equal text alone would not rule out a write that put the same content back.
    EXPECT_EQ(backend->writes, 0);
  }
  g_choice = nullptr;
}

TEST(FileDialogTest, RunsOnAThreadOfItsOwnAndAnswersOnTheEventThread) {
  MessageLoop loop;
  HANDLE close = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Atomic because the dialog's thread writes it while this thread polls it. The answer's
  // variables need no such care if the callback runs on this thread, which is checked below.
  std::atomic<DWORD> dialogThread{0};
  Win32FileDialog dialog(loop.poster(), [&]() -> ChosenPaths {
    dialogThread = GetCurrentThreadId();
    // The limit lets the dialog's thread end even when a failed ASSERT leaves the test before
    // SetEvent.
    WaitForSingleObject(close, 10000);  // the user takes their time
    return std::vector<std::string>{"C:\\x\\client.exe"};
  });

  std::vector<std::string> order;
  DWORD answerThread = 0;
  ChosenPaths answer;
  dialog.chooseExecutable([&](ChosenPaths paths) {
    answerThread = GetCurrentThreadId();
    answer = std::move(paths);
    order.push_back("answer");
  });
  // The event thread goes on while the dialog is open.
  loop.post([&] { order.push_back("other work"); });
  // The event is set only after the other work has run and the dialog function has started, which
  // fixes the expected order. A dialog run on this thread would hold the loop up here.
  ASSERT_TRUE(loop.runUntil([&] { return !order.empty() && dialogThread != 0; }, 5000));
  SetEvent(close);
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 2; }, 10000));

  EXPECT_EQ(order, (std::vector<std::string>{"other work", "answer"}));
  EXPECT_NE(dialogThread.load(), GetCurrentThreadId());
  EXPECT_EQ(answerThread, GetCurrentThreadId());
  EXPECT_EQ(answer, (std::vector<std::string>{"C:\\x\\client.exe"}));
  CloseHandle(close);
}

TEST(FileDialogTest, ACancelledDialogAnswersNone) {
  MessageLoop loop;
  Win32FileDialog dialog(loop.poster(), [] { return showOpenFileDialog(fakeGetOpenFileName); });
  g_choice = nullptr;
  bool answered = false;
  // Starts as a list so that nullopt at the end must have come from the callback.
  ChosenPaths answer = std::vector<std::string>{"unset"};
  dialog.chooseExecutable([&](ChosenPaths paths) {
    answered = true;
    answer = std::move(paths);
  });
  ASSERT_TRUE(loop.runUntil([&] { return answered; }, 5000));
  EXPECT_EQ(answer, std::nullopt);
}

}  // namespace
}  // namespace qav::win32

namespace qav::win32 {
namespace {

// The system's open-file dialog on `thread`, or nullptr.
HWND openDialogOf(DWORD thread) {
  HWND found = nullptr;
  // The callback captures nothing, as a plain function pointer requires, so the address of found
  // travels in the LPARAM. Returning FALSE ends the enumeration at the first match.
  EnumThreadWindows(
      thread,
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(hwnd, name, 32);
        // #32770 is the window class of the system's dialog boxes.
        if (std::wstring(name) == L"#32770" && IsWindowVisible(hwnd)) {
          *reinterpret_cast<HWND*>(param) = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

TEST(FileDialogTest, TheSystemDialogGivesTheChosenFileOrNoneWhenCancelled) {
  const std::wstring folder = support::makeTempFolder(L"dialog \u00E9");
  const std::wstring exe = support::placeDemoClient(folder, L"client one.exe");
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "chosen");
    ChosenPaths result = std::vector<std::string>{"unset"};
    std::atomic<DWORD> dialogThread{0};
    std::atomic<bool> done{false};
    std::thread user([&] {
      dialogThread = GetCurrentThreadId();
      // The Explorer-style dialog can load shell extensions that need COM in a single-threaded
      // apartment.
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      result = showOpenFileDialog();
      CoUninitialize();
      done = true;
    });
    while (!dialogThread) Sleep(10);
    HWND dialog = nullptr;
    // Looks for up to 300 times 50 ms, about 15 seconds, and stops early if the call returned
    // without showing a dialog.
    for (int i = 0; i < 300 && !done && !dialog; ++i) {
      dialog = openDialogOf(dialogThread);
      if (!dialog) Sleep(50);
    }
    bool typed = false;
    if (dialog && cancel) {
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    } else if (dialog) {
      // The file name box of the Explorer-style dialog (cmb13), then Open.
      if (HWND name = GetDlgItem(dialog, 0x47c)) {
        // Sent, not posted, so the text is in place before the IDOK posted below is handled.
        SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(exe.c_str()));
        typed = true;
      }
      PostMessageW(dialog, WM_COMMAND, typed ? IDOK : IDCANCEL, 0);
    }
    for (int i = 0; i < 200 && !done; ++i) Sleep(50);
    // A dialog still open after about 10 seconds is cancelled, since otherwise the join below
    // could wait for ever.
    if (!done && dialog) PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    // result is not atomic; it may be read only once the thread has been joined.
    user.join();

    if (!dialog) {
      // Wine without a display shows no dialog and answers "cancelled" at once.
      EXPECT_EQ(result, std::nullopt);
      GTEST_SKIP() << "no open-file dialog came up (Wine without a display?)";
    }
    if (cancel) {
      EXPECT_EQ(result, std::nullopt);
    } else {
      EXPECT_TRUE(typed);
      EXPECT_EQ(result, (std::vector<std::string>{win32::narrow(exe)}));
    }
  }
}

}  // namespace
}  // namespace qav::win32
