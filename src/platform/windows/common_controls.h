// Version 6 of the common controls, asked for only around what shows it.
//
// The process manifest does not ask for it: with it there, the window's own
// BUTTON, STATIC and EDIT controls would be comctl32's, and every first start
// would load comctl32 and its theme for a window that draws all its buttons
// and statics itself. The executable carries a second manifest instead, which
// asks for version 6 and nothing else; CommonControlsScope makes it the
// calling thread's activation context for as long as the scope lives.
#pragma once

#include <windows.h>

namespace qav::win32 {

// While it lives, the calling thread runs in the activation context of the
// executable's common-controls manifest: windows of the common control
// classes, system dialogs and DLLs made or loaded then are version 6. Scopes
// nest. In a program without that manifest (the tests' own executables have
// none) it activates nothing and the thread keeps its context.
class CommonControlsScope {
 public:
  CommonControlsScope();
  ~CommonControlsScope();
  CommonControlsScope(const CommonControlsScope&) = delete;
  CommonControlsScope& operator=(const CommonControlsScope&) = delete;

  // True when the manifest's context was activated.
  bool active() const { return active_; }

 private:
  ULONG_PTR cookie_ = 0;
  bool active_ = false;
};

// Registers the common control classes, the first time only. Called inside a
// CommonControlsScope: it is the program's first call into comctl32, and the
// delay-loaded imports stay bound to the copy that call loads.
void startCommonControls();

}  // namespace qav::win32
