#include "platform/linux/file_chooser.h"

#include <memory>
#include <utility>

#include "platform/linux/guarded.h"

namespace qav::gtk {

NativeFileDialog::~NativeFileDialog() {
  for (auto& pending : pending_) {
    g_signal_handlers_disconnect_by_data(pending.chooser.get(), &pending);
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(pending.chooser.get()));
  }
}

void NativeFileDialog::chooseExecutable(
    std::function<void(std::optional<std::vector<std::string>>)> answer) {
  // No title of our own: the chooser shows its default one.
  GObjectPtr<GtkFileChooserNative> chooser(gtk_file_chooser_native_new(
      nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr));
  auto* fileChooser = GTK_FILE_CHOOSER(chooser.get());
  gtk_file_chooser_set_select_multiple(fileChooser, FALSE);

  // Windows matches the extension without regard to case; so does this.
  GtkFileFilter* exe = gtk_file_filter_new();
  gtk_file_filter_set_name(exe, kExeFilterName);
  gtk_file_filter_add_pattern(exe, "*.[Ee][Xx][Ee]");
  gtk_file_chooser_add_filter(fileChooser, exe);  // takes the floating reference
  GtkFileFilter* all = gtk_file_filter_new();
  gtk_file_filter_set_name(all, kAllFilesFilterName);
  gtk_file_filter_add_pattern(all, "*");
  gtk_file_chooser_add_filter(fileChooser, all);
  gtk_file_chooser_set_filter(fileChooser, exe);

  Pending& pending = pending_.emplace_back(Pending{this, std::move(chooser), std::move(answer)});
  g_signal_connect(pending.chooser.get(), "response", G_CALLBACK(&NativeFileDialog::onResponse),
                   &pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending.chooser.get()));
}

void NativeFileDialog::onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  callGuarded("The file chooser's answer", [&] { handleResponse(dialog, response, data); });
}

void NativeFileDialog::handleResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  NativeFileDialog* self = pending->owner;

  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    // Only a local file can be started; anything else counts as no choice.
    if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::vector<std::string>{path};
      g_free(path);
    }
  }
  g_signal_handlers_disconnect_by_data(dialog, pending);
  // The chooser's last reference goes with the posted answer, after GTK has
  // finished with the chooser that is emitting this response.
  auto keep = std::make_shared<GObjectPtr<GtkFileChooserNative>>(std::move(pending->chooser));
  self->loop_.post([answer = std::move(pending->answer), chosen = std::move(chosen),
                    keep = std::move(keep)] { answer(chosen); });
  self->pending_.remove_if([pending](const Pending& p) { return &p == pending; });
}

}  // namespace qav::gtk
