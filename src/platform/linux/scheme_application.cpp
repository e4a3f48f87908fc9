#include "platform/linux/scheme_application.h"

#include <algorithm>
#include <cstdio>

#include "platform/linux/guarded.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/linux/gobject_ptr.h"

namespace qav::gtk {

namespace {

// The platform-data keys of the two ids; the first is GTK's own.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

constexpr const char* kNoLinksNote = "links cannot reach this copy of the launcher while it runs";

// A later start sends, beside its arguments, the platform data of the
// application class. GTK 3 puts the start's DESKTOP_STARTUP_ID there but not
// its XDG_ACTIVATION_TOKEN, which Wayland needs to let the running window take
// the focus; this class adds it.
struct LauncherApplication {
  GtkApplication parent;
};
struct LauncherApplicationClass {
  GtkApplicationClass parent;
};

GApplicationClass* gtkApplicationClass = nullptr;

void addPlatformData(GApplication* app, GVariantBuilder* builder) {
  gtkApplicationClass->add_platform_data(app, builder);
  const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
  if (token != nullptr && *token != '\0' && g_utf8_validate(token, -1, nullptr)) {
    g_variant_builder_add(builder, "{sv}", kActivationTokenKey, g_variant_new_string(token));
  }
}

GType launcherApplicationType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_APPLICATION, "QavLauncherApplication", sizeof(LauncherApplicationClass),
      [](gpointer klass, gpointer) {
        gtkApplicationClass = G_APPLICATION_CLASS(g_type_class_peek_parent(klass));
        G_APPLICATION_CLASS(klass)->add_platform_data = &addPlatformData;
      },
      sizeof(LauncherApplication), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

GObjectPtr<GtkApplication> newApplication(const std::string& id, GApplicationFlags extra,
                                          gpointer handler, GCallback onCommandLine) {
  // Never G_APPLICATION_HANDLES_OPEN: it turns arguments into GFiles and
  // hands over their rewritten URIs instead of the link as given.
  const auto flags = static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_COMMAND_LINE | extra);
  GObjectPtr<GtkApplication> app(GTK_APPLICATION(g_object_new(
      launcherApplicationType(), "application-id", id.c_str(), "flags", flags, nullptr)));
  g_signal_connect(app.get(), "command-line", onCommandLine, handler);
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

Activation lastPresented;

}  // namespace

// --- the scheme handler ---

void GtkSchemeHandler::addListener(UrlSchemeListener* listener) { listeners_.push_back(listener); }

void GtkSchemeHandler::removeListener(UrlSchemeListener* listener) {
  std::erase(listeners_, listener);
}

void GtkSchemeHandler::requestStartupLink(std::function<void(std::optional<std::string>)> answer) {
  loop_.post([answer = std::move(answer), link = startupLink_] { answer(link); });
}

void GtkSchemeHandler::setStartupLink(std::string link) { startupLink_ = std::move(link); }

void GtkSchemeHandler::deliver(std::string link) {
  loop_.post([this, link = std::move(link)] {
    // A listener may leave while another one handles the link: only those
    // still subscribed hear it.
    const auto snapshot = listeners_;
    for (UrlSchemeListener* listener : snapshot) {
      if (std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end()) {
        listener->onLinkDelivered(link);
      }
    }
  });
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
        return self->callbacks_.primaryStart(GTK_APPLICATION(app), linkOf(arguments));
      }
      // Answered at once, so the later start ends without waiting for the link's
      // handling.
      if (arguments.size() != 1 && self->callbacks_.reopened) {
        self->callbacks_.reopened(activationOf(commandLine));
      } else if (self->callbacks_.laterStart) {
        self->callbacks_.laterStart(arguments.size() == 1 ? std::optional(arguments.front())
                                                          : std::nullopt);
      }
      return 0;
    }();
  });
  return status;
}

int SchemeApplication::run(int argc, char** argv) {
  const auto arguments = handOffArguments(argc, const_cast<const char* const*>(argv));
  std::vector<char*> handed;
  handed.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) handed.push_back(const_cast<char*>(argument.c_str()));
  handed.push_back(nullptr);

  const char* program = handed.front();
  auto callback = G_CALLBACK(&SchemeApplication::onCommandLine);
  auto app = newApplication(applicationId_, G_APPLICATION_DEFAULT_FLAGS, this, callback);

  // Registering first tells a primary from a later start, and whether there
  // is a bus at all, before any argument is looked at.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app.get()), nullptr, &error)) {
    std::fprintf(stderr, "%s: cannot register on the session bus (%s); %s.\n", program,
                 error->message, kNoLinksNote);
    g_clear_error(&error);
    app = newApplication(applicationId_, G_APPLICATION_NON_UNIQUE, this, callback);
  } else if (!g_application_get_is_remote(G_APPLICATION(app.get())) &&
             g_application_get_dbus_connection(G_APPLICATION(app.get())) == nullptr) {
    // GApplication runs on its own when there is no session bus.
    std::fprintf(stderr, "%s: no session bus; %s.\n", program, kNoLinksNote);
  }

  return g_application_run(G_APPLICATION(app.get()), static_cast<int>(arguments.size()),
                           handed.data());
}

}  // namespace qav::gtk
