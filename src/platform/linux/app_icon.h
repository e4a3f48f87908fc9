// The launcher's look towards the desktop: the icon of its windows and the
// window class that ties them to the desktop entry.
#pragma once

namespace qav::gtk {

// Gives every window made after it the launcher's icon (drawn into the
// executable, so a build run from its folder has it too, with no icon theme
// looked up) and the window class of the desktop ID. Call after the toolkit
// is initialised and before the first window is made.
void useLauncherIdentity();

}  // namespace qav::gtk
