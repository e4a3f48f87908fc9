#include "platform/windows/launcher_main.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "common/lifetime.h"
#include "platform/files.h"
#include "platform/windows/file_dialog.h"
#include "platform/windows/own_process.h"
#include "platform/windows/process_launcher.h"
#include "platform/windows/settings_location.h"
#include "platform/windows/system_message.h"
#include "platform/windows/thread_timers.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window.h"

namespace qav::win32 {

namespace {

// A line for whoever watches: standard error when it leads somewhere (a
// console or a redirection), and the debugger's output.
void consoleLine(const std::string& line) {
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
  debugLine(line);
}

// A settings back end that could not be made: every use fails with the
// reason, so the store reports it as a failed load and start-up goes on.
class UnavailableBackend : public SettingsBackend {
 public:
  explicit UnavailableBackend(std::string why) : why_(std::move(why)) {}
  std::optional<std::string> locate() override { throw std::runtime_error(why_); }
  std::optional<std::string> readWhole(const std::string& /*path*/) override {
    throw std::runtime_error(why_);
  }
  void replaceWhole(const std::string& /*path*/, const std::string& /*content*/) override {
    throw std::runtime_error(why_);
  }
  void debugLine(const std::string& line) override { win32::debugLine(line); }

 private:
  std::string why_;
};

// Finding the settings file loads shell32 for a moment. A found file is kept
// for the run, so the primary looks it up early, before the window and its
// drawing are in memory, and the store's first use costs nothing; a lookup
// that found nothing or failed is simply made again when the store asks.
FileSettingsBackend::Locator rememberingLocator() {
  auto found = std::make_shared<std::optional<std::string>>();
  return [found] {
    if (!*found) *found = locateSettingsFile();
    return *found;
  };
}

std::shared_ptr<SettingsBackend> setUpSettingsBackend() {
  try {
    return std::make_shared<FileSettingsBackend>(rememberingLocator(), &debugLine);
  } catch (const std::exception& e) {
    consoleLine(std::string("The settings back end could not be set up: ") + e.what());
    return std::make_shared<UnavailableBackend>(e.what());
  }
}

// The toolkit for start-up and the window, and COM for as long as they run.
class Toolkit {
 public:
  Toolkit() {
    startToolkit();
    com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
  }
  ~Toolkit() {
    if (com_) CoUninitialize();
  }
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

 private:
  bool com_ = false;
};

}  // namespace

int launcherMain(HINSTANCE instance, int showCommand, const StartupSeams& seams) {
  // Ahead of everything else: the settings store's back end.
  std::shared_ptr<SettingsBackend> backend = setUpSettingsBackend();

  MessageLoop loop;

  // Making the handler settles whether this start is the primary; a later
  // start has handed its link over by now. It comes before the toolkit: a
  // later start (one for every click on a link) only finds the running copy
  // and sends it the link, and the DLLs of COM, GDI+ and the common controls
  // are delay-loaded, so such a start never maps them.
  Win32SchemeHandler& handler = seams.obtainHandler(loop.poster());
  const auto registerThisCopy = [&] {
    registerScheme(kScheme, seams.exePath ? seams.exePath() : ownExecutablePath(), seams.registry);
  };
  switch (handler.role()) {
    case Win32SchemeHandler::Role::handedOff:
      // Every start registers, so a copy moved elsewhere and started there
      // while the old one runs takes the links over. After the hand-off: the
      // link never waits for the registry, and a failed write cannot lose it.
      try {
        registerThisCopy();
      } catch (const RegistrationError& e) {
        debugLine(e.what());
        return static_cast<int>(e.hresult());
      }
      return 0;
    case Win32SchemeHandler::Role::failed:
      consoleLine("The running launcher could not be reached: " + handler.failure());
      handler.tellUserHandOffFailed();
      return kExitPrimaryUnreachable;
    case Win32SchemeHandler::Role::primary:
      if (!handler.failure().empty()) debugLine(handler.failure());
      break;
  }

  // The toolkit of the copy that shows the window, ahead of the registration
  // as before.
  Toolkit toolkit;

  // The registration is written afresh at every start and must be finished
  // before the window shows. A failure ends start-up here, silently.
  try {
    registerThisCopy();
  } catch (const RegistrationError& e) {
    return static_cast<int>(e.hresult());
  }

  try {
    backend->locate();
  } catch (const std::exception&) {
    // Reported by the store when it asks again.
  }

  Win32ProcessLauncher launcher(loop.poster());
  Win32FileDialog fileDialog(loop.poster());
  ThreadTimers timers;  // outlives the settings table, which may hold a save on it
  auto settings = std::make_shared<SettingsTable>(backend, &timers);
  LauncherPrograms ownPrograms(ownProgramPaths());
  LauncherParts parts{
      instance, showCommand, loop, handler,
      Services{loop, handler, launcher, fileDialog, settings, &ownPrograms, &debugLine}};
  const int status = seams.showWindow ? seams.showWindow(parts) : showLauncherWindow(parts, seams);
  // The timers that would retry a save stop with the loop: a choice the user
  // made just before closing is not to be lost to a file held for a moment.
  settings->finishPendingSave();
  return status;
}

int showLauncherWindow(LauncherParts& parts, const StartupSeams& seams) {
  LauncherWindow window(parts.instance);
  MyApp app(parts.services, window);
  RunningLauncher running{parts, window, app};

  // Started again by hand: bring the running window up. The handler outlives
  // the window, so what it still calls after the window has gone does
  // nothing.
  LifetimeToken lifetime;
  parts.schemeHandler.onActivateRequested(lifetime.guard([&window] {
    if (IsIconic(window.hwnd())) ShowWindow(window.hwnd(), SW_RESTORE);
    SetForegroundWindow(window.hwnd());
  }));
  window.onClosed([&parts] { windowClosed(parts); });

  window.show(parts.showCommand);
  if (seams.started) seams.started(running);
  const int status = parts.loop.run(window.hwnd());
  finishAcceptedLinks(parts);
  if (seams.ended) seams.ended(running);

  lifetime.end();
  parts.schemeHandler.onActivateRequested(nullptr);
  return status;
}

void windowClosed(LauncherParts& parts, int exitCode) {
  parts.schemeHandler.stopAccepting();
  parts.loop.quit(exitCode);
}

void finishAcceptedLinks(LauncherParts& parts) {
  parts.loop.runUntil([&] { return !parts.schemeHandler.deliveriesPending() && parts.loop.idle(); },
                      kFinishLinksBoundMs);
}

}  // namespace qav::win32
