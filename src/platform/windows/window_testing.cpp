// What the window's tests look at, read from the window's state. Kept out of
// window.cpp: the window itself never asks these questions.
#include "platform/windows/window_testing.h"

#include "platform/windows/window_state.h"

namespace qav::win32::testing {

bool spinnerTimerRunning(HWND window) {
  WindowState* state = WindowState::from(window);
  return state && state->spinnerRunning;
}

unsigned long spinnerFramesDrawn(HWND window) {
  WindowState* state = WindowState::from(window);
  return state ? state->spinnerFrames : 0;
}

unsigned windowDpi(HWND window) {
  WindowState* state = WindowState::from(window);
  return state ? state->dpi : 0;
}

}  // namespace qav::win32::testing
