// Saves a picture of the launcher's GTK window in each state worth a look,
// as PNG files in the folder given: scripts/screenshots runs it on a private
// X server. The window is drawn the way it draws itself on screen, without
// the window manager's frame.
#include <cairo.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/linux/window.h"
#include "support/gallery_walk.h"

namespace {

void settle() {
  for (int i = 0; i < 20; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

bool save(GtkWidget* toplevel, const std::string& path) {
  const int width = gtk_widget_get_allocated_width(toplevel);
  const int height = gtk_widget_get_allocated_height(toplevel);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(toplevel, cr);
  cairo_destroy(cr);
  const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder for the PNG files>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  // As the launcher starts GTK: the dark theme named up front, no OpenGL.
  setenv("GTK_THEME", "Adwaita:dark", 0);
  setenv("GDK_GL", "disable", 0);
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "gallery: cannot open the display\n");
    return 1;
  }
  qav::gtk::LauncherWindow window(nullptr);
  GtkWidget* toplevel = GTK_WIDGET(window.gtkWindow());
  bool shown = false;
  int failures = 0;
  qav::test_support::walkGallery([&](const qav::AppView& view) { window.render(view); },
                                 [&](const std::string& name) {
                                   if (!shown) {
                                     gtk_widget_show(toplevel);
                                     shown = true;
                                   }
                                   settle();
                                   const std::string path = folder + "/" + name + ".png";
                                   if (save(toplevel, path)) {
                                     std::printf("%s\n", path.c_str());
                                   } else {
                                     std::fprintf(stderr, "gallery: could not write %s\n",
                                                  path.c_str());
                                     ++failures;
                                   }
                                 },
                                 "/home/player/Games/QAV/qav-client");
  return failures == 0 ? 0 : 1;
}
