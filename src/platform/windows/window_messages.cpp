// The window's messages: the window procedure, the About button's hover,
// presses and the keyboard focus.
#include <functional>

#include "platform/windows/guarded.h"
#include "platform/windows/window_controls.h"
#include "platform/windows/window_ids.h"
#include "platform/windows/window_state.h"
#include "view/window_layout.h"

namespace qav::win32 {

using namespace layout;

// The About button follows the mouse, so that it lights up under it.
LRESULT CALLBACK WindowState::aboutProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) {
    // The window's state, while it has one (not once its owner is gone).
    if (WindowState* state = WindowState::from(GetParent(hwnd))) {
      if (message == WM_MOUSEMOVE && !state->aboutHovered) {
        state->aboutHovered = true;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (message == WM_MOUSELEAVE) {
        state->aboutHovered = false;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
    }
  }
  return callBaseProc(hwnd, message, wparam, lparam);
}

void WindowState::press(int id) {
  // A copy: the callback may render a new view, which replaces the stored one.
  std::function<void()> callback;
  if (id == kClientButtonId) callback = onClientPressed;
  if (id == kAboutButtonId) callback = onAboutPressed;
  if (!callback) return;
  callGuarded("A press", callback);
}

// Enter reaches the window as IDOK from the dialog manager, since owner-drawn
// buttons are never default buttons: it presses the button that has the focus.
void WindowState::pressFocusedButton() {
  HWND focus = GetFocus();
  if (!focus || !IsWindowVisible(focus)) return;
  if (focus == clientButton) press(kClientButtonId);
  if (focus == aboutButton) press(kAboutButtonId);
  if (alert && focus == alert->closeButton()) alert->close();
}

void WindowState::restoreFocus() {
  HWND target = lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target)) {
    target = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  }
  if (target) SetFocus(target);
}

void WindowState::controlsDestroyed() {
  hwnd = nullptr;
  statusText = clientButton = aboutButton = lastFocus = nullptr;
  if (statusIcon) statusIcon->controlDestroyed();
  if (alert) alert->controlsDestroyed();
  if (tooltips) tooltips->controlDestroyed();
}

LRESULT CALLBACK WindowState::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* state =
        static_cast<WindowState*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    state->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!state) return DefWindowProcW(hwnd, message, wparam, lparam);
  return state->handle(message, wparam, lparam);
}

LRESULT WindowState::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(hwnd, &rect);
      FillRect(reinterpret_cast<HDC>(wparam), &rect, windowBrush.get());
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      // The window's own statics lie on its background (the alert's on the
      // panel's, which answers for them).
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, kTextColour);
      SetBkColor(dc, kWindowBackground);
      return reinterpret_cast<LRESULT>(windowBrush.get());
    }
    case WM_DRAWITEM:
      draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == IDOK) {
        pressFocusedButton();
      } else if (id == IDCANCEL) {
        // Escape, from the dialog manager: it closes the alert, never the window.
        if (alert) alert->close();
      } else if (HIWORD(wparam) == BN_CLICKED) {
        press(id);
      }
      return 0;
    }
    case WM_SIZE:
      layout();
      updateAnimation();
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // Shown, hidden, minimised and restored all pass through here.
      LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      updateAnimation();
      return result;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE outer =
          outerSize({px(kMinWindowWidth), px(kMinWindowHeight)},
                    static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                    static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), fonts.dpi);
      info->ptMinTrackSize = POINT{outer.cx, outer.cy};
      return 0;
    }
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
      // The pointer is over the window or one of its controls (they ask the
      // window first about their cursor): the first time, the tooltips are
      // made, so that they see this move on. The cursor is still set as usual.
      if (tooltips && !destroying) tooltips->ensure(fonts.dpi);
      break;
    case WM_DPICHANGED: {
      useDpi(LOWORD(wparam));
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) lastFocus = focus;
      }
      break;
    case WM_SETFOCUS:
      restoreFocus();
      return 0;
    case WM_DESTROY: {
      if (statusIcon) statusIcon->stop();
      destroying = true;
      std::function<void()> closed = onClosed;
      // Last use of `this` here: the callback may delete the window's owner.
      if (closed) callGuarded("Closing the window", closed);
      return 0;
    }
    case WM_NCDESTROY: {
      LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      controlsDestroyed();
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace qav::win32
