/*
 * Writes a message to standard error, then shows it in a dialog that blocks until it is dismissed,
 * or, when GTK finds no display, sends it as a desktop notification over D-Bus. The notification
 * takes three blocking steps, address, connection and call, each run only if the one before
 * succeeded. They share one error slot, so the line printed at the end tells of the step that
 * failed.
 */
#include "platform/linux/hand_off_notice.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/linux/glib_ptr.h"
#include "platform/linux/gobject_ptr.h"
#include "platform/linux/identity.h"
#include "widgets/my_app.h"

namespace qav::gtk {

namespace {

// The desktop's notification, for a start that can open no display. Over a
// connection of its own: the shared one may be the one the hand-off's
// watchdog closed.
bool notify(const std::string& summary, const std::string& body) {
  GErrorPtr error;
  const GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  GObjectPtr<GDBusConnection> bus;
  if (address) {
    // An address names a bare socket; the message bus flag makes GLib register with the bus
    // (Hello), without which the call below would be refused.
    bus.reset(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, error.out()));
  }
  bool shown = false;
  if (bus) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // Building the parameters also ends both builders, so neither needs clearing. The wait for a
    // reply is limited to 2000 ms.
    const GVariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", kAppTitle, 0U, kApplicationId, summary.c_str(),
                      body.c_str(), &actions, &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, error.out()));
    shown = reply != nullptr;
  }
  if (error) {
    std::fprintf(stderr, "qav-web-launcher: no notification could be shown: %s\n",
                 error.get()->message);
  }
  return shown;
}

}  // namespace

void tellUserHandOffFailed(const std::string& message) {
  std::fprintf(stderr, "qav-web-launcher: %s\n", message.c_str());
  // No arguments: GTK must read no option from a start's command line.
  if (gtk_init_check(nullptr, nullptr)) {
    // Passed through "%s", a percent sign in the message stays plain text.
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

}  // namespace qav::gtk
