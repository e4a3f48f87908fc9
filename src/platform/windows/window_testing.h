// What the window's tests may look at beyond plain Win32 calls: the control
// ids of its children and the state of the spinner's animation.
#pragma once

#include <windows.h>

namespace qav::win32 {

// Ids of the window's child controls (GetDlgItem on the window; on the alert
// panel for its body and Close; on the body for the title and the text). None is IDOK or IDCANCEL,
// which the dialog manager sends for Enter and Escape.
enum WindowControlId : int {
  kStatusTextId = 1001,
  kStatusIconId = 1002,
  kClientButtonId = 1003,
  kAboutButtonId = 1004,
  kAlertPanelId = 1005,
  kAlertTextId = 1006,
  kAlertCloseId = 1007,
  kAlertBodyId = 1008,   // in the panel: scrolls the title and the text
  kAlertTitleId = 1009,  // in the body

};

namespace testing {

// True while the spinner's frame timer is set.
bool spinnerTimerRunning(HWND window);
// Frames of the spinner drawn so far; grows only while it animates.
unsigned long spinnerFramesDrawn(HWND window);
// The window's DPI as it lays out its content.
unsigned windowDpi(HWND window);

}  // namespace testing
}  // namespace qav::win32
