// The status line: a one-line text above an icon chosen by the status kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "view/view_metrics.h"

namespace qav {

// The order is binding: the icon is chosen by position.
enum class StatusType { ok = 0, error = 1, waiting = 2 };

enum class StatusIconKind { check, doNotDisturb, spinner };

struct StatusIcon {
  StatusIconKind kind;
  std::uint32_t argb;       // colour as 0xAARRGGBB
  int size;                 // logical pixels; for the spinner its outer diameter
  int strokeWidth;          // the spinner's ring; 0 for the symbol icons
  const char* description;  // what a screen reader says for the icon
  // By the description's text: the same words may sit at another address in
  // another file (literals are merged only in optimised builds).
  bool operator==(const StatusIcon& other) const {
    return kind == other.kind && argb == other.argb && size == other.size &&
           strokeWidth == other.strokeWidth &&
           std::string_view(description) == std::string_view(other.description);
  }
};

inline constexpr std::uint32_t kStatusGreen = 0xFF4CAF50;
inline constexpr std::uint32_t kStatusRed = 0xFFF44336;

struct StatusWidget {
  std::string text;  // one line, ending in an ellipsis when too wide
  StatusType status = StatusType::waiting;

  // Tested by position, highest first, so that any value past `error` spins.
  static StatusIcon iconFor(StatusType status) {
    const int position = static_cast<int>(status);
    if (position > 1) {
      return {StatusIconKind::spinner, kStatusGreen, metrics::kSpinnerSize, metrics::kSpinnerStroke,
              "Waiting for links"};
    }
    if (position > 0) {
      return {StatusIconKind::doNotDisturb, kStatusRed, metrics::kSymbolIconSize, 0, "Error"};
    }
    return {StatusIconKind::check, kStatusGreen, metrics::kSymbolIconSize, 0, "Done"};
  }
  StatusIcon icon() const { return iconFor(status); }
};

}  // namespace qav
