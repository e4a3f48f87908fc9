// The tests' read-only view of the launcher window. Kept out of window.cpp:
// the window itself never looks at its widgets this way.
#include "platform/linux/window_testing.h"

#include "platform/linux/window_widgets.h"

namespace qav::gtk::testing {

namespace {
const WindowWidgets& partsHeldBy(const LauncherWindow& window) {
  return *static_cast<const WindowWidgets*>(
      g_object_get_data(G_OBJECT(window.gtkWindow()), kWidgetsKey));
}
}  // namespace

WindowParts partsOf(const LauncherWindow& window) {
  const auto& held = partsHeldBy(window);
  const AlertCard& card = *held.card;
  return WindowParts{held.overlay,      held.statusLabel, held.statusIcon->widget(),
                     held.clientButton, held.clientLabel, held.aboutButton,
                     held.aboutImage,   card.card(),      card.scroll(),
                     card.title(),      card.message(),   card.closeButton()};
}

std::optional<StatusIcon> shownIcon(const LauncherWindow& window) {
  return partsHeldBy(window).statusIcon->icon();
}

bool spinnerTimerRunning(const LauncherWindow& window) {
  return partsHeldBy(window).statusIcon->timerRunning();
}

}  // namespace qav::gtk::testing
