// The bare GTK 3 window the launcher's start, CPU and memory are compared
// with: one label and a ring spinner drawn with cairo on a drawing area,
// turned by a 33 ms timeout, as the launcher's window draws its own. Nothing
// else: no application object, no theme choice, no CSS.
//
//   qav-bench-gtk-window [--still]
//
// --still draws the ring once and starts no timer (an idle window).
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kSize = 36;
constexpr int kStroke = 4;
constexpr guint kFrameMs = 33;

double easeInOut(double x) { return x < 0.5 ? 4 * x * x * x : 1 - std::pow(-2 * x + 2, 3) / 2; }

// The same ring as the launcher's: a function of time alone.
void drawSpinner(cairo_t* cr, double size, double stroke, double seconds) {
  constexpr double kCycle = 1.333;
  constexpr double kSweep = 0.75;
  constexpr double kTurnRate = 0.45;
  constexpr double kMinArc = 0.05;
  const double cycles = std::floor(seconds / kCycle);
  const double phase = seconds / kCycle - cycles;
  const double head = easeInOut(std::min(1.0, phase * 2));
  const double tail = easeInOut(std::max(0.0, phase * 2 - 1));
  const double base = std::fmod(cycles * kSweep + seconds * kTurnRate, 1.0);
  const double start = base + tail * kSweep;
  const double end = std::max(base + head * kSweep, start + kMinArc);
  const double radius = (size - stroke) / 2;
  cairo_set_line_width(cr, stroke);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_arc(cr, size / 2, size / 2, radius, -G_PI / 2 + start * 2 * G_PI,
            -G_PI / 2 + end * 2 * G_PI);
  cairo_stroke(cr);
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  cairo_translate(cr, (gtk_widget_get_allocated_width(widget) - kSize) / 2.0,
                  (gtk_widget_get_allocated_height(widget) - kSize) / 2.0);
  // The launcher's green (0xFF4CAF50).
  cairo_set_source_rgba(cr, 0x4C / 255.0, 0xAF / 255.0, 0x50 / 255.0, 1.0);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  const gint64 micros = clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
  drawSpinner(cr, kSize, kStroke, micros / 1e6);
  return FALSE;
}

gboolean onFrame(gpointer area) {
  gtk_widget_queue_draw(GTK_WIDGET(area));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const bool still = argc > 1 && std::strcmp(argv[1], "--still") == 0;
  // As the launcher does: no OpenGL probe.
  setenv("GDK_GL", "disable", 0);
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare GTK window");
  gtk_window_set_default_size(GTK_WINDOW(window), 480, 360);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_halign(column, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_container_add(GTK_CONTAINER(window), column);

  gtk_box_pack_start(GTK_BOX(column), gtk_label_new("Waiting for links"), FALSE, FALSE, 0);

  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_set_size_request(area, kSize, kSize);
  gtk_widget_set_margin_top(area, 10);
  gtk_widget_set_margin_bottom(area, 10);
  g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
  gtk_box_pack_start(GTK_BOX(column), area, FALSE, FALSE, 0);
  if (!still) g_timeout_add(kFrameMs, onFrame, area);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
