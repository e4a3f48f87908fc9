// The launcher's primary inside the test process, started by the launcher's
// own start-up (the real GtkApplication on the session bus, the GTK window,
// the posix_spawn launcher and the settings file), so that links handed over
// by real later starts of qav-web-launcher can be followed into the state:
// what each delivered link changed, which alerts are queued, whether a client
// runs.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/window.h"
#include "support/storm_outcomes.h"
#include "widgets/my_app.h"

namespace qav::gtk::storm {

using test_support::storm::Handling;

class InProcessPrimary {
 public:
  // Becomes the primary of the launcher's application id on the session bus,
  // shows the window and runs `body` on the main loop; `body` drives the loop
  // itself (iterate()). Once it returns, the window is closed (if `body` did
  // not close it) and the primary closes as the launcher does; then `ended`
  // runs, before the state goes. Returns the application's exit status.
  // Neither function may outlive the call.
  static int run(const std::function<void(InProcessPrimary&)>& body,
                 const std::function<void(InProcessPrimary&)>& ended = {});

  MyAppState& state();
  LauncherWindow& window();

  // Takes `link` in as the primary takes a link a later start hands over:
  // it is handled on a later step.
  void accept(const std::string& link);
  // Closes the window as the user does; the primary's loop ends once `body`
  // has returned.
  void closeWindow();
  // Runs `step` inside the primary's closing, after the links it accepted
  // have been handled and before it lets go of the bus name. The state is
  // still there; handlings() holds every link handled.
  void whileClosing(std::function<void()> step);
  const std::vector<Handling>& handlings() const { return handlings_; }

  // Runs the main loop until `done` holds or `timeout` passes.
  bool iterateUntil(const std::function<bool()>& done, int timeoutMs = 10000);
  // Runs the main loop for about `ms` milliseconds.
  void iterateFor(int ms);

  // Starts one `qav-web-launcher <link>` per link, all at once, and runs the
  // loop until every one of them has ended and every link has been handled.
  // Each later start must end with status 0; the links must arrive in some
  // order, each exactly once.
  void handOver(const std::vector<std::string>& links, int timeoutMs = 30000);

  // Hands `arguments` to the primary the way a later start does, with a
  // GDBus connection of its own, but without the limits of an argv: for
  // texts larger than one argument of a process may be.
  void handOverOverBus(const std::vector<std::string>& arguments, int timeoutMs = 30000);

  // Presses the alert dialog's Close button until no alert is queued,
  // letting the window redraw after each press. Returns the presses.
  std::size_t closeAllAlerts(int timeoutMs = 60000);

 private:
  std::vector<Handling> handlings_;
  std::function<void()> whileClosing_;
  struct Parts;
  Parts* parts_ = nullptr;
};

// Resident memory of this process in KiB, from /proc/self/status.
long residentKiB();

using test_support::storm::printable;

}  // namespace qav::gtk::storm
