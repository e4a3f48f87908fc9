// The alert panel: a card over the window's content, not a window of its own
// and without a backdrop, so whatever it does not cover stays usable. The
// title and the text lie in a body that scrolls them together, and Close is
// fixed below. It lays itself out in the window, draws its title and Close,
// and keeps the keyboard focus out from under it as it hides.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/windows/utf16.h"
#include "platform/windows/window_fonts.h"
#include "platform/windows/window_gdi.h"
#include "platform/windows/window_theme.h"
#include "traits/alert_trait.h"

namespace qav::win32 {

class AlertPanel {
 public:
  // Registers the classes of the panel and its body; a class left from an
  // earlier window of this run is used again.
  static void registerClasses(HINSTANCE instance);

  // Makes the panel, hidden, over `window`'s content: first in the z-order,
  // so that it is drawn on top and Tab reaches it first. It measures and
  // draws with `fonts`, which must outlive it.
  AlertPanel(HWND window, HINSTANCE instance, const WindowFonts& fonts);
  // Its controls are the window's children and go with the window; the panel
  // only lets go of them.
  ~AlertPanel();
  AlertPanel(const AlertPanel&) = delete;
  AlertPanel& operator=(const AlertPanel&) = delete;

  // Shows `dialog`, or hides the panel without one. Keyboard focus inside a
  // vanishing panel goes to `focusAfter`.
  void render(const std::optional<AlertDialogView>& dialog, HWND focusAfter);
  // Lays the shown panel out in the window's client area.
  void layout();
  // The window's fonts were made anew: the text takes the new one while the
  // old one still exists.
  void useTextFont(HFONT font);
  // Closes the shown alert, as its Close button does.
  void close();

  bool shown() const { return shown_; }
  HWND closeButton() const { return close_; }
  // True if `control` lies inside the panel.
  bool holds(HWND control) const;
  // True while the shown panel lies over any part of `control`.
  bool overlaps(HWND control) const;
  // True while the shown panel lies over all of `control`.
  bool coversWhole(HWND control) const;
  // The window has been destroyed, and its children with it.
  void controlsDestroyed();

 private:
  static LRESULT CALLBACK panelProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK bodyProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static AlertPanel* liveOwner(HWND container);
  std::optional<LRESULT> containerMessage(HWND container, UINT message, WPARAM wparam,
                                          LPARAM lparam);
  void draw(const DRAWITEMSTRUCT& item);
  void layoutIn(int clientWidth, int clientHeight);
  // Lays the title and the text out at `width` and returns their height.
  int layoutBody(int width);
  int wrappedTextHeight(HFONT font, const std::wstring& text, int width) const;
  void scrollBodyTo(int position);
  void onBodyScroll(int request);
  int px(int logical) const { return fonts_.px(logical); }

  HWND window_;
  const WindowFonts& fonts_;
  Brush brush_{CreateSolidBrush(kPanelBackground)};
  HWND panel_ = nullptr;
  HWND body_ = nullptr;  // scrolls the title and the text together
  HWND title_ = nullptr;
  HWND text_ = nullptr;
  HWND close_ = nullptr;

  // What the last view asked for.
  std::wstring titleValue_;
  std::wstring textValue_;
  std::wstring closeLabel_ = win32::widenReplacing(AlertDialogView::kCloseLabel);
  std::function<void()> onClose_;
  bool shown_ = false;
  int bodyScroll_ = 0;
  int bodyContentHeight_ = 0;
  bool bodyScrollBar_ = false;
};

}  // namespace qav::win32
