#include "platform/windows/alert_panel.h"

#include <algorithm>
#include <string>

#include "common/win_label.h"
#include "platform/windows/alert_text.h"
#include "platform/windows/guarded.h"
#include "platform/windows/window_controls.h"
#include "platform/windows/window_ids.h"
#include "view/window_layout.h"

namespace qav::win32 {

using namespace layout;

namespace {

constexpr wchar_t kPanelClass[] = L"QavWebLauncher.AlertPanel";
constexpr wchar_t kBodyClass[] = L"QavWebLauncher.AlertBody";

}  // namespace

void AlertPanel::registerClasses(HINSTANCE instance) {
  registerClass(instance, kPanelClass, panelProc, "the alert panel");
  registerClass(instance, kBodyClass, bodyProc, "the alert body");
}

AlertPanel::AlertPanel(HWND window, HINSTANCE instance, const WindowFonts& fonts)
    : window_(window), fonts_(fonts) {
  panel_ = createChild(kPanelClass, WS_CLIPCHILDREN, window, kAlertPanelId, instance,
                       WS_EX_CONTROLPARENT);
  SetWindowLongPtrW(panel_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowPos(panel_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The body scrolls the bold title and the text together and shows its
  // scroll bar only while they do not fit; the edit inside is as tall as its
  // text, so that the text can be selected and read out while the title stays
  // a title.
  body_ = createChild(kBodyClass, WS_VISIBLE | WS_CLIPCHILDREN, panel_, kAlertBodyId, instance,
                      WS_EX_CONTROLPARENT);
  SetWindowLongPtrW(body_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // Owner-drawn statics keep the text as their window text, which is what
  // screen readers read, while the panel draws it in its own colours.
  title_ = createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, body_, kAlertTitleId,
                       instance);
  text_ = createChild(L"EDIT", WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY, body_,
                      kAlertTextId, instance);
  makeAlertText(text_);
  close_ = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, panel_, kAlertCloseId,
                       instance);
  SetWindowTextW(close_, win32::widenReplacing(literalText(AlertDialogView::kCloseLabel)).c_str());
  useTextFont(fonts_.text.get());
}

AlertPanel::~AlertPanel() {
  if (panel_) SetWindowLongPtrW(panel_, GWLP_USERDATA, 0);
  if (body_) SetWindowLongPtrW(body_, GWLP_USERDATA, 0);
}

void AlertPanel::controlsDestroyed() {
  panel_ = body_ = title_ = text_ = close_ = nullptr;
  shown_ = false;
}

void AlertPanel::useTextFont(HFONT font) {
  if (!text_) return;
  SendMessageW(text_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // Setting the font resets the margins; the panel's padding is margin enough.
  SendMessageW(text_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
}

void AlertPanel::render(const std::optional<AlertDialogView>& dialog, HWND focusAfter) {
  if (dialog) {
    textValue_ = withCrLf(win32::widenReplacing(dialog->message));
    titleValue_ = win32::widenReplacing(dialog->title);
    const bool otherAlert = setTextIfChanged(text_, textValue_);
    if (setTextIfChanged(title_, titleValue_)) InvalidateRect(title_, nullptr, FALSE);
    setTextIfChanged(panel_, titleValue_);
    // A new alert is read from its top; the same one drawn again keeps the
    // reader's place.
    if (otherAlert) bodyScroll_ = 0;
    RECT client;
    GetClientRect(window_, &client);
    layoutIn(client.right, client.bottom);
    onClose_ = dialog->onClose;
    if (!shown_) {
      shown_ = true;
      ShowWindow(panel_, SW_SHOWNA);
      // Keyboard users land on the alert, as long as the window has the focus
      // already: a new alert never takes the focus from another program.
      HWND focus = GetFocus();
      if (focus && (focus == window_ || IsChild(window_, focus))) SetFocus(close_);
    }
    InvalidateRect(close_, nullptr, FALSE);
  } else if (shown_) {
    shown_ = false;
    onClose_ = nullptr;
    // The focus leaves the panel before it hides, or it would fall to nothing.
    HWND focus = GetFocus();
    if (focus && IsChild(panel_, focus)) SetFocus(focusAfter);
    ShowWindow(panel_, SW_HIDE);
  }
}

void AlertPanel::close() {
  if (!shown_) return;
  // A copy: the callback may render a new view, which replaces the stored one.
  std::function<void()> callback = onClose_;
  if (!callback) return;
  callGuarded("A press", callback);
}

bool AlertPanel::holds(HWND control) const { return control && IsChild(panel_, control); }

bool AlertPanel::overlaps(HWND control) const {
  if (!shown_) return false;
  RECT panelRect;
  RECT controlRect;
  RECT overlap;
  GetWindowRect(panel_, &panelRect);
  GetWindowRect(control, &controlRect);
  return IntersectRect(&overlap, &controlRect, &panelRect);
}

bool AlertPanel::coversWhole(HWND control) const {
  if (!shown_) return false;
  RECT controlRect;
  RECT panelRect;
  RECT overlap;
  GetWindowRect(control, &controlRect);
  GetWindowRect(panel_, &panelRect);
  return IntersectRect(&overlap, &controlRect, &panelRect) && EqualRect(&overlap, &controlRect);
}

void AlertPanel::layout() {
  if (!shown_) return;
  RECT client;
  GetClientRect(window_, &client);
  layoutIn(client.right, client.bottom);
}

int AlertPanel::wrappedTextHeight(HFONT font, const std::wstring& text, int width) const {
  WindowDc dc(window_);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, (std::max)(width, 1), 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  return (std::max)(static_cast<int>(rect.bottom - rect.top), fonts_.lineHeight);
}

void AlertPanel::layoutIn(int clientWidth, int clientHeight) {
  const AlertLayout boxes = layoutAlert(
      {clientWidth, clientHeight, fonts_.dpi, textWidth(window_, fonts_.button.get(), closeLabel_),
       systemMetricForDpi(SM_CXVSCROLL, fonts_.dpi)},
      [this](int width) { return layoutBody(width); });
  bodyContentHeight_ = boxes.contentHeight;
  if (boxes.scrollBar != bodyScrollBar_) {
    bodyScrollBar_ = boxes.scrollBar;
    ShowScrollBar(body_, SB_VERT, boxes.scrollBar);
  }
  SetWindowPos(panel_, HWND_TOP, boxes.panel.x, boxes.panel.y, boxes.panel.width,
               boxes.panel.height, SWP_NOACTIVATE);
  place(body_, boxes.body);
  place(close_, boxes.close);
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMin = 0;
  info.nMax = (std::max)(boxes.contentHeight - 1, 0);
  info.nPage = static_cast<UINT>((std::max)(boxes.body.height, 0));
  SetScrollInfo(body_, SB_VERT, &info, boxes.scrollBar);
  scrollBodyTo(bodyScroll_);
}

int AlertPanel::layoutBody(int width) {
  const int titleHeight = wrappedTextHeight(fonts_.title.get(), titleValue_, width);
  // The edit breaks its lines at its width; as tall as its lines, it never
  // scrolls itself. Its line count is read at the width it will have.
  const AlertBodyLayout probe = layoutAlertBody(width, titleHeight, 32767, bodyScroll_, fonts_.dpi);
  place(text_, probe.text);
  const auto lines = static_cast<int>(SendMessageW(text_, EM_GETLINECOUNT, 0, 0));
  const int textHeight = (std::max)(lines, 1) * fonts_.editLineHeight;
  const AlertBodyLayout boxes =
      layoutAlertBody(width, titleHeight, textHeight, bodyScroll_, fonts_.dpi);
  place(title_, boxes.title);
  place(text_, boxes.text);
  return boxes.height;
}

void AlertPanel::scrollBodyTo(int position) {
  RECT body;
  GetClientRect(body_, &body);
  const int most = (std::max)(bodyContentHeight_ - static_cast<int>(body.bottom), 0);
  const int next = (std::max)(0, (std::min)(position, most));
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_POS;
  info.nPos = next;
  SetScrollInfo(body_, SB_VERT, &info, bodyScrollBar_);
  const int shift = next - bodyScroll_;
  bodyScroll_ = next;
  if (shift == 0) return;
  // The children move together; the body repaints what they uncover.
  ScrollWindowEx(body_, 0, -shift, nullptr, nullptr, nullptr, nullptr,
                 SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
}

void AlertPanel::onBodyScroll(int request) {
  RECT body;
  GetClientRect(body_, &body);
  const int line = fonts_.editLineHeight;
  const int page = (std::max)(static_cast<int>(body.bottom) - line, line);
  int position = bodyScroll_;
  switch (request) {
    case SB_LINEUP:
      position -= line;
      break;
    case SB_LINEDOWN:
      position += line;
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
      position = bodyContentHeight_;
      break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_TRACKPOS;
      GetScrollInfo(body_, SB_VERT, &info);
      position = info.nTrackPos;
      break;
    }
    default:
      return;
  }
  scrollBodyTo(position);
}

// The title in bold, broken between words like the text below it, and Close
// in the dark theme's grey with a dark rim (the dialog keeps the theme's own
// button, as on Linux).
void AlertPanel::draw(const DRAWITEMSTRUCT& item) {
  if (item.CtlID == kAlertTitleId) {
    FillRect(item.hDC, &item.rcItem, brush_.get());
    drawLabel(item.hDC, fonts_.title.get(), titleValue_, item.rcItem,
              DT_WORDBREAK | DT_EDITCONTROL);
  } else if (item.CtlID == kAlertCloseId) {
    drawFilledButton(item, closeLabel_, fonts_.button.get(), fonts_.dpi, false);
  }
}

// The panel behind its panel or body, while the window lives.
AlertPanel* AlertPanel::liveOwner(HWND container) {
  auto* self = reinterpret_cast<AlertPanel*>(GetWindowLongPtrW(container, GWLP_USERDATA));
  return self && self->panel_ ? self : nullptr;
}

// What the panel and its body share. While the window lives they draw, colour
// and answer the controls inside them, hand the window the commands that are
// its own (Enter and Escape from the dialog manager), and are erased in the
// panel's colour, the panel with its edges around it. Nothing for the other
// messages.
std::optional<LRESULT> AlertPanel::containerMessage(HWND container, UINT message, WPARAM wparam,
                                                    LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kAlertCloseId && HIWORD(wparam) == BN_CLICKED) {
        close();
        return 0;
      }
      return SendMessageW(window_, message, wparam, lparam);
    case WM_DRAWITEM:
      draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      // The title and the text lie on the panel.
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, kTextColour);
      SetBkColor(dc, kPanelBackground);
      return reinterpret_cast<LRESULT>(brush_.get());
    }
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(container, &rect);
      auto* const dc = reinterpret_cast<HDC>(wparam);
      FillRect(dc, &rect, brush_.get());
      if (container == panel_) {
        Brush dark(CreateSolidBrush(kPanelEdgeDark));
        FrameRect(dc, &rect, dark.get());
        InflateRect(&rect, -1, -1);
        Brush light(CreateSolidBrush(kPanelEdgeLight));
        FrameRect(dc, &rect, light.get());
      }
      return 1;
    }
    default:
      return std::nullopt;
  }
}

// The panel only draws its box.
LRESULT CALLBACK AlertPanel::panelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (AlertPanel* self = liveOwner(hwnd)) {
    if (const auto answer = self->containerMessage(hwnd, message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The body scrolls its two children.
LRESULT CALLBACK AlertPanel::bodyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (AlertPanel* self = liveOwner(hwnd)) {
    if (const auto answer = self->containerMessage(hwnd, message, wparam, lparam)) return *answer;
    switch (message) {
      case WM_VSCROLL:
        self->onBodyScroll(LOWORD(wparam));
        return 0;
      case WM_MOUSEWHEEL: {
        const int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        self->scrollBodyTo(self->bodyScroll_ - notches * 3 * self->fonts_.editLineHeight);
        return 0;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace qav::win32
