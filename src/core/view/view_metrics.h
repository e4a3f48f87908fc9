// Every size of the launcher's view, in logical pixels (96 per inch), and the
// spinner's frame period. Both front ends take their sizes from here, so the
// window looks the same on each; the colours and the texts live with the
// views that show them.
#pragma once

#include <algorithm>

namespace qav::metrics {

// The window's content area: its first size and the least it may shrink to.
inline constexpr int kDefaultWindowWidth = 480;
inline constexpr int kDefaultWindowHeight = 360;
inline constexpr int kMinWindowWidth = 240;
inline constexpr int kMinWindowHeight = 200;

// The status line: a long text keeps this far from the window's sides.
inline constexpr int kStatusSideMargin = 16;
// The empty margin around the status icon, on every side.
inline constexpr int kIconMargin = 10;
// The check mark and the sign, square.
inline constexpr int kSymbolIconSize = 50;
// The spinner's outer diameter and the width of its ring.
inline constexpr int kSpinnerSize = 36;
inline constexpr int kSpinnerStroke = 4;
// The icon's slot keeps the size of the largest icon whatever it shows, so
// the buttons below do not move when the spinner gives way to a symbol.
inline constexpr int kIconSlot = std::max(kSymbolIconSize, kSpinnerSize);
// About 30 frames a second: smooth enough for a turning ring, and half the
// wake-ups of a 60 Hz frame clock, while the launcher waits all day.
inline constexpr unsigned kSpinnerFrameMs = 33;

// The row of buttons: a margin on every side and a gap between the two.
inline constexpr int kButtonRowMargin = 20;
inline constexpr int kButtonGap = 8;
inline constexpr int kButtonHeight = 36;
inline constexpr int kButtonPaddingX = 16;
inline constexpr int kButtonMinWidth = 88;
inline constexpr int kAboutDiameter = 40;
// A symbol of the icon set at its standard size: the About button's note.
inline constexpr int kStandardIconSize = 24;

// Texts drawn by the launcher itself rather than by a theme.
inline constexpr int kTextSize = 14;
inline constexpr int kTooltipMaxWidth = 400;

// The alert card: its margin from every edge of the window, the padding
// inside it, the gap above Close and the one between title and message. Its
// texts ask for about kDialogChars characters a line, so the card keeps a
// readable width on a wide window, and it is never wider than kDialogMaxWidth.
inline constexpr int kDialogWindowMargin = 10;
inline constexpr int kDialogPadding = 20;
inline constexpr int kDialogGap = 12;
inline constexpr int kTitleGap = 8;
inline constexpr int kDialogMaxWidth = 560;
inline constexpr int kDialogChars = 48;

}  // namespace qav::metrics
