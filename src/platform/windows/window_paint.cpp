// The window's drawing: the owner-drawn texts and buttons, the status icons
// and the spinner, supersampled through GDI+.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/window_state.h"
#include "view/supersample.h"
#include "view/view_geometry.h"

namespace qav::win32 {

using namespace layout;

namespace {

COLORREF colourOf(std::uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

COLORREF shade(COLORREF colour, int percent) {
  auto part = [percent](int value) { return static_cast<BYTE>(value * percent / 100); };
  return RGB(part(GetRValue(colour)), part(GetGValue(colour)), part(GetBValue(colour)));
}

void prepare(Gdiplus::Graphics& graphics) {
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
}

// --- the view's symbols: the core's 24-unit grid scaled to `size` pixels ---

void drawNote(Gdiplus::Graphics& g, float x, float y, float size, Gdiplus::ARGB colour) {
  const float k = size / static_cast<float>(geometry::kGrid);
  const geometry::Note note = geometry::note();
  Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  const float radius = static_cast<float>(note.head.radius) * k;
  const Gdiplus::PointF head = onGrid(note.head.centre, k);
  g.FillEllipse(&brush, x + head.X - radius, y + head.Y - radius, 2 * radius, 2 * radius);
  for (const geometry::Rect& r : {note.stem, note.flag}) {
    g.FillRectangle(&brush, x + static_cast<float>(r.x) * k, y + static_cast<float>(r.y) * k,
                    static_cast<float>(r.width) * k, static_cast<float>(r.height) * k);
  }
}

}  // namespace

void drawLabel(HDC dc, HFONT font, const std::wstring& text, RECT rect, UINT format) {
  Selection selection(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTextColour);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_NOPREFIX);
}

void WindowState::draw(const DRAWITEMSTRUCT& item) {
  switch (item.CtlID) {
    case kStatusTextId:
      drawStatusText(item);
      break;
    case kStatusIconId:
      drawStatusIcon(item);
      break;
    case kClientButtonId:
      drawFilledButton(item, clientLabel);
      break;
    case kAlertCloseId:
      drawFilledButton(item, closeLabel, false);
      break;
    case kAboutButtonId:
      drawAboutButton(item);
      break;
    case kAlertTitleId:
      drawAlertTitle(item);
      break;
    default:
      break;
  }
}

// One line, cut with an ellipsis when wider than the window.
void WindowState::drawStatusText(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, windowBrush.get());
  drawLabel(item.hDC, textFont.get(), statusValue, item.rcItem,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

// A filled rectangle in the blue of the client button, or in the dark theme's
// grey with a dark rim for the alert's Close (the dialog keeps the theme's own
// button, as on Linux); darker while pressed, and a light frame inside while
// it has the keyboard focus.
void WindowState::drawFilledButton(const DRAWITEMSTRUCT& item, const std::wstring& label,
                                   bool blue) {
  RECT rect = item.rcItem;
  const COLORREF base = blue ? colourOf(AppView::kClientButtonArgb) : colourOf(kRoundButtonFill);
  Brush fill(CreateSolidBrush((item.itemState & ODS_SELECTED) ? shade(base, 75) : base));
  FillRect(item.hDC, &rect, fill.get());
  if (!blue) {
    Brush rim(CreateSolidBrush(colourOf(kRoundButtonBorder)));
    FrameRect(item.hDC, &rect, rim.get());
  }
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
    Brush frame(CreateSolidBrush(kTextColour));
    RECT inner = rect;
    InflateRect(&inner, -px(2), -px(2));
    for (int i = 0; i < (std::max)(1, px(2) / 2); ++i) {
      FrameRect(item.hDC, &inner, frame.get());
      InflateRect(&inner, -1, -1);
    }
  }
  RECT textRect = rect;
  InflateRect(&textRect, -px(kButtonPaddingX) / 2, 0);
  drawLabel(item.hDC, buttonFont.get(), label, textRect,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

// A round button of the dark theme: a grey disc with a dark rim, lighter
// under the mouse, darker while pressed, and a light ring with the focus.
void WindowState::drawAboutButton(const DRAWITEMSTRUCT& item) {
  const UINT state = item.itemState;
  const bool hovered = aboutHovered;
  paintShapes(item, [this, state, hovered](Gdiplus::Graphics& graphics, float width, float height) {
    Gdiplus::ARGB fill = hovered ? kRoundButtonHover : kRoundButtonFill;
    if (state & ODS_SELECTED) fill = kRoundButtonPressed;
    const auto rim = static_cast<float>(px(1));
    Gdiplus::SolidBrush disc{Gdiplus::Color(fill)};
    graphics.FillEllipse(&disc, rim / 2, rim / 2, width - rim, height - rim);
    Gdiplus::Pen border{Gdiplus::Color(kRoundButtonBorder), rim};
    graphics.DrawEllipse(&border, rim / 2, rim / 2, width - rim, height - rim);
    if ((state & ODS_FOCUS) && !(state & ODS_NOFOCUSRECT)) {
      const auto inset = static_cast<float>(px(3));
      Gdiplus::Pen ring{Gdiplus::Color(0xC0, 0xFF, 0xFF, 0xFF), static_cast<float>(px(2))};
      graphics.DrawEllipse(&ring, inset, inset, width - 2 * inset, height - 2 * inset);
    }
    const auto note = static_cast<float>(px(kStandardIconSize));
    drawNote(graphics, (width - note) / 2.0F, (height - note) / 2.0F, note, kIconWhite);
  });
}

// GDI+ draws at `kScale` times the size into a bitmap of its own, on the
// window's background, and every block is averaged into one pixel. That
// smooths the edges the same on every system (Wine's GDI+ ignores the
// smoothing mode), and the finished pixels reach the screen in one call, so
// the turning spinner does not flicker.
void WindowState::paintShapes(const DRAWITEMSTRUCT& item,
                              const std::function<void(Gdiplus::Graphics&, float, float)>& shapes,
                              int scale) {
  const int kScale = scale;
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  if (width <= 0 || height <= 0) return;
  if (!gdiplusRunning) {
    FillRect(item.hDC, &item.rcItem, windowBrush.get());
    return;
  }
  if (!canvas || canvas->GetWidth() != static_cast<UINT>(width * kScale) ||
      canvas->GetHeight() != static_cast<UINT>(height * kScale)) {
    canvas =
        std::make_unique<Gdiplus::Bitmap>(width * kScale, height * kScale, PixelFormat32bppRGB);
  }
  {
    Gdiplus::Graphics graphics(canvas.get());
    graphics.Clear(Gdiplus::Color(GetRValue(kWindowBackground), GetGValue(kWindowBackground),
                                  GetBValue(kWindowBackground)));
    prepare(graphics);
    graphics.ScaleTransform(static_cast<float>(kScale), static_cast<float>(kScale));
    shapes(graphics, static_cast<float>(width), static_cast<float>(height));
  }
  Gdiplus::Rect whole(0, 0, width * kScale, height * kScale);
  Gdiplus::BitmapData data{};
  if (canvas->LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) !=
      Gdiplus::Ok) {
    return;
  }
  // 32 bits a pixel: the stride, in bytes, is a whole number of pixels.
  const std::vector<std::uint32_t> pixels =
      supersample::averageBlocks({static_cast<const std::uint32_t*>(data.Scan0),
                                  static_cast<std::ptrdiff_t>(data.Stride) /
                                      static_cast<std::ptrdiff_t>(sizeof(std::uint32_t))},
                                 width, height, kScale);
  canvas->UnlockBits(&data);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(item.hDC, item.rcItem.left, item.rcItem.top, static_cast<DWORD>(width),
                    static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), pixels.data(),
                    &info, DIB_RGB_COLORS);
}

}  // namespace qav::win32
