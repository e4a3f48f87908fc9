/*
 * Paints owner-drawn rectangular buttons and single text runs with plain GDI, layering fill, rim,
 * focus frame and then label, since each layer covers the one before it.
 */
#include "platform/windows/window_theme.h"

#include <algorithm>
#include <cstdint>

#include "platform/windows/window_gdi.h"
#include "view/view_metrics.h"
#include "view/window_layout.h"
#include "widgets/my_app.h"

namespace qav::win32 {

namespace {

// Alpha is dropped, and RGB() reorders the bytes because COLORREF keeps red in the lowest one.
COLORREF colourOf(std::uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

COLORREF shade(COLORREF colour, int percent) {
  // Integer division rounds down: 60 at 75 percent gives 45. A percent above 100 could pass 255
  // and wrap in the BYTE cast.
  auto part = [percent](int value) { return static_cast<BYTE>(value * percent / 100); };
  return RGB(part(GetRValue(colour)), part(GetGValue(colour)), part(GetBValue(colour)));
}

}  // namespace

void drawLabel(HDC dc, HFONT font, const std::wstring& text, RECT rect, UINT format) {
  Selection selection(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTextColour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
}

// Darker while pressed, and a light frame inside while it has the keyboard
// focus.
void drawFilledButton(const DRAWITEMSTRUCT& item, const std::wstring& label, HFONT font, UINT dpi,
                      bool blue) {
  auto px = [dpi](int logical) { return layout::scaled(logical, dpi); };
  RECT rect = item.rcItem;
  const COLORREF base = blue ? colourOf(AppView::kClientButtonArgb) : colourOf(kRoundButtonFill);
  Brush fill(CreateSolidBrush((item.itemState & ODS_SELECTED) ? shade(base, 75) : base));
  FillRect(item.hDC, &rect, fill.get());
  if (!blue) {
    Brush rim(CreateSolidBrush(colourOf(kRoundButtonBorder)));
    FrameRect(item.hDC, &rect, rim.get());
  }
  // Windows sets ODS_NOFOCUSRECT while keyboard cues are hidden, so focus alone does not bring up
  // the frame.
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
    Brush frame(CreateSolidBrush(kTextColour));
    RECT inner = rect;
    InflateRect(&inner, -px(2), -px(2));
    // FrameRect draws one unit thick, so thickness comes from nested frames: px(2) of 4 gives two,
    // and the maximum keeps at least one.
    for (int i = 0; i < (std::max)(1, px(2) / 2); ++i) {
      FrameRect(item.hDC, &inner, frame.get());
      InflateRect(&inner, -1, -1);
    }
  }
  RECT textRect = rect;
  InflateRect(&textRect, -px(metrics::kButtonPaddingX) / 2, 0);
  drawLabel(item.hDC, font, label, textRect,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

}  // namespace qav::win32
