// The launcher's start-up on Linux, shared by main and the tests.
#pragma once

namespace qav::gtk {

// Runs the launcher: a later start hands its arguments to the running copy
// and returns; the primary registers the qav scheme, shows the window and
// returns when it closes. Returns the process's exit status.
int runLauncher(int argc, char** argv);

}  // namespace qav::gtk
