/*
 * Builds the window's three fonts for one DPI and measures text with them on a window's device
 * context.
 */
#include "platform/windows/window_fonts.h"

#include <string>

namespace qav::win32 {

WindowFonts WindowFonts::make(HWND window, UINT dpi) {
  WindowFonts fonts;
  fonts.dpi = dpi;
  auto make = [&fonts](int weight) {
    // The negative height sets the character height without internal leading. px() reads
    // fonts.dpi, so the DPI must be stored before the first call.
    return Font(CreateFontW(-fonts.px(layout::kTextSize), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  };
  fonts.text = make(FW_NORMAL);
  fonts.button = make(FW_SEMIBOLD);
  fonts.title = make(FW_BOLD);
  WindowDc dc(window);
  Selection selection(dc.get(), fonts.text.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  fonts.lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  fonts.editLineHeight = metrics.tmHeight;
  return fonts;
}

int textWidth(HWND window, HFONT font, const std::wstring& text) {
  WindowDc dc(window);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, 0, 0};
  // DT_CALCRECT draws nothing and only grows the empty rectangle; with DT_NOPREFIX an ampersand is
  // measured as a character of its own.
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return rect.right - rect.left;
}

}  // namespace qav::win32
