// The launcher's window under Wine: the controls it makes for a view, read back
// with plain Win32 calls, and the presses and keys that reach the view's
// callbacks.
#include "platform/windows/window.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <uxtheme.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/line_words.h"
#include "common/window_layout.h"
#include "platform/win_text.h"
#include "platform/windows/common_controls.h"
#include "platform/windows/window_testing.h"
#include "support/win_pump.h"

namespace qav::win32 {
namespace {

using win32::narrow;
using win32::widen;

std::string textOf(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), length + 1)));
  return narrow(text);
}

RECT clientRectOf(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);
  return rect;
}

// A child's rectangle in the client coordinates of `ancestor`.
RECT rectIn(HWND child, HWND ancestor) {
  RECT rect{};
  GetWindowRect(child, &rect);
  MapWindowPoints(HWND_DESKTOP, ancestor, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// Runs the thread's messages for `ms` the way the launcher's loop does.
void pump(HWND window, DWORD ms) { qav::test_support::pumpMessages(ms, window); }

// A key pressed on the focused control, as the loop hands it over.
bool pressKey(HWND window, WPARAM key) {
  MSG msg{};
  msg.hwnd = GetFocus();
  msg.message = WM_KEYDOWN;
  msg.wParam = key;
  msg.lParam = 1;
  return IsDialogMessageW(window, &msg) != FALSE;
}

// The tooltip control of `window`, or null while it has none.
HWND tooltipOf(HWND window) {
  struct Search {
    HWND owner;
    HWND found = nullptr;
  } search{window};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::wstring(name) == TOOLTIPS_CLASSW && GetWindow(hwnd, GW_OWNER) == s->owner) {
          s->found = hwnd;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The pointer comes over `control`: what the system sends before the move
// itself. The control's default handling asks its parent first.
void pointAt(HWND control) {
  SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

// The tooltip text of `tool` once the pointer is over it.
std::string tooltipText(HWND window, HWND tool) {
  pointAt(tool);
  HWND tooltip = tooltipOf(window);
  if (!tooltip) return "<no tooltip window>";
  wchar_t buffer[1024] = {};
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = window;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = buffer;
  SendMessageW(tooltip, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
  return narrow(buffer);
}

// A control's client area as it draws itself into 32-bit pixels (0x00RRGGBB).
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

Picture picture(HWND control, UINT message = WM_PRINTCLIENT, LPARAM flags = PRF_CLIENT) {
  Picture pic;
  RECT rect = clientRectOf(control);
  pic.width = rect.right;
  pic.height = rect.bottom;
  if (pic.width <= 0 || pic.height <= 0) return pic;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pic.width;
  info.bmiHeader.biHeight = -pic.height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(dc, dib);
  SendMessageW(control, message, reinterpret_cast<WPARAM>(dc), flags);
  GdiFlush();
  const auto* data = static_cast<const std::uint32_t*>(bits);
  pic.pixels.assign(data, data + pic.width * pic.height);
  for (auto& pixel : pic.pixels) pixel &= 0xFFFFFF;
  SelectObject(dc, previous);
  DeleteObject(dib);
  DeleteDC(dc);
  return pic;
}

bool similar(std::uint32_t pixel, std::uint32_t rgb, int tolerance = 24) {
  for (int shift : {0, 8, 16}) {
    int a = static_cast<int>((pixel >> shift) & 0xFF);
    int b = static_cast<int>((rgb >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

int countNear(const Picture& pic, std::uint32_t rgb, int tolerance = 24) {
  int n = 0;
  for (auto pixel : pic.pixels) n += similar(pixel, rgb, tolerance) ? 1 : 0;
  return n;
}

int brightness(std::uint32_t pixel) {
  return static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) / 3;
}

// Wine creates windows only with a graphics driver: the prefix's
// HKCU\Software\Wine\Drivers "Graphics"="null", or an X server such as Xvfb.
std::unique_ptr<LauncherWindow> makeWindow() {
  try {
    return std::make_unique<LauncherWindow>(GetModuleHandleW(nullptr));
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what()
                  << " - under Wine the prefix needs a graphics driver: Graphics=null under "
                     "HKCU\\Software\\Wine\\Drivers, or an X display";
    return nullptr;
  }
}

constexpr std::uint32_t kGreen = 0x4CAF50;
constexpr std::uint32_t kRed = 0xF44336;
constexpr std::uint32_t kBlue = 0x2196F3;

// A window shown on screen and the presses its views report.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = makeWindow();
    ASSERT_TRUE(window_);
    window_->show(SW_SHOWNORMAL);
    SetForegroundWindow(hwnd());
    pump(hwnd(), 20);
  }

  HWND hwnd() const { return window_->hwnd(); }
  HWND child(int id) const { return GetDlgItem(hwnd(), id); }
  HWND panel() const { return child(kAlertPanelId); }
  HWND body() const { return GetDlgItem(panel(), kAlertBodyId); }
  // A control of the alert: Close in the panel, the title and text in its body.
  HWND inPanel(int id) const {
    HWND direct = GetDlgItem(panel(), id);
    return direct ? direct : GetDlgItem(body(), id);
  }

  AppView view(StatusType status, const std::string& text) {
    AppView v;
    v.status = StatusWidget{text, status};
    v.clientButton =
        ButtonView{"Select QAV EXE", "(empty)", "Select QAV EXE", [this] { ++clientPresses_; }};
    v.aboutButton = ButtonView{"", "About Me", "About Me", [this] { ++aboutPresses_; }};
    return v;
  }

  AppView withAlert(AppView v, const std::string& title, const std::string& message) {
    v.dialog = AlertDialogView{title, message, [this] { ++closes_; }};
    return v;
  }

  std::unique_ptr<LauncherWindow> window_;
  int clientPresses_ = 0;
  int aboutPresses_ = 0;
  int closes_ = 0;
};

TEST_F(WindowTest, ShowsEveryControlWithItsAccessibleName) {
  window_->render(view(StatusType::waiting, ""));
  pump(hwnd(), 20);

  EXPECT_EQ(textOf(hwnd()), "QAV Web Launcher");
  EXPECT_EQ(textOf(child(kStatusTextId)), "");
  EXPECT_EQ(textOf(child(kStatusIconId)), "Waiting for links");
  EXPECT_EQ(textOf(child(kClientButtonId)), "Select QAV EXE");
  EXPECT_EQ(textOf(child(kAboutButtonId)), "About Me");
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "(empty)");
  EXPECT_EQ(tooltipText(hwnd(), child(kAboutButtonId)), "About Me");
  for (int id : {kClientButtonId, kAboutButtonId}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsWindowVisible(child(id)));
    EXPECT_TRUE(IsWindowEnabled(child(id)));
    EXPECT_TRUE(GetWindowLongPtrW(child(id), GWL_STYLE) & WS_TABSTOP);
  }
  EXPECT_FALSE(IsWindowVisible(panel())) << "no alert, no dialog";

  // Top to bottom: text, icon 10 px below it, then the row of buttons with
  // its 20 px margin, all centred across the window.
  const RECT client = clientRectOf(hwnd());
  const RECT text = rectIn(child(kStatusTextId), hwnd());
  const RECT icon = rectIn(child(kStatusIconId), hwnd());
  const RECT clientButton = rectIn(child(kClientButtonId), hwnd());
  const RECT about = rectIn(child(kAboutButtonId), hwnd());
  // The spinner (36 px) sits centred in the slot of the 50 px icons.
  EXPECT_EQ(icon.top - text.bottom, 10 + (50 - 36) / 2);
  EXPECT_GE(clientButton.top - icon.bottom, (50 - 36) / 2 + 10 + 20);
  EXPECT_NEAR((icon.left + icon.right) / 2, client.right / 2, 1);
  EXPECT_NEAR((clientButton.left + about.right) / 2, client.right / 2, 1);
  EXPECT_LT(clientButton.right, about.left) << "client button first, then About";
  EXPECT_EQ(about.right - about.left, about.bottom - about.top) << "About is round";
}

// Nothing of the common controls is made for a window nobody points at; the
// texts the views asked for meanwhile are the tooltips' once it is pointed at,
// and later views still change them.
TEST_F(WindowTest, MakesTheTooltipsWhenThePointerFirstComesOver) {
  AppView first = view(StatusType::waiting, "");
  first.clientButton.tooltip = "C:\\Old\\client.exe";
  window_->render(first);
  AppView second = view(StatusType::ok, "ok");
  second.clientButton.tooltip = "C:\\New\\client.exe";
  second.aboutButton.tooltip = "About the launcher";
  window_->render(second);
  pump(hwnd(), 20);
  EXPECT_EQ(tooltipOf(hwnd()), nullptr) << "made before the pointer came";

  // Over the status text, which has no tooltip of its own.
  pointAt(child(kStatusTextId));
  HWND tooltip = tooltipOf(hwnd());
  ASSERT_NE(tooltip, nullptr) << "not made when the pointer came";
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "C:\\New\\client.exe");
  EXPECT_EQ(tooltipText(hwnd(), child(kAboutButtonId)), "About the launcher");
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(tooltip, TTM_GETMAXTIPWIDTH, 0, 0), layout::kTooltipMaxWidth)
      << "long paths wrap";

  // Made once: later pointing keeps the same control.
  pointAt(child(kClientButtonId));
  pointAt(hwnd());
  EXPECT_EQ(tooltipOf(hwnd()), tooltip);

  second.clientButton.tooltip = "C:\\Newer\\client.exe";
  window_->render(second);
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "C:\\Newer\\client.exe");
}

// The tooltip is the one of version 6, from the manifest this test program
// carries like the launcher (common_controls.rc), although the process itself
// does not ask for version 6. Nothing else in this program calls comctl32.
TEST_F(WindowTest, TooltipsAreVersion6Controls) {
  pointAt(child(kAboutButtonId));
  HWND tooltip = tooltipOf(hwnd());
  ASSERT_NE(tooltip, nullptr);
  // The library whose code runs the tooltip, and the one the program's own
  // calls into comctl32 were bound to.
  HMODULE library = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(GetClassLongPtrW(tooltip, GCLP_WNDPROC)), &library));
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(GetModuleFileNameW(library, path, MAX_PATH), 0u);
  std::wstring lower(path);
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos)
      << narrow(path) << ": not the side-by-side version 6";
  EXPECT_NE(lower.find(L"comctl32.dll"), std::wstring::npos) << narrow(path);

  // The delay-loaded imports were bound inside the scope too: the program's
  // first call into comctl32 (making the tooltip) loaded the same copy.
  HMODULE bound = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&InitCommonControlsEx), &bound));
  EXPECT_EQ(bound, library);
}

// The About button lights up under the pointer and goes back when it leaves.
TEST_F(WindowTest, AboutButtonFollowsThePointer) {
  window_->render(view(StatusType::waiting, ""));
  constexpr std::uint32_t kFill = 0x3C3C3C;
  constexpr std::uint32_t kHover = 0x4A4A4A;
  HWND about = child(kAboutButtonId);
  const Picture still = picture(about);
  const int area = still.width * still.height;
  // Only the circle's anti-aliased edge has a few pixels of either shade.
  EXPECT_GT(countNear(still, kFill, 4), area / 4);
  EXPECT_LT(countNear(still, kHover, 4), area / 50);

  SendMessageW(about, WM_MOUSEMOVE, 0, MAKELPARAM(still.width / 2, still.height / 2));
  const Picture hovered = picture(about);
  EXPECT_GT(countNear(hovered, kHover, 4), area / 4) << "not lighter under the pointer";
  EXPECT_LT(countNear(hovered, kFill, 4), area / 50);

  SendMessageW(about, WM_MOUSELEAVE, 0, 0);
  const Picture left = picture(about);
  EXPECT_GT(countNear(left, kFill, 4), area / 4) << "still lit after the pointer left";
  EXPECT_LT(countNear(left, kHover, 4), area / 50);
}

TEST_F(WindowTest, StatusIconFollowsTheStatusKind) {
  struct Row {
    StatusType status;
    const char* description;
    int size;
    std::uint32_t colour;
    std::uint32_t absent;
    bool spins;
  };
  const Row rows[] = {
      {StatusType::ok, "Done", 50, kGreen, kRed, false},
      {StatusType::error, "Error", 50, kRed, kGreen, false},
      {StatusType::waiting, "Waiting for links", 36, kGreen, kRed, true},
  };
  std::optional<RECT> rowPlace;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.description);
    window_->render(view(row.status, "status"));
    HWND icon = child(kStatusIconId);
    // The icon's slot keeps the size of the largest icon: the buttons below
    // stay where they are whichever icon shows.
    const RECT buttonPlace = rectIn(child(kClientButtonId), hwnd());
    if (!rowPlace) rowPlace = buttonPlace;
    EXPECT_TRUE(EqualRect(&*rowPlace, &buttonPlace)) << "the button row moved";
    const RECT iconPlace = rectIn(icon, hwnd());
    const RECT textPlace = rectIn(child(kStatusTextId), hwnd());
    EXPECT_EQ(iconPlace.top - textPlace.bottom - 10, (50 - row.size) / 2) << "centred in the slot";
    EXPECT_EQ(textOf(icon), row.description);
    const RECT rect = clientRectOf(icon);
    EXPECT_EQ(rect.right, row.size);
    EXPECT_EQ(rect.bottom, row.size);
    EXPECT_EQ(testing::spinnerTimerRunning(hwnd()), row.spins);

    const Picture pic = picture(icon);
    const int area = pic.width * pic.height;
    EXPECT_GT(countNear(pic, row.colour), area / 50) << "drawn in its colour";
    EXPECT_EQ(countNear(pic, row.absent, 40), 0);
    // Anti-aliased edges blend the colour into the dark background.
    int blended = 0;
    for (auto pixel : pic.pixels) {
      if (!similar(pixel, row.colour) && brightness(pixel) > 0x40) ++blended;
    }
    EXPECT_GT(blended, 0);
  }
}

TEST_F(WindowTest, StatusTextIsLightOnDarkAndStaysOnOneLine) {
  std::string longText;
  // Letters only, so that a text merely cut off ends in part of a letter.
  for (int i = 0; i < 40; ++i) longText += "Launched jackin for player Anna ";
  window_->render(view(StatusType::error, longText));
  HWND text = child(kStatusTextId);
  EXPECT_EQ(textOf(text), longText) << "screen readers get the whole text";

  const RECT client = clientRectOf(hwnd());
  const RECT rect = rectIn(text, hwnd());
  EXPECT_GE(rect.left, 0);
  EXPECT_LE(rect.right, client.right);

  const Picture pic = picture(text);
  int dark = 0, firstRow = pic.height, lastRow = -1, firstColumn = pic.width, lastColumn = -1;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const int level = brightness(pic.at(x, y));
      if (level < 0x40) ++dark;
      if (level > 0xB0) {
        firstRow = std::min(firstRow, y);
        lastRow = std::max(lastRow, y);
        firstColumn = std::min(firstColumn, x);
        lastColumn = std::max(lastColumn, x);
      }
    }
  }
  EXPECT_GT(dark, pic.width * pic.height / 2) << "dark background";
  ASSERT_GE(lastRow, 0) << "light text";
  // One line, filling the width: a wrapped text would leave a short first line.
  EXPECT_LT(rect.bottom - rect.top, 2 * 12) << "one line of 14 px text";
  EXPECT_LT(lastRow - firstRow, 2 * 12);
  EXPECT_LT(firstColumn, pic.width / 20);
  EXPECT_GT(lastColumn, pic.width - pic.width / 20);
  // It ends in an ellipsis: only the low dots, no letter cut in half.
  int top = pic.height, bottom = -1;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = lastColumn - 6; x <= lastColumn; ++x) {
      if (brightness(pic.at(x, y)) > 0xB0) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  EXPECT_LE(bottom - top, 3) << "the last ink is a dot";

  // A short text sits in the middle.
  window_->render(view(StatusType::ok, "Done!"));
  const Picture shortPic = picture(text);
  int left = shortPic.width, right = -1;
  for (int y = 0; y < shortPic.height; ++y) {
    for (int x = 0; x < shortPic.width; ++x) {
      if (brightness(shortPic.at(x, y)) > 0xB0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  ASSERT_GE(right, 0);
  EXPECT_NEAR((left + right) / 2, shortPic.width / 2, 4);
}

TEST_F(WindowTest, ButtonsShowTheirLabelsTooltipsAndShapes) {
  struct Row {
    const char* label;
    const char* tooltip;
    const char* windowText;  // "&" doubled: a label is never a keyboard shortcut
  };
  const Row rows[] = {
      {"Select QAV EXE", "(empty)", "Select QAV EXE"},
      {"Client Selected", "C:\\Games\\Client\\client.exe", "Client Selected"},
      {"R&D Selected", "C:\\R&D\\client.exe", "R&&D Selected"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    AppView v = view(StatusType::ok, "ok");
    v.clientButton.label = row.label;
    v.clientButton.accessibleName = row.label;
    v.clientButton.tooltip = row.tooltip;
    window_->render(v);
    EXPECT_EQ(textOf(child(kClientButtonId)), row.windowText);
    EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), row.tooltip);
  }

  const Picture client = picture(child(kClientButtonId));
  EXPECT_GT(countNear(client, kBlue, 8), client.width * client.height / 2) << "filled blue";
  EXPECT_TRUE(similar(client.at(0, 0), kBlue, 8)) << "square corners";
  EXPECT_EQ(
      rectIn(child(kClientButtonId), hwnd()).bottom - rectIn(child(kClientButtonId), hwnd()).top,
      36);

  const Picture about = picture(child(kAboutButtonId));
  EXPECT_EQ(countNear(about, kBlue, 40), 0) << "no fill of its own";
  EXPECT_GT(countNear(about, 0xFFFFFF, 16), 20) << "a white note";
  EXPECT_LT(brightness(about.at(0, 0)), 0x40);
  EXPECT_LT(brightness(about.at(about.width / 2, about.height / 2 - 10)), 0xFF)
      << "the note leaves room around it";
}

TEST_F(WindowTest, AlertSitsOverTheContentWithTitleMessageAndClose) {
  window_->render(withAlert(view(StatusType::error, "Unknown Action"), "Oops! (3)",
                            "A client is already running.\nTry again later."));
  pump(hwnd(), 20);
  ASSERT_TRUE(IsWindowVisible(panel()));
  EXPECT_EQ(textOf(panel()), "Oops! (3)");
  EXPECT_EQ(textOf(inPanel(kAlertTitleId)), "Oops! (3)");
  EXPECT_EQ(textOf(inPanel(kAlertTextId)), "A client is already running.\r\nTry again later.");
  EXPECT_LE(rectIn(inPanel(kAlertTitleId), hwnd()).bottom,
            rectIn(inPanel(kAlertTextId), hwnd()).top)
      << "the title above the text";
  EXPECT_EQ(textOf(inPanel(kAlertCloseId)), "Close");
  EXPECT_TRUE(GetWindowLongPtrW(inPanel(kAlertTextId), GWL_STYLE) & ES_READONLY);
  EXPECT_EQ(GetWindow(hwnd(), GW_CHILD), panel()) << "drawn over the content";

  const RECT client = clientRectOf(hwnd());
  const RECT box = rectIn(panel(), hwnd());
  EXPECT_GE(box.left, 10);
  EXPECT_GE(box.top, 10);
  EXPECT_LE(box.right, client.right - 10);
  EXPECT_LE(box.bottom, client.bottom - 10);
  EXPECT_NEAR(box.left, client.right - box.right, 1) << "centred";
  EXPECT_NEAR(box.top, client.bottom - box.bottom, 1) << "centred";
  EXPECT_FALSE(GetWindowLongPtrW(body(), GWL_STYLE) & WS_VSCROLL)
      << "a short text fits without a scroll bar";
  EXPECT_FALSE(GetWindowLongPtrW(inPanel(kAlertTextId), GWL_STYLE) & WS_VSCROLL);
  EXPECT_LT(box.bottom - box.top, client.bottom / 2) << "the box fits its text";

  // Nothing else is disabled or hidden: no backdrop, no modality.
  for (int id : {kClientButtonId, kAboutButtonId}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(IsWindowEnabled(child(id)));
    EXPECT_TRUE(IsWindowVisible(child(id)));
  }
  SendMessageW(child(kClientButtonId), BM_CLICK, 0, 0);
  SendMessageW(child(kAboutButtonId), BM_CLICK, 0, 0);
  EXPECT_EQ(clientPresses_, 1);
  EXPECT_EQ(aboutPresses_, 1);
  EXPECT_EQ(closes_, 0);

  SendMessageW(inPanel(kAlertCloseId), BM_CLICK, 0, 0);
  EXPECT_EQ(closes_, 1);

  window_->render(view(StatusType::error, "Unknown Action"));
  EXPECT_FALSE(IsWindowVisible(panel()));
  SendMessageW(inPanel(kAlertCloseId), BM_CLICK, 0, 0);
  EXPECT_EQ(closes_, 1) << "a hidden alert cannot be closed again";
}

TEST_F(WindowTest, LongMessageScrollsWhileCloseStaysInView) {
  std::string message;
  for (int i = 1; i <= 200; ++i) message += "Line " + std::to_string(i) + "\n";
  window_->render(withAlert(view(StatusType::ok, "ok"), "Runtime Error", message));
  pump(hwnd(), 20);

  const RECT client = clientRectOf(hwnd());
  const RECT box = rectIn(panel(), hwnd());
  EXPECT_EQ(box.top, 10) << "grows to the margin";
  EXPECT_EQ(box.bottom, client.bottom - 10);

  HWND text = inPanel(kAlertTextId);
  HWND title = inPanel(kAlertTitleId);
  EXPECT_TRUE(GetWindowLongPtrW(body(), GWL_STYLE) & WS_VSCROLL);
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(body(), SB_VERT, &scroll));
  EXPECT_GT(scroll.nMax - scroll.nMin + 1, static_cast<int>(scroll.nPage)) << "more than fits";

  const RECT closeBefore = rectIn(inPanel(kAlertCloseId), hwnd());
  const RECT bodyPlace = rectIn(body(), hwnd());
  SendMessageW(body(), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_LT(rectIn(title, hwnd()).bottom, bodyPlace.top) << "the title scrolls away with the text";
  EXPECT_GE(rectIn(text, hwnd()).bottom, bodyPlace.bottom - 2);
  EXPECT_LE(rectIn(text, hwnd()).bottom, bodyPlace.bottom + 2) << "down to the text's end";
  // The keys that scroll a text scroll the body from the text, too.
  SetFocus(text);
  SendMessageW(text, WM_KEYDOWN, VK_HOME, 0);
  EXPECT_EQ(rectIn(title, hwnd()).top, bodyPlace.top);
  SendMessageW(text, WM_KEYDOWN, VK_END, 0);
  const RECT closeAfter = rectIn(inPanel(kAlertCloseId), hwnd());
  EXPECT_TRUE(EqualRect(&closeBefore, &closeAfter)) << "Close does not move";
  EXPECT_TRUE(IsWindowVisible(inPanel(kAlertCloseId)));
  EXPECT_GE(closeAfter.top, box.top);
  EXPECT_LE(closeAfter.bottom, box.bottom);
  EXPECT_LE(bodyPlace.bottom, closeAfter.top) << "Close lies below the text";

  // The same alert drawn again keeps the reader's place; the next one starts
  // at its top.
  const RECT scrolled = rectIn(title, hwnd());
  window_->render(withAlert(view(StatusType::ok, "ok"), "Runtime Error", message));
  const RECT again = rectIn(title, hwnd());
  EXPECT_TRUE(EqualRect(&scrolled, &again));
  window_->render(withAlert(view(StatusType::ok, "ok"), "Oops!", message + "more"));
  EXPECT_EQ(rectIn(title, hwnd()).top, bodyPlace.top);
}

// The alert is a raised surface: lighter than the window, with a clear edge,
// so that where it lies over the status line it reads as a card on top.
TEST_F(WindowTest, AlertIsARaisedSurfaceLighterThanTheWindow) {
  window_->render(
      withAlert(view(StatusType::ok, "Launched jackin 10.0.0.1:7777"), "About", aboutMessage()));
  pump(hwnd(), 20);
  const Picture window = picture(hwnd(), WM_PRINT, PRF_ERASEBKGND | PRF_CLIENT);
  const Picture card = picture(panel(), WM_PRINT, PRF_ERASEBKGND | PRF_CLIENT);
  ASSERT_GT(card.width, 20);
  const std::uint32_t background = window.at(2, 2);
  const std::uint32_t surface = card.at(card.width / 2, 6);
  EXPECT_NE(surface, background);
  EXPECT_GT(brightness(surface), brightness(background) + 8);
  // The edge: darker than the window outside, lighter than the surface inside.
  EXPECT_LT(brightness(card.at(card.width / 2, 0)), brightness(background));
  EXPECT_GT(brightness(card.at(card.width / 2, 1)), brightness(surface));
}

// A command shown in an alert breaks between its arguments at every width
// the window can take; only an argument wider than a line breaks inside.
TEST_F(WindowTest, ShownCommandBreaksOnlyBetweenArguments) {
  const std::string command =
      "C:\\Games\\qav-client-2.1\\client.exe -w play-01.eu.example.org -r 27015 "
      "--mobUrl https://mobs.example.org/a-b/c-d?x=1 --player \"Ann-Marie O'Neil\" -b -x -y";
  const std::string message =
      "Failed to start the client.\n\nCommand: " + command + "\nFolder: C:\\Games";
  window_->render(withAlert(view(StatusType::error, "Launch Failed"), "Runtime Error", message));
  HWND text = inPanel(kAlertTextId);
  const std::wstring shown = widen(textOf(text));
  const std::vector<WordSpan> words = lineWords(std::wstring_view(shown));

  HDC dc = GetDC(text);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0)));
  int widthsTried = 0, insideLongWords = 0;
  for (int width = 260; width <= 720; width += 16) {
    SCOPED_TRACE("client width " + std::to_string(width));
    RECT outer{0, 0, width, 420};
    AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(hwnd(), GWL_STYLE)), FALSE, 0);
    SetWindowPos(hwnd(), nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    pump(hwnd(), 5);
    const int lines = static_cast<int>(SendMessageW(text, EM_GETLINECOUNT, 0, 0));
    ASSERT_GT(lines, 3);
    const int room = clientRectOf(text).right;
    for (int i = 1; i < lines; ++i) {
      const auto start = static_cast<std::size_t>(SendMessageW(text, EM_LINEINDEX, i, 0));
      ASSERT_LT(start, shown.size());
      // After a line end, or between words (where a line may also start
      // with the blank that the line before had no room for).
      if (shown[start - 1] == L'\n' || shown[start] == L' ') continue;
      const auto word = std::find_if(words.begin(), words.end(), [&](const WordSpan& w) {
        return w.begin <= start && start < w.end;
      });
      ASSERT_NE(word, words.end());
      if (word->begin == start) continue;
      SIZE extent{};
      GetTextExtentPoint32W(dc, shown.c_str() + word->begin,
                            static_cast<int>(word->end - word->begin), &extent);
      EXPECT_GT(extent.cx, room) << "line " << i << " starts inside a word that fits a line: ..."
                                 << narrow(shown.substr(start - 8, 8)) << "|"
                                 << narrow(shown.substr(start, 8)) << "...";
      ++insideLongWords;
    }
    ++widthsTried;
  }
  SelectObject(dc, previous);
  ReleaseDC(text, dc);
  EXPECT_GT(widthsTried, 20);
  EXPECT_GT(insideLongWords, 0) << "the narrowest windows must cut the link";
}

TEST_F(WindowTest, KeysMoveFocusPressButtonsAndEscapeClosesTheAlert) {
  window_->render(withAlert(view(StatusType::ok, "ok"), "About", "text"));
  pump(hwnd(), 20);
  EXPECT_EQ(GetFocus(), inPanel(kAlertCloseId)) << "the alert takes the window's focus";

  // Tab goes round the alert's controls and never behind it: the buttons it
  // covers are no Tab stops while it shows (and stay enabled for the mouse).
  auto tabRound = [&] {
    std::vector<HWND> visited;
    for (int i = 0; i < 6; ++i) {
      EXPECT_TRUE(pressKey(hwnd(), VK_TAB));
      visited.push_back(GetFocus());
    }
    return visited;
  };
  auto reached = [](const std::vector<HWND>& visited, HWND control) {
    return std::find(visited.begin(), visited.end(), control) != visited.end();
  };
  const RECT box = rectIn(panel(), hwnd());
  std::vector<HWND> visited = tabRound();
  for (HWND control : {inPanel(kAlertTextId), inPanel(kAlertCloseId)}) {
    EXPECT_TRUE(reached(visited, control)) << textOf(control);
  }
  for (HWND control : {child(kClientButtonId), child(kAboutButtonId)}) {
    const RECT place = rectIn(control, hwnd());
    RECT overlap;
    ASSERT_TRUE(IntersectRect(&overlap, &place, &box)) << "the alert covers " << textOf(control);
    EXPECT_FALSE(reached(visited, control)) << textOf(control);
    EXPECT_TRUE(IsWindowEnabled(control));
  }

  struct Row {
    HWND focus;
    WPARAM key;
    int client, about, close;
  };
  const Row rows[] = {
      {child(kClientButtonId), VK_RETURN, 1, 0, 0}, {child(kAboutButtonId), VK_RETURN, 1, 1, 0},
      {inPanel(kAlertCloseId), VK_RETURN, 1, 1, 1}, {inPanel(kAlertTextId), VK_RETURN, 1, 1, 1},
      {inPanel(kAlertTextId), VK_ESCAPE, 1, 1, 2},  {child(kAboutButtonId), VK_ESCAPE, 1, 1, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(textOf(row.focus) + " key " + std::to_string(row.key));
    SetFocus(row.focus);
    ASSERT_EQ(GetFocus(), row.focus);
    EXPECT_TRUE(pressKey(hwnd(), row.key));
    EXPECT_EQ(clientPresses_, row.client);
    EXPECT_EQ(aboutPresses_, row.about);
    EXPECT_EQ(closes_, row.close);
  }

  // Without an alert Escape does nothing at all: the window stays.
  window_->render(view(StatusType::ok, "ok"));
  visited = tabRound();
  EXPECT_TRUE(reached(visited, child(kClientButtonId)));
  EXPECT_TRUE(reached(visited, child(kAboutButtonId)));
  SetFocus(child(kClientButtonId));
  EXPECT_TRUE(pressKey(hwnd(), VK_ESCAPE));
  pump(hwnd(), 20);
  EXPECT_EQ(closes_, 3);
  EXPECT_TRUE(IsWindow(hwnd()));
  EXPECT_TRUE(IsWindowVisible(hwnd()));
}

TEST_F(WindowTest, PressMayRedrawTheWindowAtOnce) {
  // The core redraws later, from the loop; a press must survive a redraw
  // from inside its own notification all the same.
  AppView plain = view(StatusType::ok, "ok");
  AppView alerting = withAlert(view(StatusType::error, "Oops"), "Oops!", "busy");
  alerting.dialog->onClose = [&] {
    ++closes_;
    window_->render(plain);
  };
  plain.clientButton.onPressed = [&] {
    ++clientPresses_;
    window_->render(alerting);
  };
  window_->render(plain);

  SetFocus(child(kClientButtonId));
  SendMessageW(child(kClientButtonId), BM_CLICK, 0, 0);
  EXPECT_EQ(clientPresses_, 1);
  EXPECT_TRUE(IsWindowVisible(panel()));

  SetFocus(inPanel(kAlertCloseId));
  SendMessageW(inPanel(kAlertCloseId), BM_CLICK, 0, 0);
  pump(hwnd(), 20);
  EXPECT_EQ(closes_, 1);
  EXPECT_FALSE(IsWindowVisible(panel()));
  EXPECT_EQ(GetFocus(), child(kClientButtonId)) << "the focus leaves the hidden alert";
  EXPECT_EQ(textOf(child(kStatusTextId)), "ok");
}

TEST_F(WindowTest, SpinnerTurnsOnlyWhileItCanBeSeen) {
  auto framesDuring = [&](DWORD ms) {
    const unsigned long before = testing::spinnerFramesDrawn(hwnd());
    pump(hwnd(), ms);
    return testing::spinnerFramesDrawn(hwnd()) - before;
  };
  window_->render(view(StatusType::waiting, ""));
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd()));
  EXPECT_GE(framesDuring(400), 3u);

  ShowWindow(hwnd(), SW_MINIMIZE);
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "minimised";
  EXPECT_EQ(framesDuring(300), 0u);

  ShowWindow(hwnd(), SW_RESTORE);
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd())) << "restored";
  EXPECT_GE(framesDuring(400), 3u);

  ShowWindow(hwnd(), SW_HIDE);
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "hidden";
  window_->show(SW_SHOW);
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd())) << "shown again";

  std::string message;
  for (int i = 0; i < 100; ++i) message += "line\n";
  window_->render(withAlert(view(StatusType::waiting, ""), "Oops!", message));
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "covered by the alert";
  window_->render(view(StatusType::waiting, ""));
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd()));

  window_->render(view(StatusType::ok, "Launched"));
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "no spinner shown";
  EXPECT_EQ(framesDuring(300), 0u);
}

TEST_F(WindowTest, SizesFollowTheWindowDpi) {
  window_->render(withAlert(view(StatusType::ok, "ok"), "About", "text"));
  EXPECT_EQ(testing::windowDpi(hwnd()), 96u);
  EXPECT_EQ(clientRectOf(child(kStatusIconId)).right, 50);
  EXPECT_EQ(clientRectOf(child(kClientButtonId)).bottom, 36);

  RECT outer{};
  GetWindowRect(hwnd(), &outer);
  RECT suggested{outer.left, outer.top, outer.left + (outer.right - outer.left) * 3 / 2,
                 outer.top + (outer.bottom - outer.top) * 3 / 2};
  SendMessageW(hwnd(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

  EXPECT_EQ(testing::windowDpi(hwnd()), 144u);
  EXPECT_EQ(clientRectOf(child(kStatusIconId)).right, 75);
  EXPECT_EQ(clientRectOf(child(kClientButtonId)).bottom, 54);
  EXPECT_EQ(clientRectOf(child(kAboutButtonId)).right, 60);
  const RECT client = clientRectOf(hwnd());
  const RECT box = rectIn(panel(), hwnd());
  EXPECT_GE(box.left, 15) << "the alert's margin scales too";
  EXPECT_LE(box.right, client.right - 15);
}

// Watches the fonts the alert's text is handed: whether the font it held until
// then was still alive at the moment it was replaced. It subclasses the plain
// way, since this program makes no comctl32 call of its own (see
// TooltipsAreVersion6Controls). One watch at a time.
struct FontHandOver {
  int handedOver = 0;
  int replacedAfterDeletion = 0;
  static inline FontHandOver* current = nullptr;
  static inline WNDPROC base = nullptr;
  static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFONT && current) {
      const auto previous = reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
      ++current->handedOver;
      if (previous && GetObjectType(previous) != OBJ_FONT) ++current->replacedAfterDeletion;
    }
    return CallWindowProcW(base, hwnd, message, wparam, lparam);
  }
};

// On a DPI change the alert's text gets the new font before the old one is
// deleted: in between it would hold a dead font, and draw with whatever GDI
// hands that handle to next.
TEST_F(WindowTest, HandsTheNewFontOverBeforeDeletingTheOld) {
  window_->render(withAlert(view(StatusType::ok, "ok"), "About", "text"));
  HWND text = GetDlgItem(GetDlgItem(panel(), kAlertBodyId), kAlertTextId);
  ASSERT_TRUE(text);
  ASSERT_EQ(GetObjectType(reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0))),
            static_cast<DWORD>(OBJ_FONT));
  FontHandOver watch;
  {
    FontHandOver::current = &watch;
    FontHandOver::base = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FontHandOver::proc)));
    // The text's own procedure comes back however the checks below end.
    struct Unwatch {
      HWND text;
      ~Unwatch() {
        if (FontHandOver::base) {
          SetWindowLongPtrW(text, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FontHandOver::base));
        }
        FontHandOver::current = nullptr;
      }
    } unwatch{text};
    ASSERT_NE(FontHandOver::base, nullptr);

    RECT outer{};
    GetWindowRect(hwnd(), &outer);
    for (UINT dpi : {144u, 192u, 96u}) {
      SCOPED_TRACE(dpi);
      SendMessageW(hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&outer));
      const auto font = reinterpret_cast<HGDIOBJ>(SendMessageW(text, WM_GETFONT, 0, 0));
      EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
      LOGFONTW logical{};
      ASSERT_NE(GetObjectW(font, sizeof logical, &logical), 0);
      EXPECT_EQ(-logical.lfHeight, MulDiv(14, static_cast<int>(dpi), 96)) << "the font of this DPI";
    }
  }
  EXPECT_EQ(watch.handedOver, 3);
  EXPECT_EQ(watch.replacedAfterDeletion, 0);
}

TEST_F(WindowTest, AsksForAttentionWithoutTakingTheFocus) {
  EXPECT_TRUE(window_->isForeground());

  HWND other =
      CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(other);
  SetForegroundWindow(other);
  pump(hwnd(), 20);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_FALSE(window_->isForeground());

  window_->requestAttention();
  pump(hwnd(), 50);
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_FALSE(window_->isForeground());
  DestroyWindow(other);
}

TEST_F(WindowTest, ReportsItsClosingOnce) {
  int closed = 0;
  window_->onClosed([&] { ++closed; });
  SendMessageW(hwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd()));
  EXPECT_EQ(closed, 1);
  window_->render(view(StatusType::ok, "after the end"));  // must not touch a dead window
  window_.reset();
  EXPECT_EQ(closed, 1);

  // The owner may also let go of the window from inside the callback.
  window_ = makeWindow();
  ASSERT_TRUE(window_);
  const HWND second = hwnd();
  window_->onClosed([&] {
    ++closed;
    window_.reset();
  });
  SendMessageW(second, WM_CLOSE, 0, 0);
  EXPECT_EQ(closed, 2);
  EXPECT_FALSE(window_);
  EXPECT_FALSE(IsWindow(second));
}

// --- the window driven by the launcher's own state ---

class QueueLoop : public EventLoop {
 public:
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  void drain() {
    for (int i = 0; i < 1000 && !tasks_.empty(); ++i) {
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      task();
    }
  }

 private:
  std::deque<std::function<void()>> tasks_;
};

class NoLinks : public UrlSchemeHandler {
 public:
  explicit NoLinks(EventLoop& loop) : loop_(loop) {}
  void addListener(UrlSchemeListener*) override {}
  void removeListener(UrlSchemeListener*) override {}
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override {
    loop_.post([answer] { answer(std::string()); });
  }

 private:
  EventLoop& loop_;
};

class NoProcesses : public ProcessLauncher {
 public:
  std::shared_ptr<ChildProcess> start(const SpawnRequest&, std::function<void()>) override {
    throw SpawnError("not in this test");
  }
};

class ChoosesPath : public FileDialog {
 public:
  ChoosesPath(EventLoop& loop, std::string path) : loop_(loop), path_(std::move(path)) {}
  void chooseExecutable(
      std::function<void(std::optional<std::vector<std::string>>)> answer) override {
    loop_.post([answer, path = path_] { answer(std::vector<std::string>{path}); });
  }

 private:
  EventLoop& loop_;
  std::string path_;
};

class MemorySettings : public SettingsBackend {
 public:
  std::optional<std::string> locate() override { return "C:\\settings.json"; }
  std::optional<std::string> readWhole(const std::string&) override { return content_; }
  void replaceWhole(const std::string&, const std::string& content) override { content_ = content; }
  void debugLine(const std::string&) override {}

 private:
  std::optional<std::string> content_;
};

class WindowWithStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = makeWindow();
    ASSERT_TRUE(window_);
    window_->show(SW_SHOWNORMAL);
    app_ = std::make_unique<MyApp>(
        Services{loop_, links_, processes_, dialog_,
                 std::make_shared<SettingsTable>(std::make_shared<MemorySettings>())},
        [this](const AppView& view) { window_->render(view); });
    loop_.drain();
  }
  void TearDown() override {
    app_.reset();
    window_.reset();
  }

  HWND hwnd() const { return window_->hwnd(); }
  HWND child(int id) const { return GetDlgItem(hwnd(), id); }
  HWND inPanel(int id) const {
    HWND panel = child(kAlertPanelId);
    HWND direct = GetDlgItem(panel, id);
    return direct ? direct : GetDlgItem(GetDlgItem(panel, kAlertBodyId), id);
  }
  void click(HWND button) {
    SendMessageW(button, BM_CLICK, 0, 0);
    loop_.drain();
  }
  std::string shownAlert() {
    if (!IsWindowVisible(child(kAlertPanelId))) return "<none>";
    // The title above the text, as a reader meets them.
    return textOf(inPanel(kAlertTitleId)) + "\r\n\r\n" + textOf(inPanel(kAlertTextId));
  }

  QueueLoop loop_;
  NoLinks links_{loop_};
  NoProcesses processes_;
  ChoosesPath dialog_{loop_, "C:\\Games\\Client\\client.exe"};
  std::unique_ptr<LauncherWindow> window_;
  std::unique_ptr<MyApp> app_;
};

TEST_F(WindowWithStateTest, AboutPressesQueueAlertsThatCloseOneByOne) {
  EXPECT_EQ(textOf(child(kStatusTextId)), "QAV not found!");
  EXPECT_EQ(textOf(child(kStatusIconId)), "Error");
  EXPECT_EQ(shownAlert(), "<none>");

  click(child(kAboutButtonId));
  click(child(kAboutButtonId));
  const std::string about = "\r\n\r\nQAV Web Launcher (VIDIVI) v1.0\r\n";
  EXPECT_EQ(shownAlert().rfind("About (2)" + about, 0), 0u) << shownAlert();
  EXPECT_NE(shownAlert().find("QAV Community - Love & Support \u2764\uFE0F"), std::string::npos);

  click(inPanel(kAlertCloseId));
  EXPECT_EQ(shownAlert().rfind("About" + about, 0), 0u) << shownAlert();

  // Escape closes the last one, the way the loop hands keys over.
  SetFocus(child(kClientButtonId));
  EXPECT_TRUE(pressKey(hwnd(), VK_ESCAPE));
  loop_.drain();
  EXPECT_EQ(shownAlert(), "<none>");
}

TEST_F(WindowWithStateTest, ClientButtonChoiceRelabelsItWhileAnAlertIsUp) {
  click(child(kAboutButtonId));
  ASSERT_NE(shownAlert(), "<none>");

  click(child(kClientButtonId));
  EXPECT_EQ(textOf(child(kClientButtonId)), "Client Selected");
  EXPECT_EQ(tooltipText(hwnd(), child(kClientButtonId)), "C:\\Games\\Client\\client.exe");
  EXPECT_EQ(textOf(child(kStatusTextId)), "Please keep this window open. :)");
  EXPECT_EQ(textOf(child(kStatusIconId)), "Done");
  // The About alert stays in front; the new one waits behind it.
  EXPECT_EQ(shownAlert().rfind("About (2)\r\n", 0), 0u) << shownAlert();
  click(inPanel(kAlertCloseId));
  EXPECT_EQ(shownAlert().rfind("Setup Complete!\r\n", 0), 0u) << shownAlert();
}

// Whether the thread's activation context redirects comctl32 to a version
// of its own.
bool redirectsCommonControls() {
  ACTCTX_SECTION_KEYED_DATA data{};
  data.cbSize = sizeof data;
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                  L"comctl32.dll", &data) != FALSE;
}

TEST(CommonControlsScopeTest, AsksForVersion6OnlyWhileItLives) {
  ASSERT_FALSE(redirectsCommonControls()) << "the process itself asks for version 6";
  {
    CommonControlsScope outer;
    EXPECT_TRUE(outer.active()) << "the manifest was not made into a context";
    EXPECT_TRUE(redirectsCommonControls());
    {
      CommonControlsScope inner;
      EXPECT_TRUE(inner.active());
      EXPECT_TRUE(redirectsCommonControls());
    }
    EXPECT_TRUE(redirectsCommonControls()) << "the inner scope ended the outer one's context";
  }
  EXPECT_FALSE(redirectsCommonControls()) << "still active after the scope";

  // Each thread has its own: a scope on one leaves a running one alone.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(go, nullptr);
  bool elsewhere = true;
  std::thread other([&] {
    WaitForSingleObject(go, INFINITE);
    elsewhere = redirectsCommonControls();
  });
  {
    CommonControlsScope here;
    SetEvent(go);
    other.join();
    EXPECT_TRUE(redirectsCommonControls());
  }
  CloseHandle(go);
  EXPECT_FALSE(elsewhere);
}

// Standard controls made inside a scope, as a message box or the file dialog
// makes them, are version 6 and follow the visual styles; outside, the same
// class is the plain one, as the launcher's own controls are.
TEST(CommonControlsScopeTest, ControlsMadeInsideAreThemed) {
  if (!IsThemeActive()) GTEST_SKIP() << "no visual styles in this prefix";
  auto make = [] {
    return CreateWindowExW(0, L"BUTTON", L"OK", WS_POPUP | BS_PUSHBUTTON, 0, 0, 80, 24, nullptr,
                           nullptr, nullptr, nullptr);
  };
  HWND plain = make();
  HWND themed = nullptr;
  {
    CommonControlsScope commonControls;
    themed = make();
  }
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(themed, nullptr);
  EXPECT_EQ(GetWindowTheme(plain), nullptr);
  EXPECT_NE(GetWindowTheme(themed), nullptr);
  DestroyWindow(plain);
  DestroyWindow(themed);
}

}  // namespace
}  // namespace qav::win32
