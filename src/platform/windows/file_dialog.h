// The open-file dialog for the client executable.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/message_loop.h"
#include "platform/windows/system_functions.h"
#include "ports.h"

namespace qav::win32 {

using ChosenPaths = std::optional<std::vector<std::string>>;

// Shows the dialog through `getOpenFileName` (GetOpenFileNameW outside tests)
// with the launcher's settings: Explorer style, one existing file, the filter
// "Files (*.exe)", no title, no initial folder, no owner, and the current
// folder left unchanged. Blocks until the dialog closes. The chosen path as a
// one-element list (converted by toUtf8KeepingSurrogates: see FileDialog), or
// nullopt when the dialog reports no success. Without a
// function, GetOpenFileNameW is loaded from comdlg32 at the first dialog:
// linked at start, comdlg32 pulls in the printing stack, which costs every
// launcher several megabytes for a dialog most runs never open.
ChosenPaths showOpenFileDialog(GetOpenFileNameFn getOpenFileName = nullptr);

// Runs each dialog on a thread of its own, so the window stays usable while it
// is open, and hands the answer back to the event thread.
class Win32FileDialog : public FileDialog {
 public:
  using Show = std::function<ChosenPaths()>;

  explicit Win32FileDialog(
      Poster post, Show show = [] { return showOpenFileDialog(); })
      : post_(std::move(post)), show_(std::move(show)) {}

  void chooseExecutable(std::function<void(ChosenPaths)> answer) override;

 private:
  Poster post_;
  Show show_;
};

}  // namespace qav::win32
