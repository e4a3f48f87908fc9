/*
 * Starts GDI+ while initialising a local static, so a failed start is remembered too and not tried
 * again.
 */
#include "platform/windows/toolkit.h"

#include <windows.h>

#include <gdiplus.h>

namespace qav::win32 {

bool startToolkit() {
  static const bool gdiplusRunning = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return gdiplusRunning;
}

}  // namespace qav::win32
