#include "platform/windows/window.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/line_words.h"
#include "common/win_label.h"
#include "platform/windows/common_controls.h"
#include "platform/windows/launcher_main.h"
#include "platform/windows/system_functions.h"
#include "platform/windows/system_message.h"
#include "platform/windows/window_state.h"

namespace qav::win32 {

using namespace layout;

namespace {

UINT dpiOfWindow(HWND hwnd) {
  const GetDpiForWindowFn getDpiForWindow = system_functions::getDpiForWindow();
  UINT dpi = getDpiForWindow ? getDpiForWindow(hwnd) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

// A dark title bar where the system offers one; older systems refuse the
// attribute (19 before Windows 10 20H1), and then the bar stays light.
void useDarkTitleBar(HWND hwnd) {
  const DwmSetWindowAttributeFn setAttribute = system_functions::dwmSetWindowAttribute();
  if (!setAttribute) return;
  const BOOL dark = TRUE;
  constexpr DWORD kImmersiveDarkMode = 20;
  constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;
  if (FAILED(setAttribute(hwnd, kImmersiveDarkMode, &dark, sizeof dark))) {
    setAttribute(hwnd, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  }
}

// Registers one of the window's classes; a class left from an earlier window
// of this run is used again.
void registerClass(HINSTANCE instance, const wchar_t* name, WNDPROC proc, const char* what,
                   UINT style = 0, HICON icon = nullptr) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hIcon = icon;
  wc.lpszClassName = name;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error(std::string("RegisterClassExW for ") + what +
                             " failed: " + win32::systemMessage(GetLastError()));
  }
}

void registerClasses(HINSTANCE instance) {
  HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (!icon) icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  registerClass(instance, kWindowClass, WindowState::windowProc, "the window",
                CS_HREDRAW | CS_VREDRAW, icon);
  registerClass(instance, kPanelClass, WindowState::panelProc, "the alert panel");
  registerClass(instance, kBodyClass, WindowState::bodyProc, "the alert body");
}

HWND createChild(const wchar_t* className, DWORD style, HWND parent, int id, HINSTANCE instance,
                 DWORD exStyle = 0) {
  HWND child =
      CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!child) {
    throw std::runtime_error("CreateWindowExW for a control failed: " +
                             win32::systemMessage(GetLastError()));
  }
  return child;
}

}  // namespace

int systemMetricForDpi(int index, UINT dpi) {
  const GetSystemMetricsForDpiFn getSystemMetricsForDpi =
      system_functions::getSystemMetricsForDpi();
  if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The edit control breaks lines only at "\r\n".
std::wstring withCrLf(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size() + text.size() / 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
    out += text[i];
  }
  return out;
}

std::wstring windowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return text;
}

// Changing a control's text repaints it and, for the edit, scrolls it back to
// the top, so an unchanged text is left alone.
bool setTextIfChanged(HWND hwnd, const std::wstring& text) {
  if (windowText(hwnd) == text) return false;
  SetWindowTextW(hwnd, text.c_str());
  return true;
}

// The outer size of a window whose client area is `client`.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  const AdjustWindowRectExForDpiFn adjustForDpi = system_functions::adjustWindowRectExForDpi();
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void moveWindow(HWND hwnd, int x, int y, int width, int height) {
  SetWindowPos(hwnd, nullptr, x, y, (std::max)(width, 0), (std::max)(height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

struct LauncherWindow::Impl {
  explicit Impl(HINSTANCE instance) : state(instance) {}
  WindowState state;
};

WindowState::WindowState(HINSTANCE instanceHandle) : instance(instanceHandle) {
  registerClasses(instance);

  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // WM_NCCREATE stores the handle in `hwnd`.
  if (!CreateWindowExW(0, kWindowClass, win32::widenReplacing(kAppTitle).c_str(), style,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                       instance, this)) {
    throw std::runtime_error("CreateWindowExW for the window failed: " +
                             win32::systemMessage(GetLastError()));
  }
  try {
    dpi = dpiOfWindow(hwnd);
    createFonts();
    createControls();
    useDarkTitleBar(hwnd);
    const SIZE outer =
        outerSize({px(kDefaultWindowWidth), px(kDefaultWindowHeight)}, style, 0, dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
  } catch (...) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    throw;
  }
}

WindowState::~WindowState() {
  if (!hwnd) return;
  HWND window = hwnd;
  if (destroying) {
    // Deleted from onClosed: the system finishes the destruction without us.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (panel) SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
    if (alertBody) SetWindowLongPtrW(alertBody, GWLP_USERDATA, 0);
    return;
  }
  // The owner is going away: the window goes quietly, without onClosed.
  KillTimer(window, kSpinnerTimer);
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  if (panel) SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
  if (alertBody) SetWindowLongPtrW(alertBody, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

WindowState* WindowState::from(HWND window) {
  wchar_t className[64] = {};
  if (!window || !GetClassNameW(window, className, 64) || std::wstring(className) != kWindowClass) {
    return nullptr;
  }
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void WindowState::createFonts() {
  auto make = [this](int weight) {
    return Font(CreateFontW(-px(kTextSize), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            DEFAULT_PITCH | FF_SWISS, L"Segoe UI"));
  };
  Font text = make(FW_NORMAL);
  Font button = make(FW_SEMIBOLD);
  Font title = make(FW_BOLD);
  {
    WindowDc dc(hwnd);
    Selection selection(dc.get(), text.get());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc.get(), &metrics);
    lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
    // The edit spaces its lines by the font's height alone.
    editLineHeight = metrics.tmHeight;
  }
  // The edit gets the new font while the old one still exists: a control
  // left holding a deleted font draws with whatever GDI gives that handle next.
  if (alertText) {
    SendMessageW(alertText, WM_SETFONT, reinterpret_cast<WPARAM>(text.get()), FALSE);
    // Setting the font resets the margins; the panel's padding is margin enough.
    SendMessageW(alertText, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  }
  // Only now are the old fonts deleted.
  textFont = std::move(text);
  buttonFont = std::move(button);
  titleFont = std::move(title);
}

void WindowState::createControls() {
  // Owner-drawn statics keep the text as their window text, which is what
  // screen readers read, while the window draws it in its own colours.
  statusText = createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, hwnd, kStatusTextId,
                           instance);
  statusIcon = createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, hwnd, kStatusIconId,
                           instance);
  clientButton = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, hwnd,
                             kClientButtonId, instance);
  aboutButton = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, hwnd, kAboutButtonId,
                            instance);
  subclassControl(aboutButton, hoverProc);
  // The alert is a panel over the content, first in the z-order so that it is
  // drawn on top and Tab reaches it first; it disables nothing.
  panel =
      createChild(kPanelClass, WS_CLIPCHILDREN, hwnd, kAlertPanelId, instance, WS_EX_CONTROLPARENT);
  SetWindowLongPtrW(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowPos(panel, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The body scrolls the bold title and the text together and shows its
  // scroll bar only while they do not fit; the edit inside is as tall as its
  // text, so that the text can be selected and read out while the title stays
  // a title.
  alertBody = createChild(kBodyClass, WS_VISIBLE | WS_CLIPCHILDREN, panel, kAlertBodyId, instance,
                          WS_EX_CONTROLPARENT);
  SetWindowLongPtrW(alertBody, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  alertTitle = createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, alertBody,
                           kAlertTitleId, instance);
  alertText = createChild(L"EDIT", WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY, alertBody,
                          kAlertTextId, instance);
  subclassControl(alertText, alertTextProc);
  SendMessageW(alertText, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(alertWordBreak));
  alertClose = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, panel, kAlertCloseId,
                           instance);
  SetWindowTextW(alertClose,
                 win32::widenReplacing(literalText(AlertDialogView::kCloseLabel)).c_str());
  SendMessageW(alertText, WM_SETFONT, reinterpret_cast<WPARAM>(textFont.get()), FALSE);
  SendMessageW(alertText, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
}

void WindowState::render(const AppView& view) {
  if (!hwnd) return;
  setTextIfChanged(hwnd, win32::widenReplacing(view.title));

  statusValue = win32::widenReplacing(view.status.text);
  setTextIfChanged(statusText, statusValue);
  InvalidateRect(statusText, nullptr, FALSE);

  icon = view.status.icon();
  setTextIfChanged(statusIcon, win32::widenReplacing(icon.description));
  InvalidateRect(statusIcon, nullptr, FALSE);

  auto nameOf = [](const ButtonView& button) {
    if (!button.accessibleName.empty()) return button.accessibleName;
    if (!button.label.empty()) return button.label;
    return button.tooltip;
  };
  clientLabel = win32::widenReplacing(view.clientButton.label);
  setTextIfChanged(clientButton, win32::widenReplacing(literalText(nameOf(view.clientButton))));
  setTextIfChanged(aboutButton, win32::widenReplacing(literalText(nameOf(view.aboutButton))));
  setTooltip(clientButton, view.clientButton.tooltip);
  setTooltip(aboutButton, view.aboutButton.tooltip);
  onClientPressed = view.clientButton.onPressed;
  onAboutPressed = view.aboutButton.onPressed;
  InvalidateRect(clientButton, nullptr, FALSE);

  showDialog(view.dialog);
  layout();
  updateAnimation();
}

int WindowState::textWidth(HFONT font, const std::wstring& text) const {
  WindowDc dc(hwnd);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return rect.right - rect.left;
}

void WindowState::place(HWND control, const Box& box) {
  moveWindow(control, box.x, box.y, box.width, box.height);
}

// The column of status, icon and buttons, centred in the window; the alert
// panel on top.
void WindowState::layout() {
  if (!hwnd || !statusText) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const ContentLayout boxes = layoutContent({client.right, client.bottom, dpi, lineHeight,
                                             icon.size, textWidth(buttonFont.get(), clientLabel)});
  place(statusText, boxes.statusText);
  place(statusIcon, boxes.statusIcon);
  place(clientButton, boxes.clientButton);
  place(aboutButton, boxes.aboutButton);
  // Clicks land only on the circle; the system owns the region once set.
  const int aboutSize = boxes.aboutButton.width;
  SetWindowRgn(aboutButton, CreateEllipticRgn(0, 0, aboutSize + 1, aboutSize + 1), TRUE);

  if (dialogShown) layoutPanel(client.right, client.bottom);
  updateTabStops();
  InvalidateRect(hwnd, nullptr, TRUE);
}

// While the alert is shown, Tab passes over the buttons it covers: focus there
// would vanish from sight, and Space would press a button nobody sees. They
// stay enabled and take clicks wherever the alert leaves them showing.
void WindowState::updateTabStops() {
  RECT panelRect{};
  if (dialogShown) GetWindowRect(panel, &panelRect);
  for (HWND button : {clientButton, aboutButton}) {
    RECT buttonRect;
    RECT overlap;
    GetWindowRect(button, &buttonRect);
    const bool covered = dialogShown && IntersectRect(&overlap, &buttonRect, &panelRect);
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    const LONG_PTR wanted =
        covered ? (style & ~static_cast<LONG_PTR>(WS_TABSTOP)) : (style | WS_TABSTOP);
    if (wanted != style) SetWindowLongPtrW(button, GWL_STYLE, wanted);
  }
}

// --- LauncherWindow ---

LauncherWindow::LauncherWindow(HINSTANCE instance) : impl_(std::make_unique<Impl>(instance)) {}

LauncherWindow::~LauncherWindow() = default;

void LauncherWindow::render(const AppView& view) { impl_->state.render(view); }

void LauncherWindow::show(int showCommand) {
  HWND hwnd = impl_->state.hwnd;
  if (!hwnd) return;
  ShowWindow(hwnd, showCommand);
  UpdateWindow(hwnd);
  impl_->state.updateAnimation();
}

HWND LauncherWindow::hwnd() const { return impl_->state.hwnd; }

bool LauncherWindow::isActive() const {
  return impl_->state.hwnd && GetForegroundWindow() == impl_->state.hwnd;
}

void LauncherWindow::requestAttention() {
  HWND hwnd = impl_->state.hwnd;
  if (!hwnd) return;
  FLASHWINFO flash{};
  flash.cbSize = sizeof flash;
  flash.hwnd = hwnd;
  // Flashes until the user brings the window to the front; the focus stays
  // where the user left it.
  flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
  FlashWindowEx(&flash);
}

void LauncherWindow::onClosed(std::function<void()> callback) {
  impl_->state.onClosed = std::move(callback);
}

}  // namespace qav::win32
