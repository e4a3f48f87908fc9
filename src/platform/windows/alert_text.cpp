#include "platform/windows/alert_text.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_words.h"
#include "platform/windows/window_controls.h"

namespace qav::win32 {

std::wstring withCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

namespace {

// The edit's line breaking: between words as line_words.h defines them, so a
// shown command breaks between its arguments and never after the hyphen of
// "-r". Only a line whose first word is wider than the line breaks inside it:
// there WB_LEFT steps back one unit at a time, and the edit keeps the longest
// part that fits. (Wine's edit asks WB_LEFT again and again until the line
// fits, and its own fallback for a 0 answer measures a stale width and keeps
// far too much on the line, so 0 is answered only at the line's start.)
int CALLBACK alertWordBreak(LPWSTR text, int current, int length, int action) {
  const std::wstring_view view(text, static_cast<std::size_t>((std::max)(length, 0)));
  const std::vector<WordSpan> words = lineWords(view);
  const auto at = static_cast<std::size_t>((std::max)(current, 0));
  switch (action) {
    case WB_ISDELIMITER:
      for (const WordSpan& word : words) {
        if (at >= word.begin && at < word.end) return FALSE;
      }
      return at < view.size();
    case WB_LEFT: {
      std::size_t start = 0;
      for (const WordSpan& word : words) {
        if (word.begin >= at) break;
        if (word.begin > 0) start = word.begin;
      }
      if (start > 0) return static_cast<int>(start);
      return static_cast<int>(at > 1 ? at - 1 : at);
    }
    case WB_RIGHT:
    default:
      for (const WordSpan& word : words) {
        if (word.begin > at) return static_cast<int>(word.begin);
      }
      return length;
  }
}

// A read-only text in the alert. Tab, Enter and Escape stay with the window,
// so the text never traps the keyboard and Escape closes the alert also from
// inside it; the keys and the wheel that would scroll it scroll the alert's
// body, where the title scrolls with it.
LRESULT CALLBACK alertTextProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_GETDLGCODE) {
    LRESULT code = callBaseProc(hwnd, message, wparam, lparam);
    return code & ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB | DLGC_HASSETSEL);
  }
  if (message == WM_MOUSEWHEEL) return SendMessageW(GetParent(hwnd), message, wparam, lparam);
  if (message == WM_KEYDOWN) {
    int scroll = -1;
    switch (wparam) {
      case VK_UP:
        scroll = SB_LINEUP;
        break;
      case VK_DOWN:
        scroll = SB_LINEDOWN;
        break;
      case VK_PRIOR:
        scroll = SB_PAGEUP;
        break;
      case VK_NEXT:
        scroll = SB_PAGEDOWN;
        break;
      case VK_HOME:
        scroll = SB_TOP;
        break;
      case VK_END:
        scroll = SB_BOTTOM;
        break;
      default:
        break;
    }
    if (scroll >= 0) {
      SendMessageW(GetParent(hwnd), WM_VSCROLL, static_cast<WPARAM>(scroll), 0);
      return 0;
    }
  }
  return callBaseProc(hwnd, message, wparam, lparam);
}

}  // namespace

void makeAlertText(HWND edit) {
  subclassControl(edit, alertTextProc);
  SendMessageW(edit, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(alertWordBreak));
}

}  // namespace qav::win32
