// The launcher's GTK window: draws an AppView and keeps no state of its own
// beyond its widgets.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "widgets/my_app.h"

namespace qav::gtk {

class LauncherWindow {
 public:
  // Creates (but does not show) the window as a window of `app`.
  explicit LauncherWindow(GtkApplication* app);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Rebuilds the content from `view`. Called once per redraw request.
  void render(const AppView& view);
  void present();
  GtkWindow* gtkWindow() const;
  // True while the window is the active (focused) toplevel.
  bool isActive() const;
  // Asks the desktop for the user's attention (urgency hint) without taking
  // the focus; cleared when the window becomes active.
  void requestAttention();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qav::gtk
