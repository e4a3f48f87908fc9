#include "platform/linux/activation.h"

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "platform/linux/glib_ptr.h"

namespace qav::gtk {

namespace {

// The platform-data keys of the two ids; the first is GTK's own.
constexpr const char* kStartupIdKey = "desktop-startup-id";
constexpr const char* kActivationTokenKey = "activation-token";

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

// What the window was last brought forward with, for the tests; GTK's C
// callbacks leave no object to hold it.
Activation lastPresented;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

GObjectPtr<GtkApplication> newLauncherApplication(const std::string& id, GApplicationFlags flags) {
  return GObjectPtr<GtkApplication>(GTK_APPLICATION(g_object_new(
      launcherApplicationType(), "application-id", id.c_str(), "flags", flags, nullptr)));
}

// Anything on the session bus may call us, so a value of another type is
// ignored rather than trusted.
Activation activationOf(GApplicationCommandLine* commandLine) {
  Activation activation;
  const GVariantPtr data(g_application_command_line_get_platform_data(commandLine));
  if (!data) return activation;
  const auto read = [&](const char* key, std::string& into) {
    if (const GVariantPtr value{g_variant_lookup_value(data.get(), key, G_VARIANT_TYPE_STRING)}) {
      into = g_variant_get_string(value.get(), nullptr);
    }
  };
  read(kStartupIdKey, activation.startupId);
  read(kActivationTokenKey, activation.activationToken);
  return activation;
}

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

}  // namespace qav::gtk
