// The launcher's look towards the desktop: the icon of its windows and the
// window class that ties them to the desktop entry.
#pragma once

namespace qav::gtk {

// Names the program by the desktop ID, whatever the executable is called:
// GTK 3 gives a Wayland window the program name as its app id, by which the
// desktop finds its entry. Call before the toolkit starts (GApplication sets
// the name from argv[0] when none is set).
void useLauncherProgramName();

// Gives every window made after it the launcher's icon (drawn into the
// executable, so a build run from its folder has it too, with no icon theme
// looked up) and the window class of the desktop ID. Call after the toolkit
// is initialised and before the first window is made.
void useLauncherIdentity();

}  // namespace qav::gtk
