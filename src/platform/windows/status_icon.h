// The status icon: an owner-drawn static showing the check mark, the
// do-not-disturb sign or the turning spinner, drawn from the core's geometry,
// with the spinner's frame timer. Its text is what the icon shows, for
// screen readers.
#pragma once

#include <windows.h>

#include "platform/windows/supersampled_canvas.h"
#include "platform/windows/window_fonts.h"
#include "widgets/status_widget.h"

namespace qav::win32 {

class StatusIconArea {
 public:
  // Makes the icon's control in `window`, not yet placed. It draws at the
  // DPI of `fonts`, which must outlive it.
  StatusIconArea(HWND window, HINSTANCE instance, const WindowFonts& fonts);
  // Its control is the window's child and goes with the window; the icon
  // only stops its timer.
  ~StatusIconArea();
  StatusIconArea(const StatusIconArea&) = delete;
  StatusIconArea& operator=(const StatusIconArea&) = delete;

  HWND control() const { return control_; }
  const StatusIcon& icon() const { return icon_; }
  bool timerRunning() const { return timerRunning_; }
  // Frames of the spinner drawn so far.
  unsigned long framesDrawn() const { return framesDrawn_; }

  // Shows `shown`; its description becomes the control's text.
  void show(const StatusIcon& shown);
  // The spinner turns only while someone can see it: the window shown, not
  // minimised, and the icon not wholly under the alert (`covered`). Called
  // again whenever one of those changes.
  void updateTimer(bool covered);
  // The window is going: the timer stops for good.
  void stop();
  void draw(const DRAWITEMSTRUCT& item);
  // The window has been destroyed, and the control with it.
  void controlDestroyed();

 private:
  static void CALLBACK onFrame(HWND control, UINT message, UINT_PTR id, DWORD time);

  HWND control_;
  const WindowFonts& fonts_;
  StatusIcon icon_ = StatusWidget::iconFor(StatusType::waiting);
  SupersampledCanvas canvas_;
  bool timerRunning_ = false;
  bool stopped_ = false;
  unsigned long framesDrawn_ = 0;
  ULONGLONG animationStart_ = GetTickCount64();
};

}  // namespace qav::win32
