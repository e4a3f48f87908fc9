#include "platform/linux/scheme_application.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/guarded.h"
#include "platform/linux/hand_off_notice.h"
#include "platform/linux/running_copy.h"
#include "widgets/notices.h"

namespace qav::gtk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kNoLinksNote = "links cannot reach this copy of the launcher while it runs";

GObjectPtr<GtkApplication> makeApplication(const std::string& id, GApplicationFlags extra,
                                           gpointer handler, GCallback onCommandLine,
                                           GCallback onShutdown) {
  // Never G_APPLICATION_HANDLES_OPEN: it turns arguments into GFiles and
  // hands over their rewritten URIs instead of the link as given.
  const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | extra);
  GObjectPtr<GtkApplication> app = newLauncherApplication(id, flags);
  g_signal_connect(app.get(), "command-line", onCommandLine, handler);
  // Ahead of every later handler and of GTK's own clean-up.
  g_signal_connect(app.get(), "shutdown", onShutdown, handler);
  return app;
}

// Closes the session-bus connection GApplication shares when a later start
// has waited `boundMs` for the running copy: every call still waiting on it
// then fails at once. Stopped before it fires, it does nothing.
class HandOffWatchdog {
 public:
  // `bus` is the connection GApplication is about to use (g_bus_get_sync
  // shares one per process); with none there is nothing to bound.
  HandOffWatchdog(GObjectPtr<GDBusConnection> bus, unsigned boundMs) : bus_(std::move(bus)) {
    if (!bus_) return;
    thread_ = std::thread([this, boundMs] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return stopped_; })) {
        return;
      }
      fired_ = true;
      g_dbus_connection_close(bus_.get(), nullptr, nullptr, nullptr);
    });
  }
  // Joins the thread before the connection is let go.
  ~HandOffWatchdog() { stop(); }
  HandOffWatchdog(const HandOffWatchdog&) = delete;
  HandOffWatchdog& operator=(const HandOffWatchdog&) = delete;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  bool fired() const { return fired_; }

 private:
  GObjectPtr<GDBusConnection> bus_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopped_ = false;
  std::atomic<bool> fired_{false};
};

// A later start's patience with copies that are closing: from the first it
// meets, however many follow, it waits kClosingBoundMs at most.
class ClosingWait {
 public:
  explicit ClosingWait(std::string name) : name_(std::move(name)) {}

  bool withinBound() const { return !deadline_ || Clock::now() < *deadline_; }

  // Waits for `owner` to let go of the name: false when the bound ran out.
  bool waitFor(GDBusConnection* bus, const std::string& owner) {
    if (!deadline_) {
      deadline_ = Clock::now() + std::chrono::milliseconds(SchemeApplication::kClosingBoundMs);
    }
    return waitUntilLetGo(bus, name_, owner, *deadline_);
  }

 private:
  std::string name_;
  std::optional<Clock::time_point> deadline_;
};

}  // namespace

SchemeApplication::SchemeApplication(Callbacks callbacks, std::string applicationId)
    : callbacks_(std::move(callbacks)), applicationId_(std::move(applicationId)) {}

int SchemeApplication::onCommandLine(GApplication* app, GApplicationCommandLine* commandLine,
                                     gpointer data) {
  auto* self = static_cast<SchemeApplication*>(data);
  // Taking a link now would promise a handling that the state about to go
  // may no longer give: the later start waits and starts again.
  if (self->closing_) return kExitPrimaryClosing;
  // Called from GLib: a failure must end here, not unwind through its frames.
  int status = 1;
  gtk::callGuarded("Handling a start's arguments", [&] {
    status = [&]() -> int {
      int argc = 0;
      const GStrvPtr argv(g_application_command_line_get_arguments(commandLine, &argc));
      const auto arguments =
          receivedArguments(std::vector<std::string>(argv.get(), argv.get() + argc));

      if (!self->primaryStarted_ && !g_application_command_line_get_is_remote(commandLine)) {
        self->primaryStarted_ = true;
        return self->callbacks_.primaryStart(GTK_APPLICATION(app),
                                             linkOf(arguments).value_or(std::string()));
      }
      // Answered at once, so the later start ends without waiting for the link's
      // handling.
      const std::optional<std::string> link = linkOf(arguments);
      if (!link && self->callbacks_.reopened) {
        self->callbacks_.reopened(activationOf(commandLine));
      } else if (self->callbacks_.laterStart) {
        self->callbacks_.laterStart(link);
      }
      return 0;
    }();
  });
  return status;
}

void SchemeApplication::onShutdown(GApplication* /*app*/, gpointer data) {
  auto* self = static_cast<SchemeApplication*>(data);
  // The main loop has ended, the bus name is still ours: from now on later
  // starts hear that this copy is closing, and what it accepted before is
  // handled while the state still listens.
  self->closing_ = true;
  if (!self->callbacks_.linksPending) return;
  gtk::callGuarded("Finishing the accepted links", [&] {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kFinishLinksBoundMs);
    while (self->callbacks_.linksPending() && Clock::now() < deadline) {
      if (g_main_context_iteration(nullptr, FALSE) == FALSE) g_usleep(1000);
    }
  });
}

GObjectPtr<GtkApplication> SchemeApplication::newApplication(GApplicationFlags extra) {
  return makeApplication(applicationId_, extra, this, G_CALLBACK(&SchemeApplication::onCommandLine),
                         G_CALLBACK(&SchemeApplication::onShutdown));
}

int SchemeApplication::handOffFailed(const std::vector<std::string>& arguments,
                                     const char* reason) {
  if (callbacks_.laterStartEnded) callbacks_.laterStartEnded();
  const std::optional<std::string> link = linkOf(receivedArguments(arguments));
  tellUserHandOffFailed(handOffFailedMessage(link.value_or(std::string()), reason));
  return kExitPrimaryUnreachable;
}

int SchemeApplication::runFirstCopy(GObjectPtr<GtkApplication> app, const GError* failure,
                                    const std::string& noBus,
                                    const std::vector<std::string>& arguments) {
  const char* program = arguments.front().c_str();
  if (failure != nullptr) {
    const std::string reason = failure->message;
    std::fprintf(stderr, "%s: cannot register on the session bus (%s); %s.\n", program,
                 reason.c_str(), kNoLinksNote);
    if (callbacks_.busUnusable) callbacks_.busUnusable(reason);
    app = newApplication(G_APPLICATION_NON_UNIQUE);
  } else if (g_application_get_dbus_connection(G_APPLICATION(app.get())) == nullptr) {
    // GApplication runs on its own when there is no session bus.
    std::fprintf(stderr, "%s: no session bus; %s.\n", program, kNoLinksNote);
    if (callbacks_.busUnusable) callbacks_.busUnusable(noBus);
  }
  std::vector<char*> handed;
  handed.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) handed.push_back(const_cast<char*>(argument.c_str()));
  handed.push_back(nullptr);
  return g_application_run(G_APPLICATION(app.get()), static_cast<int>(arguments.size()),
                           handed.data());
}

int SchemeApplication::run(int argc, char** argv) {
  const auto arguments = handOffArguments(argc, const_cast<const char* const*>(argv));

  GErrorPtr busError;
  const GObjectPtr<GDBusConnection> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, busError.out()));
  const std::string noBus = busError ? busError.get()->message : "There is no session bus.";
  ClosingWait closing(applicationId_);

  for (;;) {
    auto app = newApplication(G_APPLICATION_DEFAULT_FLAGS);

    // Registering first tells a primary from a later start, and whether
    // there is a bus at all, before any argument is looked at. A running
    // copy that is stopped or hangs answers neither the registration
    // (GApplication waits 25 s for it) nor the arguments (no limit): the
    // watchdog bounds both, closing the connection GApplication shares.
    HandOffWatchdog watchdog(
        GObjectPtr<GDBusConnection>(bus ? G_DBUS_CONNECTION(g_object_ref(bus.get())) : nullptr),
        kHandOffBoundMs);
    GErrorPtr failure;
    const bool registered =
        g_application_register(G_APPLICATION(app.get()), nullptr, failure.out());
    // A registration that the watchdog cut short met a running copy that did
    // not answer: a later start too.
    const bool later =
        registered ? g_application_get_is_remote(G_APPLICATION(app.get())) : watchdog.fired();
    if (!later) {
      watchdog.stop();
      if (!registered) {
        // A copy that still holds the name but answers no registration is
        // closing: its loop has ended, and it lets the name go only after.
        // Only a bus that answers nothing is a bus this start cannot use.
        const std::optional<std::string> owner = nameOwner(bus.get(), applicationId_);
        if (owner && (!owner->empty() || closing.withinBound())) {
          if (closing.waitFor(bus.get(), *owner)) continue;
          return handOffFailed(arguments, kPrimaryStillClosing);
        }
      }
      return runFirstCopy(std::move(app), failure.get(), noBus, arguments);
    }

    // The copy the arguments go to; it may let the name go at any moment.
    std::optional<std::string> receiver;
    std::optional<int> status;
    if (registered) {
      receiver = nameOwner(bus.get(), applicationId_);
      if (receiver && !receiver->empty()) {
        status = handOver(G_APPLICATION(app.get()), bus.get(), *receiver, arguments);
      }
    }
    watchdog.stop();
    if (registered) g_application_run(G_APPLICATION(app.get()), 0, nullptr);
    // The answer counts even when it came as the bound ran out.
    if (status && *status != kExitPrimaryClosing) {
      if (callbacks_.laterStartEnded) callbacks_.laterStartEnded();
      return *status;
    }
    // Never a second window beside a copy that still holds the name: links
    // would go to the copy that cannot take them.
    if (watchdog.fired()) {
      return handOffFailed(arguments, status ? kPrimaryStillClosing : kPrimaryDoesNotRespond);
    }
    // It said it is closing, or it let the name go before it answered.
    if (!receiver) return handOffFailed(arguments, kPrimaryDoesNotRespond);
    if (closing.waitFor(bus.get(), *receiver)) continue;
    return handOffFailed(arguments, kPrimaryStillClosing);
  }
}

}  // namespace qav::gtk
