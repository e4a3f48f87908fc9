// The status icon's drawing area: the check mark, the do-not-disturb sign or
// the turning spinner, drawn from the core's geometry, with the spinner's
// frame timer. Also the About button's note, drawn the same way.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "widgets/status_widget.h"

namespace qav::gtk {

// A GLib timeout source that is removed when its owner goes.
class TimeoutSource {
 public:
  TimeoutSource() = default;
  ~TimeoutSource() { stop(); }
  TimeoutSource(const TimeoutSource&) = delete;
  TimeoutSource& operator=(const TimeoutSource&) = delete;

  bool running() const { return id_ != 0; }
  // `fn` must return G_SOURCE_CONTINUE; the source lives until stop().
  void start(guint intervalMs, GSourceFunc fn, gpointer data);
  void stop();

 private:
  guint id_ = 0;
};

class StatusIconArea {
 public:
  // Makes the area, not yet in any container; its slot keeps the size of the
  // largest icon.
  StatusIconArea();
  ~StatusIconArea() = default;
  StatusIconArea(const StatusIconArea&) = delete;
  StatusIconArea& operator=(const StatusIconArea&) = delete;

  GtkWidget* widget() const { return area_; }
  const std::optional<StatusIcon>& icon() const { return icon_; }
  bool timerRunning() const { return timer_.running(); }

  // Shows `shown`; a change is redrawn and told to screen readers.
  void show(const StatusIcon& shown);
  // The spinner turns only while it is on screen: shown, in a mapped window
  // that is not minimised. Called again whenever one of those changes.
  void updateTimer();
  // The window is going: no frame is drawn or scheduled from now on.
  void stop();

 private:
  static gboolean onDraw(GtkWidget* widget, cairo_t* cr, StatusIconArea* self);
  static gboolean onFrame(gpointer data);
  static void onMapChanged(GtkWidget* /*area*/, StatusIconArea* self) { self->updateTimer(); }

  GtkWidget* area_;
  std::optional<StatusIcon> icon_;
  TimeoutSource timer_;
  bool stopped_ = false;
};

// A drawing area of the icon set's standard size showing the note, in the
// text colour of the widget it lies in.
GtkWidget* newNoteArea();

}  // namespace qav::gtk
