// The single-copy application on the session bus and the URL-scheme handler
// it feeds: the first copy of the launcher is the primary; a later start
// hands its arguments to it and ends. A later start without a link brings
// the running window forward with its activation ids (activation.h).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "common/hand_off.h"
#include "platform/linux/activation.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/identity.h"
#include "ports.h"
#include "widgets/link_inbox.h"

namespace qav::gtk {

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
    // In the primary, once its main loop has ended and while it still holds
    // the bus name: true while a link it accepted, or a step its handling
    // queued (a client's start), is still to run. The primary runs its loop
    // until it answers false, for kFinishLinksBoundMs at most.
    std::function<bool()> linksPending;
  };

  // How long a later start waits for the running copy's answer before it
  // tells the user that the running copy does not respond.
  static constexpr unsigned kHandOffBoundMs = 5000;
  // The answer a closing primary gives a later start instead of taking its
  // arguments (EX_TEMPFAIL: try again once it has ended).
  static constexpr int kExitPrimaryClosing = 75;
  // How long a closing primary goes on handling the links it accepted.
  static constexpr unsigned kFinishLinksBoundMs = 3000;
  // How long a later start waits for a closing primary to let go of the
  // bus name; longer than the closing takes.
  static constexpr unsigned kClosingBoundMs = 10000;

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
  //
  // A primary whose loop has ended takes no link any more: it answers
  // kExitPrimaryClosing, finishes the links it accepted (linksPending), and
  // only then lets go of the bus name. A later start that meets it closing,
  // answering so or not answering at all, waits up to kClosingBoundMs for
  // the name to be let go and starts again: as the primary with its own
  // link, or handing over to a copy that took the name meanwhile.
  int run(int argc, char** argv);

 private:
  static int onCommandLine(GApplication* app, GApplicationCommandLine* commandLine, gpointer data);
  static void onShutdown(GApplication* app, gpointer data);
  GObjectPtr<GtkApplication> newApplication(GApplicationFlags extra);
  // This start is the first copy: it runs until its last window has closed.
  // With `failure` (a registration that failed on a bus that does not
  // answer) it runs on its own and says that links cannot reach it.
  int runFirstCopy(GObjectPtr<GtkApplication> app, const GError* failure, const std::string& noBus,
                   const std::vector<std::string>& arguments);
  // A later start that did not get its arguments to the running copy tells
  // the user why, after the work every start does.
  int handOffFailed(const std::vector<std::string>& arguments, const char* reason);

  Callbacks callbacks_;
  std::string applicationId_;
  bool primaryStarted_ = false;
  bool closing_ = false;
};

}  // namespace qav::gtk
