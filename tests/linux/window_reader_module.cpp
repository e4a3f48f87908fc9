// Loaded into a real launcher through GTK_MODULES by the end-to-end tests:
// every 100 ms it writes the texts of the visible labels of every visible
// window to $QAV_WINDOW_TEXTS, so a test in another process can see what the
// window shows (the status line, an alert's title and message) without any
// hook in the launcher itself. It can also answer message dialogs.
#include <gtk/gtk.h>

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

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_timeout_add(100, writeTexts, nullptr);
}
