// The alert panel under Wine: laid over the content, scrolling its title and
// text together above a fixed Close, and breaking a command between its
// arguments.
#include "windows/window_test_support.h"

namespace qav::win32::window_test {
namespace {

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

}  // namespace
}  // namespace qav::win32::window_test
