/*
 * Turns a window size, a DPI and measured text into pixel boxes for the main view, the alert panel
 * and the alert's scrolled body. Metrics go through scaled() one by one and the rounded results
 * are added up, so boxes placed after one another meet on whole pixels. Nothing is kept between
 * calls: layoutAlert gets the content's height from its callback, and layoutAlertBody then places
 * the title and text for one scroll position.
 */
#include "view/window_layout.h"

#include <algorithm>
#include <cstdint>

namespace qav::layout {

int scaled(int logical, unsigned dpi) {
  const std::int64_t product = static_cast<std::int64_t>(logical) * dpi;
  const std::int64_t half = kLogicalDpi / 2;
  // Integer division truncates towards zero, so a negative product is rounded by its magnitude and
  // negated again: 2 at 120 DPI is 240, (240 + 48) / 96 = 3, and -2 gives -3.
  const std::int64_t result =
      product >= 0 ? (product + half) / kLogicalDpi : -((-product + half) / kLogicalDpi);
  return static_cast<int>(result);
}

ContentLayout layoutContent(const ContentInput& in) {
  auto px = [&in](int logical) { return scaled(logical, in.dpi); };
  const int width = in.clientWidth;
  const int height = in.clientHeight;
  const int lineHeight = in.lineHeight;

  const int iconSize = px(in.iconSize);
  const int iconSlot = px(kIconSlot);
  const int iconBox = iconSlot + 2 * px(kIconMargin);
  const int buttonHeight = px(kButtonHeight);
  const int aboutSize = px(kAboutDiameter);
  const int rowInner = (std::max)(buttonHeight, aboutSize);
  const int rowBox = rowInner + 2 * px(kButtonRowMargin);
  const int column = lineHeight + iconBox + rowBox;
  // A window shorter than the column pins it to the top edge, so the status text stays in view and
  // the buttons are cut off first.
  const int top = (std::max)(0, (height - column) / 2);

  ContentLayout out;
  const int textSide = px(kStatusSideMargin);
  out.statusText = {textSide, top, width - 2 * textSide, lineHeight};
  out.statusIcon = {(width - iconSize) / 2,
                    top + lineHeight + px(kIconMargin) + (iconSlot - iconSize) / 2, iconSize,
                    iconSize};

  // The client button is as wide as its label, but leaves room for the About
  // button however narrow the window; below half its least width it stops.
  const int gap = px(kButtonGap);
  // At 96 DPI a window 240 wide leaves 240 - 40 - 8 - 40 = 152, so a label of 150, which asks for
  // 182 with its padding, gets 152.
  const int widest = width - 2 * px(kButtonRowMargin) - gap - aboutSize;
  int clientWidth = (std::max)(px(kButtonMinWidth), in.clientLabelWidth + 2 * px(kButtonPaddingX));
  // The floor is applied last and wins over the room left, so the width stays positive even when
  // `widest` is negative; the row then runs past its margins.
  clientWidth = (std::max)((std::min)(clientWidth, widest), px(kButtonMinWidth) / 2);
  const int rowWidth = clientWidth + gap + aboutSize;
  const int rowLeft = (width - rowWidth) / 2;
  const int rowTop = top + lineHeight + iconBox + px(kButtonRowMargin);
  out.clientButton = {rowLeft, rowTop + (rowInner - buttonHeight) / 2, clientWidth, buttonHeight};
  out.aboutButton = {rowLeft + clientWidth + gap, rowTop + (rowInner - aboutSize) / 2, aboutSize,
                     aboutSize};
  return out;
}

AlertLayout layoutAlert(const AlertInput& in, const std::function<int(int)>& contentHeightAt) {
  auto px = [&in](int logical) { return scaled(logical, in.dpi); };
  const int margin = px(kDialogWindowMargin);
  const int roomWidth = (std::max)(in.clientWidth - 2 * margin, 0);
  const int roomHeight = (std::max)(in.clientHeight - 2 * margin, 0);
  const int panelWidth = (std::min)(roomWidth, px(kDialogMaxWidth));
  // The cap keeps both paddings together within a quarter of a narrow panel: at 96 DPI it takes
  // over below a width of 160.
  const int padding = (std::min)(px(kDialogPadding), panelWidth / 8);
  const int bodyWidth = (std::max)(panelWidth - 2 * padding, 0);
  const int closeHeight = px(kButtonHeight);
  const int closeWidth =
      (std::max)(px(kButtonMinWidth), in.closeLabelWidth + 2 * px(kButtonPaddingX));
  const int chrome = padding + px(kDialogGap) + closeHeight + padding;
  // With full padding at 96 DPI the chrome is 20 + 12 + 36 + 20 = 88, so a window 360 high leaves
  // 340 - 88 = 252 for the body before it scrolls.
  const int bodyRoom = (std::max)(roomHeight - chrome, 0);

  AlertLayout out;
  out.contentWidth = bodyWidth;
  out.contentHeight = contentHeightAt(bodyWidth);
  // A body no wider than the bar gets none, or the content width would drop to zero or below.
  out.scrollBar = out.contentHeight > bodyRoom && bodyWidth > in.scrollBarWidth;
  if (out.scrollBar) {
    out.contentWidth = bodyWidth - in.scrollBarWidth;
    // The narrower width can wrap the text onto more lines, so the first height no longer holds.
    out.contentHeight = contentHeightAt(out.contentWidth);
  }
  const int bodyHeight = (std::min)(out.contentHeight, bodyRoom);
  const int panelHeight = (std::min)(roomHeight, chrome + bodyHeight);

  out.panel = {(in.clientWidth - panelWidth) / 2, (in.clientHeight - panelHeight) / 2, panelWidth,
               panelHeight};
  // The body keeps its full width, scroll bar included; contentWidth is the part left for the
  // text.
  out.body = {padding, padding, bodyWidth, bodyHeight};
  out.close = {panelWidth - padding - closeWidth, panelHeight - padding - closeHeight, closeWidth,
               closeHeight};
  return out;
}

AlertBodyLayout layoutAlertBody(int width, int titleHeight, int textHeight, int scroll,
                                unsigned dpi) {
  const int gap = scaled(kTitleGap, dpi);
  const int top = -scroll;
  AlertBodyLayout out;
  out.title = {0, top, width, titleHeight};
  out.text = {0, top + titleHeight + gap, width, textHeight};
  // Leaves the scroll position out, so the height is the same wherever the body is scrolled to.
  out.height = titleHeight + gap + textHeight;
  return out;
}

}  // namespace qav::layout
