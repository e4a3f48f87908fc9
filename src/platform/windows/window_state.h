// What the window's parts share: its constants and its state. Only the
// window's own sources include this; everyone else sees window.h.
#pragma once

#include <windows.h>

#include <commctrl.h>
#include <gdiplus.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows/toolkit.h"
#include "platform/windows/utf16.h"
#include "platform/windows/window.h"
#include "platform/windows/window_class.h"
#include "platform/windows/window_gdi.h"
#include "platform/windows/window_ids.h"
#include "view/view_geometry.h"
#include "view/window_layout.h"

namespace qav::win32 {

constexpr wchar_t kPanelClass[] = L"QavWebLauncher.AlertPanel";
constexpr wchar_t kBodyClass[] = L"QavWebLauncher.AlertBody";

// Ticks at the view's frame period while the spinner is on screen.
constexpr UINT_PTR kSpinnerTimer = 1;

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

// The system metric `index` at `dpi`.
int systemMetricForDpi(int index, UINT dpi);

// The edit control breaks lines only at "\r\n".
std::wstring withCrLf(const std::wstring& text);
std::wstring windowText(HWND hwnd);
// Changing a control's text repaints it and, for the edit, scrolls it back to
// the top, so an unchanged text is left alone; true if the text changed.
bool setTextIfChanged(HWND hwnd, const std::wstring& text);

// The alert text's line breaking: between words, as line_words.h defines them.
int CALLBACK alertWordBreak(LPWSTR text, int current, int length, int action);

// Draws `text` in the theme's text colour with `font` in `rect`, over what is
// there already. "&" is shown as itself (DT_NOPREFIX is always added).
void drawLabel(HDC dc, HFONT font, const std::wstring& text, RECT rect, UINT format);

// A point of the core's 24-unit grid, scaled by `k`.
inline Gdiplus::PointF onGrid(geometry::Point p, float k) {
  return {static_cast<float>(p.x) * k, static_cast<float>(p.y) * k};
}

// The outer size of a window whose client area is `client`.
SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, UINT dpi);

// Moves and sizes a child; a negative size becomes 0.
void moveWindow(HWND hwnd, int x, int y, int width, int height);

// Plain window-procedure subclassing of a control: `proc` takes its messages
// and hands the rest on with callBaseProc. Not comctl32's SetWindowSubclass,
// which would load the common controls with the window's first control.
void subclassControl(HWND control, WNDPROC proc);
LRESULT callBaseProc(HWND control, UINT message, WPARAM wparam, LPARAM lparam);

// Subclass procedures of the alert's text and of the About button.
LRESULT CALLBACK alertTextProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK hoverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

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
  int px(int logical) const { return layout::scaled(logical, dpi); }

  void render(const AppView& view);
  void showDialog(const std::optional<AlertDialogView>& dialog);
  void setTooltip(HWND tool, const std::string& text);
  // Makes the tooltip control the first time the pointer comes over the
  // window, with the texts the view asked for so far.
  void ensureTooltip();
  void layout();
  void layoutPanel(int clientWidth, int clientHeight);
  void place(HWND control, const layout::Box& box);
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

  // First of all: GDI+, started once for the run.
  bool gdiplusRunning = startToolkit();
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
  // Made lazily (ensureTooltip): a window nobody points at never loads the
  // common controls.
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
  std::wstring closeLabel = win32::widenReplacing(AlertDialogView::kCloseLabel);
  std::wstring alertValue;
  std::wstring alertTitleValue;
  std::wstring clientTooltipValue;
  std::wstring aboutTooltipValue;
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

}  // namespace qav::win32
