/*
 * Runs the real launcher main function in the test process with a few seams replaced, and gives a
 * test body the means to drive it. Control goes through launcherMain: it calls back once the
 * launcher is up, the body then pumps the message loop itself through the object it is given, and
 * closing the window lets launcherMain return. The running_ pointer and the growing handlings_
 * list are the shared state; pumping, handing over links and closing alerts go through running_
 * without a null check, so they work only while the body runs.
 */
#include "storm_support.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <psapi.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "common/win_cmdline.h"
#include "platform/windows/handle.h"
#include "platform/windows/scheme_handler.h"
#include "platform/windows/settings_location.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window_testing.h"
#include "test_support.h"

namespace qav::win32::storm {

namespace {

// The registration is the launcher's business, not this program's: every
// call succeeds and writes nothing, so the prefix keeps whatever the
// launcher's own tests registered.
LSTATUS WINAPI openNoHive(REGSAM, PHKEY result) {
  *result = nullptr;
  return ERROR_SUCCESS;
}
LSTATUS WINAPI createNoKey(HKEY, LPCWSTR, PHKEY result) {
  *result = nullptr;
  return ERROR_SUCCESS;
}
LSTATUS WINAPI setNoValue(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_SUCCESS; }
// Reports the value as already absent, the one reply of these four that is not success.
LSTATUS WINAPI deleteNoValue(HKEY, LPCWSTR) { return ERROR_FILE_NOT_FOUND; }

}  // namespace

std::wstring launcherExe() { return support::backslashes(win32::widen(QAV_LAUNCHER_EXE)); }

// The link is quoted in UTF-8 together with the program path and widened afterwards, so spaces or
// quotes in it still reach the new process as one argument.
std::wstring InProcessPrimary::laterStartCommandLine(const std::string& link) {
  return win32::widen(buildWindowsCommandLine(win32::narrow(launcherExe()), {link}));
}

// Blocks until the launcher has ended. Without a roaming folder it returns -1 before launcherMain
// is called; otherwise the result is launcherMain's own, even when the body never ran.
int InProcessPrimary::run(const std::string& clientPath,
                          const std::function<void(InProcessPrimary&)>& body) {
  // Where launcherMain's settings back end will look: this program's own
  // folder below the roaming application data.
  std::optional<std::string> settingsFile = locateSettingsFile();
  if (!settingsFile) {
    ADD_FAILURE() << "the prefix has no roaming application-data folder";
    return -1;
  }
  const std::wstring settingsPath = win32::widen(*settingsFile);
  {
    // The inner scope closes the stream, and so flushes the settings, before launcherMain can read
    // them.
    std::ofstream out(settingsPath.c_str(), std::ios::binary | std::ios::trunc);
    out << nlohmann::json{{"qav_web.exePath", clientPath}}.dump();
  }

  InProcessPrimary primary;
  // Owned here rather than by the seam, because obtainHandler hands out only a reference: the
  // object must outlive launcherMain, and its failure text is still read after that returns.
  std::unique_ptr<Win32SchemeHandler> handler;
  bool bodyRan = false;
  StartupSeams seams;
  seams.registry = RegistryApi{openNoHive, createNoKey, setNoValue, deleteNoValue};
  seams.exePath = &launcherExe;
  // The user's own channel, which later starts of the launcher look for.
  seams.obtainHandler = [&handler](Poster post) -> Win32SchemeHandler& {
    handler = std::make_unique<Win32SchemeHandler>(std::move(post), L"qav-web-launcher.exe");
    return *handler;
  };
  seams.started = [&](RunningLauncher& running) {
    bodyRan = true;
    EXPECT_EQ(running.parts.schemeHandler.role(), Win32SchemeHandler::Role::primary);
    // Has to be set before the body is called, since the methods the body uses reach the loop, the
    // window and the state through it.
    primary.running_ = &running;
    recordHandlings(running.parts.schemeHandler, running.app.state(), primary.handlings_);
    body(primary);
    // The user closes the window; the launcher then ends as it always does.
    if (IsWindow(running.window.hwnd())) SendMessageW(running.window.hwnd(), WM_CLOSE, 0, 0);
  };
  // Clears the delivery wrapper and the pointer while the running launcher still exists, so
  // neither is left referring to something that is gone.
  seams.ended = [&](RunningLauncher& running) {
    running.parts.schemeHandler.setDeliveryWrapper(nullptr);
    primary.running_ = nullptr;
  };
  const int status = launcherMain(GetModuleHandleW(nullptr), SW_SHOWNOACTIVATE, seams);
  if (!bodyRan) {
    ADD_FAILURE() << "this process did not become the primary (status " << status
                  << "): another launcher runs in the prefix? "
                  << (handler ? handler->failure() : std::string());
  }
  handler.reset();
  DeleteFileW(settingsPath.c_str());
  return status;
}

MyAppState& InProcessPrimary::state() { return running_->app.state(); }
HWND InProcessPrimary::window() const { return running_->window.hwnd(); }

bool InProcessPrimary::pumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  return running_->parts.loop.runUntil(done, timeoutMs);
}

// The condition never holds, so only the timeout ends the pumping.
void InProcessPrimary::pumpFor(DWORD ms) {
  running_->parts.loop.runUntil([] { return false; }, ms);
}

void InProcessPrimary::settle() {
  // The flag is shared with the posted task instead of living on the stack: after a timeout the
  // task may still run when this function has already returned.
  auto ran = std::make_shared<bool>(false);
  running_->parts.loop.post([ran] { *ran = true; });
  EXPECT_TRUE(pumpUntil([ran] { return *ran; }, 10000)) << "the event loop is stuck";
}

void InProcessPrimary::handOver(const std::vector<std::string>& links, DWORD timeoutMs) {
  // Handlings from earlier calls stay in the list, so only entries from this index on belong to
  // these links.
  const std::size_t before = handlings_.size();
  const std::wstring exe = launcherExe();
  std::vector<win32::Handle> starts;
  starts.reserve(links.size());
  for (const auto& link : links) {
    const std::wstring commandLine = laterStartCommandLine(link);
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy.
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // Under a burst of starts Wine now and then loses a new process before it
    // has finished loading (once in a few thousand starts, a bare program
    // too) and reports ERROR_INTERNAL_ERROR; nothing of the launcher ran, so
    // the start is simply made again.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
      started = CreateProcessW(exe.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &info);
      if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
    }
    if (!started) {
      ADD_FAILURE() << "CreateProcessW for " << printable(link) << ": "
                    << win32::systemMessage(GetLastError());
      // An empty handle keeps starts and links at the same indexes, which the exit code check
      // below relies on.
      starts.emplace_back();
      continue;
    }
    CloseHandle(info.hThread);
    starts.emplace_back(info.hProcess);
  }
  // A zero timeout only polls, so the loop keeps pumping; a start that failed counts as ended and
  // holds nothing up.
  auto running = [&](const win32::Handle& h) {
    return h.valid() && WaitForSingleObject(h.get(), 0) != WAIT_OBJECT_0;
  };
  const bool ended = pumpUntil(
      [&] {
        for (const auto& s : starts) {
          if (running(s)) return false;
        }
        return true;
      },
      timeoutMs);
  EXPECT_TRUE(ended) << "later starts still running after " << timeoutMs << " ms";
  for (std::size_t i = 0; i < starts.size(); ++i) {
    if (!starts[i].valid()) continue;
    // Whatever outlasted the timeout is killed so that it cannot disturb later tests; its exit
    // code of 99 is not checked.
    if (running(starts[i])) {
      TerminateProcess(starts[i].get(), 99);
      WaitForSingleObject(starts[i].get(), 5000);
      continue;
    }
    DWORD code = 0;
    GetExitCodeProcess(starts[i].get(), &code);
    EXPECT_EQ(code, 0u) << "later start with " << printable(links[i]);
  }
  // A later start ends once the primary has taken its link; the link is
  // handled on the primary's next step.
  EXPECT_TRUE(pumpUntil([&] { return handlings_.size() >= before + links.size(); }, 10000))
      << (handlings_.size() - before) << " of " << links.size() << " links arrived";

  // Multisets ignore the order of arrival but count duplicates: for a, a, b sent, b, a, a passes
  // and a, b, b fails.
  std::multiset<std::string> sent(links.begin(), links.end()), arrived;
  for (std::size_t i = before; i < handlings_.size(); ++i) arrived.insert(handlings_[i].link);
  EXPECT_TRUE(sent == arrived) << "the links that arrived are not the links handed over";
}

DirectReply InProcessPrimary::sendDirect(ULONG_PTR tag, const void* data, DWORD bytes) {
  HWND receiver = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff",
                                defaultHandoffChannel().c_str());
  EXPECT_NE(receiver, nullptr) << "no receiving window on the user's channel";
  DirectReply result;
  if (!receiver) return result;
  std::atomic<bool> done{false};
  // The send blocks until the window procedure answers, and that needs this thread to pump, hence
  // a second thread. Its 10 s limit is below the 15 s of pumping, and the join comes before the
  // locals it refers to go away.
  std::thread sender([&] {
    COPYDATASTRUCT message{tag, bytes, const_cast<void*>(data)};
    DWORD_PTR reply = 0;
    result.answered =
        SendMessageTimeoutW(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                            SMTO_ABORTIFHUNG, 10000, &reply) != 0;
    result.reply = reply;
    done = true;
  });
  EXPECT_TRUE(pumpUntil([&] { return done.load(); }, 15000));
  sender.join();
  settle();
  return result;
}

// Stops early, with a test failure, on the deadline, on a missing button or on a press that does
// not remove exactly one alert: with 3 queued, 2 must remain.
std::size_t InProcessPrimary::closeAllAlerts(DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  std::size_t presses = 0;
  while (!state()._alerts.empty()) {
    if (GetTickCount64() > deadline) {
      ADD_FAILURE() << state()._alerts.size() << " alerts still queued";
      break;
    }
    // The window shows the first alert before each press, as for a user.
    settle();
    HWND close = GetDlgItem(GetDlgItem(window(), kAlertPanelId), kAlertCloseId);
    if (!close) {
      ADD_FAILURE() << "alerts are queued but the window shows no Close button";
      break;
    }
    const std::size_t queued = state()._alerts.size();
    SendMessageW(close, BM_CLICK, 0, 0);
    ++presses;
    if (state()._alerts.size() != queued - 1) {
      ADD_FAILURE() << "a press of Close removed " << (queued - state()._alerts.size())
                    << " alerts";
      break;
    }
  }
  settle();
  return presses;
}

// The figure stays 0 when the query fails.
Memory processMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  Memory memory;
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    memory.workingSetKiB = counters.WorkingSetSize / 1024;
  }
  return memory;
}

std::vector<std::string> readLines(const std::wstring& path) {
  std::vector<std::string> lines;
  std::ifstream in(path.c_str(), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Binary mode keeps the carriage return of a CRLF ending; it goes first, so a line holding
    // nothing else is dropped as empty.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

void setEnvironment(const wchar_t* name, const std::wstring& value) {
  // The clients inherit the process's environment block.
  SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
}

}  // namespace qav::win32::storm
