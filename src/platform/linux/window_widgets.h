// The launcher window's widgets, shared by the window and the tests' read-only
// view of it. Only those two include this; everyone else sees window.h.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "platform/linux/alert_card.h"
#include "platform/linux/status_icon.h"

namespace qav::gtk {

// The window's data key under which its WindowWidgets are found.
inline constexpr const char* kWidgetsKey = "qav-launcher-window";

// What the window holds between renders. Kept apart from the window's Impl
// so that the tests' read-only view (window_testing.cpp) can reach it.
struct WindowWidgets {
  GtkWidget* overlay = nullptr;
  GtkWidget* statusLabel = nullptr;
  std::unique_ptr<StatusIconArea> statusIcon;
  GtkWidget* clientButton = nullptr;
  GtkWidget* clientLabel = nullptr;
  GtkWidget* aboutButton = nullptr;
  GtkWidget* aboutImage = nullptr;
  std::unique_ptr<AlertCard> card;

  // Copied from the last view: what the buttons call.
  std::function<void()> onClient;
  std::function<void()> onAbout;
};

}  // namespace qav::gtk
