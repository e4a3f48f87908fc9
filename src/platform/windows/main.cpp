// The launcher's entry: start-up as launcherMain orders it, then the window.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>

#include "platform/windows/launcher_main.h"
#include "platform/windows/window.h"
#include "widgets/my_app.h"

namespace {

using qav::win32::finishAcceptedLinks;
using qav::win32::LauncherParts;
using qav::win32::LauncherWindow;
using qav::win32::windowClosed;

int showLauncherWindow(LauncherParts& parts) {
  LauncherWindow window(parts.instance);
  qav::MyApp app(qav::Services{parts.loop, parts.schemeHandler, parts.launcher, parts.fileDialog,
                               parts.settings, parts.ownPrograms, qav::win32::debugLine},
                 [&window](const qav::AppView& view) {
                   window.render(view);
                   if (view.askForAttention && !window.isForeground()) window.requestAttention();
                 });

  // Tasks queued for the window are dropped once it is gone.
  auto alive = std::make_shared<bool>(true);
  std::weak_ptr<bool> stillAlive = alive;

  // Started again by hand: bring the running window up.
  parts.schemeHandler.onActivateRequested([&, stillAlive] {
    if (stillAlive.expired()) return;
    if (IsIconic(window.hwnd())) ShowWindow(window.hwnd(), SW_RESTORE);
    SetForegroundWindow(window.hwnd());
  });
  window.onClosed([&parts] { windowClosed(parts); });

  window.show(parts.showCommand);
  int status = parts.loop.run(window.hwnd());
  finishAcceptedLinks(parts);

  alive.reset();
  parts.schemeHandler.onActivateRequested(nullptr);
  return status;
}

}  // namespace

// The parameters are named as the system headers declare them.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int nShowCmd) {
  qav::win32::StartupSeams seams;
  seams.showWindow = showLauncherWindow;
  try {
    return qav::win32::launcherMain(hInstance, nShowCmd, seams);
  } catch (const std::exception& e) {
    // A failure that ends start-up shows nothing; it leaves a line for a
    // debugger and a non-zero exit status.
    qav::win32::debugLine(std::string("The launcher could not start: ") + e.what());
    return 1;
  }
}
