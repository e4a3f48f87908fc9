// The tooltips of the window's buttons, in one tooltip control that is made
// the first time the pointer comes over the window, with the texts the view
// asked for so far: a window nobody points at never loads the common
// controls.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qav::win32 {

class Tooltips {
 public:
  // Tips for `tools`, children of `window`, all empty for now.
  Tooltips(HWND window, HINSTANCE instance, const std::vector<HWND>& tools);
  // The tooltip control is a popup owned by the window and goes with it.
  ~Tooltips() = default;
  Tooltips(const Tooltips&) = delete;
  Tooltips& operator=(const Tooltips&) = delete;

  // Sets the tip of `tool`: kept for a control made later, and handed to one
  // made already.
  void set(HWND tool, const std::string& text);
  // Makes the control if it is not there yet; long tips wrap at the width
  // that suits `dpi`. A failure is reported in the debugger's output and
  // tried again at the next call.
  void ensure(UINT dpi);
  // The window's DPI changed.
  void useDpi(UINT dpi);
  // The window has been destroyed, and the control with it.
  void controlDestroyed() { tooltip_ = nullptr; }

 private:
  struct Tool {
    HWND control;
    std::wstring text;
  };

  HWND window_;
  HINSTANCE instance_;
  std::vector<Tool> tools_;
  HWND tooltip_ = nullptr;
};

}  // namespace qav::win32
