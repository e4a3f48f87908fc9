// The single-copy application on the session bus and the URL-scheme handler
// it feeds: the first copy of the launcher is the primary; a later start
// hands its arguments to it and ends.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/hand_off.h"
#include "platform/linux/identity.h"
#include "ports.h"
#include "widgets/link_inbox.h"

namespace qav::gtk {

// What a later start of the launcher brings besides its arguments: the ids
// its launcher (menu, dock, browser) gave it so that the window it brings
// forward may take the focus. Empty when the start had none.
struct Activation {
  std::string startupId;        // DESKTOP_STARTUP_ID (X11 startup notification)
  std::string activationToken;  // XDG_ACTIVATION_TOKEN (Wayland xdg-activation)
};

// Tells the user, in a message dialog (or the desktop's notification when no
// display can be opened) and on standard error, that a later start could not
// hand its link over: `message` is handOffFailedMessage's text.
void tellUserHandOffFailed(const std::string& message);

// Brings `window` forward with the focus that `activation` allows it:
// focus-stealing prevention lets a window through only with the id of the
// user's own action.
void presentWithActivation(GtkWindow* window, const Activation& activation);

// For tests: the activation of the last presentWithActivation call in this
// process (focus itself cannot be observed under a virtual display).
Activation lastPresentedActivation();

// The running copy's link inbox, fed by the application below: the start-up
// link, then every link a later start hands over.
using GtkSchemeHandler = LinkInbox;

class SchemeApplication {
 public:
  struct Callbacks {
    // The primary's own start, after the toolkit is initialised: gets the
    // start-up link ("" for none) and returns the exit status; a non-zero
    // status ends the run before any window exists.
    std::function<int(GtkApplication* app, const std::string& link)> primaryStart;
    // A later start handed over from another copy: its link, nullopt when it
    // was started without one.
    std::function<void(const std::optional<std::string>& link)> laterStart;
    // A later start without a link (the user opened the launcher again),
    // with its activation ids; when unset, laterStart hears it as nullopt.
    std::function<void(const Activation& activation)> reopened;
    // In the primary, before primaryStart: links cannot reach this copy
    // while it runs (no usable session bus), with the reason.
    std::function<void(const std::string& reason)> busUnusable;
    // In a later start, once it has handed its arguments over or given up:
    // the work every start does besides (the scheme's registration).
    std::function<void()> laterStartEnded;
  };

  // How long a later start waits for the running copy's answer before it
  // tells the user that the running copy does not respond.
  static constexpr unsigned kHandOffBoundMs = 5000;
  // The exit status of a later start whose running copy did not answer.
  static constexpr int kExitPrimaryUnreachable = 2;

  explicit SchemeApplication(Callbacks callbacks, std::string applicationId = kApplicationId);
  ~SchemeApplication() = default;
  SchemeApplication(const SchemeApplication&) = delete;
  SchemeApplication& operator=(const SchemeApplication&) = delete;

  // Becomes the primary and runs until the last window has closed, or hands
  // the arguments to the running primary and returns its answer. Without a
  // session bus it runs on its own and says on standard error (and through
  // busUnusable) that links cannot reach it. A running copy that does not
  // answer within kHandOffBoundMs (stopped, or hung) is never joined by a
  // second window: the user is told in a message and run() returns
  // kExitPrimaryUnreachable.
  int run(int argc, char** argv);

 private:
  static int onCommandLine(GApplication* app, GApplicationCommandLine* commandLine, gpointer data);

  Callbacks callbacks_;
  std::string applicationId_;
  bool primaryStarted_ = false;
};

}  // namespace qav::gtk
