/*
 * Asks the session bus who owns a name, polls until that owner is gone, and sends a command line
 * to it, all with calls that block the calling thread. Owners are handled by unique name, so a
 * process that takes the name later is not mistaken for the earlier one.
 */
#include "platform/linux/running_copy.h"

#include "platform/linux/glib_ptr.h"

namespace qav::gtk {

namespace {

// The object GApplication exports for `id`.
std::string objectPathOf(const std::string& id) {
  // An id such as org.qav.WebLauncher becomes /org/qav/WebLauncher; a hyphen is not allowed in an
  // object path.
  std::string path = "/" + id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

}  // namespace

std::optional<std::string> nameOwner(GDBusConnection* bus, const std::string& name) {
  if (bus == nullptr) return std::nullopt;
  GErrorPtr error;
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, error.out()));
  if (!reply) {
    const GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    // This error is still an answer from the bus, so it gives "" and not the nullopt of a failed
    // call.
    const bool unowned =
        remote && std::string(remote.get()) == "org.freedesktop.DBus.Error.NameHasNoOwner";
    if (unowned) return std::string();
    return std::nullopt;
  }
  const gchar* owner = nullptr;
  // "&s" only borrows the string from `reply`, so it is copied before the reply is released.
  g_variant_get(reply.get(), "(&s)", &owner);
  return std::string(owner);
}

bool waitUntilLetGo(GDBusConnection* bus, const std::string& name, const std::string& owner,
                    std::chrono::steady_clock::time_point deadline) {
  if (owner.empty()) return true;
  for (;;) {
    // A new owner, no owner and a bus that gives no answer all differ from `owner` and end the
    // wait. The deadline is tested afterwards, so at least one query is made even when it has
    // already passed.
    if (nameOwner(bus, name) != owner) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_usleep(G_USEC_PER_SEC / 50);
  }
}

std::optional<int> handOver(GApplication* app, GDBusConnection* bus, const std::string& owner,
                            const std::vector<std::string>& arguments) {
  GVariantBuilder platformData;
  g_variant_builder_init(&platformData, G_VARIANT_TYPE("a{sv}"));
  G_APPLICATION_GET_CLASS(app)->add_platform_data(app, &platformData);
  std::vector<const char*> handed;
  handed.reserve(arguments.size() + 1);
  for (const auto& argument : arguments) handed.push_back(argument.c_str());
  // "^aay" reads up to this null. It sends byte strings, so arguments need not be valid UTF-8.
  handed.push_back(nullptr);
  const std::string path = objectPathOf(g_application_get_application_id(app));
  // The path is where the running copy could print to this start's
  // terminal; the launcher never does, so nothing answers there.
  GErrorPtr error;
  // G_MAXINT switches off the GDBus timeout; closing the connection from another thread makes the
  // call fail and return.
  const GVariantPtr reply(g_dbus_connection_call_sync(
      bus, owner.c_str(), path.c_str(), "org.gtk.Application", "CommandLine",
      g_variant_new("(o^aay@a{sv})", "/org/gtk/Application/CommandLine", handed.data(),
                    g_variant_builder_end(&platformData)),
      G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, error.out()));
  if (!reply) return std::nullopt;
  gint32 status = 0;
  g_variant_get(reply.get(), "(i)", &status);
  return status;
}

}  // namespace qav::gtk
