/*
 * Wraps the Win32 calls that register classes, create child controls and change their text, place
 * and procedure. Failing to register or create throws with the system's message; the other helpers
 * report no error. Subclassing keeps its only state on the control itself, as a window property
 * that subclassControl writes and callBaseProc looks up for each message.
 */
#include "platform/windows/window_controls.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/windows/system_functions.h"
#include "platform/windows/system_message.h"

namespace qav::win32 {

namespace {

// Where a subclassed control keeps the procedure it had before.
constexpr wchar_t kBaseProcProperty[] = L"QavWebLauncher.BaseProc";

}  // namespace

void registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, const char* what,
                   UINT style, HICON icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = icon;
  wc.lpszClassName = name;
  // A class that already exists keeps the procedure, style and icon of its first registration; the
  // ones passed now have no effect.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error(std::string("RegisterClassExW for ") + what +
                             " failed: " + win32::systemMessage(GetLastError()));
  }
}

HWND createChild(const wchar_t* className, DWORD style, HWND parent, int id, HINSTANCE instance,
                 DWORD exStyle) {
  // For a WS_CHILD window the menu argument carries the control's id, the one GetDlgItem and
  // WM_COMMAND use.
  HWND child =
      CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!child) {
    throw std::runtime_error("CreateWindowExW for a control failed: " +
                             win32::systemMessage(GetLastError()));
  }
  return child;
}

std::wstring windowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  // The extra unit is for the terminator. The reported length can exceed the real one, so the text
  // is then cut to the count actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return text;
}

bool setTextIfChanged(HWND hwnd, const std::wstring& text) {
  if (windowText(hwnd) == text) return false;
  SetWindowTextW(hwnd, text.c_str());
  return true;
}

void moveWindow(HWND hwnd, int x, int y, int width, int height) {
  SetWindowPos(hwnd, nullptr, x, y, (std::max)(width, 0), (std::max)(height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void place(HWND control, const layout::Box& box) {
  moveWindow(control, box.x, box.y, box.width, box.height);
}

int systemMetricForDpi(int index, UINT dpi) {
  const GetSystemMetricsForDpiFn getSystemMetricsForDpi =
      system_functions::getSystemMetricsForDpi();
  if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
  // Here the plain metric is taken as a 96 dpi value: 17 at 144 dpi gives 25.5, which MulDiv
  // rounds to 26.
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// Subclass a control only once: a second call would store the first replacement as the base, which
// would then reach itself through callBaseProc without end.
void subclassControl(HWND control, WNDPROC proc) {
  // The base is stored before the new procedure can be called.
  SetPropW(control, kBaseProcProperty,
           reinterpret_cast<HANDLE>(GetWindowLongPtrW(control, GWLP_WNDPROC)));
  SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

LRESULT callBaseProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam) {
  auto base = reinterpret_cast<WNDPROC>(GetPropW(control, kBaseProcProperty));
  // The stored value may be a handle rather than a plain address, so it must go through
  // CallWindowProcW.
  const LRESULT result = base ? CallWindowProcW(base, control, message, wparam, lparam)
                              : DefWindowProcW(control, message, wparam, lparam);
  // A window's properties must be gone when it is.
  if (message == WM_NCDESTROY) RemovePropW(control, kBaseProcProperty);
  return result;
}

}  // namespace qav::win32
