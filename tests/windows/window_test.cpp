// The launcher's window under Wine: the controls it makes for a view, read back
// with plain Win32 calls, and the presses and keys that reach the view's
// callbacks.
#include "windows/window_test_support.h"

namespace qav::win32::window_test {
namespace {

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
  EXPECT_TRUE(window_->isActive());

  HWND other =
      CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(other);
  SetForegroundWindow(other);
  pump(hwnd(), 20);
  ASSERT_EQ(GetForegroundWindow(), other);
  EXPECT_FALSE(window_->isActive());

  window_->requestAttention();
  pump(hwnd(), 50);
  EXPECT_EQ(GetForegroundWindow(), other);
  EXPECT_FALSE(window_->isActive());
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

}  // namespace
}  // namespace qav::win32::window_test
