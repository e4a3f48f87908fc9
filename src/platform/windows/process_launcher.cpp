#include "platform/windows/process_launcher.h"

#include <windows.h>

#include <vector>

#include "common/win_cmdline.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav::win32 {

const char* const kBatchFileRefused =
    "Batch files (.bat, .cmd) cannot be started as the client: Windows runs them through cmd.exe, "
    "which reads the arguments by rules of its own that no quoting makes safe.";

namespace {

// The process handle and the thread-pool wait on it. The pool thread only
// reads `post` and `self`; everything else happens on the event thread.
struct Watch {
  HANDLE process = nullptr;
  HANDLE wait = nullptr;
  Poster post;
  std::function<void()> onExit;
  std::weak_ptr<Watch> self;

  Watch() = default;
  ~Watch() { release(); }
  // The handles are owned once: a copy would close them twice, and the wait's
  // callback holds this address.
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Ends the wait, waiting for a callback that is under way, and closes the
  // handles. The client itself is left alone.
  void release() {
    if (wait) {
      UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
      wait = nullptr;
    }
    if (process) {
      CloseHandle(process);
      process = nullptr;
    }
  }

  static void CALLBACK exited(void* context, BOOLEAN /*timedOut*/) {
    auto* watch = static_cast<Watch*>(context);
    // The owner's release() waits for this callback, so `watch` is alive here;
    // the task itself only finishes the watch if someone still holds it.
    watch->post([weak = watch->self] {
      if (auto watch = weak.lock()) watch->finish();
    });
  }

  void finish() {
    if (!process) return;
    release();
    auto callback = std::move(onExit);
    onExit = nullptr;
    if (callback) callback();
  }
};

class Win32Child : public ChildProcess {
 public:
  explicit Win32Child(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}

 private:
  std::shared_ptr<Watch> watch_;
};

}  // namespace

std::shared_ptr<ChildProcess> Win32ProcessLauncher::start(const SpawnRequest& request,
                                                          std::function<void()> onExit) {
  // CreateProcessW starts a .bat or .cmd through cmd.exe, which re-reads the
  // command line by its own rules: a link's arguments could then run commands
  // (CVE-2024-24576). The client must be started directly, so such a target
  // is refused.
  if (isBatchFile(request.program)) throw SpawnError(kBatchFileRefused);

  // Strict: a client started with a stand-in in its path or an argument would
  // not be the one asked for.
  std::wstring commandLine;
  std::wstring application;
  std::wstring folder;
  try {
    commandLine = win32::widen(buildWindowsCommandLine(request.program, request.args));
    application = win32::widen(request.program);
    folder = win32::widen(request.workingFolder);
  } catch (const CommandLineError& e) {
    throw SpawnError(e.what());
  } catch (const win32::TextConversionError& e) {
    throw SpawnError(e.what());
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  if (!CreateProcessW(application.c_str(), buffer.data(), nullptr, nullptr,
                      /*bInheritHandles=*/FALSE, 0, /*lpEnvironment=*/nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    throw SpawnError(win32::systemMessage(GetLastError()));
  }
  CloseHandle(info.hThread);

  auto watch = std::make_shared<Watch>();
  watch->self = watch;
  watch->process = info.hProcess;
  watch->post = post_;
  watch->onExit = std::move(onExit);
  if (!RegisterWaitForSingleObject(&watch->wait, info.hProcess, &Watch::exited, watch.get(),
                                   INFINITE, WT_EXECUTEONLYONCE)) {
    DWORD error = GetLastError();
    watch->wait = nullptr;
    // The client runs, but its exit could never be noticed.
    throw SpawnError("The client was started, but its end cannot be watched: " +
                     win32::systemMessage(error));
  }
  return std::make_shared<Win32Child>(std::move(watch));
}

}  // namespace qav::win32
