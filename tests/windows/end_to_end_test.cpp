// The real launcher executable from end to end: started as the primary, it
// registers the scheme; the registered command, run with a link the way the
// shell runs it, hands the link to the primary, which starts the recording
// client with the expected arguments in the client's folder.
#include <windows.h>

#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cwctype>
#include <fstream>
#include <set>

#include "platform/windows/handle.h"
#include "platform/windows/scheme_handler.h"
#include "support/win_pointer.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

using win32::narrow;
using win32::widen;

const std::wstring kCommandKey = L"Software\\Classes\\qav\\shell\\open\\command";

struct Process {
  win32::Handle handle;
  DWORD id = 0;
};

Process startProcess(const std::wstring& application, const std::wstring& commandLine) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), buffer.data(), nullptr,
                      nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "CreateProcessW: " << win32::systemMessage(GetLastError());
    return {};
  }
  CloseHandle(info.hThread);
  return {win32::Handle(info.hProcess), info.dwProcessId};
}

std::optional<DWORD> waitForExit(const Process& process, DWORD timeoutMs) {
  if (WaitForSingleObject(process.handle.get(), timeoutMs) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process.handle.get(), &code);
  return code;
}

template <typename Condition>
bool waitFor(Condition condition, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(100);
  }
  return true;
}

HWND visibleWindowOf(DWORD processId) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{processId, nullptr};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == s->pid && IsWindowVisible(hwnd) && !GetWindow(hwnd, GW_OWNER)) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::deleteRegistryTree(HKEY_CURRENT_USER, L"Software\\Classes\\qav");

    // The launcher runs from a folder with blanks and a non-ASCII letter.
    launcherFolder = support::makeTempFolder(L"Launcher Folder \u00FC");
    launcher = launcherFolder + L"\\qav-web-launcher.exe";
    ASSERT_TRUE(
        CopyFileW(support::backslashes(widen(QAV_LAUNCHER_EXE)).c_str(), launcher.c_str(), FALSE));

    clientFolder = support::makeTempFolder(L"Game Client");
    client = support::placeDemoClient(clientFolder, L"game client.exe");

    // The settings file where the launcher's version resource puts it.
    PWSTR roaming = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
    std::wstring folder = std::wstring(roaming) + L"\\QAV Community\\QAV Web Launcher";
    CoTaskMemFree(roaming);
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    settingsFile = folder + L"\\settings.json";
    std::ofstream(settingsFile.c_str(), std::ios::binary)
        << nlohmann::json{{"unrelated", 1}, {"qav_web.exePath", narrow(client)}}.dump();
  }

  void TearDown() override {
    if (primary.handle.valid() && !waitForExit(primary, 0)) {
      TerminateProcess(primary.handle.get(), 1);
      waitForExit(primary, 5000);
    }
    DeleteFileW(settingsFile.c_str());
  }

  bool primaryIsReady() {
    HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff",
                                  win32::defaultHandoffChannel().c_str());
    return receiver && support::readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"");
  }

  std::wstring launcherFolder, launcher, clientFolder, client, settingsFile;
  Process primary;
};

// The DLLs loaded in another process, in lower case.
std::set<std::wstring> modulesOf(DWORD processId) {
  std::set<std::wstring> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, processId);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
    std::wstring name = entry.szModule;
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    names.insert(name);
  }
  CloseHandle(snapshot);
  return names;
}

TEST_F(EndToEndTest, ALinkRunThroughTheRegisteredCommandStartsTheClient) {
  // The window must appear away from the pointer: one under it would be told
  // at once that the pointer came over it.
  ASSERT_TRUE(test_support::restPointerInCorner());
  primary = startProcess(launcher, L"\"" + launcher + L"\"");
  ASSERT_TRUE(waitFor([&] { return primaryIsReady() || waitForExit(primary, 0); }, 30000))
      << "the primary did not get ready";
  auto earlyExit = waitForExit(primary, 0);
  ASSERT_FALSE(earlyExit) << "the primary ended with status " << *earlyExit;

  // The first start waits with its window shown and no pointer over it: the
  // window draws its buttons itself, and the common controls (with their
  // theme) wait for the first tooltip. The receiver answers once the primary
  // runs its message loop, which starts after the window is shown.
  HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff",
                                win32::defaultHandoffChannel().c_str());
  DWORD_PTR answer = 0;
  ASSERT_NE(SendMessageTimeoutW(receiver, WM_NULL, 0, 0, SMTO_BLOCK, 15000, &answer), 0)
      << "the primary does not run its message loop";
  // Where another process's window can be seen (not under Wine's null
  // driver, see below), it must have come up away from the pointer.
  if (HWND shown = visibleWindowOf(primary.id)) {
    ASSERT_FALSE(test_support::pointerIsOver(shown)) << "the window came up under the pointer";
  }
  const std::set<std::wstring> waiting = modulesOf(primary.id);
  ASSERT_TRUE(waiting.count(L"kernel32.dll")) << "the primary's modules could not be listed";
  ASSERT_TRUE(waiting.count(L"gdiplus.dll")) << "no window drawn yet";
  EXPECT_FALSE(waiting.count(L"comctl32.dll")) << "the common controls loaded by the first start";

  // What the shell finds for a qav: link, read from the user's classes.
  auto command = support::readRegistryValue(HKEY_CURRENT_USER, kCommandKey, L"");
  ASSERT_TRUE(command.has_value());
  EXPECT_EQ(command->type, static_cast<DWORD>(REG_SZ));
  std::wstring commandLine = command->text();
  EXPECT_EQ(commandLine, L"\"" + launcher + L"\" \"%1\"");
  auto protocol =
      support::readRegistryValue(HKEY_CURRENT_USER, L"Software\\Classes\\qav", L"URL Protocol");
  ASSERT_TRUE(protocol.has_value());
  EXPECT_EQ(protocol->data, (std::vector<BYTE>{0, 0}));

  // The shell puts the link in place of %1 and runs the command.
  const std::wstring link = L"qav://jackin?address=play.example.org%20eu&port=7777";
  commandLine.replace(commandLine.find(L"%1"), 2, link);
  Process later = startProcess(L"", commandLine);
  auto laterExit = waitForExit(later, 30000);
  ASSERT_TRUE(laterExit.has_value()) << "the later start did not end";
  EXPECT_EQ(*laterExit, 0u);

  const std::wstring log = clientFolder + L"\\qav-demo-client.log";
  ASSERT_TRUE(waitFor([&] { return !support::readRecords(log).empty(); }, 30000))
      << "the client was not started";
  auto records = support::readRecords(log);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["argv"],
            (nlohmann::json{narrow(client), "-w", "play.example.org eu", "-r", "7777"}));
  EXPECT_EQ(records[0]["cwd"].get<std::string>(), narrow(clientFolder));

  // With the settings read, shell32 (the settings folder) is no longer held
  // by the waiting primary.
  const std::set<std::wstring> modules = modulesOf(primary.id);
  ASSERT_TRUE(modules.count(L"kernel32.dll")) << "the primary's modules could not be listed";
  EXPECT_FALSE(modules.count(L"shell32.dll")) << "shell32 stays loaded";
  EXPECT_FALSE(modules.count(L"comctl32.dll")) << "loaded while handling a link";

  // A start by hand while the primary runs only brings the primary forward.
  Process byHand = startProcess(launcher, L"\"" + launcher + L"\"");
  auto byHandExit = waitForExit(byHand, 30000);
  ASSERT_TRUE(byHandExit.has_value());
  EXPECT_EQ(*byHandExit, 0u);
  EXPECT_FALSE(waitForExit(primary, 0)) << "the primary ended";

  // The settings file keeps what the launcher does not know.
  std::ifstream settings(settingsFile.c_str());
  auto stored = nlohmann::json::parse(settings);
  EXPECT_EQ(stored["unrelated"], 1);

  // Closing the window ends the primary cleanly. Wine without a display
  // does not show one process's top-level windows to another; ending the
  // message loop of the primary's event thread is the next best thing.
  if (HWND window = visibleWindowOf(primary.id)) {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else {
    HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff",
                                  win32::defaultHandoffChannel().c_str());
    ASSERT_NE(receiver, nullptr);
    PostThreadMessageW(GetWindowThreadProcessId(receiver, nullptr), WM_QUIT, 0, 0);
  }
  auto primaryExit = waitForExit(primary, 15000);
  ASSERT_TRUE(primaryExit.has_value()) << "the primary did not end";
  EXPECT_EQ(*primaryExit, 0u);
}

// A running copy in this test process: it holds the hand-off mutex and the
// receiving window as the launcher does, and while a later start waits for
// its answer it lists that start's modules.
class StandInPrimary {
 public:
  StandInPrimary() {
    const std::wstring channel = win32::defaultHandoffChannel();
    mutex_ = CreateMutexW(nullptr, TRUE, (L"Local\\" + channel).c_str());
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a launcher runs";
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = receive;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QavWebLauncher.Handoff";
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, wc.lpszClassName, channel.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, wc.hInstance, nullptr);
    EXPECT_NE(window_, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~StandInPrimary() {
    if (window_) DestroyWindow(window_);
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
  }
  StandInPrimary(const StandInPrimary&) = delete;
  StandInPrimary& operator=(const StandInPrimary&) = delete;

  // Pumps messages until `process` ends; returns whether it did in time.
  bool serveUntilEnded(const Process& process, DWORD timeoutMs) {
    sender_ = process.id;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (GetTickCount64() < deadline) {
      const DWORD left = static_cast<DWORD>(deadline - GetTickCount64());
      HANDLE handle = process.handle.get();
      if (MsgWaitForMultipleObjects(1, &handle, FALSE, left, QS_ALLINPUT) == WAIT_OBJECT_0) {
        return true;
      }
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    return false;
  }

  std::optional<std::wstring> link;
  std::set<std::wstring> senderModules;

 private:
  static LRESULT CALLBACK receive(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<StandInPrimary*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message != WM_COPYDATA || !self) return DefWindowProcW(hwnd, message, wparam, lparam);
    // The later start is blocked in its send until this returns.
    self->senderModules = modulesOf(self->sender_);
    self->link = win32::readHandoffLink(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
    return TRUE;
  }

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
  DWORD sender_ = 0;
};

// A later start, one for every click on a link, only finds the running copy
// and hands the link over: the libraries of the window (GDI+, the common
// controls, COM) and the shell are never loaded in it.
TEST_F(EndToEndTest, ALaterStartHandsItsLinkOverWithoutTheWindowsLibraries) {
  StandInPrimary running;
  const std::wstring link = L"qav://jackin?address=1.2.3.4&port=7777";
  Process later = startProcess(launcher, L"\"" + launcher + L"\" \"" + link + L"\"");
  ASSERT_TRUE(running.serveUntilEnded(later, 30000)) << "the later start did not end";
  auto laterExit = waitForExit(later, 0);
  ASSERT_TRUE(laterExit.has_value());
  EXPECT_EQ(*laterExit, 0u);
  ASSERT_TRUE(running.link.has_value()) << "no link arrived";
  EXPECT_EQ(*running.link, link);

  const std::set<std::wstring>& modules = running.senderModules;
  ASSERT_TRUE(modules.count(L"kernel32.dll")) << "the later start's modules could not be listed";
  // (version.dll and uxtheme.dll are not in the list: Wine's user32, which
  // finding the running copy needs, brings them itself.)
  for (const wchar_t* dll : {L"gdiplus.dll", L"comctl32.dll", L"ole32.dll", L"shell32.dll"}) {
    SCOPED_TRACE(narrow(dll));
    EXPECT_FALSE(modules.count(dll)) << "loaded by a later start";
  }
}

}  // namespace
}  // namespace qav::win32
