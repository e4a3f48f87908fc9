// The ids of the launcher window's child controls. The window finds its own
// children by them, and its tests find them the same way.
#pragma once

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

}  // namespace qav::win32
