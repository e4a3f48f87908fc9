// The launcher window's state: its own controls (the status line and the two
// buttons), the widgets it places (the status icon, the alert panel, the
// tooltips) and the fonts they all draw with. Only the window's own sources
// and its test hooks include this; everyone else sees window.h.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/alert_panel.h"
#include "platform/windows/status_icon.h"
#include "platform/windows/supersampled_canvas.h"
#include "platform/windows/toolkit.h"
#include "platform/windows/tooltips.h"
#include "platform/windows/window_fonts.h"
#include "platform/windows/window_gdi.h"
#include "platform/windows/window_theme.h"
#include "widgets/my_app.h"

namespace qav::win32 {

// The outer size of a window whose client area is `client`.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// Reached from the window procedure through GWLP_USERDATA.
struct WindowState {
  explicit WindowState(HINSTANCE instance);
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The About button's subclass procedure: it follows the mouse.
  static LRESULT CALLBACK aboutProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // The state of the launcher window `window`, while it has one.
  static WindowState* from(HWND window);

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void createControls();
  void useDpi(UINT dpi);
  int px(int logical) const { return fonts.px(logical); }

  void render(const AppView& view);
  void layout();
  void updateTabStops();
  void updateAnimation();
  void press(int id);
  void pressFocusedButton();
  void restoreFocus();
  // The window and every control in it are gone.
  void controlsDestroyed();

  void draw(const DRAWITEMSTRUCT& item);
  void drawStatusText(const DRAWITEMSTRUCT& item);
  void drawAboutButton(const DRAWITEMSTRUCT& item);

  // First of all: GDI+, started once for the run.
  bool gdiplusRunning = startToolkit();
  HINSTANCE instance;
  HWND hwnd = nullptr;
  WindowFonts fonts;
  Brush windowBrush{CreateSolidBrush(kWindowBackground)};

  // The window's own controls.
  HWND statusText = nullptr;
  HWND clientButton = nullptr;
  HWND aboutButton = nullptr;
  HWND lastFocus = nullptr;
  SupersampledCanvas aboutCanvas;
  bool aboutHovered = false;

  // The widgets, made with the window's controls; gone with them.
  std::unique_ptr<StatusIconArea> statusIcon;
  std::unique_ptr<AlertPanel> alert;
  std::unique_ptr<Tooltips> tooltips;

  // What the last view asked for.
  std::wstring statusValue;
  std::wstring clientLabel;
  std::function<void()> onClientPressed;
  std::function<void()> onAboutPressed;

  std::function<void()> onClosed;
  bool destroying = false;
};

}  // namespace qav::win32
