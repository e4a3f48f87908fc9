// Loaded into a real launcher through GTK_MODULES by the end-to-end tests:
// every 100 ms it writes the texts of the visible labels of every visible
// window to $QAV_WINDOW_TEXTS, so a test in another process can see what the
// window shows (the status line, an alert's title and message) without any
// hook in the launcher itself. It can also answer message dialogs, note when
// the launcher's window shows and goes, and close it as soon as it shows.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void collect(GtkWidget* widget, gpointer data) {
  auto* out = static_cast<std::string*>(data);
  if (!gtk_widget_is_visible(widget)) return;
  if (GTK_IS_LABEL(widget)) {
    *out += gtk_label_get_text(GTK_LABEL(widget));
    *out += "\n\x1e\n";  // a record separator no label holds
  }
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), collect, data);
}

// With $QAV_DIALOG_TEXTS set, a shown message dialog is answered as a user
// would after reading it: its texts are added to that file, then its button
// is pressed.
void answerMessageDialogs(GList* windows) {
  const char* path = std::getenv("QAV_DIALOG_TEXTS");
  if (!path) return;
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* window = GTK_WIDGET(w->data);
    if (!GTK_IS_MESSAGE_DIALOG(window) || !gtk_widget_is_visible(window)) continue;
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    std::string texts = std::string(title ? title : "") + "\n\x1e\n";
    collect(window, &texts);
    if (FILE* f = std::fopen(path, "ab")) {
      std::fwrite(texts.data(), 1, texts.size(), f);
      std::fclose(f);
    }
    gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
  }
}

gboolean writeTexts(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  answerMessageDialogs(windows);
  const char* path = std::getenv("QAV_WINDOW_TEXTS");
  if (!path) {
    g_list_free(windows);
    return std::getenv("QAV_DIALOG_TEXTS") ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  std::string texts;
  for (GList* w = windows; w; w = w->next) collect(GTK_WIDGET(w->data), &texts);
  g_list_free(windows);
  const std::string temp = std::string(path) + ".tmp";
  if (FILE* f = std::fopen(temp.c_str(), "wb")) {
    std::fwrite(texts.data(), 1, texts.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), path);
  }
  return G_SOURCE_CONTINUE;
}

// The launcher's own window: no dialog, tooltip or menu.
bool isLauncherWindow(GtkWidget* widget) {
  return GTK_IS_WINDOW(widget) && !GTK_IS_DIALOG(widget) &&
         gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL;
}

// With $QAV_WINDOW_EVENTS set, a line "<monotonic microseconds> <pid>
// shown|hidden" is appended there when the launcher's window is mapped or
// unmapped: the processes of a test share the file and the clock.
void noteWindowEvent(const char* what) {
  const char* path = std::getenv("QAV_WINDOW_EVENTS");
  if (!path) return;
  const std::string line =
      std::to_string(g_get_monotonic_time()) + " " + std::to_string(::getpid()) + " " + what + "\n";
  // One write to a file opened for appending: lines of processes cannot mix.
  const int out = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  if (::write(out, line.data(), line.size()) < 0) std::perror("QAV_WINDOW_EVENTS");
  ::close(out);
}

gboolean closeAtOnce(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

gboolean onMapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  auto* widget = GTK_WIDGET(g_value_get_object(&values[0]));
  if (!isLauncherWindow(widget)) return TRUE;
  noteWindowEvent("shown");
  // With $QAV_CLOSE_WINDOWS set, the window is closed as soon as it shows, as
  // by a user quick on the close button: ahead of everything else the loop
  // has ready, so this copy takes no link before its close.
  if (std::getenv("QAV_CLOSE_WINDOWS")) {
    g_idle_add_full(G_PRIORITY_HIGH, closeAtOnce, g_object_ref(widget), g_object_unref);
  }
  return TRUE;
}

gboolean onUnmapped(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
  if (isLauncherWindow(GTK_WIDGET(g_value_get_object(&values[0])))) noteWindowEvent("hidden");
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_timeout_add(100, writeTexts, nullptr);
  if (std::getenv("QAV_WINDOW_EVENTS") || std::getenv("QAV_CLOSE_WINDOWS")) {
    g_type_class_unref(g_type_class_ref(GTK_TYPE_WIDGET));
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, onMapped, nullptr,
                               nullptr);
    g_signal_add_emission_hook(g_signal_lookup("unmap", GTK_TYPE_WIDGET), 0, onUnmapped, nullptr,
                               nullptr);
  }
}
