// The status icon: the check mark, the sign or the spinner drawn from the
// core's geometry, and the spinner's frame timer, which runs only while the
// spinner can be seen.
#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>

#include "platform/windows/window_state.h"
#include "view/view_geometry.h"

namespace qav::win32 {

using namespace layout;

namespace {

void drawCheckMark(Gdiplus::Graphics& g, float size, Gdiplus::ARGB colour) {
  const float k = size / static_cast<float>(geometry::kGrid);
  const auto outline = geometry::checkMark().outline;
  std::array<Gdiplus::PointF, std::tuple_size_v<decltype(outline)>> points;
  for (std::size_t i = 0; i < outline.size(); ++i) points[i] = onGrid(outline[i], k);
  Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  g.FillPolygon(&brush, points.data(), static_cast<INT>(points.size()));
}

void drawDoNotDisturb(Gdiplus::Graphics& g, float size, Gdiplus::ARGB colour) {
  const float k = size / static_cast<float>(geometry::kGrid);
  const geometry::DoNotDisturb sign = geometry::doNotDisturb();
  Gdiplus::Pen pen{Gdiplus::Color(colour), static_cast<float>(sign.stroke) * k};
  const float radius = static_cast<float>(sign.ring.radius) * k;
  const Gdiplus::PointF centre = onGrid(sign.ring.centre, k);
  g.DrawEllipse(&pen, centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius);
  g.DrawLine(&pen, onGrid(sign.barFrom, k), onGrid(sign.barTo, k));
}

void drawSpinner(Gdiplus::Graphics& g, float size, float stroke, Gdiplus::ARGB colour,
                 ULONGLONG elapsedMs) {
  const geometry::Circle ring = geometry::spinnerRing(size, stroke);
  const geometry::Arc arc = geometry::spinnerArc(elapsedMs);
  Gdiplus::Pen pen{Gdiplus::Color(colour), stroke};
  const auto radius = static_cast<float>(ring.radius);
  const Gdiplus::RectF box(static_cast<float>(ring.centre.x) - radius,
                           static_cast<float>(ring.centre.y) - radius, 2 * radius, 2 * radius);
  g.DrawArc(&pen, box, static_cast<float>(arc.startDegrees), static_cast<float>(arc.sweepDegrees));
}

}  // namespace

bool WindowState::iconCoveredByDialog() const {
  if (!dialogShown) return false;
  RECT iconRect;
  RECT panelRect;
  RECT overlap;
  GetWindowRect(statusIcon, &iconRect);
  GetWindowRect(panel, &panelRect);
  return IntersectRect(&overlap, &iconRect, &panelRect) && EqualRect(&overlap, &iconRect);
}

// The spinner's timer runs only while someone can see it turn.
void WindowState::updateAnimation() {
  if (!hwnd) return;
  const bool wanted = icon.kind == StatusIconKind::spinner && IsWindowVisible(hwnd) &&
                      !IsIconic(hwnd) && !iconCoveredByDialog();
  if (wanted && !spinnerRunning) {
    spinnerRunning = SetTimer(hwnd, kSpinnerTimer, kSpinnerFrameMs, nullptr) != 0;
  } else if (!wanted && spinnerRunning) {
    KillTimer(hwnd, kSpinnerTimer);
    spinnerRunning = false;
  }
}

void WindowState::drawStatusIcon(const DRAWITEMSTRUCT& item) {
  paintShapes(
      item,
      [this](Gdiplus::Graphics& graphics, float width, float height) {
        const float size = (std::min)(width, height);
        const auto colour = static_cast<Gdiplus::ARGB>(icon.argb);
        switch (icon.kind) {
          case StatusIconKind::check:
            drawCheckMark(graphics, size, colour);
            break;
          case StatusIconKind::doNotDisturb:
            drawDoNotDisturb(graphics, size, colour);
            break;
          case StatusIconKind::spinner:
            drawSpinner(graphics, size, static_cast<float>(px(icon.strokeWidth)), colour,
                        GetTickCount64() - animationStart);
            ++spinnerFrames;
            break;
        }
      },
      // The spinner is drawn thirty times a second while the launcher
      // waits all day: twice the size smooths it well enough at a
      // quarter of the pixels; icons drawn once get four times.
      icon.kind == StatusIconKind::spinner ? 2 : 4);
}

}  // namespace qav::win32
