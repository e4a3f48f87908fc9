// Letting the running window take the focus when a later start brings it
// forward: the ids a start's launcher (menu, dock, browser) gave it, how they
// travel to the running copy beside its arguments, and how the window is
// presented with them.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/linux/gobject_ptr.h"

namespace qav::gtk {

// What a later start of the launcher brings besides its arguments: the ids
// its launcher gave it so that the window it brings forward may take the
// focus. Empty when the start had none.
struct Activation {
  std::string startupId;        // DESKTOP_STARTUP_ID (X11 startup notification)
  std::string activationToken;  // XDG_ACTIVATION_TOKEN (Wayland xdg-activation)
};

// A new application of the launcher's own class, with `id` and `flags`. It
// sends a start's activation token beside its arguments, which GTK 3 leaves
// out, and declines GApplication's own hand-off of a later start's arguments
// (the caller hands them over itself), so that g_application_run() on a
// later start only ends its registration.
GObjectPtr<GtkApplication> newLauncherApplication(const std::string& id, GApplicationFlags flags);

// The activation ids a later start sent with `commandLine`.
Activation activationOf(GApplicationCommandLine* commandLine);

// Brings `window` forward with the focus that `activation` allows it:
// focus-stealing prevention lets a window through only with the id of the
// user's own action.
void presentWithActivation(GtkWindow* window, const Activation& activation);

// For tests: the activation of the last presentWithActivation call in this
// process (focus itself cannot be observed under a virtual display).
Activation lastPresentedActivation();

}  // namespace qav::gtk
