#include "platform/windows/window.h"

#include <commctrl.h>
#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/line_words.h"
#include "common/window_layout.h"
#include "platform/win_text.h"
#include "platform/windows/window_gdi.h"
#include "platform/windows/window_testing.h"

namespace qav::win32 {

namespace {

using namespace layout;

// Stable contract: the setup and uninstaller find (and close) a running launcher by this name.
constexpr wchar_t kWindowClass[] = L"QavWebLauncher.Window";
constexpr wchar_t kPanelClass[] = L"QavWebLauncher.AlertPanel";
constexpr wchar_t kBodyClass[] = L"QavWebLauncher.AlertBody";

// About 30 frames a second: smooth enough for a turning ring, and half the
// cost of the usual 60.
constexpr UINT_PTR kSpinnerTimer = 1;
constexpr UINT kSpinnerFrameMs = 33;

// The dark theme's colours.
constexpr COLORREF kWindowBackground = RGB(0x30, 0x30, 0x30);
// The alert is a raised surface: lighter than the window, with a light inner
// edge and a dark outer one, so that where it lies over the status line it
// reads as a card on top rather than a frame cut into the text.
constexpr COLORREF kPanelBackground = RGB(0x47, 0x47, 0x47);
constexpr COLORREF kPanelEdgeLight = RGB(0x6E, 0x6E, 0x6E);
constexpr COLORREF kPanelEdgeDark = RGB(0x14, 0x14, 0x14);
// The About button: a round button of the dark theme, lighter under the mouse.
constexpr Gdiplus::ARGB kRoundButtonFill = 0xFF3C3C3C;
constexpr Gdiplus::ARGB kRoundButtonHover = 0xFF4A4A4A;
constexpr Gdiplus::ARGB kRoundButtonPressed = 0xFF2A2A2A;
constexpr Gdiplus::ARGB kRoundButtonBorder = 0xFF1B1B1B;
constexpr COLORREF kTextColour = RGB(0xFF, 0xFF, 0xFF);
constexpr Gdiplus::ARGB kIconWhite = 0xFFFFFFFF;

COLORREF colourOf(std::uint32_t argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

COLORREF shade(COLORREF colour, int percent) {
  auto part = [percent](int value) { return static_cast<BYTE>(value * percent / 100); };
  return RGB(part(GetRValue(colour)), part(GetGValue(colour)), part(GetBValue(colour)));
}

// --- functions that only newer systems have, looked up at run time ---

template <typename Fn>
Fn loadFunction(HMODULE module, const char* name) {
  FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

HMODULE user32() { return GetModuleHandleW(L"user32.dll"); }

UINT dpiOfWindow(HWND hwnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn getDpiForWindow = loadFunction<Fn>(user32(), "GetDpiForWindow");
  UINT dpi = getDpiForWindow ? getDpiForWindow(hwnd) : 0;
  return dpi ? dpi : USER_DEFAULT_SCREEN_DPI;
}

int systemMetricForDpi(int index, UINT dpi) {
  using Fn = int(WINAPI*)(int, UINT);
  static const Fn getSystemMetricsForDpi = loadFunction<Fn>(user32(), "GetSystemMetricsForDpi");
  if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
  return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

// The outer size of a window whose client area is `client`.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, UINT dpi) {
  using Fn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const Fn adjustForDpi = loadFunction<Fn>(user32(), "AdjustWindowRectExForDpi");
  RECT rect{0, 0, client.cx, client.cy};
  if (!adjustForDpi || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// A dark title bar where the system offers one; older systems refuse the
// attribute (19 before Windows 10 20H1), and then the bar stays light.
void useDarkTitleBar(HWND hwnd) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  static const HMODULE dwmapi =
      LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  static const Fn setAttribute = loadFunction<Fn>(dwmapi, "DwmSetWindowAttribute");
  if (!setAttribute) return;
  const BOOL dark = TRUE;
  constexpr DWORD kImmersiveDarkMode = 20;
  constexpr DWORD kImmersiveDarkModeBefore20H1 = 19;
  if (FAILED(setAttribute(hwnd, kImmersiveDarkMode, &dark, sizeof dark))) {
    setAttribute(hwnd, kImmersiveDarkModeBefore20H1, &dark, sizeof dark);
  }
}

// The dialog manager reads "&x" in a control's text as a keyboard shortcut
// (and screen readers drop the "&"); doubling it keeps a label such as a
// folder named "R&D" literal.
std::wstring literalText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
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

void moveWindow(HWND hwnd, int x, int y, int width, int height) {
  SetWindowPos(hwnd, nullptr, x, y, (std::max)(width, 0), (std::max)(height, 0),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// One GDI+ session for as long as a window draws with it.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) token_ = 0;
  }
  ~GdiplusSession() {
    if (token_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return token_ != 0; }

 private:
  ULONG_PTR token_ = 0;
};

void prepare(Gdiplus::Graphics& graphics) {
  graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
}

// --- the status icons, drawn on a 24-unit grid scaled to `size` pixels ---

void drawCheckMark(Gdiplus::Graphics& g, float size, Gdiplus::ARGB colour) {
  const float k = size / 24.0f;
  const Gdiplus::PointF points[] = {{9.0f * k, 16.17f * k},  {4.83f * k, 12.0f * k},
                                    {3.41f * k, 13.41f * k}, {9.0f * k, 19.0f * k},
                                    {21.0f * k, 7.0f * k},   {19.59f * k, 5.59f * k}};
  Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  g.FillPolygon(&brush, points, 6);
}

// A ring with a bar from its upper left to its lower right.
void drawDoNotDisturb(Gdiplus::Graphics& g, float size, Gdiplus::ARGB colour) {
  const float k = size / 24.0f;
  Gdiplus::Pen pen{Gdiplus::Color(colour), 2.0f * k};
  g.DrawEllipse(&pen, 3.0f * k, 3.0f * k, 18.0f * k, 18.0f * k);
  const float reach = 9.0f * k * 0.7071f;
  const float centre = 12.0f * k;
  g.DrawLine(&pen, centre - reach, centre - reach, centre + reach, centre + reach);
}

// An indeterminate ring segment: it turns steadily while its length grows and
// shrinks, so it reads as busy without telling a progress.
void drawSpinner(Gdiplus::Graphics& g, float size, float stroke, Gdiplus::ARGB colour,
                 ULONGLONG elapsedMs) {
  constexpr double kPi = 3.14159265358979323846;
  const double turn = std::fmod(static_cast<double>(elapsedMs) * 0.3, 360.0);
  const double breath = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(elapsedMs) / 1400.0);
  const float sweep = static_cast<float>(30.0 + 240.0 * breath);
  const float start = static_cast<float>(turn + 125.0 * breath);
  Gdiplus::Pen pen{Gdiplus::Color(colour), stroke};
  const float inset = stroke / 2.0f;
  g.DrawArc(&pen, Gdiplus::RectF(inset, inset, size - stroke, size - stroke), start - 90.0f, sweep);
}

// An eighth note: round head, stem and flag.
void drawNote(Gdiplus::Graphics& g, float x, float y, float size, Gdiplus::ARGB colour) {
  const float k = size / 24.0f;
  Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
  g.FillEllipse(&brush, x + 6.0f * k, y + 13.0f * k, 8.0f * k, 8.0f * k);
  g.FillRectangle(&brush, x + 12.0f * k, y + 3.0f * k, 2.0f * k, 14.0f * k);
  g.FillRectangle(&brush, x + 12.0f * k, y + 3.0f * k, 6.0f * k, 4.0f * k);
}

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
LRESULT CALLBACK alertTextProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                               DWORD_PTR) {
  if (message == WM_GETDLGCODE) {
    LRESULT code = DefSubclassProc(hwnd, message, wparam, lparam);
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
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, alertTextProc, id);
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// The About button follows the mouse, so that it lights up under it.
LRESULT CALLBACK hoverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                           DWORD_PTR hovered) {
  auto* flag = reinterpret_cast<bool*>(hovered);
  if (message == WM_MOUSEMOVE && !*flag) {
    *flag = true;
    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&track);
    InvalidateRect(hwnd, nullptr, FALSE);
  } else if (message == WM_MOUSELEAVE) {
    *flag = false;
    InvalidateRect(hwnd, nullptr, FALSE);
  } else if (message == WM_NCDESTROY) {
    RemoveWindowSubclass(hwnd, hoverProc, id);
  }
  return DefSubclassProc(hwnd, message, wparam, lparam);
}

// Everything the window holds: its controls, the drawing resources and what
// the last view asked for. Reached from the window procedure through
// GWLP_USERDATA.
struct WindowState {
  explicit WindowState(HINSTANCE instance);
  ~WindowState();
  WindowState(const WindowState&) = delete;
  WindowState& operator=(const WindowState&) = delete;

  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK panelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK bodyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static WindowState* from(HWND window);

  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void createControls();
  void createFonts();
  int px(int logical) const { return scaled(logical, dpi); }

  void render(const AppView& view);
  void showDialog(const std::optional<AlertDialogView>& dialog);
  void setTooltip(HWND tool, const std::string& text);
  void layout();
  void layoutPanel(int clientWidth, int clientHeight);
  void place(HWND control, const Box& box);
  int textWidth(HFONT font, const std::wstring& text) const;
  int wrappedTextHeight(HFONT font, const std::wstring& text, int width) const;
  // Lays the title and the text out at `width` and returns their height.
  int layoutBody(int width);
  void scrollBodyTo(int position);
  void onBodyScroll(int request);
  void updateTabStops();
  void updateAnimation();
  bool iconCoveredByDialog() const;
  void press(int id);
  void pressFocusedButton();
  void restoreFocus();

  void draw(const DRAWITEMSTRUCT& item);
  void drawStatusText(const DRAWITEMSTRUCT& item);
  void drawStatusIcon(const DRAWITEMSTRUCT& item);
  void drawFilledButton(const DRAWITEMSTRUCT& item, const std::wstring& label, bool blue = true);
  void drawAboutButton(const DRAWITEMSTRUCT& item);
  void drawAlertTitle(const DRAWITEMSTRUCT& item);
  void paintShapes(const DRAWITEMSTRUCT& item,
                   const std::function<void(Gdiplus::Graphics&, float, float)>& shapes,
                   int scale = 4);

  // Released last: every drawing below runs inside this session.
  GdiplusSession gdiplus;
  // The supersampled canvas of the last drawing, kept while the size stays:
  // the spinner draws thirty frames a second of the same size, and making a
  // bitmap for each of them cost more than drawing the ring.
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  HINSTANCE instance;
  HWND hwnd = nullptr;
  HWND statusText = nullptr;
  HWND statusIcon = nullptr;
  HWND clientButton = nullptr;
  HWND aboutButton = nullptr;
  HWND panel = nullptr;
  HWND alertBody = nullptr;  // scrolls the title and the text together
  HWND alertTitle = nullptr;
  HWND alertText = nullptr;
  HWND alertClose = nullptr;
  HWND tooltip = nullptr;
  HWND lastFocus = nullptr;

  Brush windowBrush{CreateSolidBrush(kWindowBackground)};
  Brush panelBrush{CreateSolidBrush(kPanelBackground)};
  Font textFont;
  Font buttonFont;
  Font titleFont;
  int lineHeight = 0;
  int editLineHeight = 0;
  UINT dpi = USER_DEFAULT_SCREEN_DPI;

  // What the last view asked for.
  std::wstring statusValue;
  std::wstring clientLabel;
  std::wstring closeLabel = win::widen(AlertDialogView::kCloseLabel);
  std::wstring alertValue;
  std::wstring alertTitleValue;
  int bodyScroll = 0;
  int bodyContentHeight = 0;
  bool bodyScrollBar = false;
  bool aboutHovered = false;
  StatusIcon icon = StatusWidget::iconFor(StatusType::waiting);
  std::function<void()> onClientPressed;
  std::function<void()> onAboutPressed;
  std::function<void()> onAlertClosed;
  bool dialogShown = false;

  std::function<void()> onClosed;
  bool destroying = false;
  bool spinnerRunning = false;
  unsigned long spinnerFrames = 0;
  ULONGLONG animationStart = GetTickCount64();
};

void registerClasses(HINSTANCE instance) {
  WNDCLASSEXW window{};
  window.cbSize = sizeof window;
  window.style = CS_HREDRAW | CS_VREDRAW;
  window.lpfnWndProc = WindowState::windowProc;
  window.hInstance = instance;
  window.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  if (!window.hIcon) window.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
  window.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&window) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW for the window failed: " +
                             win::systemMessage(GetLastError()));
  }
  WNDCLASSEXW panel{};
  panel.cbSize = sizeof panel;
  panel.lpfnWndProc = WindowState::panelProc;
  panel.hInstance = instance;
  panel.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  panel.lpszClassName = kPanelClass;
  if (!RegisterClassExW(&panel) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW for the alert panel failed: " +
                             win::systemMessage(GetLastError()));
  }
  WNDCLASSEXW body{};
  body.cbSize = sizeof body;
  body.lpfnWndProc = WindowState::bodyProc;
  body.hInstance = instance;
  body.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  body.lpszClassName = kBodyClass;
  if (!RegisterClassExW(&body) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW for the alert body failed: " +
                             win::systemMessage(GetLastError()));
  }
}

HWND createChild(const wchar_t* className, DWORD style, HWND parent, int id, HINSTANCE instance,
                 DWORD exStyle = 0) {
  HWND child =
      CreateWindowExW(exStyle, className, L"", WS_CHILD | WS_CLIPSIBLINGS | style, 0, 0, 0, 0,
                      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!child) {
    throw std::runtime_error("CreateWindowExW for a control failed: " +
                             win::systemMessage(GetLastError()));
  }
  return child;
}

}  // namespace

struct LauncherWindow::Impl {
  explicit Impl(HINSTANCE instance) : state(instance) {}
  WindowState state;
};

WindowState::WindowState(HINSTANCE instanceHandle) : instance(instanceHandle) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  registerClasses(instance);

  const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  // WM_NCCREATE stores the handle in `hwnd`.
  if (!CreateWindowExW(0, kWindowClass, win::widen(kAppTitle).c_str(), style, CW_USEDEFAULT,
                       CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                       this)) {
    throw std::runtime_error("CreateWindowExW for the window failed: " +
                             win::systemMessage(GetLastError()));
  }
  try {
    dpi = dpiOfWindow(hwnd);
    createFonts();
    createControls();
    useDarkTitleBar(hwnd);
    const SIZE outer =
        outerSize({px(kDefaultClientWidth), px(kDefaultClientHeight)}, style, 0, dpi);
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
  textFont = make(FW_NORMAL);
  buttonFont = make(FW_SEMIBOLD);
  titleFont = make(FW_BOLD);
  WindowDc dc(hwnd);
  Selection selection(dc.get(), textFont.get());
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc.get(), &metrics);
  lineHeight = metrics.tmHeight + metrics.tmExternalLeading;
  // The edit spaces its lines by the font's height alone.
  editLineHeight = metrics.tmHeight;
  if (alertText) {
    SendMessageW(alertText, WM_SETFONT, reinterpret_cast<WPARAM>(textFont.get()), FALSE);
    // Setting the font resets the margins; the panel's padding is margin enough.
    SendMessageW(alertText, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
  }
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
  SetWindowSubclass(aboutButton, hoverProc, 0, reinterpret_cast<DWORD_PTR>(&aboutHovered));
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
  SetWindowSubclass(alertText, alertTextProc, 0, 0);
  SendMessageW(alertText, EM_SETWORDBREAKPROC, 0, reinterpret_cast<LPARAM>(alertWordBreak));
  alertClose = createChild(L"BUTTON", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, panel, kAlertCloseId,
                           instance);
  SetWindowTextW(alertClose, literalText(closeLabel).c_str());
  SendMessageW(alertText, WM_SETFONT, reinterpret_cast<WPARAM>(textFont.get()), FALSE);
  SendMessageW(alertText, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);

  tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, instance, nullptr);
  if (!tooltip) {
    throw std::runtime_error("CreateWindowExW for the tooltips failed: " +
                             win::systemMessage(GetLastError()));
  }
  for (HWND tool : {clientButton, aboutButton}) {
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = hwnd;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    wchar_t empty[] = L"";
    info.lpszText = empty;
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  // Long paths wrap instead of running off the screen.
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, px(kTooltipMaxWidth));
}

void WindowState::render(const AppView& view) {
  if (!hwnd) return;
  setTextIfChanged(hwnd, win::widen(view.title));

  statusValue = win::widen(view.status.text);
  setTextIfChanged(statusText, statusValue);
  InvalidateRect(statusText, nullptr, FALSE);

  icon = view.status.icon();
  setTextIfChanged(statusIcon, win::widen(icon.description));
  InvalidateRect(statusIcon, nullptr, FALSE);

  auto nameOf = [](const ButtonView& button) {
    if (!button.accessibleName.empty()) return button.accessibleName;
    if (!button.label.empty()) return button.label;
    return button.tooltip;
  };
  clientLabel = win::widen(view.clientButton.label);
  setTextIfChanged(clientButton, literalText(win::widen(nameOf(view.clientButton))));
  setTextIfChanged(aboutButton, literalText(win::widen(nameOf(view.aboutButton))));
  setTooltip(clientButton, view.clientButton.tooltip);
  setTooltip(aboutButton, view.aboutButton.tooltip);
  onClientPressed = view.clientButton.onPressed;
  onAboutPressed = view.aboutButton.onPressed;
  InvalidateRect(clientButton, nullptr, FALSE);

  showDialog(view.dialog);
  layout();
  updateAnimation();
}

void WindowState::showDialog(const std::optional<AlertDialogView>& dialog) {
  if (dialog) {
    alertValue = withCrLf(win::widen(dialog->message));
    alertTitleValue = win::widen(dialog->title);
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

void WindowState::setTooltip(HWND tool, const std::string& text) {
  std::wstring wide = win::widen(text);
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = hwnd;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = wide.data();
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

int WindowState::textWidth(HFONT font, const std::wstring& text) const {
  WindowDc dc(hwnd);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return rect.right - rect.left;
}

int WindowState::wrappedTextHeight(HFONT font, const std::wstring& text, int width) const {
  WindowDc dc(hwnd);
  Selection selection(dc.get(), font);
  RECT rect{0, 0, (std::max)(width, 1), 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  return (std::max)(static_cast<int>(rect.bottom - rect.top), lineHeight);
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

// While the alert is shown, Tab passes over the buttons it covers: focus there
// would vanish from sight, and Space would press a button nobody sees. They
// stay enabled and take clicks wherever the alert leaves them showing.
void WindowState::updateTabStops() {
  RECT panelRect{};
  if (dialogShown) GetWindowRect(panel, &panelRect);
  for (HWND button : {clientButton, aboutButton}) {
    RECT buttonRect, overlap;
    GetWindowRect(button, &buttonRect);
    const bool covered = dialogShown && IntersectRect(&overlap, &buttonRect, &panelRect);
    const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
    const LONG_PTR wanted =
        covered ? (style & ~static_cast<LONG_PTR>(WS_TABSTOP)) : (style | WS_TABSTOP);
    if (wanted != style) SetWindowLongPtrW(button, GWL_STYLE, wanted);
  }
}

bool WindowState::iconCoveredByDialog() const {
  if (!dialogShown) return false;
  RECT iconRect, panelRect, overlap;
  GetWindowRect(statusIcon, &iconRect);
  GetWindowRect(panel, &panelRect);
  return IntersectRect(&overlap, &iconRect, &panelRect) && EqualRect(&overlap, &iconRect);
}

// The spinner's timer runs only while someone can see it turn.
void WindowState::updateAnimation() {
  if (!hwnd) return;
  const bool wanted = icon.kind == StatusIconKind::spinner && IsWindowVisible(hwnd) &&
                      !IsIconic(hwnd) && !iconCoveredByDialog();
  if (wanted && !spinnerRunning) {
    spinnerRunning = SetTimer(hwnd, kSpinnerTimer, kSpinnerFrameMs, nullptr) != 0;
  } else if (!wanted && spinnerRunning) {
    KillTimer(hwnd, kSpinnerTimer);
    spinnerRunning = false;
  }
}

void WindowState::press(int id) {
  // A copy: the callback may render a new view, which replaces the stored one.
  std::function<void()> callback;
  if (id == kClientButtonId) callback = onClientPressed;
  if (id == kAboutButtonId) callback = onAboutPressed;
  if (id == kAlertCloseId && dialogShown) callback = onAlertClosed;
  if (!callback) return;
  try {
    callback();
  } catch (const std::exception& e) {
    // Nothing may unwind through the system's window procedure.
    OutputDebugStringW(win::widen(std::string("A press failed: ") + e.what() + "\n").c_str());
  } catch (...) {
    OutputDebugStringW(L"A press failed\n");
  }
}

// Enter reaches the window as IDOK from the dialog manager, since owner-drawn
// buttons are never default buttons: it presses the button that has the focus.
void WindowState::pressFocusedButton() {
  HWND focus = GetFocus();
  if (!focus || !IsWindowVisible(focus)) return;
  if (focus == clientButton) press(kClientButtonId);
  if (focus == aboutButton) press(kAboutButtonId);
  if (focus == alertClose) press(kAlertCloseId);
}

void WindowState::restoreFocus() {
  HWND target = lastFocus;
  if (!target || !IsWindow(target) || !IsWindowVisible(target)) {
    target = GetNextDlgTabItem(hwnd, nullptr, FALSE);
  }
  if (target) SetFocus(target);
}

void WindowState::draw(const DRAWITEMSTRUCT& item) {
  switch (item.CtlID) {
    case kStatusTextId:
      drawStatusText(item);
      break;
    case kStatusIconId:
      drawStatusIcon(item);
      break;
    case kClientButtonId:
      drawFilledButton(item, clientLabel);
      break;
    case kAlertCloseId:
      drawFilledButton(item, closeLabel, false);
      break;
    case kAboutButtonId:
      drawAboutButton(item);
      break;
    case kAlertTitleId:
      drawAlertTitle(item);
      break;
    default:
      break;
  }
}

// One line, cut with an ellipsis when wider than the window.
void WindowState::drawStatusText(const DRAWITEMSTRUCT& item) {
  RECT rect = item.rcItem;
  FillRect(item.hDC, &rect, windowBrush.get());
  Selection selection(item.hDC, textFont.get());
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, kTextColour);
  DrawTextW(item.hDC, statusValue.c_str(), static_cast<int>(statusValue.size()), &rect,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void WindowState::drawStatusIcon(const DRAWITEMSTRUCT& item) {
  paintShapes(
      item,
      [this](Gdiplus::Graphics& graphics, float width, float height) {
        const float size = (std::min)(width, height);
        const auto colour = static_cast<Gdiplus::ARGB>(icon.argb);
        switch (icon.kind) {
          case StatusIconKind::check:
            drawCheckMark(graphics, size, colour);
            break;
          case StatusIconKind::doNotDisturb:
            drawDoNotDisturb(graphics, size, colour);
            break;
          case StatusIconKind::spinner:
            drawSpinner(graphics, size, static_cast<float>(px(icon.strokeWidth)), colour,
                        GetTickCount64() - animationStart);
            ++spinnerFrames;
            break;
        }
      },
      // The spinner is drawn thirty times a second while the launcher
      // waits all day: twice the size smooths it well enough at a
      // quarter of the pixels; icons drawn once get four times.
      icon.kind == StatusIconKind::spinner ? 2 : 4);
}

// A filled rectangle in the blue of the client button, or in the dark theme's
// grey with a dark rim for the alert's Close (the dialog keeps the theme's own
// button, as on Linux); darker while pressed, and a light frame inside while
// it has the keyboard focus.
void WindowState::drawFilledButton(const DRAWITEMSTRUCT& item, const std::wstring& label,
                                   bool blue) {
  RECT rect = item.rcItem;
  const COLORREF base = blue ? colourOf(AppView::kClientButtonArgb) : colourOf(kRoundButtonFill);
  Brush fill(CreateSolidBrush((item.itemState & ODS_SELECTED) ? shade(base, 75) : base));
  FillRect(item.hDC, &rect, fill.get());
  if (!blue) {
    Brush rim(CreateSolidBrush(colourOf(kRoundButtonBorder)));
    FrameRect(item.hDC, &rect, rim.get());
  }
  if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
    Brush frame(CreateSolidBrush(kTextColour));
    RECT inner = rect;
    InflateRect(&inner, -px(2), -px(2));
    for (int i = 0; i < (std::max)(1, px(2) / 2); ++i) {
      FrameRect(item.hDC, &inner, frame.get());
      InflateRect(&inner, -1, -1);
    }
  }
  Selection selection(item.hDC, buttonFont.get());
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, kTextColour);
  RECT textRect = rect;
  InflateRect(&textRect, -px(kButtonPaddingX) / 2, 0);
  DrawTextW(item.hDC, label.c_str(), static_cast<int>(label.size()), &textRect,
            DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

// A round button of the dark theme: a grey disc with a dark rim, lighter
// under the mouse, darker while pressed, and a light ring with the focus.
void WindowState::drawAboutButton(const DRAWITEMSTRUCT& item) {
  const UINT state = item.itemState;
  const bool hovered = aboutHovered;
  paintShapes(item, [this, state, hovered](Gdiplus::Graphics& graphics, float width, float height) {
    Gdiplus::ARGB fill = hovered ? kRoundButtonHover : kRoundButtonFill;
    if (state & ODS_SELECTED) fill = kRoundButtonPressed;
    const float rim = static_cast<float>(px(1));
    Gdiplus::SolidBrush disc{Gdiplus::Color(fill)};
    graphics.FillEllipse(&disc, rim / 2, rim / 2, width - rim, height - rim);
    Gdiplus::Pen border{Gdiplus::Color(kRoundButtonBorder), rim};
    graphics.DrawEllipse(&border, rim / 2, rim / 2, width - rim, height - rim);
    if ((state & ODS_FOCUS) && !(state & ODS_NOFOCUSRECT)) {
      const float inset = static_cast<float>(px(3));
      Gdiplus::Pen ring{Gdiplus::Color(0xC0, 0xFF, 0xFF, 0xFF), static_cast<float>(px(2))};
      graphics.DrawEllipse(&ring, inset, inset, width - 2 * inset, height - 2 * inset);
    }
    const float note = static_cast<float>(px(kStandardIconSize));
    drawNote(graphics, (width - note) / 2.0f, (height - note) / 2.0f, note, kIconWhite);
  });
}

// The alert's title in bold, broken between words like the text below it.
void WindowState::drawAlertTitle(const DRAWITEMSTRUCT& item) {
  RECT rect = item.rcItem;
  FillRect(item.hDC, &rect, panelBrush.get());
  Selection selection(item.hDC, titleFont.get());
  SetBkMode(item.hDC, TRANSPARENT);
  SetTextColor(item.hDC, kTextColour);
  DrawTextW(item.hDC, alertTitleValue.c_str(), static_cast<int>(alertTitleValue.size()), &rect,
            DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
}

// GDI+ draws at `kScale` times the size into a bitmap of its own, on the
// window's background, and every block is averaged into one pixel. That
// smooths the edges the same on every system (Wine's GDI+ ignores the
// smoothing mode), and the finished pixels reach the screen in one call, so
// the turning spinner does not flicker.
void WindowState::paintShapes(const DRAWITEMSTRUCT& item,
                              const std::function<void(Gdiplus::Graphics&, float, float)>& shapes,
                              int scale) {
  const int kScale = scale;
  const int width = item.rcItem.right - item.rcItem.left;
  const int height = item.rcItem.bottom - item.rcItem.top;
  if (width <= 0 || height <= 0) return;
  if (!gdiplus.ok()) {
    FillRect(item.hDC, &item.rcItem, windowBrush.get());
    return;
  }
  if (!canvas || canvas->GetWidth() != static_cast<UINT>(width * kScale) ||
      canvas->GetHeight() != static_cast<UINT>(height * kScale)) {
    canvas =
        std::make_unique<Gdiplus::Bitmap>(width * kScale, height * kScale, PixelFormat32bppRGB);
  }
  {
    Gdiplus::Graphics graphics(canvas.get());
    graphics.Clear(Gdiplus::Color(GetRValue(kWindowBackground), GetGValue(kWindowBackground),
                                  GetBValue(kWindowBackground)));
    prepare(graphics);
    graphics.ScaleTransform(static_cast<float>(kScale), static_cast<float>(kScale));
    shapes(graphics, static_cast<float>(width), static_cast<float>(height));
  }
  Gdiplus::Rect whole(0, 0, width * kScale, height * kScale);
  Gdiplus::BitmapData data{};
  if (canvas->LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppRGB, &data) !=
      Gdiplus::Ok) {
    return;
  }
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  const auto* rows = static_cast<const std::uint8_t*>(data.Scan0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (int dy = 0; dy < kScale; ++dy) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(
            rows + static_cast<std::ptrdiff_t>(y * kScale + dy) * data.Stride);
        for (int dx = 0; dx < kScale; ++dx) {
          const std::uint32_t pixel = row[x * kScale + dx];
          for (int c = 0; c < 3; ++c) sum[c] += (pixel >> (8 * c)) & 0xFF;
        }
      }
      const unsigned kCount = static_cast<unsigned>(kScale * kScale);
      pixels[static_cast<std::size_t>(y) * width + x] = (sum[0] + kCount / 2) / kCount |
                                                        ((sum[1] + kCount / 2) / kCount) << 8 |
                                                        ((sum[2] + kCount / 2) / kCount) << 16;
    }
  }
  canvas->UnlockBits(&data);

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(item.hDC, item.rcItem.left, item.rcItem.top, static_cast<DWORD>(width),
                    static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), pixels.data(),
                    &info, DIB_RGB_COLORS);
}

LRESULT CALLBACK WindowState::windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* state =
        static_cast<WindowState*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    state->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
  }
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!state) return DefWindowProcW(hwnd, message, wparam, lparam);
  return state->handle(message, wparam, lparam);
}

// The panel only draws its box; what its controls report goes to the window.
LRESULT CALLBACK WindowState::panelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state && state->hwnd) {
    switch (message) {
      case WM_COMMAND:
      case WM_DRAWITEM:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
        return state->handle(message, wparam, lparam);
      case WM_ERASEBKGND: {
        RECT rect;
        GetClientRect(hwnd, &rect);
        HDC dc = reinterpret_cast<HDC>(wparam);
        FillRect(dc, &rect, state->panelBrush.get());
        Brush dark(CreateSolidBrush(kPanelEdgeDark));
        FrameRect(dc, &rect, dark.get());
        InflateRect(&rect, -1, -1);
        Brush light(CreateSolidBrush(kPanelEdgeLight));
        FrameRect(dc, &rect, light.get());
        return 1;
      }
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The body scrolls its two children; what they report goes to the window.
LRESULT CALLBACK WindowState::bodyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (state && state->hwnd) {
    switch (message) {
      case WM_COMMAND:
      case WM_DRAWITEM:
      case WM_CTLCOLORSTATIC:
      case WM_CTLCOLOREDIT:
        return state->handle(message, wparam, lparam);
      case WM_ERASEBKGND: {
        RECT rect;
        GetClientRect(hwnd, &rect);
        FillRect(reinterpret_cast<HDC>(wparam), &rect, state->panelBrush.get());
        return 1;
      }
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

LRESULT WindowState::handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(hwnd, &rect);
      FillRect(reinterpret_cast<HDC>(wparam), &rect, windowBrush.get());
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      HDC dc = reinterpret_cast<HDC>(wparam);
      SetTextColor(dc, kTextColour);
      const bool inPanel = reinterpret_cast<HWND>(lparam) == alertText ||
                           reinterpret_cast<HWND>(lparam) == alertTitle;
      SetBkColor(dc, inPanel ? kPanelBackground : kWindowBackground);
      return reinterpret_cast<LRESULT>(inPanel ? panelBrush.get() : windowBrush.get());
    }
    case WM_DRAWITEM:
      draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      if (id == IDOK) {
        pressFocusedButton();
      } else if (id == IDCANCEL) {
        // Escape, from the dialog manager: it closes the alert, never the window.
        if (dialogShown) press(kAlertCloseId);
      } else if (HIWORD(wparam) == BN_CLICKED) {
        press(id);
      }
      return 0;
    }
    case WM_TIMER:
      if (wparam == kSpinnerTimer) {
        InvalidateRect(statusIcon, nullptr, FALSE);
        return 0;
      }
      break;
    case WM_SIZE:
      layout();
      updateAnimation();
      return 0;
    case WM_WINDOWPOSCHANGED: {
      // Shown, hidden, minimised and restored all pass through here.
      LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      updateAnimation();
      return result;
    }
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE outer = outerSize({px(kMinClientWidth), px(kMinClientHeight)},
                                   static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                                   static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
      info->ptMinTrackSize = POINT{outer.cx, outer.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      dpi = LOWORD(wparam);
      createFonts();
      SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, px(kTooltipMaxWidth));
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      layout();
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) lastFocus = focus;
      }
      break;
    case WM_SETFOCUS:
      restoreFocus();
      return 0;
    case WM_DESTROY: {
      KillTimer(hwnd, kSpinnerTimer);
      spinnerRunning = false;
      destroying = true;
      std::function<void()> closed = onClosed;
      // Last use of `this` here: the callback may delete the window's owner.
      if (closed) closed();
      return 0;
    }
    case WM_NCDESTROY: {
      LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd = nullptr;
      statusText = statusIcon = clientButton = aboutButton = panel = alertBody = alertTitle =
          alertText = alertClose = tooltip = lastFocus = nullptr;
      return result;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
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

bool LauncherWindow::isForeground() const {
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

// --- what the tests look at ---

namespace testing {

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

}  // namespace testing
}  // namespace qav::win32
