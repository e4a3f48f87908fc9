// What the window's tests share: reading controls back with plain Win32
// calls, pictures of what they drew, and a window shown on screen whose view
// counts its presses.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/line_words.h"
#include "platform/windows/common_controls.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window.h"
#include "platform/windows/window_testing.h"
#include "support/win_pointer.h"
#include "support/win_pump.h"
#include "view/window_layout.h"

namespace qav::win32::window_test {

using win32::narrow;
using win32::widen;

inline std::string textOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return narrow(text);
}

inline RECT clientRectOf(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return rect;
}

// A child's rectangle in the client coordinates of `ancestor`.
inline RECT rectIn(HWND child, HWND ancestor) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, ancestor, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Runs the thread's messages for `ms` the way the launcher's loop does.
inline void pump(HWND window, DWORD ms) { qav::test_support::pumpMessages(ms, window); }

// A key pressed on the focused control, as the loop hands it over.
inline bool pressKey(HWND window, WPARAM key) {
  MSG msg{};
  msg.hwnd = GetFocus();
  msg.message = WM_KEYDOWN;
  msg.wParam = key;
  msg.lParam = 1;
  return IsDialogMessageW(window, &msg) != FALSE;
}

// The tooltip control of `window`, or null while it has none.
inline HWND tooltipOf(HWND window) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{window};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) == TOOLTIPS_CLASSW && GetWindow(hwnd, GW_OWNER) == s->owner) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The pointer comes over `control`: what the system sends before the move
// itself. The control's default handling asks its parent first.
inline void pointAt(HWND control) {
  SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// The tooltip text of `tool` once the pointer is over it.
inline std::string tooltipText(HWND window, HWND tool) {
  pointAt(tool);
  HWND tooltip = tooltipOf(window);
  if (!tooltip) return "<no tooltip window>";
  wchar_t buffer[1024] = {};
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = window;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = buffer;
  SendMessageW(tooltip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
  return narrow(buffer);
}

// A control's client area as it draws itself into 32-bit pixels (0x00RRGGBB).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

inline Picture picture(HWND control, UINT message = WM_PRINTCLIENT, LPARAM flags = PRF_CLIENT) {
  Picture pic;
  RECT rect = clientRectOf(control);
  pic.width = rect.right;
  pic.height = rect.bottom;
  if (pic.width <= 0 || pic.height <= 0) return pic;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pic.width;
  info.bmiHeader.biHeight = -pic.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, dib);
  SendMessageW(control, message, reinterpret_cast<WPARAM>(dc), flags);
  GdiFlush();
  const auto* data = static_cast<const std::uint32_t*>(bits);
  pic.pixels.assign(data, data + pic.width * pic.height);
  for (auto& pixel : pic.pixels) pixel &= 0xFFFFFF;
  SelectObject(dc, previous);
  DeleteObject(dib);
  DeleteDC(dc);
  return pic;
}

inline bool similar(std::uint32_t pixel, std::uint32_t rgb, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    int a = static_cast<int>((pixel >> shift) & 0xFF);
    int b = static_cast<int>((rgb >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

inline int countNear(const Picture& pic, std::uint32_t rgb, int tolerance = 24) {
  int n = 0;
  for (auto pixel : pic.pixels) n += similar(pixel, rgb, tolerance) ? 1 : 0;
  return n;
}

inline int brightness(std::uint32_t pixel) {
  return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
}

// Wine creates windows only with a graphics driver: the prefix's
// HKCU\Software\Wine\Drivers "Graphics"="null", or an X server such as Xvfb.
inline std::unique_ptr<LauncherWindow> makeWindow() {
  try {
    return std::make_unique<LauncherWindow>(GetModuleHandleW(nullptr));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what()
                  << " - under Wine the prefix needs a graphics driver: Graphics=null under "
                     "HKCU\\Software\\Wine\\Drivers, or an X display";
    return nullptr;
  }
}

constexpr std::uint32_t kGreen = 0x4CAF50;
constexpr std::uint32_t kRed = 0xF44336;
constexpr std::uint32_t kBlue = 0x2196F3;

// A window shown on screen and the presses its views report.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window appears with the pointer away from it; a test that wants the
    // pointer over a control brings it there (pointAt).
    ASSERT_TRUE(qav::test_support::restPointerInCorner());
    window_ = makeWindow();
    ASSERT_TRUE(window_);
    window_->show(SW_SHOWNORMAL);
    ASSERT_FALSE(qav::test_support::pointerIsOver(hwnd())) << "the window covers the pointer";
    SetForegroundWindow(hwnd());
    pump(hwnd(), 20);
  }

  HWND hwnd() const { return window_->hwnd(); }
  HWND child(int id) const { return GetDlgItem(hwnd(), id); }
  HWND panel() const { return child(kAlertPanelId); }
  HWND body() const { return GetDlgItem(panel(), kAlertBodyId); }
  // A control of the alert: Close in the panel, the title and text in its body.
  HWND inPanel(int id) const {
    HWND direct = GetDlgItem(panel(), id);
    return direct ? direct : GetDlgItem(body(), id);
  }

  AppView view(StatusType status, const std::string& text) {
    AppView v;
    v.status = StatusWidget{text, status};
    v.clientButton =
        ButtonView{"Select QAV EXE", "(empty)", "Select QAV EXE", [this] { ++clientPresses_; }};
    v.aboutButton = ButtonView{"", "About Me", "About Me", [this] { ++aboutPresses_; }};
    return v;
  }

  AppView withAlert(AppView v, const std::string& title, const std::string& message) {
    v.dialog = AlertDialogView{title, message, [this] { ++closes_; }};
    return v;
  }

  std::unique_ptr<LauncherWindow> window_;
  int clientPresses_ = 0;
  int aboutPresses_ = 0;
  int closes_ = 0;
};

}  // namespace qav::win32::window_test
