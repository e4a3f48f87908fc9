// The launcher's Win32 window: draws an AppView and keeps no state of its own
// beyond its controls.
#pragma once

#include <windows.h>

#include <memory>

#include "widgets/my_app.h"

namespace qav::win32 {

class LauncherWindow : public WindowPort {
 public:
  // Registers the window class and creates (but does not show) the window.
  explicit LauncherWindow(HINSTANCE instance);
  ~LauncherWindow() override;
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  // Rebuilds the content from `view`. Called once per redraw request.
  void render(const AppView& view) override;
  void show(int showCommand);
  HWND hwnd() const;
  // True while the window is the foreground window.
  bool isActive() const override;
  // Flashes the taskbar button (FlashWindowEx) without taking the focus.
  void requestAttention() override;
  // Called with the window's own messages loop still running; the process
  // ends its message loop when the window is destroyed.
  void onClosed(std::function<void()> callback);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qav::win32
