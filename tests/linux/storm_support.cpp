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

#include "platform/files.h"
#include "platform/linux/file_chooser.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/locations.h"
#include "platform/linux/process_launcher.h"
#include "platform/linux/scheme_application.h"
#include "platform/linux/window_testing.h"
#include "settings.h"
#include "test_support.h"

namespace qav::gtk::storm {

// Forwards to the real scheme handler, but subscribes a wrapper in place of
// each listener, which notes the state around every delivered link.
class InProcessPrimary::Observer : public UrlSchemeHandler {
 public:
  Observer(GtkSchemeHandler& real, InProcessPrimary& owner) : real_(real), owner_(owner) {}

  void addListener(UrlSchemeListener* listener) override {
    wrappers_.push_back(std::make_unique<Wrapper>(listener, owner_));
    real_.addListener(wrappers_.back().get());
  }
  void removeListener(UrlSchemeListener* listener) override {
    for (auto it = wrappers_.begin(); it != wrappers_.end(); ++it) {
      if ((*it)->inner == listener) {
        real_.removeListener(it->get());
        wrappers_.erase(it);
        return;
      }
    }
  }
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override {
    real_.requestStartupLink(std::move(answer));
  }

 private:
  struct Wrapper : UrlSchemeListener {
    Wrapper(UrlSchemeListener* inner, InProcessPrimary& owner) : inner(inner), owner(owner) {}
    void onLinkDelivered(const std::string& link) override {
      auto* state = dynamic_cast<MyAppState*>(inner);
      if (state == nullptr) {
        inner->onLinkDelivered(link);
        return;
      }
      Handling h;
      h.link = link;
      h.statusTextBefore = state->_statusText;
      h.statusBefore = state->_status;
      h.clientBusyBefore = state->_process != nullptr || state->startInProgress();
      const std::size_t alertsBefore = state->_alerts.size();
      inner->onLinkDelivered(link);
      h.statusTextAfter = state->_statusText;
      h.statusAfter = state->_status;
      // Nothing removes an alert during a handling, so the new ones are the tail.
      if (state->_alerts.size() >= alertsBefore) {
        h.newAlerts.assign(state->_alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore),
                           state->_alerts.end());
      }
      h.startRequested = !h.clientBusyBefore && state->startInProgress();
      owner.handlings_.push_back(std::move(h));
    }
    UrlSchemeListener* inner;
    InProcessPrimary& owner;
  };

  GtkSchemeHandler& real_;
  InProcessPrimary& owner_;
  std::vector<std::unique_ptr<Wrapper>> wrappers_;
};

// The launcher's parts, as runLauncher() assembles them.
struct InProcessPrimary::Parts {
  explicit Parts(InProcessPrimary& owner, std::vector<std::string> hidden)
      : observer(schemeHandler, owner), processLauncher(std::move(hidden)) {}
  GlibEventLoop loop;
  GtkSchemeHandler schemeHandler{loop};
  Observer observer;
  SpawnProcessLauncher processLauncher;
  NativeFileDialog fileDialog{loop};
  std::shared_ptr<SettingsTable> settings;
  GtkApplication* application = nullptr;
  std::unique_ptr<LauncherWindow> window;
  bool windowClosed = false;
  std::unique_ptr<MyApp> app;
};

int InProcessPrimary::run(const std::function<void(InProcessPrimary&)>& body,
                          const std::function<void(InProcessPrimary&)>& ended) {
  // As the launcher does: no OpenGL probe, and the client does not inherit
  // the setting.
  std::vector<std::string> hidden;
  if (std::getenv("GDK_GL") == nullptr) {
    ::setenv("GDK_GL", "disable", 0);
    hidden.emplace_back("GDK_GL");
  }

  InProcessPrimary primary;
  Parts parts(primary, std::move(hidden));
  primary.parts_ = &parts;
  const XdgDirs dirs = XdgDirs::fromEnvironment();
  parts.settings = std::make_shared<SettingsTable>(std::make_shared<FileSettingsBackend>(
      settingsLocator(dirs.configHome),
      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }));

  // The body runs once the primary's own start has returned, from the main
  // loop that g_application_run() drives; it then iterates that loop itself.
  struct Start {
    InProcessPrimary* primary;
    Parts* parts;
    const std::function<void(InProcessPrimary&)>* body;
  } start{&primary, &parts, &body};

  SchemeApplication::Callbacks callbacks;
  // No registration of the scheme: this test program is not the launcher,
  // and links reach the primary by the application id alone.
  callbacks.primaryStart = [&](GtkApplication* gtkApp, const std::string& link) -> int {
    parts.application = gtkApp;
    parts.schemeHandler.setStartupLink(link);
    parts.window = std::make_unique<LauncherWindow>(gtkApp);
    parts.app =
        std::make_unique<MyApp>(Services{parts.loop, parts.observer, parts.processLauncher,
                                         parts.fileDialog, parts.settings},
                                [&parts](const AppView& view) { parts.window->render(view); });
    parts.window->present();
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* s = static_cast<Start*>(data);
          (*s->body)(*s->primary);
          // The loop ends with the last window, as the launcher's does.
          s->primary->closeWindow();
          return G_SOURCE_REMOVE;
        },
        &start);
    return 0;
  };
  callbacks.laterStart = [&](const std::optional<std::string>& link) {
    if (link) {
      parts.schemeHandler.deliver(*link);
    } else if (parts.window) {
      parts.window->present();
    }
  };

  callbacks.linksPending = [&] {
    return parts.schemeHandler.deliveriesPending() || !parts.loop.idle();
  };

  SchemeApplication application(std::move(callbacks));
  std::string program = "qav-web-launcher";
  char* argv[] = {program.data(), nullptr};
  const int status = application.run(1, argv);
  if (ended) ended(primary);
  // The state leaves the scheme handler before the window goes.
  parts.app.reset();
  parts.window.reset();
  primary.parts_ = nullptr;
  return status;
}

void InProcessPrimary::accept(const std::string& link) { parts_->schemeHandler.deliver(link); }

void InProcessPrimary::closeWindow() {
  if (std::exchange(parts_->windowClosed, true)) return;
  gtk_widget_destroy(GTK_WIDGET(parts_->window->gtkWindow()));
}

void InProcessPrimary::whileClosing(std::function<void()> step) {
  // Connected after the handler that finishes the accepted links.
  if (!whileClosing_) {
    g_signal_connect(parts_->application, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<InProcessPrimary*>(self)->whileClosing_();
                     }),
                     this);
  }
  whileClosing_ = std::move(step);
}

MyAppState& InProcessPrimary::state() { return parts_->app->state(); }
LauncherWindow& InProcessPrimary::window() { return *parts_->window; }

bool InProcessPrimary::iterateUntil(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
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
  const std::size_t before = handlings_.size();
  std::vector<std::unique_ptr<qav::testing::Child>> starts;
  starts.reserve(links.size());
  for (const auto& link : links) {
    starts.push_back(
        std::make_unique<qav::testing::Child>(std::vector<std::string>{QAV_LAUNCHER_EXE, link}));
  }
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

  std::multiset<std::string> sent(links.begin(), links.end()), arrived;
  for (std::size_t i = before; i < handlings_.size(); ++i) arrived.insert(handlings_[i].link);
  EXPECT_TRUE(sent == arrived) << "the links that arrived are not the links handed over";
}

void InProcessPrimary::handOverOverBus(const std::vector<std::string>& arguments, int timeoutMs) {
  const std::size_t before = handlings_.size();
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  ASSERT_NE(address, nullptr) << error->message;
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
  iterateUntil([&] { return reply.done; }, timeoutMs + 1000);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  ASSERT_TRUE(reply.done);
  EXPECT_EQ(reply.status, 0) << reply.error;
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
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace qav::gtk::storm
