// The alert panel: a card over the content with the title and the text in a
// body that scrolls them together, and Close fixed below; its layout, its
// scrolling, its messages and its title's drawing.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/line_words.h"
#include "platform/windows/window_state.h"

namespace qav::win32 {

using namespace layout;

namespace {

// What a control tells its parent (a press, a drawing request, a colour query) is the window's
// business even when the control sits inside the panel or the scrolling body.
bool reportsToWindow(UINT message) {
  return message == WM_COMMAND || message == WM_DRAWITEM || message == WM_CTLCOLORSTATIC ||
         message == WM_CTLCOLOREDIT;
}

// The window's state behind the alert's panel or body, while the window lives.
WindowState* liveOwner(HWND container) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(container, GWLP_USERDATA));
  return state && state->hwnd ? state : nullptr;
}

// What the alert's panel and its body share. While the window lives, what the
// controls inside them report goes to the window, and both are erased in the
// panel's colour, the panel with its edges around it. Nothing for the other
// messages.
std::optional<LRESULT> containerMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowState* state = liveOwner(hwnd);
  if (!state) return std::nullopt;
  if (reportsToWindow(message)) return state->handle(message, wparam, lparam);
  if (message != WM_ERASEBKGND) return std::nullopt;
  RECT rect;
  GetClientRect(hwnd, &rect);
  auto* const dc = reinterpret_cast<HDC>(wparam);
  FillRect(dc, &rect, state->panelBrush.get());
  if (hwnd == state->panel) {
    Brush dark(CreateSolidBrush(kPanelEdgeDark));
    FrameRect(dc, &rect, dark.get());
    InflateRect(&rect, -1, -1);
    Brush light(CreateSolidBrush(kPanelEdgeLight));
    FrameRect(dc, &rect, light.get());
  }
  return 1;
}

}  // namespace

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

void WindowState::showDialog(const std::optional<AlertDialogView>& dialog) {
  if (dialog) {
    alertValue = withCrLf(win32::widenReplacing(dialog->message));
    alertTitleValue = win32::widenReplacing(dialog->title);
    const bool otherAlert = setTextIfChanged(alertText, alertValue);
    if (setTextIfChanged(alertTitle, alertTitleValue)) InvalidateRect(alertTitle, nullptr, FALSE);
    setTextIfChanged(panel, alertTitleValue);
    // A new alert is read from its top; the same one drawn again keeps the
    // reader's place.
    if (otherAlert) bodyScroll = 0;
    RECT client;
    GetClientRect(hwnd, &client);
    layoutPanel(client.right, client.bottom);
    onAlertClosed = dialog->onClose;
    if (!dialogShown) {
      dialogShown = true;
      ShowWindow(panel, SW_SHOWNA);
      // Keyboard users land on the alert, as long as the window has the focus
      // already: a new alert never takes the focus from another program.
      HWND focus = GetFocus();
      if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(alertClose);
    }
    InvalidateRect(alertClose, nullptr, FALSE);
  } else if (dialogShown) {
    dialogShown = false;
    onAlertClosed = nullptr;
    // The focus leaves the panel before it hides, or it would fall to nothing.
    HWND focus = GetFocus();
    if (focus && IsChild(panel, focus)) SetFocus(clientButton);
    if (lastFocus && IsChild(panel, lastFocus)) lastFocus = clientButton;
    ShowWindow(panel, SW_HIDE);
  }
}

int WindowState::wrappedTextHeight(HFONT font, const std::wstring& text, int width) const {
  WindowDc dc(hwnd);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, (std::max)(width, 1), 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  return (std::max)(static_cast<int>(rect.bottom - rect.top), lineHeight);
}

void WindowState::layoutPanel(int clientWidth, int clientHeight) {
  const AlertLayout boxes =
      layoutAlert({clientWidth, clientHeight, dpi, textWidth(buttonFont.get(), closeLabel),
                   systemMetricForDpi(SM_CXVSCROLL, dpi)},
                  [this](int width) { return layoutBody(width); });
  bodyContentHeight = boxes.contentHeight;
  if (boxes.scrollBar != bodyScrollBar) {
    bodyScrollBar = boxes.scrollBar;
    ShowScrollBar(alertBody, SB_VERT, boxes.scrollBar);
  }
  SetWindowPos(panel, HWND_TOP, boxes.panel.x, boxes.panel.y, boxes.panel.width, boxes.panel.height,
               SWP_NOACTIVATE);
  place(alertBody, boxes.body);
  place(alertClose, boxes.close);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMin = 0;
  info.nMax = (std::max)(boxes.contentHeight - 1, 0);
  info.nPage = static_cast<UINT>((std::max)(boxes.body.height, 0));
  SetScrollInfo(alertBody, SB_VERT, &info, boxes.scrollBar);
  scrollBodyTo(bodyScroll);
}

int WindowState::layoutBody(int width) {
  const int titleHeight = wrappedTextHeight(titleFont.get(), alertTitleValue, width);
  // The edit breaks its lines at its width; as tall as its lines, it never
  // scrolls itself. Its line count is read at the width it will have.
  const AlertBodyLayout probe = layoutAlertBody(width, titleHeight, 32767, bodyScroll, dpi);
  place(alertText, probe.text);
  const auto lines = static_cast<int>(SendMessageW(alertText, EM_GETLINECOUNT, 0, 0));
  const int textHeight = (std::max)(lines, 1) * editLineHeight;
  const AlertBodyLayout boxes = layoutAlertBody(width, titleHeight, textHeight, bodyScroll, dpi);
  place(alertTitle, boxes.title);
  place(alertText, boxes.text);
  return boxes.height;
}

void WindowState::scrollBodyTo(int position) {
  RECT body;
  GetClientRect(alertBody, &body);
  const int most = (std::max)(bodyContentHeight - static_cast<int>(body.bottom), 0);
  const int next = (std::max)(0, (std::min)(position, most));
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  info.nPos = next;
  SetScrollInfo(alertBody, SB_VERT, &info, bodyScrollBar);
  const int shift = next - bodyScroll;
  bodyScroll = next;
  if (shift == 0) return;
  // The children move together; the body repaints what they uncover.
  ScrollWindowEx(alertBody, 0, -shift, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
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

void WindowState::onBodyScroll(int request) {
  RECT body;
  GetClientRect(alertBody, &body);
  const int page = (std::max)(static_cast<int>(body.bottom) - editLineHeight, editLineHeight);
  int position = bodyScroll;
  switch (request) {
    case SB_LINEUP:
      position -= editLineHeight;
      break;
    case SB_LINEDOWN:
      position += editLineHeight;
      break;
    case SB_PAGEUP:
      position -= page;
      break;
    case SB_PAGEDOWN:
      position += page;
      break;
    case SB_TOP:
      position = 0;
      break;
    case SB_BOTTOM:
      position = bodyContentHeight;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(alertBody, SB_VERT, &info);
      position = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  scrollBodyTo(position);
}

// The panel only draws its box.
LRESULT CALLBACK WindowState::panelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (const auto answer = containerMessage(hwnd, message, wparam, lparam)) return *answer;
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The body scrolls its two children.
LRESULT CALLBACK WindowState::bodyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (const auto answer = containerMessage(hwnd, message, wparam, lparam)) return *answer;
  if (WindowState* state = liveOwner(hwnd)) {
    switch (message) {
      case WM_VSCROLL:
        state->onBodyScroll(LOWORD(wparam));
        return 0;
      case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        state->scrollBodyTo(state->bodyScroll - notches * 3 * state->editLineHeight);
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The alert's title in bold, broken between words like the text below it.
void WindowState::drawAlertTitle(const DRAWITEMSTRUCT& item) {
  FillRect(item.hDC, &item.rcItem, panelBrush.get());
  drawLabel(item.hDC, titleFont.get(), alertTitleValue, item.rcItem, DT_WORDBREAK | DT_EDITCONTROL);
}

}  // namespace qav::win32
