// The status icon under Wine: the icon of each status kind, drawn in its
// colour in a slot that keeps its size, and the spinner's timer.
#include "windows/window_test_support.h"

namespace qav::win32::window_test {
namespace {

// The three kinds are drawn one after another in the same window, so each row also tests the
// change from the icon before it.
TEST_F(WindowTest, StatusIconFollowsTheStatusKind) {
  struct Row {
    StatusType status;
    const char* description;
    int size;
    std::uint32_t colour;
    // The colour of the opposite kind, which from the second row on is also the colour of the icon
    // shown just before: a pixel left over from it would be counted.
    std::uint32_t absent;
    bool spins;
  };
  const Row rows[] = {
      {StatusType::ok, "Done", 50, kGreen, kRed, false},
      {StatusType::error, "Error", 50, kRed, kGreen, false},
      {StatusType::waiting, "Waiting for links", 36, kGreen, kRed, true},
  };
  // Empty until the first row is drawn; the button's place then becomes the reference for the
  // later rows.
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
    // The slot starts 10 below the text and is 50 high: an icon of 50 begins at its top, one of 36
    // begins (50 - 36) / 2 = 7 further down.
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
    // Counts pixels that are neither close to the icon's colour nor as dark as the background; an
    // icon with hard edges would leave none.
    for (auto pixel : pic.pixels) {
      if (!similar(pixel, row.colour) && brightness(pixel) > 0x40) ++blended;
    }
    EXPECT_GT(blended, 0);
  }
}

// The steps build on each other, each starting from the window state the one before left. The
// timer is checked straight after each call, with no messages pumped between, so it has to start
// or stop within the call itself.
TEST_F(WindowTest, SpinnerTurnsOnlyWhileItCanBeSeen) {
  // The counter only grows here, so the difference gives the frames of this period. Pumping is
  // what lets timer messages arrive while the test waits.
  auto framesDuring = [&](DWORD ms) {
    const unsigned long before = testing::spinnerFramesDrawn(hwnd());
    pump(hwnd(), ms);
    return testing::spinnerFramesDrawn(hwnd()) - before;
  };
  window_->render(view(StatusType::waiting, ""));
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd()));
  // A loose lower bound, because timer messages come late on a busy machine; a stopped spinner can
  // be held to exactly 0.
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

  // A hundred lines make the alert tall enough to cover the icon, as its box otherwise only fits
  // its text.
  std::string message;
  for (int i = 0; i < 100; ++i) message += "line\n";
  window_->render(withAlert(view(StatusType::waiting, ""), "Oops!", message));
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "covered by the alert";
  window_->render(view(StatusType::waiting, ""));
  EXPECT_TRUE(testing::spinnerTimerRunning(hwnd()));

  // The window stays visible and uncovered here, so the change of status alone must stop the
  // timer.
  window_->render(view(StatusType::ok, "Launched"));
  EXPECT_FALSE(testing::spinnerTimerRunning(hwnd())) << "no spinner shown";
  EXPECT_EQ(framesDuring(300), 0u);
}

}  // namespace
}  // namespace qav::win32::window_test
