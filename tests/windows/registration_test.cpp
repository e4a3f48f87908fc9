// The scheme registration against the real registry of the throw-away prefix,
// and start-up ending before the window when a registry call fails.
#include "platform/windows/registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "platform/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/launcher_main.h"
#include "platform/windows/settings_location.h"
#include "platform/windows/window.h"
#include "settings.h"
#include "test_support.h"
#include "widgets/my_app.h"
#include "widgets/notices.h"

namespace qav::win32 {
namespace {

using support::readRegistryValue;
using support::registryKeyExists;

const std::wstring kSchemeKey = L"Software\\Classes\\qav";
const std::wstring kCommandKey = L"Software\\Classes\\qav\\shell\\open\\command";

class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override { support::deleteRegistryTree(HKEY_CURRENT_USER, kSchemeKey); }
  void TearDown() override { support::deleteRegistryTree(HKEY_CURRENT_USER, kSchemeKey); }

  // Both values exactly as Windows must see them: REG_SZ, sizes counting the
  // terminating null, the empty "URL Protocol" being one null character.
  void expectRegistered(const std::wstring& exePath) {
    auto protocol = readRegistryValue(HKEY_CURRENT_USER, kSchemeKey, L"URL Protocol");
    ASSERT_TRUE(protocol.has_value());
    EXPECT_EQ(protocol->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(protocol->data, (std::vector<BYTE>{0, 0}));

    auto command = readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->type, static_cast<DWORD>(REG_SZ));
    const std::wstring expected = L"\"" + exePath + L"\" \"%1\"";
    EXPECT_EQ(command->data.size(), (expected.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(command->text(), expected);
    ASSERT_GE(command->data.size(), 2u);
    EXPECT_EQ(command->data[command->data.size() - 2], 0);
    EXPECT_EQ(command->data[command->data.size() - 1], 0);
  }
};

TEST_F(RegistrationTest, FirstStartCreatesEveryKeyAndBothValues) {
  ASSERT_FALSE(registryKeyExists(HKEY_CURRENT_USER, kSchemeKey));
  const std::wstring exe = L"C:\\Program Files\\QAV Web Launcher\\qav-web-launcher.exe";
  registerScheme(L"qav", exe);

  EXPECT_TRUE(registryKeyExists(HKEY_CURRENT_USER, kSchemeKey + L"\\shell"));
  EXPECT_TRUE(registryKeyExists(HKEY_CURRENT_USER, kSchemeKey + L"\\shell\\open"));
  expectRegistered(exe);
  // The scheme key's own default value is not ours to set.
  EXPECT_FALSE(readRegistryValue(HKEY_CURRENT_USER, kSchemeKey, L"").has_value());
}

TEST_F(RegistrationTest, LaterStartsRewriteThePathAndKeepWhatOthersWrote) {
  support::writeRegistryText(HKEY_CURRENT_USER, kSchemeKey, L"", L"URL:qav Protocol");
  support::writeRegistryText(HKEY_CURRENT_USER, kSchemeKey, L"Vendor Note", L"kept");
  support::writeRegistryText(HKEY_CURRENT_USER, kSchemeKey + L"\\DefaultIcon", L"",
                             L"C:\\icons\\qav.ico,0");
  support::writeRegistryText(HKEY_CURRENT_USER, kCommandKey, L"Foreign", L"also kept");
  support::writeRegistryText(HKEY_CURRENT_USER, kSchemeKey + L"\\shell\\edit", L"", L"other verb");

  registerScheme(L"qav", L"C:\\Old Place\\qav-web-launcher.exe");
  // The executable was moved: its next start names the new place.
  const std::wstring moved = L"D:\\Games and Tools\\ü launcher\\qav-web-launcher.exe";
  registerScheme(L"qav", moved);

  expectRegistered(moved);
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kSchemeKey, L"")->text(), L"URL:qav Protocol");
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kSchemeKey, L"Vendor Note")->text(), L"kept");
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kSchemeKey + L"\\DefaultIcon", L"")->text(),
            L"C:\\icons\\qav.ico,0");
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"Foreign")->text(), L"also kept");
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kSchemeKey + L"\\shell\\edit", L"")->text(),
            L"other verb");
}

// --- registry calls made to fail one at a time ---

struct InjectedFailure {
  const char* step;
  int failOpen = 0;      // 1: RegOpenCurrentUser fails
  int failCreateAt = 0;  // the RegCreateKeyW call that fails, counting from 1
  int failSetAt = 0;     // the RegSetValueExW call that fails, counting from 1
  LSTATUS code = ERROR_SUCCESS;
  bool schemeKeyLeft = false;
  bool protocolLeft = false;
  bool commandKeyLeft = false;
};

InjectedFailure g_failure;
int g_createCalls = 0;
int g_setCalls = 0;

LSTATUS WINAPI openSeam(REGSAM access, PHKEY result) {
  if (g_failure.failOpen) return g_failure.code;
  return RegOpenCurrentUser(access, result);
}

LSTATUS WINAPI createSeam(HKEY parent, LPCWSTR subKey, PHKEY result) {
  if (++g_createCalls == g_failure.failCreateAt) return g_failure.code;
  return RegCreateKeyW(parent, subKey, result);
}

LSTATUS WINAPI setSeam(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size) {
  if (++g_setCalls == g_failure.failSetAt) return g_failure.code;
  return RegSetValueExW(key, name, reserved, type, data, size);
}

std::wstring uniqueChannel() {
  static int n = 0;
  return L"QavWebLauncher.Test." + std::to_wstring(GetCurrentProcessId()) + L"." +
         std::to_wstring(++n);
}

int visibleWindowsOfThisThread() {
  int count = 0;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        if (IsWindowVisible(hwnd)) ++*reinterpret_cast<int*>(param);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// Runs the start-up that wWinMain runs, with the window replaced by a probe.
struct StartupRun {
  RegistryApi registry = RegistryApi::real();
  std::wstring commandLine = L"qav-web-launcher.exe";
  std::wstring channel = uniqueChannel();
  std::wstring exePath = L"C:\\Program Files\\QAV\\qav-web-launcher.exe";
  // Replaces the window with a probe; without one, the launcher's own window
  // shows, `started` runs in it and the window is closed after it.
  std::function<int(LauncherParts&)> window;
  std::function<void(RunningLauncher&)> started;
  DWORD findWindowMs = 5000;
  DWORD sendTimeoutMs = 5000;
  int windowsShown = 0;
  std::unique_ptr<Win32SchemeHandler> handler;

  int run() {
    StartupSeams seams;
    seams.registry = registry;
    seams.exePath = [this] { return exePath; };
    seams.obtainHandler = [this](Poster post) -> Win32SchemeHandler& {
      Win32SchemeHandler::Options options;
      options.channel = channel;
      options.findWindowMs = findWindowMs;
      options.sendTimeoutMs = sendTimeoutMs;
      handler = std::make_unique<Win32SchemeHandler>(std::move(post), commandLine, options);
      return *handler;
    };
    if (started) {
      seams.started = [this](RunningLauncher& running) {
        ++windowsShown;
        started(running);
        SendMessageW(running.window.hwnd(), WM_CLOSE, 0, 0);
      };
    } else {
      seams.showWindow = [this](LauncherParts& parts) {
        ++windowsShown;
        return window ? window(parts) : 0;
      };
    }
    return launcherMain(GetModuleHandleW(nullptr), SW_SHOWNORMAL, seams);
  }
};

TEST_F(RegistrationTest, AFailedRegistryCallEndsStartUpBeforeTheWindow) {
  const InjectedFailure cases[] = {
      {"RegOpenCurrentUser", 1, 0, 0, ERROR_ACCESS_DENIED, false, false, false},
      {"RegCreateKeyW scheme key", 0, 1, 0, ERROR_ACCESS_DENIED, false, false, false},
      {"RegSetValueExW URL Protocol", 0, 0, 1, ERROR_NO_SYSTEM_RESOURCES, true, false, false},
      {"RegCreateKeyW shell\\open\\command", 0, 2, 0, ERROR_KEY_DELETED, true, true, false},
      {"RegSetValueExW command", 0, 0, 2, ERROR_ACCESS_DENIED, true, true, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.step);
    support::deleteRegistryTree(HKEY_CURRENT_USER, kSchemeKey);
    g_failure = row;
    g_createCalls = g_setCalls = 0;

    StartupRun startup;
    startup.registry = {openSeam, createSeam, setSeam};
    startup.exePath = L"C:\\Path With Blanks\\qav-web-launcher.exe";
    const int status = startup.run();

    EXPECT_EQ(status, static_cast<int>(HRESULT_FROM_WIN32(row.code)));
    EXPECT_NE(status, 0);
    EXPECT_EQ(startup.windowsShown, 0);
    EXPECT_EQ(visibleWindowsOfThisThread(), 0);
    // What the steps before the failing one wrote stays.
    EXPECT_EQ(registryKeyExists(HKEY_CURRENT_USER, kSchemeKey), row.schemeKeyLeft);
    auto protocol = readRegistryValue(HKEY_CURRENT_USER, kSchemeKey, L"URL Protocol");
    EXPECT_EQ(protocol.has_value(), row.protocolLeft);
    if (protocol) {
      EXPECT_EQ(protocol->data, (std::vector<BYTE>{0, 0}));
    }
    EXPECT_EQ(registryKeyExists(HKEY_CURRENT_USER, kCommandKey), row.commandKeyLeft);
    EXPECT_FALSE(readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"").has_value());
  }
}

TEST(RegistrationErrorTest, CarriesTheHresultAndNamesTheCall) {
  RegistrationError error("RegCreateKeyW(Software\\Classes\\qav)", ERROR_ACCESS_DENIED);
  EXPECT_EQ(error.hresult(), static_cast<HRESULT>(0x80070005));
  EXPECT_NE(std::string(error.what()).find("RegCreateKeyW(Software\\Classes\\qav)"),
            std::string::npos);
  EXPECT_NE(std::string(error.what()).find("0x80070005"), std::string::npos);
}

TEST_F(RegistrationTest, TheWindowComesAfterTheRegistrationIsWritten) {
  StartupRun startup;
  startup.commandLine = L"\"C:\\x\\qav-web-launcher.exe\" \"qav://jackin?address=a&port=1\"";
  std::optional<std::string> startupLink;
  startup.window = [&](LauncherParts& parts) {
    expectRegistered(startup.exePath);
    parts.schemeHandler.requestStartupLink(
        [&](std::optional<std::string> link) { startupLink = std::move(link); });
    parts.loop.runUntil([&] { return startupLink.has_value(); }, 5000);
    return 7;
  };
  EXPECT_EQ(startup.run(), 7);
  EXPECT_EQ(startup.windowsShown, 1);
  EXPECT_EQ(startupLink, "qav://jackin?address=a&port=1");
}

// The copy was moved and started at its new place while the old one runs:
// the link goes to the running copy, and the registration names the new place.
TEST_F(RegistrationTest, ALaterStartHandsItsLinkOverAndRegistersWithoutShowing) {
  registerScheme(L"qav", L"C:\\Old Place\\qav-web-launcher.exe");
  // The primary runs on this thread and pumps its messages; the later start
  // runs the whole start-up on a thread of its own.
  MessageLoop loop;
  const std::wstring channel = uniqueChannel();
  Win32SchemeHandler::Options options;
  options.channel = channel;
  Win32SchemeHandler primary(loop.poster(), L"qav-web-launcher.exe", options);
  ASSERT_EQ(primary.role(), Win32SchemeHandler::Role::primary);

  struct Recorder : UrlSchemeListener {
    std::vector<std::string> links;
    void onLinkDelivered(const std::string& link) override { links.push_back(link); }
  } recorder;
  primary.addListener(&recorder);
  primary.requestStartupLink([](std::optional<std::string>) {});

  int status = -1;
  int shown = 0;
  std::thread later([&] {
    StartupRun startup;
    startup.channel = channel;
    startup.commandLine =
        L"\"D:\\New Place\\qav-web-launcher.exe\" \"qav://battleonly?mobUrl=m&player=p\"";
    startup.exePath = L"D:\\New Place\\qav-web-launcher.exe";
    status = startup.run();
    shown = startup.windowsShown;
  });
  loop.runUntil([&] { return !recorder.links.empty(); }, 10000);
  later.join();

  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, 0);
  expectRegistered(L"D:\\New Place\\qav-web-launcher.exe");
  EXPECT_EQ(recorder.links, std::vector<std::string>{"qav://battleonly?mobUrl=m&player=p"});
}

// A DelegateExecute value beside the command makes Windows run the COM
// handler it names instead of our command; a start removes that one value.
TEST_F(RegistrationTest, AStartRemovesDelegateExecuteBesideOurCommandAndNothingElse) {
  const std::wstring otherVerb = kSchemeKey + L"\\shell\\edit\\command";
  support::writeRegistryText(HKEY_CURRENT_USER, kCommandKey, L"DelegateExecute",
                             L"{00000000-0000-0000-0000-0000000000AA}");
  support::writeRegistryText(HKEY_CURRENT_USER, kCommandKey, L"Foreign", L"kept");
  support::writeRegistryText(HKEY_CURRENT_USER, otherVerb, L"DelegateExecute", L"{other verb}");
  ASSERT_TRUE(readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"DelegateExecute").has_value());

  StartupRun startup;
  EXPECT_EQ(startup.run(), 0);
  EXPECT_EQ(startup.windowsShown, 1);
  expectRegistered(startup.exePath);
  EXPECT_FALSE(readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"DelegateExecute").has_value());
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"Foreign")->text(), L"kept");
  EXPECT_EQ(readRegistryValue(HKEY_CURRENT_USER, otherVerb, L"DelegateExecute")->text(),
            L"{other verb}");
}

LSTATUS WINAPI refuseDelete(HKEY, LPCWSTR) { return ERROR_ACCESS_DENIED; }

TEST_F(RegistrationTest, ADelegateExecuteThatCannotBeRemovedEndsStartUpLikeAnyRegistryFailure) {
  support::writeRegistryText(HKEY_CURRENT_USER, kCommandKey, L"DelegateExecute", L"{x}");
  StartupRun startup;
  startup.registry.deleteValue = refuseDelete;
  EXPECT_EQ(startup.run(), static_cast<int>(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)));
  EXPECT_EQ(startup.windowsShown, 0);
}

// Refuses the window of the class named in g_refusedClass, as a hook may.
const wchar_t* g_refusedClass = L"";
LRESULT CALLBACK refuseWindowsOfClass(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_CREATEWND) {
    wchar_t name[64] = {};
    GetClassNameW(reinterpret_cast<HWND>(wparam), name, 64);
    if (std::wstring(name) == g_refusedClass) return 1;
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The first copy cannot take its hand-off mutex, or cannot open the window
// later starts hand their links to. It goes on (a client chosen by hand, a
// link given on its command line still work), and its window says that links
// from the browser will not reach it, naming the call that failed.
TEST_F(RegistrationTest, AFirstCopyThatCannotReceiveLinksSaysSoInItsWindow) {
  struct Row {
    const char* what;
    const char* call;
    bool takeTheMutexName;  // an object of another kind holds the mutex's name
    bool refuseTheReceiver;
    std::string said;     // the system's message
    std::string notSaid;  // a code left by an earlier call
  };
  const Row rows[] = {
      {"the mutex", "CreateMutexW", true, false, systemMessage(ERROR_INVALID_HANDLE), ""},
      // The window class exists already: registering it again left a code.
      {"the receiving window", "CreateWindowExW", false, true, "",
       systemMessage(ERROR_CLASS_ALREADY_EXISTS)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    StartupRun startup;
    win32::Handle squatter;
    if (row.takeTheMutexName) {
      squatter =
          win32::Handle(CreateEventW(nullptr, TRUE, FALSE, (L"Local\\" + startup.channel).c_str()));
      ASSERT_TRUE(squatter.valid());
    }
    HHOOK hook = nullptr;
    if (row.refuseTheReceiver) {
      g_refusedClass = L"QavWebLauncher.Handoff";
      hook = SetWindowsHookExW(WH_CBT, refuseWindowsOfClass, nullptr, GetCurrentThreadId());
      ASSERT_NE(hook, nullptr);
    }
    std::vector<Alert> alerts;
    startup.started = [&](RunningLauncher& running) {
      running.parts.loop.runUntil([&] { return running.parts.loop.idle(); }, 5000);
      alerts = running.app.state()._alerts;
    };
    EXPECT_EQ(startup.run(), 0);
    if (hook) UnhookWindowsHookEx(hook);
    EXPECT_EQ(startup.windowsShown, 1);

    const auto said = std::ranges::find_if(
        alerts, [](const Alert& alert) { return alert.title == kLinksWillNotArriveTitle; });
    ASSERT_NE(said, alerts.end()) << "no alert says that links will not arrive";
    EXPECT_NE(said->message.find("will not reach"), std::string::npos) << said->message;
    EXPECT_NE(said->message.find("Reason: " + std::string(row.call)), std::string::npos)
        << said->message;
    EXPECT_NE(said->message.find(" failed: "), std::string::npos) << said->message;
    EXPECT_NE(said->message.find(row.said), std::string::npos) << said->message;
    if (!row.notSaid.empty()) {
      EXPECT_EQ(said->message.find(row.notSaid), std::string::npos) << said->message;
    }
  }
}

// The texts of a window and of its children, as a user would read them.
std::wstring textsOf(HWND window) {
  std::wstring texts;
  auto add = [](HWND hwnd, LPARAM param) -> BOOL {
    wchar_t buffer[4096];
    const int n = GetWindowTextW(hwnd, buffer, 4096);
    *reinterpret_cast<std::wstring*>(param) += std::wstring(buffer, n) + L"\n";
    return TRUE;
  };
  add(window, reinterpret_cast<LPARAM>(&texts));
  EnumChildWindows(window, add, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

HWND dialogOfThread(DWORD thread) {
  HWND found = nullptr;
  EnumThreadWindows(
      thread,
      [](HWND hwnd, LPARAM param) -> BOOL {
        wchar_t name[64];
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) != L"#32770") return TRUE;
        *reinterpret_cast<HWND*>(param) = hwnd;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// A primary that hangs: it holds the mutex and its receiving window exists,
// but its thread never handles a message again. The later start gives up in
// its time limit and tells the user so, instead of vanishing silently.
TEST_F(RegistrationTest, ALaterStartWhosePrimaryHangsTellsTheUserInAMessageBox) {
  const std::wstring channel = uniqueChannel();
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE unhang = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread hung([&] {
    MessageLoop loop;
    Win32SchemeHandler::Options options;
    options.channel = channel;
    Win32SchemeHandler primary(loop.poster(), L"qav-web-launcher.exe", options);
    SetEvent(ready);
    WaitForSingleObject(unhang, INFINITE);
  });
  WaitForSingleObject(ready, INFINITE);

  std::atomic<DWORD> laterThread{0};
  std::atomic<bool> laterDone{false};
  int status = -1;
  std::thread later([&] {
    laterThread = GetCurrentThreadId();
    StartupRun startup;
    startup.channel = channel;
    startup.findWindowMs = 1000;
    startup.sendTimeoutMs = 300;
    startup.commandLine = L"\"C:\\x\\qav-web-launcher.exe\" \"qav://jackin?address=a&port=1\"";
    status = startup.run();
    laterDone = true;
  });

  // The box is modal for the later start only; the test reads and closes it.
  HWND box = nullptr;
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (!box && !laterDone && GetTickCount64() < deadline) {
    if (laterThread) box = dialogOfThread(laterThread);
    if (!box) Sleep(50);
  }
  std::wstring shown;
  if (box) {
    shown = textsOf(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  later.join();
  SetEvent(unhang);
  hung.join();
  CloseHandle(ready);
  CloseHandle(unhang);

  ASSERT_NE(box, nullptr) << "no message box was shown";
  EXPECT_NE(shown.find(L"QAV Web Launcher"), std::wstring::npos) << win32::narrow(shown);
  EXPECT_NE(shown.find(L"could not be handed over"), std::wstring::npos) << win32::narrow(shown);
  EXPECT_NE(shown.find(L"does not respond"), std::wstring::npos) << win32::narrow(shown);
  EXPECT_NE(shown.find(L"qav://jackin?address=a&port=1"), std::wstring::npos)
      << win32::narrow(shown);
  EXPECT_EQ(status, kExitPrimaryUnreachable);
}

// The window closes while a save waits for a settings file that another
// program holds for a moment: the save is made before the launcher ends
// instead of being dropped with the timers that would have retried it.
TEST_F(RegistrationTest, ASaveWaitingForAHeldFileIsMadeWhenTheWindowCloses) {
  const std::string file = settingsFileFor(roamingAppDataFolder().value(), ownModulePathShort());
  replaceWholeFile(file, R"({"other":1})");
  std::thread releaser;
  StartupRun startup;
  startup.window = [&](LauncherParts& parts) {
    SettingsStore store(parts.services.settings);
    store.readSetting("exePath");  // loaded at start, as the window does
    auto held = std::make_shared<win32::Handle>(CreateFileW(
        win32::widen(file).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(held->valid());
    store.writeSetting("exePath", "C:\\Games\\client.exe");
    // Let go a moment after the window has closed.
    releaser = std::thread([held] {
      Sleep(300);
      held->reset();
    });
    return 0;
  };
  EXPECT_EQ(startup.run(), 0);
  releaser.join();
  EXPECT_EQ(readWholeFile(file), R"({"other":1,"qav_web.exePath":"C:\\Games\\client.exe"})");
  DeleteFileW(win32::widen(file).c_str());
}

// Links keep arriving while the first copy's window closes. A copy that is
// closing takes no link it could not handle: every link it accepted reaches
// the window's state, and every later start it turned away waits until it has
// ended and then runs as the first copy with its own link. None is lost.
TEST_F(RegistrationTest, ClosingTheFirstCopyWhileLinksArriveLosesNone) {
  const std::wstring channel = uniqueChannel();
  struct Recorder : UrlSchemeListener {
    std::vector<std::string> links;
    void onLinkDelivered(const std::string& link) override { links.push_back(link); }
  } recorder;

  struct Outcome {
    std::string link;
    int status = -1;
    std::optional<std::string> ownStartupLink;  // set when it became the first copy
  };
  constexpr int kSenders = 3, kStartsEach = 6;
  std::vector<Outcome> outcomes(kSenders * kStartsEach);
  std::atomic<bool> primaryUp{false};
  std::vector<std::thread> senders;

  StartupRun primary;
  primary.channel = channel;
  primary.window = [&](LauncherParts& parts) {
    parts.schemeHandler.addListener(&recorder);
    parts.schemeHandler.requestStartupLink([](std::optional<std::string>) {});
    primaryUp = true;
    // Close in the middle of the stream, as the user does.
    parts.loop.runUntil([&] { return recorder.links.size() >= 3; }, 30000);
    windowClosed(parts);
    const int status = parts.loop.run();
    finishAcceptedLinks(parts);
    parts.schemeHandler.removeListener(&recorder);
    // Tearing the window and COM down pumps messages too, with nobody left
    // to take a link.
    parts.loop.runUntil([] { return false; }, 500);
    return status;
  };
  for (int t = 0; t < kSenders; ++t) {
    senders.emplace_back([&, t] {
      while (!primaryUp) Sleep(5);
      for (int i = 0; i < kStartsEach; ++i) {
        Outcome& outcome = outcomes[t * kStartsEach + i];
        outcome.link =
            "qav://jackin?address=10.0." + std::to_string(t) + "." + std::to_string(i) + "&port=1";
        StartupRun later;
        later.channel = channel;
        later.findWindowMs = 20000;
        later.commandLine = L"launcher.exe \"" + win32::widen(outcome.link) + L"\"";
        // A start that becomes the first copy notes its own link and closes.
        later.window = [&outcome](LauncherParts& parts) {
          parts.schemeHandler.stopAccepting();
          parts.schemeHandler.requestStartupLink(
              [&](std::optional<std::string> link) { outcome.ownStartupLink = link; });
          parts.loop.runUntil([&] { return outcome.ownStartupLink.has_value(); }, 5000);
          return 0;
        };
        outcome.status = later.run();
        Sleep(30);
      }
    });
  }
  EXPECT_EQ(primary.run(), 0);
  primary.handler.reset();  // the process ends: its mutex and receiver go
  for (auto& sender : senders) sender.join();

  int handedOver = 0, tookOver = 0;
  for (const Outcome& outcome : outcomes) {
    SCOPED_TRACE(outcome.link);
    EXPECT_EQ(outcome.status, 0);
    const auto delivered = std::count(recorder.links.begin(), recorder.links.end(), outcome.link);
    if (outcome.ownStartupLink) {
      ++tookOver;
      EXPECT_EQ(outcome.ownStartupLink, outcome.link);
      EXPECT_EQ(delivered, 0);
    } else {
      ++handedOver;
      EXPECT_EQ(delivered, 1) << "accepted by the closing copy, never handled";
    }
  }
  EXPECT_EQ(recorder.links.size(), static_cast<std::size_t>(handedOver));
  EXPECT_GE(handedOver, 3);
  EXPECT_GT(tookOver, 0) << "the stream went on past the close";
}

}  // namespace
}  // namespace qav::win32
