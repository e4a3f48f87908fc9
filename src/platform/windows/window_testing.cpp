// What the window's tests look at, read from the window's widgets. Kept out
// of window.cpp: the window itself never asks these questions.
#include "platform/windows/window_testing.h"

#include "platform/windows/status_icon.h"
#include "platform/windows/window_state.h"

namespace qav::win32::testing {

namespace {

// The status icon of the launcher window `window`, while it has one.
const StatusIconArea* statusIconOf(HWND window) {
  WindowState* state = WindowState::from(window);
  return state ? state->statusIcon.get() : nullptr;
}

}  // namespace

bool spinnerTimerRunning(HWND window) {
  const StatusIconArea* icon = statusIconOf(window);
  return icon && icon->timerRunning();
}

unsigned long spinnerFramesDrawn(HWND window) {
  const StatusIconArea* icon = statusIconOf(window);
  return icon ? icon->framesDrawn() : 0;
}

unsigned windowDpi(HWND window) {
  WindowState* state = WindowState::from(window);
  return state ? state->fonts.dpi : 0;
}

}  // namespace qav::win32::testing
