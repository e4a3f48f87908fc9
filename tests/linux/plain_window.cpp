// A plain GTK window of another program, for the Wayland tests: it takes the
// focus from the launcher, so that a later start can show whether it gets the
// focus back.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  g_set_prgname("qav-test-other-window");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Another program");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
