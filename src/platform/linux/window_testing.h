// Read-only access to the launcher window's widgets for the window's tests.
// Production code has no use for it: the window is driven by render() alone.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "platform/linux/window.h"
#include "widgets/status_widget.h"

namespace qav::gtk::testing {

// The widgets render() maintains. The dialog's widgets exist (hidden) also
// while no alert is shown.
struct WindowParts {
  GtkWidget* overlay;
  GtkWidget* statusLabel;
  GtkWidget* statusIcon;  // the drawing area of the check, sign or spinner
  GtkWidget* clientButton;
  GtkWidget* clientLabel;
  GtkWidget* aboutButton;
  GtkWidget* aboutImage;
  GtkWidget* dialog;  // the card laid over the content
  GtkWidget* dialogScroll;
  GtkWidget* dialogTitle;
  GtkWidget* dialogMessage;
  GtkWidget* closeButton;
};

WindowParts partsOf(const LauncherWindow& window);

// The icon the status area draws now; nullopt before the first render.
std::optional<StatusIcon> shownIcon(const LauncherWindow& window);

// True while the spinner's frame timer is installed.
bool spinnerTimerRunning(const LauncherWindow& window);

}  // namespace qav::gtk::testing
