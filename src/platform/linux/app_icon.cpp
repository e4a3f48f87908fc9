#include "platform/linux/app_icon.h"

#include <gtk/gtk.h>

#include "launcher_icon_images.h"
#include "platform/linux/scheme_application.h"

namespace qav::gtk {

void useLauncherProgramName() { g_set_prgname(kApplicationId); }

void useLauncherIdentity() {
  // X11 desktops match a window to its desktop entry by the class (against
  // the entry's StartupWMClass). Wayland ones match it by the app id, which
  // GTK 3 takes from the program name, not from the application's id: the
  // start sets that name to the same ID (useLauncherProgramName).
  gdk_set_program_class(kApplicationId);

  GList* images = nullptr;
  for (const icon::Image& image : icon::kImages) {
    // The pixels are constant data of the executable; the pixbuf only reads
    // them.
    images = g_list_append(images, gdk_pixbuf_new_from_data(
                                       const_cast<guchar*>(image.rgba), GDK_COLORSPACE_RGB, TRUE, 8,
                                       image.size, image.size, image.size * 4, nullptr, nullptr));
  }
  gtk_window_set_default_icon_list(images);
  g_list_free_full(images, g_object_unref);
}

}  // namespace qav::gtk
