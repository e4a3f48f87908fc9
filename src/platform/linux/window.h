// The launcher's GTK window: draws an AppView and keeps no state of its own
// beyond its widgets.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "widgets/my_app.h"

namespace qav::gtk {

class LauncherWindow : public WindowPort {
 public:
  // Creates (but does not show) the window as a window of `app`.
  explicit LauncherWindow(GtkApplication* app);
  ~LauncherWindow() override;
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Rebuilds the content from `view`. Called once per redraw request.
  void render(const AppView& view) override;
  void present();
  GtkWindow* gtkWindow() const;
  // True while the window is the active (focused) toplevel.
  bool isActive() const override;
  // Asks the desktop for the user's attention (urgency hint) without taking
  // the focus; cleared when the window becomes active.
  void requestAttention() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qav::gtk
