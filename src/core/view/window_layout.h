// Where the Windows window puts its controls, worked out from numbers alone:
// the client size, the DPI and what the fonts measure. No system call, so
// every rule here runs in the native tests.
#pragma once

#include <functional>

#include "view/view_metrics.h"

namespace qav::layout {

// The sizes it places by are the view's metrics, in logical pixels (96 per
// inch); scaled() turns them into pixels.
using namespace metrics;
constexpr unsigned kLogicalDpi = 96;

// `logical` at `dpi`, rounded half away from zero like the system's MulDiv.
int scaled(int logical, unsigned dpi);

struct Box {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const Box& other) const {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

struct ContentInput {
  int clientWidth = 0;
  int clientHeight = 0;
  unsigned dpi = kLogicalDpi;
  int lineHeight = 0;        // pixels, of the status text's font
  int iconSize = 0;          // logical pixels, of the icon shown now
  int clientLabelWidth = 0;  // pixels, the client button's label in the button font
};

// The column: status text, icon in its margin, and the row of two buttons in
// theirs, centred in the window.
struct ContentLayout {
  Box statusText;
  Box statusIcon;
  Box clientButton;
  Box aboutButton;
};
ContentLayout layoutContent(const ContentInput& input);

struct AlertInput {
  int clientWidth = 0;
  int clientHeight = 0;
  unsigned dpi = kLogicalDpi;
  int closeLabelWidth = 0;  // pixels, Close in the button font
  int scrollBarWidth = 0;   // pixels, the system's vertical scroll bar at this DPI
};

// The alert panel over the content, in the window's client coordinates; the
// body and Close in the panel's.
struct AlertLayout {
  Box panel;
  Box body;
  Box close;
  int contentWidth = 0;   // what the title and the text are laid out at
  int contentHeight = 0;  // their height at that width; the body scrolls through it
  bool scrollBar = false;
};

// Sized to its content, at most the window less the alert's margin on every
// side; a taller content scrolls inside while Close stays below it. The
// scroll bar comes only when the content does not fit without it.
// `contentHeightAt(width)` lays the title and the text out at `width` and
// returns their height; the last call is at the width that is kept.
AlertLayout layoutAlert(const AlertInput& input, const std::function<int(int)>& contentHeightAt);

// The title and the text in the body, one above the other and shifted up by
// the body's scroll position.
struct AlertBodyLayout {
  Box title;
  Box text;
  int height = 0;
};
AlertBodyLayout layoutAlertBody(int width, int titleHeight, int textHeight, int scroll,
                                unsigned dpi);

}  // namespace qav::layout
