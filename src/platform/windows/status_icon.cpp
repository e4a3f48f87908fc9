/*
 * Draws the status icon with GDI+ and runs the timer that turns the spinner. show() stores the
 * icon and invalidates the control; draw() then picks the shape by the icon's kind and paints it
 * through the canvas. A timer tick only invalidates, so it ends in the same draw(), where the
 * spinner's angle comes from elapsed time: a late or lost tick does not slow the turning. After
 * stop() or controlDestroyed() the timer cannot start again.
 */
#include "platform/windows/status_icon.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>

#include "platform/windows/utf16.h"
#include "platform/windows/window_controls.h"
#include "platform/windows/window_ids.h"
#include "platform/windows/window_theme.h"
#include "view/view_geometry.h"
#include "view/view_metrics.h"

namespace qav::win32 {

namespace {

// Ticks at the view's frame period while the spinner is on screen; set on the
// icon's own control.
constexpr UINT_PTR kSpinnerTimer = 1;

void drawCheckMark(Gdiplus::Graphics& g, float size, Gdiplus::ARGB colour) {
  // Pixels per grid unit: a size of twice kGrid gives 2, so the shape grows with the control.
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
  // GDI+ wants the bounding box, not the centre: centre 10 and radius 4 give a box starting at 6,
  // 8 wide.
  g.DrawEllipse(&pen, centre.X - radius, centre.Y - radius, 2 * radius, 2 * radius);
  g.DrawLine(&pen, onGrid(sign.barFrom, k), onGrid(sign.barTo, k));
}

void drawSpinner(Gdiplus::Graphics& g, float size, float stroke, Gdiplus::ARGB colour,
                 ULONGLONG elapsedMs) {
  // Unlike the other two shapes, the ring is computed from the size and stroke in pixels, so
  // nothing is scaled from the grid.
  const geometry::Circle ring = geometry::spinnerRing(size, stroke);
  const geometry::Arc arc = geometry::spinnerArc(elapsedMs);
  Gdiplus::Pen pen{Gdiplus::Color(colour), stroke};
  const auto radius = static_cast<float>(ring.radius);
  const Gdiplus::RectF box(static_cast<float>(ring.centre.x) - radius,
                           static_cast<float>(ring.centre.y) - radius, 2 * radius, 2 * radius);
  g.DrawArc(&pen, box, static_cast<float>(arc.startDegrees), static_cast<float>(arc.sweepDegrees));
}

}  // namespace

StatusIconArea::StatusIconArea(HWND window, HINSTANCE instance, const WindowFonts& fonts)
    : control_(createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, window,
                           kStatusIconId, instance)),
      fonts_(fonts) {}

StatusIconArea::~StatusIconArea() {
  if (control_ && timerRunning_) KillTimer(control_, kSpinnerTimer);
}

void StatusIconArea::controlDestroyed() {
  // The timer went with its window, so it is only marked as off. The null handle keeps later calls
  // from reaching a handle that Windows may have given to another window.
  control_ = nullptr;
  timerRunning_ = false;
  stopped_ = true;
}

// The timer is not touched here: updateTimer() has to follow, or a new spinner stands still and an
// old one's ticks go on.
void StatusIconArea::show(const StatusIcon& shown) {
  icon_ = shown;
  setTextIfChanged(control_, win32::widenReplacing(icon_.description));
  InvalidateRect(control_, nullptr, FALSE);
}

void StatusIconArea::updateTimer(bool covered) {
  if (!control_) return;
  HWND window = GetParent(control_);
  // A minimised window still counts as visible to IsWindowVisible, hence the separate IsIconic
  // test.
  const bool wanted = !stopped_ && icon_.kind == StatusIconKind::spinner &&
                      IsWindowVisible(window) && !IsIconic(window) && !covered;
  if (wanted && !timerRunning_) {
    // When SetTimer fails the flag stays false, so the next call tries again.
    timerRunning_ = SetTimer(control_, kSpinnerTimer, metrics::kSpinnerFrameMs, onFrame) != 0;
  } else if (!wanted && timerRunning_) {
    KillTimer(control_, kSpinnerTimer);
    timerRunning_ = false;
  }
}

void StatusIconArea::stop() {
  stopped_ = true;
  if (control_) KillTimer(control_, kSpinnerTimer);
  timerRunning_ = false;
}

// Every tick repaints the icon, which draws the spinner's next frame.
void CALLBACK StatusIconArea::onFrame(HWND control, UINT /*message*/, UINT_PTR /*id*/,
                                      DWORD /*time*/) {
  InvalidateRect(control, nullptr, FALSE);
}

void StatusIconArea::draw(const DRAWITEMSTRUCT& item) {
  canvas_.paint(
      item,
      [this](Gdiplus::Graphics& graphics, float width, float height) {
        // The shapes are square: a control of 40 by 24 gets a size of 24.
        const float size = (std::min)(width, height);
        const auto colour = static_cast<Gdiplus::ARGB>(icon_.argb);
        switch (icon_.kind) {
          case StatusIconKind::check:
            drawCheckMark(graphics, size, colour);
            break;
          case StatusIconKind::doNotDisturb:
            drawDoNotDisturb(graphics, size, colour);
            break;
          case StatusIconKind::spinner:
            drawSpinner(graphics, size, static_cast<float>(fonts_.px(icon_.strokeWidth)), colour,
                        GetTickCount64() - animationStart_);
            ++framesDrawn_;
            break;
        }
      },
      // The spinner is drawn thirty times a second while the launcher
      // waits all day: twice the size smooths it well enough at a
      // quarter of the pixels; icons drawn once get four times.
      icon_.kind == StatusIconKind::spinner ? 2 : 4);
}

}  // namespace qav::win32
