// The launcher's primary inside the test process, started by launcherMain as
// the executable starts it (the settings file where the launcher looks for
// it, the message loop, the URL-scheme handler on the user's hand-off
// channel, the process launcher, the window and its state), so that links
// handed over by real later starts of qav-web-launcher.exe can be followed
// into the state: what each delivered link changed, which alerts are queued,
// whether a client runs.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/launcher_main.h"
#include "platform/windows/window.h"
#include "support/storm_outcomes.h"
#include "widgets/my_app.h"

namespace qav::win32::storm {

using test_support::storm::Handling;

// The result of one message sent to the primary's receiving window.
struct DirectReply {
  bool answered = false;  // SendMessageTimeoutW itself succeeded
  DWORD_PTR reply = 0;    // what the window procedure returned
};

class InProcessPrimary {
 public:
  // Writes the settings file where the launcher will look for it, with
  // `clientPath` as the client, runs launcherMain with this process as the
  // primary on the user's hand-off channel and runs `body` once the window
  // shows; `body` drives the message loop itself. Returns launcherMain's
  // result. The registration is not written: this program is not the
  // launcher, and links reach it by the hand-off channel alone.
  static int run(const std::string& clientPath, const std::function<void(InProcessPrimary&)>& body);

  MyAppState& state();
  HWND window() const;
  const std::vector<Handling>& handlings() const { return handlings_; }

  // Pumps the message loop until `done` holds or `timeoutMs` passes.
  bool pumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 10000);
  void pumpFor(DWORD ms);
  // Pumps until every task queued so far has run.
  void settle();

  // Starts one `qav-web-launcher.exe <link>` per link, all at once, and pumps
  // until every one has ended and every link has been handled. Each later
  // start must end with 0; the links must arrive, each exactly once.
  void handOver(const std::vector<std::string>& links, DWORD timeoutMs = 60000);

  // Sends one WM_COPYDATA to the receiving window from another thread, as a
  // later start would but with any tag and bytes, pumping meanwhile.
  DirectReply sendDirect(ULONG_PTR tag, const void* data, DWORD bytes);

  // Presses the alert's Close button until no alert is queued, letting the
  // window redraw after each press. Returns the presses.
  std::size_t closeAllAlerts(DWORD timeoutMs = 60000);

  // The command line a later start with `link` gets.
  static std::wstring laterStartCommandLine(const std::string& link);

 private:
  std::vector<Handling> handlings_;
  RunningLauncher* running_ = nullptr;
};

// The launcher executable the later starts run.
std::wstring launcherExe();

// This process's working set in KiB. (Wine reports no private bytes, so the
// working set is the one figure that means something there.)
struct Memory {
  std::size_t workingSetKiB = 0;
};
Memory processMemory();

using test_support::storm::printable;

// The JSON lines a client appended to `path` (none when it does not exist).
std::vector<std::string> readLines(const std::wstring& path);

void setEnvironment(const wchar_t* name, const std::wstring& value);

}  // namespace qav::win32::storm
