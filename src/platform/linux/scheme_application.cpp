#include "platform/linux/scheme_application.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/linux/guarded.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/linux/gobject_ptr.h"
#include "platform/linux/running_copy.h"
#include "widgets/my_app.h"
#include "widgets/notices.h"

namespace qav::gtk {

namespace {

using Clock = std::chrono::steady_clock;

// The platform-data keys of the two ids; the first is GTK's own.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

constexpr const char* kNoLinksNote = "links cannot reach this copy of the launcher while it runs";

// A later start sends, beside its arguments, the platform data of the
// application class. GTK 3 puts the start's DESKTOP_STARTUP_ID there but not
// its XDG_ACTIVATION_TOKEN, which Wayland needs to let the running window take
// the focus; this class adds it. A later start also hands its arguments over
// itself (handOver): the class declines GApplication's own hand-off, so that
// g_application_run() only ends the registration, as GApplication wants a
// registered application ended before it goes.
struct LauncherApplication {
  GtkApplication parent;
};
struct LauncherApplicationClass {
  GtkApplicationClass parent;
};

// Set once by the class initialiser, as GObject hands it over.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
GApplicationClass* gtkApplicationClass = nullptr;

void addPlatformData(GApplication* app, GVariantBuilder* builder) {
  gtkApplicationClass->add_platform_data(app, builder);
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    g_variant_builder_add(builder, "{sv}", kActivationTokenKey, g_variant_new_string(token));
  }
}

gboolean localCommandLine(GApplication* app, gchar*** arguments, int* exitStatus) {
  if (g_application_get_is_registered(app) && g_application_get_is_remote(app)) {
    *exitStatus = 0;
    return TRUE;
  }
  return gtkApplicationClass->local_command_line(app, arguments, exitStatus);
}

GType launcherApplicationType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "QavLauncherApplication", sizeof(LauncherApplicationClass),
      [](gpointer klass, gpointer) {
        gtkApplicationClass = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
        G_APPLICATION_CLASS(klass)->add_platform_data = &addPlatformData;
        G_APPLICATION_CLASS(klass)->local_command_line = &localCommandLine;
      },
      sizeof(LauncherApplication), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

GObjectPtr<GtkApplication> makeApplication(const std::string& id, GApplicationFlags extra,
                                           gpointer handler, GCallback onCommandLine,
                                           GCallback onShutdown) {
  // Never G_APPLICATION_HANDLES_OPEN: it turns arguments into GFiles and
  // hands over their rewritten URIs instead of the link as given.
  const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | extra);
  GObjectPtr<GtkApplication> app(GTK_APPLICATION(g_object_new(
      launcherApplicationType(), "application-id", id.c_str(), "flags", flags, nullptr)));
  g_signal_connect(app.get(), "command-line", onCommandLine, handler);
  // Ahead of every later handler and of GTK's own clean-up.
  g_signal_connect(app.get(), "shutdown", onShutdown, handler);
  return app;
}

// The activation ids a later start sent. Anything on the session bus may
// call us, so a value of another type is ignored rather than trusted.
Activation activationOf(GApplicationCommandLine* commandLine) {
  Activation activation;
  GVariant* data = g_application_command_line_get_platform_data(commandLine);
  if (data == nullptr) return activation;
  const auto read = [&](const char* key, std::string& into) {
    if (GVariant* value = g_variant_lookup_value(data, key, G_VARIANT_TYPE_STRING)) {
      into = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
  };
  read(kStartupIdKey, activation.startupId);
  read(kActivationTokenKey, activation.activationToken);
  g_variant_unref(data);
  return activation;
}

// What the window was last brought forward with, for the tests; GTK's C
// callbacks leave no object to hold it.
Activation lastPresented;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Closes the session-bus connection GApplication shares when a later start
// has waited `boundMs` for the running copy: every call still waiting on it
// then fails at once. Stopped before it fires, it does nothing.
class HandOffWatchdog {
 public:
  // `bus` is the connection GApplication is about to use (g_bus_get_sync
  // shares one per process), taken over; with none there is nothing to bound.
  HandOffWatchdog(GDBusConnection* bus, unsigned boundMs) : bus_(bus) {
    if (bus_ == nullptr) return;
    thread_ = std::thread([this, boundMs] {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(boundMs), [this] { return stopped_; })) {
        return;
      }
      fired_ = true;
      g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
    });
  }
  ~HandOffWatchdog() {
    stop();
    if (bus_ != nullptr) g_object_unref(bus_);
  }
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
  GDBusConnection* bus_;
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

// The desktop's notification, for a start that can open no display. Over a
// connection of its own: the shared one may be the one the watchdog closed.
bool notify(const std::string& summary, const std::string& body) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  GDBusConnection* bus = nullptr;
  if (address != nullptr) {
    bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
  }
  bool shown = false;
  if (bus != nullptr) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", kAppTitle, 0U, kApplicationId, summary.c_str(),
                      body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply != nullptr) {
      shown = true;
      g_variant_unref(reply);
    }
    g_object_unref(bus);
  }
  if (error != nullptr) {
    std::fprintf(stderr, "qav-web-launcher: no notification could be shown: %s\n", error->message);
    g_error_free(error);
  }
  return shown;
}

}  // namespace

void tellUserHandOffFailed(const std::string& message) {
  std::fprintf(stderr, "qav-web-launcher: %s\n", message.c_str());
  // No arguments: GTK must read no option from a start's command line.
  if (gtk_init_check(nullptr, nullptr)) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), kAppTitle);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return;
  }
  notify(kAppTitle, message);
}

// --- bringing the window forward ---

void presentWithActivation(GtkWindow* window, const Activation& activation) {
  lastPresented = activation;
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    // Launchers that predate xdg-activation pass their token as the startup id.
    const std::string& token =
        activation.activationToken.empty() ? activation.startupId : activation.activationToken;
    if (!token.empty()) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
    gtk_window_present(window);
    return;
  }
#endif
  // On X11 the id carries the time of the user's action, which the window
  // manager compares with the focused window's; setting it also ends the
  // launcher's busy cursor.
  if (!activation.startupId.empty())
    gtk_window_set_startup_id(window, activation.startupId.c_str());
  gtk_window_present(window);
}

Activation lastPresentedActivation() { return lastPresented; }

// --- the application ---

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
      gchar** argv = g_application_command_line_get_arguments(commandLine, &argc);
      const auto arguments = receivedArguments(std::vector<std::string>(argv, argv + argc));
      g_strfreev(argv);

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
  const std::optional<std::string> link =
      linkOf(std::vector<std::string>(arguments.begin() + 2, arguments.end()));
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

  GError* error = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  const std::string noBus = error ? error->message : "There is no session bus.";
  g_clear_error(&error);
  ClosingWait closing(applicationId_);

  for (;;) {
    auto app = newApplication(G_APPLICATION_DEFAULT_FLAGS);

    // Registering first tells a primary from a later start, and whether
    // there is a bus at all, before any argument is looked at. A running
    // copy that is stopped or hangs answers neither the registration
    // (GApplication waits 25 s for it) nor the arguments (no limit): the
    // watchdog bounds both, closing the connection GApplication shares.
    HandOffWatchdog watchdog(bus ? G_DBUS_CONNECTION(g_object_ref(bus.get())) : nullptr,
                             kHandOffBoundMs);
    const bool registered = g_application_register(G_APPLICATION(app.get()), nullptr, &error);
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
          g_clear_error(&error);
          if (closing.waitFor(bus.get(), *owner)) continue;
          return handOffFailed(arguments, kPrimaryStillClosing);
        }
      }
      const int status = runFirstCopy(std::move(app), error, noBus, arguments);
      g_clear_error(&error);
      return status;
    }
    g_clear_error(&error);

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
