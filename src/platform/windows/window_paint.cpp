// The window's own drawing: the status line and the About button with its
// note, supersampled through GDI+. The status icon and the alert panel draw
// themselves.
#include <string>

#include "platform/windows/window_ids.h"
#include "platform/windows/window_state.h"
#include "platform/windows/window_theme.h"
#include "view/view_geometry.h"
#include "view/window_layout.h"

namespace qav::win32 {

using namespace layout;

namespace {

// The About button's note: the core's 24-unit grid scaled to `size` pixels.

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

void WindowState::draw(const DRAWITEMSTRUCT& item) {
  switch (item.CtlID) {
    case kStatusTextId:
      drawStatusText(item);
      break;
    case kStatusIconId:
      if (statusIcon) statusIcon->draw(item);
      break;
    case kClientButtonId:
      drawFilledButton(item, clientLabel, fonts.button.get(), fonts.dpi, true);
      break;
    case kAboutButtonId:
      drawAboutButton(item);
      break;
    default:
      break;
  }
}

// One line, cut with an ellipsis when wider than the window.
void WindowState::drawStatusText(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, windowBrush.get());
  drawLabel(item.hDC, fonts.text.get(), statusValue, item.rcItem,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS);
}

// A round button of the dark theme: a grey disc with a dark rim, lighter
// under the mouse, darker while pressed, and a light ring with the focus.
void WindowState::drawAboutButton(const DRAWITEMSTRUCT& item) {
  const UINT state = item.itemState;
  const bool hovered = aboutHovered;
  aboutCanvas.paint(
      item,
      [this, state, hovered](Gdiplus::Graphics& graphics, float width, float height) {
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
      },
      4);
}

}  // namespace qav::win32
