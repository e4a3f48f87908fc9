// GDI+, started once for the whole run by whichever needs it first: the
// launcher's start-up or a window (tests make windows of their own). The
// common controls are not part of it: they are started with the first
// tooltip (common_controls.h), which most runs never show.
#pragma once

namespace qav::win32 {

// Starts GDI+, the first time only. GDI+ is never shut down: a window may
// draw until the process ends, and a shutdown from a static destructor would
// run after its DLL may be gone. True while GDI+ is running.
bool startToolkit();

}  // namespace qav::win32
