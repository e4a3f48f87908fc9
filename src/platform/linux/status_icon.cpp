/*
 * Draws the status icon and the note with cairo, and runs the timer that turns the spinner. A new
 * icon enters through StatusIconArea::show(), which stores it and queues a redraw; GTK later calls
 * onDraw(), which reads the stored icon and picks the drawing helper. The timer only asks for
 * redraws: the spinner's angle is worked out from the clock at draw time. Showing an icon, mapping
 * and unmapping all lead to updateTimer(), which decides whether the timer runs, until stop() ends
 * it for good.
 */
#include "platform/linux/status_icon.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/linux/widget_helpers.h"
#include "view/view_geometry.h"
#include "view/view_metrics.h"

namespace qav::gtk {

namespace {

// Takes the bytes as alpha, red, green, blue from the top: 0x80FF0000 gives red 1.0 at alpha
// 128/255, about 0.5.
void setSourceArgb(cairo_t* cr, std::uint32_t argb) {
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFFU) / 255.0, ((argb >> 8) & 0xFFU) / 255.0,
                        (argb & 0xFFU) / 255.0, ((argb >> 24) & 0xFFU) / 255.0);
}

// Scales the icons' 24-unit grid to `size` pixels.
void scaleGrid(cairo_t* cr, double size) {
  cairo_scale(cr, size / geometry::kGrid, size / geometry::kGrid);
}

void drawCheck(cairo_t* cr, double size) {
  scaleGrid(cr, size);
  const auto outline = geometry::checkMark().outline;
  cairo_move_to(cr, outline[0].x, outline[0].y);
  for (const geometry::Point& p : outline) cairo_line_to(cr, p.x, p.y);
  cairo_close_path(cr);
  cairo_fill(cr);
}

// The stroke width is in grid units, so it must be used after scaleGrid() and grows with the icon.
void drawDoNotDisturb(cairo_t* cr, double size) {
  scaleGrid(cr, size);
  const geometry::DoNotDisturb sign = geometry::doNotDisturb();
  cairo_set_line_width(cr, sign.stroke);
  cairo_arc(cr, sign.ring.centre.x, sign.ring.centre.y, sign.ring.radius, 0.0, 2 * G_PI);
  cairo_stroke(cr);
  cairo_move_to(cr, sign.barFrom.x, sign.barFrom.y);
  cairo_line_to(cr, sign.barTo.x, sign.barTo.y);
  cairo_stroke(cr);
}

double radians(double degrees) { return degrees * G_PI / 180.0; }

// Unlike the other icons this one works in pixels: size and stroke go straight into the geometry,
// so scaleGrid() must not be applied first.
void drawSpinner(cairo_t* cr, double size, double stroke, std::uint64_t elapsedMs) {
  const geometry::Circle ring = geometry::spinnerRing(size, stroke);
  const geometry::Arc arc = geometry::spinnerArc(elapsedMs);
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_arc(cr, ring.centre.x, ring.centre.y, ring.radius, radians(arc.startDegrees),
            radians(arc.startDegrees + arc.sweepDegrees));
  cairo_stroke(cr);
}

// Drawn rather than taken from the icon theme: looking the icon up loads the
// whole theme and its SVG loader at every start, for one symbol.
gboolean onDrawNote(GtkWidget* widget, cairo_t* cr, gpointer /*data*/) {
  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget),
                              gtk_widget_get_state_flags(widget), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);
  // The shorter side sets the scale, so the note keeps its proportions in an area that is not
  // square.
  scaleGrid(cr, std::min(gtk_widget_get_allocated_width(widget),
                         gtk_widget_get_allocated_height(widget)));
  const geometry::Note note = geometry::note();
  cairo_arc(cr, note.head.centre.x, note.head.centre.y, note.head.radius, 0.0, 2 * G_PI);
  cairo_fill(cr);
  for (const geometry::Rect& r : {note.stem, note.flag}) {
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_fill(cr);
  return FALSE;
}

}  // namespace

// Only one source id is held, so a running source is removed first; otherwise it would go on
// firing with no way to stop it.
void TimeoutSource::start(guint intervalMs, GSourceFunc fn, gpointer data) {
  stop();
  id_ = g_timeout_add(intervalMs, fn, data);
}

// The id is zeroed as it is taken, so a second stop(), or the destructor after one, does nothing.
void TimeoutSource::stop() {
  if (id_ != 0) g_source_remove(std::exchange(id_, 0));
}

// The map handlers are connected to run after GTK's own, so that updateTimer() reads the mapped
// flag already changed.
StatusIconArea::StatusIconArea() : area_(gtk_drawing_area_new()) {
  gtk_widget_set_name(area_, "qav-status-icon");
  gtk_widget_set_halign(area_, GTK_ALIGN_CENTER);
  setMargins(area_, metrics::kIconMargin);
  gtk_widget_set_size_request(area_, metrics::kIconSlot, metrics::kIconSlot);
  g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
  g_signal_connect_after(area_, "map", G_CALLBACK(onMapChanged), this);
  g_signal_connect_after(area_, "unmap", G_CALLBACK(onMapChanged), this);
}

void StatusIconArea::show(const StatusIcon& shown) {
  if (icon_ != shown) {
    icon_ = shown;
    AtkObject* accessible = gtk_widget_get_accessible(area_);
    atk_object_set_role(
        accessible, shown.kind == StatusIconKind::spinner ? ATK_ROLE_ANIMATION : ATK_ROLE_IMAGE);
    atk_object_set_name(accessible, shown.description);
    atk_object_set_description(accessible, shown.description);
    gtk_widget_queue_draw(area_);
  }
  // Runs for an unchanged icon too, since the window's state may differ from the last call.
  updateTimer();
}

void StatusIconArea::updateTimer() {
  bool onScreen =
      !stopped_ && icon_ && icon_->kind == StatusIconKind::spinner && gtk_widget_get_mapped(area_);
  if (onScreen) {
    // A toplevel that is not realised has no GdkWindow yet; it counts as withdrawn, which keeps
    // the timer off.
    GdkWindow* gdkWindow = gtk_widget_get_window(gtk_widget_get_toplevel(area_));
    const GdkWindowState state =
        gdkWindow ? gdk_window_get_state(gdkWindow) : GDK_WINDOW_STATE_WITHDRAWN;
    onScreen = (state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
  }
  // Acts only on a change, so repeated calls neither restart the interval nor delay the next
  // frame.
  if (onScreen && !timer_.running()) {
    timer_.start(metrics::kSpinnerFrameMs, onFrame, this);
    gtk_widget_queue_draw(area_);
  } else if (!onScreen && timer_.running()) {
    timer_.stop();
  }
}

// The flag is never cleared, so a later show() or map signal cannot start the timer again.
void StatusIconArea::stop() {
  stopped_ = true;
  timer_.stop();
}

gboolean StatusIconArea::onFrame(gpointer data) {
  gtk_widget_queue_draw(static_cast<StatusIconArea*>(data)->area_);
  return G_SOURCE_CONTINUE;
}

gboolean StatusIconArea::onDraw(GtkWidget* widget, cairo_t* cr, StatusIconArea* self) {
  if (!self->icon_) return FALSE;
  const StatusIcon& icon = *self->icon_;
  // A double, so centring keeps half pixels: a width of 41 with size 24 gives an offset of 8.5.
  const double size = icon.size;
  // Centred in whatever room the area got.
  cairo_translate(cr, (gtk_widget_get_allocated_width(widget) - size) / 2,
                  (gtk_widget_get_allocated_height(widget) - size) / 2);
  setSourceArgb(cr, icon.argb);
  switch (icon.kind) {
    case StatusIconKind::check:
      drawCheck(cr, size);
      break;
    case StatusIconKind::doNotDisturb:
      drawDoNotDisturb(cr, size);
      break;
    case StatusIconKind::spinner: {
      // The frame clock gives one time for the whole frame, on the same scale as the monotonic
      // fallback; both are microseconds, so 1500000 becomes 1500 ms.
      GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
      const gint64 micros = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
      drawSpinner(cr, size, icon.strokeWidth, static_cast<std::uint64_t>(micros / 1000));
      break;
    }
  }
  return FALSE;
}

GtkWidget* newNoteArea() {
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, metrics::kStandardIconSize, metrics::kStandardIconSize);
  gtk_widget_set_halign(area, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(area, GTK_ALIGN_CENTER);
  g_signal_connect(area, "draw", G_CALLBACK(onDrawNote), nullptr);
  return area;
}

}  // namespace qav::gtk
