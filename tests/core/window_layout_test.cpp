// The Windows window's layout as plain arithmetic: the column of status text,
// icon and buttons, and the alert panel with its scrolling body, at several
// sizes and DPIs. Expected boxes are worked out by hand from the logical sizes.
#include "view/window_layout.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qav::layout {

// GoogleTest finds this overload by argument-dependent lookup, which ignores the using-directive
// behind an unnamed namespace, so it has to stay outside the one below. Without it a failed
// comparison would show a Box as raw bytes.
void PrintTo(const Box& box, std::ostream* out) {
  *out << "{" << box.x << ", " << box.y << ", " << box.width << ", " << box.height << "}";
}

namespace {

TEST(WindowLayout, ScalesLikeTheSystemRoundingHalfAwayFromZero) {
  struct Row {
    int logical;
    unsigned dpi;
    int pixels;
  };
  // The exact product is logical * dpi / 96. 2 at 120 gives 2.5 and becomes 3, 7 at 144 gives 10.5
  // and becomes 11, and -7 mirrors that to -11, where rounding half up would give -10. 1 at 120 is
  // 1.25 and drops to 1.
  const Row rows[] = {{14, 96, 14},   {1, 120, 1},   {2, 120, 3},   {7, 144, 11},
                      {-7, 144, -11}, {40, 192, 80}, {36, 168, 63}, {0, 288, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.logical) + " at " + std::to_string(row.dpi));
    EXPECT_EQ(scaled(row.logical, row.dpi), row.pixels);
  }
}

TEST(WindowLayout, PlacesTheColumnCentredInTheWindow) {
  struct Row {
    const char* name;
    ContentInput input;
    ContentLayout expected;
  };
  // Input order is window width, height, DPI, text height, icon size, label width; text height and
  // label width are already pixels, while the icon size is logical (50 at 144 DPI gives 75). In
  // the first row the client button is 100 + 2 * 16 = 132 wide, and with a gap of 8 and the 40
  // wide About button the row takes 180, so it starts at (480 - 180) / 2 = 150. The icon of 36
  // sits in a slot of 50 starting at 124, hence y = 124 + 7 = 131.
  const Row rows[] = {
      {"default size, spinner",
       {480, 360, 96, 19, 36, 100},
       {{16, 95, 448, 19}, {222, 131, 36, 36}, {150, 206, 132, 36}, {290, 204, 40, 40}}},
      {"one and a half times, check mark",
       {720, 540, 144, 28, 50, 150},
       {{24, 143, 672, 28}, {322, 186, 75, 75}, {225, 309, 198, 54}, {435, 306, 60, 60}}},
      {"a short label keeps the least width",
       {480, 360, 96, 19, 36, 10},
       {{16, 95, 448, 19}, {222, 131, 36, 36}, {172, 206, 88, 36}, {268, 204, 40, 40}}},
      {"a long label stops at the About button's room",
       {240, 360, 96, 19, 36, 400},
       {{16, 95, 208, 19}, {102, 131, 36, 36}, {20, 206, 152, 36}, {180, 204, 40, 40}}},
      {"no room at all: half the least width, overflowing",
       {100, 360, 96, 19, 36, 400},
       {{16, 95, 68, 19}, {32, 131, 36, 36}, {4, 206, 44, 36}, {56, 204, 40, 40}}},
      {"a window shorter than the column starts at the top",
       {480, 100, 96, 19, 36, 100},
       {{16, 0, 448, 19}, {222, 36, 36, 36}, {150, 111, 132, 36}, {290, 109, 40, 40}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ContentLayout got = layoutContent(row.input);
    EXPECT_EQ(got.statusText, row.expected.statusText);
    EXPECT_EQ(got.statusIcon, row.expected.statusIcon);
    EXPECT_EQ(got.clientButton, row.expected.clientButton);
    EXPECT_EQ(got.aboutButton, row.expected.aboutButton);
  }
}

// Whatever the status icon, the buttons stay where they are: the icon's slot
// keeps the largest icon's size.
TEST(WindowLayout, TheButtonsDoNotMoveWhenTheIconChanges) {
  for (unsigned dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE(dpi);
    // Only the icon size differs between the two calls, so any shift of a button can come from
    // nothing else.
    const ContentLayout spinner = layoutContent({800, 600, dpi, 19, 36, 120});
    const ContentLayout check = layoutContent({800, 600, dpi, 19, 50, 120});
    EXPECT_EQ(spinner.clientButton, check.clientButton);
    EXPECT_EQ(spinner.aboutButton, check.aboutButton);
    // Guards the comparison itself: if the icon size were ignored, the button checks above would
    // pass without proving anything.
    EXPECT_NE(spinner.statusIcon, check.statusIcon);
    // Both icons are centred on the same point (within a pixel of rounding).
    EXPECT_NEAR(2 * spinner.statusIcon.x + spinner.statusIcon.width,
                2 * check.statusIcon.x + check.statusIcon.width, 1);
    // x or y doubled plus the size is twice the centre, which keeps the comparison in whole
    // numbers when a size is odd, as with 50 at 120 DPI, which rounds to 63.
    EXPECT_NEAR(2 * spinner.statusIcon.y + spinner.statusIcon.height,
                2 * check.statusIcon.y + check.statusIcon.height, 1);
    // The icon sits between the text and the buttons, touching neither.
    EXPECT_LT(check.statusText.bottom(), check.statusIcon.y);
    EXPECT_LT(check.statusIcon.bottom(), check.clientButton.y);
    EXPECT_LT(check.clientButton.right(), check.aboutButton.x);
  }
}

// Records the widths the panel asks its content to be laid out at.
struct Content {
  std::vector<int> widths;
  // The same height is reported for every width, so a second, narrower pass cannot change whether
  // the content fits.
  int height;
  int operator()(int width) {
    widths.push_back(width);
    return height;
  }
};

TEST(WindowLayout, SizesTheAlertToItsContent) {
  struct Row {
    const char* name;
    AlertInput input;
    int contentHeight;
    std::vector<int> widths;
    AlertLayout expected;
  };
  // Body and Close are relative to the panel, the panel to the window. Around the body the panel
  // needs 20 + 12 + 36 + 20 = 88, so a window 360 high, less two margins of 10, leaves 340 - 88 =
  // 252 for it. One pixel more brings the scroll bar, and the content is measured again at 420 -
  // 17 = 403 while the body box stays 420 wide. In the last row the width of 16 is less than the
  // bar's 17, so there is no second pass.
  const Row rows[] = {
      {"fits",
       {480, 360, 96, 40, 17},
       100,
       {420},
       {{10, 86, 460, 188}, {20, 20, 420, 100}, {352, 132, 88, 36}, 420, 100, false}},
      {"exactly fits: still no scroll bar",
       {480, 360, 96, 40, 17},
       252,
       {420},
       {{10, 10, 460, 340}, {20, 20, 420, 252}, {352, 284, 88, 36}, 420, 252, false}},
      {"too tall: scrolls, laid out again beside the bar",
       {480, 360, 96, 40, 17},
       253,
       {420, 403},
       {{10, 10, 460, 340}, {20, 20, 420, 252}, {352, 284, 88, 36}, 403, 253, true}},
      {"a wide window: the panel stops at its widest",
       {1200, 800, 96, 40, 17},
       100,
       {520},
       {{320, 306, 560, 188}, {20, 20, 520, 100}, {452, 132, 88, 36}, 520, 100, false}},
      {"twice the DPI, a long Close label",
       {960, 720, 192, 200, 34},
       200,
       {840},
       {{20, 172, 920, 376}, {40, 40, 840, 200}, {616, 264, 264, 72}, 840, 200, false}},
      {"too narrow for a scroll bar: the content is cut",
       {40, 400, 96, 40, 17},
       1000,
       {16},
       {{10, 10, 20, 380}, {2, 2, 16, 328}, {-70, 342, 88, 36}, 16, 1000, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Content content{{}, row.contentHeight};
    // std::ref makes the calls land in this very object; widths recorded in a copy would be lost
    // to the check below.
    const AlertLayout got = layoutAlert(row.input, std::ref(content));
    // Compares the order and number of passes too: one width when the content fits, two when a bar
    // is added.
    EXPECT_EQ(content.widths, row.widths);
    EXPECT_EQ(got.panel, row.expected.panel);
    EXPECT_EQ(got.body, row.expected.body);
    EXPECT_EQ(got.close, row.expected.close);
    EXPECT_EQ(got.contentWidth, row.expected.contentWidth);
    EXPECT_EQ(got.contentHeight, row.expected.contentHeight);
    EXPECT_EQ(got.scrollBar, row.expected.scrollBar);
  }
}

// However the window is sized, the panel keeps the alert's margin to every
// edge, and Close lies below the body inside the panel whenever there is room.
TEST(WindowLayout, TheAlertStaysInsideTheWindow) {
  for (int width : {200, 240, 480, 1000}) {
    for (int height : {120, 200, 360, 900}) {
      for (int contentHeight : {20, 400, 5000}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + ", content " +
                     std::to_string(contentHeight));
        Content content{{}, contentHeight};
        const AlertLayout got = layoutAlert({width, height, 96, 40, 17}, std::ref(content));
        EXPECT_GE(got.panel.x, 10);
        EXPECT_GE(got.panel.y, 10);
        EXPECT_LE(got.panel.right(), width - 10);
        EXPECT_LE(got.panel.bottom(), height - 10);
        EXPECT_LE(got.body.height, got.contentHeight);
        // Holds for these widths because each leaves room for a bar; the 40 pixel window in the
        // table above cuts its content without one.
        EXPECT_EQ(got.scrollBar, got.body.height < got.contentHeight);
        // 88 is the height of Close with the paddings and the gap, that is, a panel whose body has
        // shrunk to nothing. A window 120 high gives a panel of at most 100, leaving 12 for the
        // body.
        if (got.panel.height >= 88) {
          EXPECT_LE(got.body.bottom(), got.close.y);
          EXPECT_LE(got.close.bottom(), got.panel.height);
          EXPECT_GE(got.close.x, 0);
        }
      }
    }
  }
}

TEST(WindowLayout, StacksTheAlertTitleAboveItsTextAtTheScrollPosition) {
  // Arguments are width, title height, text height, scroll position and DPI. The gap is 8 at 96
  // DPI, so the text starts at 30 + 8 = 38 and the whole is 38 + 60 = 98 high.
  const AlertBodyLayout top = layoutAlertBody(400, 30, 60, 0, 96);
  EXPECT_EQ(top.title, (Box{0, 0, 400, 30}));
  EXPECT_EQ(top.text, (Box{0, 38, 400, 60}));
  EXPECT_EQ(top.height, 98);
  // At 144 DPI only the gap grows, to 12, since the measured heights are already pixels. Scrolling
  // by 25 moves both boxes up: the title to -25, the text to 30 + 12 - 25 = 17.
  const AlertBodyLayout scrolled = layoutAlertBody(400, 30, 60, 25, 144);
  EXPECT_EQ(scrolled.title, (Box{0, -25, 400, 30}));
  EXPECT_EQ(scrolled.text, (Box{0, 17, 400, 60}));
  // The height is the full 30 + 12 + 60, unaffected by the scroll position.
  EXPECT_EQ(scrolled.height, 102);
}

}  // namespace
}  // namespace qav::layout
