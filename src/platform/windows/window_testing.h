// What the window's tests may look at beyond plain Win32 calls: the state of
// the spinner's animation and the DPI the window lays out for. The control ids
// they find children by are the window's own (window_ids.h).
#pragma once

#include <windows.h>

#include "platform/windows/window_ids.h"

namespace qav::win32::testing {

// True while the spinner's frame timer is set.
bool spinnerTimerRunning(HWND window);
// Frames of the spinner drawn so far; grows only while it animates.
unsigned long spinnerFramesDrawn(HWND window);
// The window's DPI as it lays out its content.
unsigned windowDpi(HWND window);

}  // namespace qav::win32::testing
