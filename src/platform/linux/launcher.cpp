#include "platform/linux/launcher.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/linux/app_icon.h"
#include "platform/linux/file_chooser.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/guarded.h"
#include "platform/linux/locations.h"
#include "platform/linux/process_launcher.h"
#include "platform/linux/registration.h"
#include "platform/linux/scheme_application.h"
#include "platform/linux/window.h"
#include "settings.h"
#include "widgets/my_app.h"
#include "widgets/notices.h"

namespace qav::gtk {

int runLauncher(int argc, char** argv, const LauncherSeams& seams) {
  useLauncherProgramName();

  // The window draws nothing with OpenGL, and probing for it costs start-up
  // time and memory under software rendering (docs/performance.md). A user's
  // own choice stands.
  // Set before anything of GTK runs; the client does not inherit it.
  std::vector<std::string> launcherOnlyVariables;
  if (::getenv("GDK_GL") == nullptr) {
    ::setenv("GDK_GL", "disable", 0);
    launcherOnlyVariables.emplace_back("GDK_GL");
  }

  // The toolkit's standard dark theme, named before GTK starts: setting the
  // dark preference later makes GTK parse its theme twice at every start. A
  // theme the user chose stands; the client does not inherit ours.
  if (::getenv("GTK_THEME") == nullptr) {
    ::setenv("GTK_THEME", "Adwaita:dark", 0);
    launcherOnlyVariables.emplace_back("GTK_THEME");
  }

  const XdgDirs dirs = XdgDirs::fromEnvironment();
  GlibEventLoop loop;
  GtkSchemeHandler schemeHandler(loop);
  SpawnProcessLauncher processLauncher(std::move(launcherOnlyVariables));
  NativeFileDialog fileDialog(loop);
  LauncherPrograms ownPrograms(ownProgramPaths());
  auto settings = std::make_shared<SettingsTable>(std::make_shared<FileSettingsBackend>(
      settingsLocator(dirs.configHome),
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }));

  std::unique_ptr<LauncherWindow> window;
  std::unique_ptr<MyApp> app;
  GtkApplication* gtkApplication = nullptr;
  const auto running = [&] {
    return RunningLauncher{gtkApplication, loop, schemeHandler, *window, *app};
  };
  // Why links will not reach this window, shown as alerts once it exists.
  std::vector<Alert> linkProblems;
  const auto registerThisCopy = [&]() -> std::optional<std::string> {
    try {
      if (seams.registerScheme) {
        seams.registerScheme();
      } else {
        registerScheme(ownExecutablePath(), dirs);
      }
      return std::nullopt;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "qav-web-launcher: cannot register the qav scheme: %s\n", e.what());
      return e.what();
    }
  };

  SchemeApplication::Callbacks callbacks;
  callbacks.primaryStart = [&](GtkApplication* gtkApp, const std::string& link) -> int {
    // The toolkit is up (GtkApplication's start-up) and the scheme handler
    // exists; the registration comes before the window. A failed one is no
    // reason to end without a word: the window still opens (a link given on
    // the command line, a client chosen by hand still work) and says why
    // links from the browser will not reach it.
    schemeHandler.setStartupLink(link);
    if (auto failure = registerThisCopy())
      linkProblems.push_back(registrationFailedAlert(*failure));
    useLauncherIdentity();
    gtkApplication = gtkApp;
    window = std::make_unique<LauncherWindow>(gtkApp);
    app = std::make_unique<MyApp>(Services{loop, schemeHandler, processLauncher, fileDialog,
                                           settings, &ownPrograms, reportFailure},
                                  *window);
    if (!linkProblems.empty()) {
      MyAppState& state = app->state();
      state.setState([&] {
        for (Alert& alert : linkProblems) state._alerts.push_back(std::move(alert));
      });
    }
    window->present();
    if (seams.started) {
      RunningLauncher parts = running();
      seams.started(parts);
    }
    return 0;
  };
  callbacks.laterStart = [&](const std::optional<std::string>& link) {
    if (link) {
      schemeHandler.deliver(*link);
    } else if (window) {
      // Started again by hand: show the copy that runs.
      window->present();
    }
  };

  callbacks.reopened = [&](const Activation& activation) {
    if (window) presentWithActivation(window->gtkWindow(), activation);
  };
  callbacks.busUnusable = [&](const std::string& reason) {
    linkProblems.push_back(sessionBusUnusableAlert(reason));
  };
  // Every start registers, so a copy moved elsewhere and started there while
  // the old one runs takes the links over. After the hand-off, so the link
  // never waits for it; unchanged files are left alone.
  callbacks.laterStartEnded = [&] { registerThisCopy(); };
  // The window has closed: the links accepted before are handled, and the
  // clients they ask for started, before the state goes.
  callbacks.linksPending = [&] { return schemeHandler.deliveriesPending() || !loop.idle(); };

  SchemeApplication application(std::move(callbacks));
  const int status = application.run(argc, argv);
  if (seams.ended && app) {
    RunningLauncher parts = running();
    seams.ended(parts);
  }
  // The state leaves the scheme handler before the window goes; a running
  // client keeps running.
  app.reset();
  window.reset();
  return status;
}

}  // namespace qav::gtk
