/*
 * Runs the launcher inside the test process, so that a test can send it links and inspect its
 * state while it works. run() passes seams to runLauncher(); the started seam publishes the
 * running parts through parts_ and queues the test body as an idle callback, which then turns the
 * main loop itself through iterateUntil(). Links go in directly, through real later processes, or
 * as a raw bus call, and the last two are checked against handlings_. Methods that reach the
 * launcher need parts_, which is set from the started seam until runLauncher() returns.
 */
#include "storm_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "platform/linux/identity.h"
#include "platform/linux/launcher.h"
#include "platform/linux/window_testing.h"
#include "test_support.h"

namespace qav::gtk::storm {

// The running launcher's parts, while it runs.
struct InProcessPrimary::Parts {
  RunningLauncher running;
  bool windowClosed = false;
};

int InProcessPrimary::run(const std::function<void(InProcessPrimary&)>& body,
                          const std::function<void(InProcessPrimary&)>& ended) {
  InProcessPrimary primary;
  // Empty until the started seam fills it. It lives in this frame, so parts_ stays valid for both
  // the body and ended; if the launcher never starts, the body does not run and the status is the
  // sole result.
  std::optional<Parts> parts;

  LauncherSeams seams;
  // This test program is not the launcher: links reach the primary by the
  // application id alone.
  seams.registerScheme = [] {};
  seams.started = [&](RunningLauncher& running) {
    parts.emplace(Parts{running});
    primary.parts_ = &*parts;
    recordHandlings(running.links, running.app.state(), primary.handlings_);
    // The body runs once the primary's own start has returned, from the main
    // loop that the application drives; it then iterates that loop itself.
    struct Start {
      InProcessPrimary* primary;
      const std::function<void(InProcessPrimary&)>* body;
    };
    // The callback deletes Start and removes itself, so the body runs once. The pointers to
    // primary and body stay good because runLauncher() has not returned while the loop is turning.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Start*>(data);
          (*s->body)(*s->primary);
          // The loop ends with the last window, as the launcher's does.
          s->primary->closeWindow();
          delete s;
          return G_SOURCE_REMOVE;
        },
        new Start{&primary, &body});
  };
  seams.ended = [&](RunningLauncher& running) {
    // Called while parts_ is still set, so ended can look at the launcher's final state.
    if (ended) ended(primary);
    running.links.setDeliveryWrapper(nullptr);
  };

  std::string program = "qav-web-launcher";
  // No link on the command line: the primary starts empty, and links come from the test.
  char* argv[] = {program.data(), nullptr};
  const int status = runLauncher(1, argv, seams);
  primary.parts_ = nullptr;
  return status;
}

// Skips both the process start and the bus, for tests about what happens after a link has arrived.
void InProcessPrimary::accept(const std::string& link) { parts_->running.links.deliver(link); }

void InProcessPrimary::closeWindow() {
  // exchange() sets the flag and returns its old value, so the first call destroys the window and
  // later ones return. run() calls this after the body, which may already have closed the window
  // itself.
  if (std::exchange(parts_->windowClosed, true)) return;
  gtk_widget_destroy(GTK_WIDGET(parts_->running.window.gtkWindow()));
}

void InProcessPrimary::whileClosing(std::function<void()> step) {
  // Connected after the handler that finishes the accepted links.
  if (!whileClosing_) {
    // Connected on the first call, which an empty whileClosing_ marks; the test above must
    // therefore come before the assignment below. The handler reads whileClosing_ when the signal
    // fires, so a second call replaces the step and does not add another.
    g_signal_connect(parts_->running.application, "shutdown",
                     G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<InProcessPrimary*>(self)->whileClosing_();
                     }),
                     this);
  }
  whileClosing_ = std::move(step);
}

MyAppState& InProcessPrimary::state() { return parts_->running.app.state(); }
LauncherWindow& InProcessPrimary::window() { return parts_->running.window; }

bool InProcessPrimary::iterateUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    // Checked after the ready sources have run and before the deadline, so even a timeout of 0
    // gets one look, and a condition met late still counts as success.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Blocks until something is ready or a millisecond passes: child exits
    // are polled, they wake no source of this loop.
    g_usleep(1000);
  }
}

void InProcessPrimary::iterateFor(int ms) {
  iterateUntil([] { return false; }, ms);
}

void InProcessPrimary::handOver(const std::vector<std::string>& links, int timeoutMs) {
  // Earlier calls may have left entries, so arrivals are counted from here.
  const std::size_t before = handlings_.size();
  std::vector<std::unique_ptr<qav::testing::Child>> starts;
  starts.reserve(links.size());
  for (const auto& link : links) {
    starts.push_back(
        std::make_unique<qav::testing::Child>(std::vector<std::string>{QAV_LAUNCHER_EXE, link}));
  }
  // All processes are started before any is awaited, so they overlap. The loop has to turn
  // meanwhile, because the primary that answers them lives on this thread; a blocking wait would
  // hold them up until the timeout.
  const bool ended = iterateUntil(
      [&] {
        return std::none_of(starts.begin(), starts.end(), [](auto& s) { return s->running(); });
      },
      timeoutMs);
  EXPECT_TRUE(ended) << "later starts still running after " << timeoutMs << " ms";
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const auto status = starts[i]->wait(std::chrono::milliseconds(0));
    EXPECT_EQ(status, 0) << "later start with " << printable(links[i]) << ": "
                         << starts[i]->error();
  }
  // A later start ends once the primary has taken its arguments; the link is
  // handled on the primary's next step.
  EXPECT_TRUE(iterateUntil([&] { return handlings_.size() >= before + links.size(); }, 5000))
      << (handlings_.size() - before) << " of " << links.size() << " links arrived";

  // Processes running side by side may arrive in any order, so order is ignored, but repeats
  // count: sending a, a, b and receiving a, b, b has the right length and still fails.
  std::multiset<std::string> sent(links.begin(), links.end()), arrived;
  for (std::size_t i = before; i < handlings_.size(); ++i) arrived.insert(handlings_[i].link);
  EXPECT_TRUE(sent == arrived) << "the links that arrived are not the links handed over";
}

void InProcessPrimary::handOverOverBus(const std::vector<std::string>& arguments, int timeoutMs) {
  const std::size_t before = handlings_.size();
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr) << error->message;
  // Opens a private connection, not the shared one that g_bus_get_sync() returns, so the call
  // comes from a separate peer on the bus. The message bus flag makes GLib register it with the
  // bus.
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  ASSERT_NE(connection, nullptr) << error->message;

  // What a later start sends: its program, the "--" that shields the rest
  // from option parsing, then its arguments, each as a byte string.
  std::vector<std::string> handed = {"qav-web-launcher", "--"};
  handed.insert(handed.end(), arguments.begin(), arguments.end());
  std::vector<const char*> strv;
  // These pointers lead into handed, which must not change until the variant has copied the
  // strings. One link gives three entries and the closing null, which the length of -1 relies on.
  for (const auto& a : handed) strv.push_back(a.c_str());
  strv.push_back(nullptr);
  GVariant* parameters = g_variant_new("(o@aay@a{sv})", "/org/qav/WebLauncher",
                                       g_variant_new_bytestring_array(strv.data(), -1),
                                       g_variant_new("a{sv}", nullptr));

  struct Reply {
    bool done = false;
    std::optional<int> status;
    std::string error;
  } reply;
  // Asynchronous because the primary answers on this same loop: a synchronous call would block the
  // thread that has to reply.
  g_dbus_connection_call(
      connection, kApplicationId, "/org/qav/WebLauncher", "org.gtk.Application", "CommandLine",
      parameters, G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        GError* e = nullptr;
        GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
        if (value) {
          gint32 status = 0;
          g_variant_get(value, "(i)", &status);
          r->status = status;
          g_variant_unref(value);
        } else {
          r->error = e->message;
          g_error_free(e);
        }
        r->done = true;
      },
      &reply);
  // Waits a second longer than the call's own timeout, so that a call which times out can still
  // report its error through reply, a local of this frame.
  iterateUntil([&] { return reply.done; }, timeoutMs + 1000);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  ASSERT_TRUE(reply.done);
  EXPECT_EQ(reply.status, 0) << reply.error;
  // For a single argument the handling is awaited too; for other counts the reply's status is the
  // whole check.
  if (arguments.size() == 1) {
    EXPECT_TRUE(iterateUntil([&] { return handlings_.size() > before; }, 5000));
  }
}

std::size_t InProcessPrimary::closeAllAlerts(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::size_t presses = 0;
  while (!state()._alerts.empty()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << state()._alerts.size() << " alerts still queued";
      break;
    }
    const std::size_t queued = state()._alerts.size();
    gtk_button_clicked(GTK_BUTTON(gtk::testing::partsOf(window()).closeButton));
    ++presses;
    // The click is handled before gtk_button_clicked() returns, so the count can be compared at
    // once: with 3 queued, 2 must be left. Stopping on any other number also keeps a button that
    // does nothing from being pressed until the deadline.
    if (state()._alerts.size() != queued - 1) {
      ADD_FAILURE() << "a press of Close removed " << (queued - state()._alerts.size())
                    << " alerts";
      break;
    }
    // The window redraws before the next press, as it would for a user.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
  return presses;
}

long residentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // For "VmRSS:   1234 kB" the offset 6 skips the label; strtol() passes over the blanks and
    // stops at the unit, giving 1234. Without such a line the result is -1.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace qav::gtk::storm
