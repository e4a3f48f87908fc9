#include "platform/windows/window.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/win_label.h"
#include "platform/windows/system_functions.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window_class.h"
#include "platform/windows/window_controls.h"
#include "platform/windows/window_ids.h"
#include "platform/windows/window_state.h"
#include "view/window_layout.h"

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

void registerClasses(HINSTANCE instance) {
  HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (!icon) icon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  registerClass(instance, kWindowClass, WindowState::windowProc, "the window",
                CS_HREDRAW | CS_VREDRAW, icon);
  AlertPanel::registerClasses(instance);
}

}  // namespace

// The outer size of a window whose client area is `client`.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  const AdjustWindowRectExForDpiFn adjustForDpi = system_functions::adjustWindowRectExForDpi();
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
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
    fonts = WindowFonts::make(hwnd, dpiOfWindow(hwnd));
    createControls();
    useDarkTitleBar(hwnd);
    const SIZE outer =
        outerSize({px(kDefaultWindowWidth), px(kDefaultWindowHeight)}, style, 0, fonts.dpi);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    layout();
  } catch (...) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    tooltips.reset();
    alert.reset();
    statusIcon.reset();
    DestroyWindow(hwnd);
    throw;
  }
}

WindowState::~WindowState() {
  if (!hwnd) return;
  HWND window = hwnd;
  // The widgets let go of their controls (the spinner's timer stops with
  // the icon), so that nothing reaches this state any more.
  tooltips.reset();
  alert.reset();
  statusIcon.reset();
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // Deleted from onClosed: the system finishes the destruction without us.
  if (destroying) return;
  // The owner is going away: the window goes quietly, without onClosed.
  DestroyWindow(window);
}

WindowState* WindowState::from(HWND window) {
  wchar_t className[64] = {};
  if (!window || !GetClassNameW(window, className, 64) || std::wstring(className) != kWindowClass) {
    return nullptr;
  }
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void WindowState::useDpi(UINT dpi) {
  WindowFonts next = WindowFonts::make(hwnd, dpi);
  // The edit gets the new font while the old one still exists: a control
  // left holding a deleted font draws with whatever GDI gives that handle next.
  if (alert) alert->useTextFont(next.text.get());
  // Only now are the old fonts deleted.
  fonts = std::move(next);
  if (tooltips) tooltips->useDpi(dpi);
}

void WindowState::createControls() {
  // Owner-drawn statics keep the text as their window text, which is what
  // screen readers read, while the window draws it in its own colours.
  statusText = createChild(L"STATIC", WS_VISIBLE | SS_OWNERDRAW | SS_NOPREFIX, hwnd, kStatusTextId,
                           instance);
  statusIcon = std::make_unique<StatusIconArea>(hwnd, instance, fonts);
  clientButton = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, hwnd,
                             kClientButtonId, instance);
  aboutButton = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, hwnd, kAboutButtonId,
                            instance);
  subclassControl(aboutButton, aboutProc);
  // The alert is a panel over the content; it disables nothing.
  alert = std::make_unique<AlertPanel>(hwnd, instance, fonts);
  tooltips =
      std::make_unique<Tooltips>(hwnd, instance, std::vector<HWND>{clientButton, aboutButton});
}

void WindowState::render(const AppView& view) {
  if (!hwnd) return;
  setTextIfChanged(hwnd, win32::widenReplacing(view.title));

  statusValue = win32::widenReplacing(view.status.text);
  setTextIfChanged(statusText, statusValue);
  InvalidateRect(statusText, nullptr, FALSE);

  statusIcon->show(view.status.icon());

  clientLabel = win32::widenReplacing(view.clientButton.label);
  // A button's window text is what screen readers read: the name the view
  // gives it.
  setTextIfChanged(clientButton,
                   win32::widenReplacing(literalText(view.clientButton.accessibleName)));
  setTextIfChanged(aboutButton,
                   win32::widenReplacing(literalText(view.aboutButton.accessibleName)));
  tooltips->set(clientButton, view.clientButton.tooltip);
  tooltips->set(aboutButton, view.aboutButton.tooltip);
  onClientPressed = view.clientButton.onPressed;
  onAboutPressed = view.aboutButton.onPressed;
  InvalidateRect(clientButton, nullptr, FALSE);

  const bool alertHides = !view.dialog && alert->shown();
  alert->render(view.dialog, clientButton);
  if (alertHides && lastFocus && alert->holds(lastFocus)) lastFocus = clientButton;
  layout();
  updateAnimation();
}

// The column of status, icon and buttons, centred in the window; the alert
// panel on top.
void WindowState::layout() {
  if (!hwnd || !alert) return;
  RECT client;
  GetClientRect(hwnd, &client);
  const ContentLayout boxes =
      layoutContent({client.right, client.bottom, fonts.dpi, fonts.lineHeight,
                     statusIcon->icon().size, textWidth(hwnd, fonts.button.get(), clientLabel)});
  place(statusText, boxes.statusText);
  place(statusIcon->control(), boxes.statusIcon);
  place(clientButton, boxes.clientButton);
  place(aboutButton, boxes.aboutButton);
  // Clicks land only on the circle; the system owns the region once set.
  const int aboutSize = boxes.aboutButton.width;
  SetWindowRgn(aboutButton, CreateEllipticRgn(0, 0, aboutSize + 1, aboutSize + 1), TRUE);

  alert->layout();
  updateTabStops();
  InvalidateRect(hwnd, nullptr, TRUE);
}

// While the alert is shown, Tab passes over the buttons it covers: focus there
// would vanish from sight, and Space would press a button nobody sees. They
// stay enabled and take clicks wherever the alert leaves them showing.
void WindowState::updateTabStops() {
  for (HWND button : {clientButton, aboutButton}) {
    const bool covered = alert->overlaps(button);
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    const LONG_PTR wanted =
        covered ? (style & ~static_cast<LONG_PTR>(WS_TABSTOP)) : (style | WS_TABSTOP);
    if (wanted != style) SetWindowLongPtrW(button, GWL_STYLE, wanted);
  }
}

// The spinner's timer runs only while someone can see it turn.
void WindowState::updateAnimation() {
  if (!hwnd || !statusIcon) return;
  statusIcon->updateTimer(alert && alert->coversWhole(statusIcon->control()));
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
