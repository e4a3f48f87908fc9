// The common controls and GDI+, started once for the whole run by whichever
// needs them first: the launcher's start-up or a window (tests make windows
// of their own).
#pragma once

namespace qav::win32 {

// Registers the common control classes and starts GDI+, the first time only.
// GDI+ is never shut down: a window may draw until the process ends, and a
// shutdown from a static destructor would run after its DLL may be gone.
// True while GDI+ is running.
bool startToolkit();

}  // namespace qav::win32
