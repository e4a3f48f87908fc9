// The window's fonts at its DPI, which every part of it draws and measures
// with; made anew when the DPI changes.
#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/window_gdi.h"
#include "view/window_layout.h"

namespace qav::win32 {

struct WindowFonts {
  // The fonts for `dpi`, measured on `window`'s device context.
  static WindowFonts make(HWND window, UINT dpi);

  // Logical pixels (96 to the inch) at this DPI.
  int px(int logical) const { return layout::scaled(logical, dpi); }

  UINT dpi = USER_DEFAULT_SCREEN_DPI;
  Font text;
  Font button;
  Font title;
  int lineHeight = 0;
  // The edit spaces its lines by the font's height alone.
  int editLineHeight = 0;
};

// The width of `text` on one line in `font`, measured on `window`'s device
// context.
int textWidth(HWND window, HFONT font, const std::wstring& text);

}  // namespace qav::win32
