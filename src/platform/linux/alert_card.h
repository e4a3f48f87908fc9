// The alert card: laid over the window's content in its overlay, not a
// window of its own and without a backdrop, so whatever it does not cover
// stays usable. It places itself inside the window, keeps the words of its
// texts whole where they fit, and keeps the keyboard focus out from under it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "traits/alert_trait.h"

namespace qav::gtk {

class AlertCard {
 public:
  // Adds the card to `overlay`; the window hides it once it has shown its
  // content.
  explicit AlertCard(GtkWidget* overlay);
  ~AlertCard();
  AlertCard(const AlertCard&) = delete;
  AlertCard& operator=(const AlertCard&) = delete;

  // Shows `view`, or hides the card without one. Keyboard focus inside a
  // vanishing card goes to `focusAfter`.
  void render(const std::optional<AlertDialogView>& view, GtkWindow* window, GtkWidget* focusAfter);
  // Tab passes over `button` while the shown card covers it: focus there
  // would vanish from sight, and Space would press a button the user cannot
  // see.
  void keepFocusFromBehind(GtkWidget* button);
  // Escape on a shown card closes it, as Close does; true if it did.
  bool closeByKey();
  // The window is going: nothing is measured or scheduled from now on.
  void stop();

  GtkWidget* card() const { return card_; }
  GtkWidget* scroll() const { return scroll_; }
  GtkWidget* title() const { return title_; }
  GtkWidget* message() const { return message_; }
  GtkWidget* closeButton() const { return close_; }

 private:
  bool covers(GtkWidget* widget) const;
  // What fits on one line of the card's texts follows the window's width.
  void updateWordRoom();

  static gboolean onPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* rect,
                             AlertCard* self);
  static gboolean onFocusBehind(GtkWidget* widget, GtkDirectionType direction, AlertCard* self);
  static void onOverlayAllocated(GtkWidget* overlay, GdkRectangle* allocation, AlertCard* self);
  static gboolean onWordRoomIdle(gpointer data);

  GtkWidget* overlay_;
  GtkWidget* card_ = nullptr;
  GtkWidget* scroll_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* message_ = nullptr;
  GtkWidget* close_ = nullptr;
  std::function<void()> onClose_;
  // The widest word the card's texts keep on one line, as last applied.
  int wordRoom_ = -1;
  guint wordRoomIdle_ = 0;
  bool stopped_ = false;
};

}  // namespace qav::gtk
