// The open-file dialog for the client executable: GtkFileChooserNative, so a
// desktop's own chooser (through its portal) is used where there is one.
#pragma once

#include <gtk/gtk.h>

#include <list>

#include "platform/linux/gobject_ptr.h"
#include "ports.h"

namespace qav::gtk {

inline constexpr const char* kExeFilterName = "Files (*.exe)";
inline constexpr const char* kAllFilesFilterName = "All files";

class NativeFileDialog : public FileDialog {
 public:
  explicit NativeFileDialog(EventLoop& loop) : loop_(loop) {}
  // Closes the choosers still open; their answers are never given.
  ~NativeFileDialog() override;
  NativeFileDialog(const NativeFileDialog&) = delete;
  NativeFileDialog& operator=(const NativeFileDialog&) = delete;

  // Opens one more chooser, without a parent so the window stays usable,
  // offering "Files (*.exe)" (selected) and "All files": Linux programs
  // rarely carry an extension. One file; the answer is posted to the loop.
  void chooseExecutable(
      std::function<void(std::optional<std::vector<std::string>>)> answer) override;

 private:
  struct Pending {
    NativeFileDialog* owner;
    GObjectPtr<GtkFileChooserNative> chooser;
    std::function<void(std::optional<std::vector<std::string>>)> answer;
  };
  static void onResponse(GtkNativeDialog* dialog, gint response, gpointer data);
  static void handleResponse(GtkNativeDialog* dialog, gint response, gpointer data);

  EventLoop& loop_;
  // Every chooser lives until it answers; each press opens one more.
  std::list<Pending> pending_;
};

}  // namespace qav::gtk
