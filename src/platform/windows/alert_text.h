// The alert's read-only text, an edit control: where its lines break, and
// which keys it leaves to the window and the scrolling body around it.
#pragma once

#include <windows.h>

#include <string>

namespace qav::win32 {

// The edit control breaks lines only at "\r\n": every lone "\n" of `text`
// becomes one.
std::wstring withCrLf(const std::wstring& text);

// Makes the multi-line read-only edit `edit` the alert's text: it breaks its
// lines between words, and Tab, Enter, Escape, the scrolling keys and the
// wheel go past it.
void makeAlertText(HWND edit);

}  // namespace qav::win32
