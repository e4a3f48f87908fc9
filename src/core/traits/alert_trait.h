// The queued alert record and the in-window dialog that shows the first one.
#pragma once

#include <functional>
#include <string>

namespace qav {

struct Alert {
  std::string title;
  std::string message;
  bool operator==(const Alert&) const = default;
};

// The alert dialog as the window draws it: title and message scroll together
// above one fixed "Close" button. Drawn over the content, 10 logical pixels
// from every edge of the window, with no backdrop.
struct AlertDialogView {
  static constexpr const char* kCloseLabel = "Close";

  std::string title;
  std::string message;
  std::function<void()> onClose;
};

// Mixed into the window's state: builds the dialog from its arguments alone.
class AlertTrait {
 public:
  static AlertDialogView makeAlertWidget(std::string title, std::string message,
                                         std::function<void()> onClose) {
    return AlertDialogView{std::move(title), std::move(message), std::move(onClose)};
  }
};

}  // namespace qav
