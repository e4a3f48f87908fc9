// The launcher's start-up on Linux: the one place that builds the loop, the
// scheme handler, the process launcher, the file dialog, the settings, the
// own programs, the window and the state, and connects them. main runs it,
// and so do the tests that follow links into a running copy.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/linux/glib_event_loop.h"
#include "platform/linux/window.h"
#include "widgets/link_inbox.h"
#include "widgets/my_app.h"

namespace qav::gtk {

// The parts of a running primary, as the seams below see them.
struct RunningLauncher {
  GtkApplication* application;
  GlibEventLoop& loop;
  LinkInbox& links;
  LauncherWindow& window;
  MyApp& app;
};

// Where a test steps into the start-up; the launcher itself leaves all empty.
struct LauncherSeams {
  // Replaces the registration of the qav scheme, which names the running
  // executable: a test program is not the launcher.
  std::function<void()> registerScheme;
  // Runs once the primary's window is shown, on the main loop.
  std::function<void(RunningLauncher&)> started;
  // Runs once the application has ended, while the state still exists.
  std::function<void(RunningLauncher&)> ended;
};

// Runs the launcher: a later start hands its arguments to the running copy
// and returns; the primary registers the qav scheme, shows the window and
// returns when it closes. Returns the process's exit status.
int runLauncher(int argc, char** argv, const LauncherSeams& seams = {});

}  // namespace qav::gtk
