// The window's look, shared by its parts: the dark theme's colours and the
// drawing of texts, filled buttons and the core's grid.
#pragma once

#include <windows.h>

#include <gdiplus.h>

#include <string>

#include "view/view_geometry.h"

namespace qav::win32 {

// The dark theme's colours.
constexpr COLORREF kWindowBackground = RGB(0x30, 0x30, 0x30);
// The alert is a raised surface: lighter than the window, with a light inner
// edge and a dark outer one, so that where it lies over the status line it
// reads as a card on top rather than a frame cut into the text.
constexpr COLORREF kPanelBackground = RGB(0x47, 0x47, 0x47);
constexpr COLORREF kPanelEdgeLight = RGB(0x6E, 0x6E, 0x6E);
constexpr COLORREF kPanelEdgeDark = RGB(0x14, 0x14, 0x14);
// The About button: a round button of the dark theme, lighter under the mouse.
constexpr Gdiplus::ARGB kRoundButtonFill = 0xFF3C3C3C;
constexpr Gdiplus::ARGB kRoundButtonHover = 0xFF4A4A4A;
constexpr Gdiplus::ARGB kRoundButtonPressed = 0xFF2A2A2A;
constexpr Gdiplus::ARGB kRoundButtonBorder = 0xFF1B1B1B;
constexpr COLORREF kTextColour = RGB(0xFF, 0xFF, 0xFF);
constexpr Gdiplus::ARGB kIconWhite = 0xFFFFFFFF;

// Draws `text` in the theme's text colour with `font` in `rect`, over what is
// there already. "&" is shown as itself (DT_NOPREFIX is always added).
void drawLabel(HDC dc, HFONT font, const std::wstring& text, RECT rect, UINT format);

// A filled rectangle in the blue of the client button (`blue`), or in the
// dark theme's grey with a dark rim; `label` in `font` on it, laid out at
// `dpi`.
void drawFilledButton(const DRAWITEMSTRUCT& item, const std::wstring& label, HFONT font, UINT dpi,
                      bool blue);

// A point of the core's 24-unit grid, scaled by `k`.
inline Gdiplus::PointF onGrid(geometry::Point p, float k) {
  return {static_cast<float>(p.x) * k, static_cast<float>(p.y) * k};
}

}  // namespace qav::win32
