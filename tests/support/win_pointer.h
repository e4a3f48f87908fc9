// Where the pointer rests during a Windows test. Windows, and Wine from
// version 10, send WM_SETCURSOR and WM_NCMOUSEMOVE to a window that appears or
// changes under a resting pointer, as if the pointer had just come over it.
// Wine's null graphics driver rests the pointer at (0,0), inside a window
// placed at the screen's corner. So a test that depends on where the pointer
// is puts it there first.
#pragma once

#include <windows.h>

namespace qav::test_support {

// Puts the pointer in the screen's bottom-right corner, away from where new
// windows are placed. False if the system refused to move it.
inline bool restPointerInCorner() {
  const int x = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN) - 1;
  const int y = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN) - 1;
  return SetCursorPos(x, y) != FALSE;
}

// Whether the pointer is over `window`, its frame included.
inline bool pointerIsOver(HWND window) {
  POINT at{};
  RECT rect{};
  return GetCursorPos(&at) != FALSE && GetWindowRect(window, &rect) != FALSE &&
         PtInRect(&rect, at) != FALSE;
}

}  // namespace qav::test_support
