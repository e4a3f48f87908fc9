// Opens a link through the desktop portal the way a browser does, for the
// portal tests:
//
//   portal_caller LINK TIMEOUT_MS
//
// It asks org.freedesktop.portal.OpenURI with a handle_token, so that it
// knows the request's object path before the call, and stays on the bus until
// that request's Response (leaving early would leave the portal's chooser
// answering no one). It prints one line,
// {"response":N,"call_us":T} with the call's wall-clock start in
// microseconds, and exits 0; on no Response within TIMEOUT_MS it prints
// {"response":null,...} and exits 2; a failed call exits 1.
#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Waiting {
  GMainLoop* loop = nullptr;
  int response = -1;
};

void onResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  guint32 response = 0;
  g_variant_get(parameters, "(u@a{sv})", &response, nullptr);
  waiting->response = static_cast<int>(response);
  g_main_loop_quit(waiting->loop);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: portal_caller LINK TIMEOUT_MS\n");
    return 1;
  }
  const char* link = argv[1];
  const int timeoutMs = std::atoi(argv[2]);

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "portal_caller: no session bus: %s\n", error->message);
    return 1;
  }
  // The request's path is made of our unique name (":1.42" as "1_42") and
  // the token we pass; subscribing before the call cannot miss the answer.
  std::string sender = g_dbus_connection_get_unique_name(bus) + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  const std::string token = "qav_test_" + std::to_string(::getpid());
  const std::string requestPath = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;

  Waiting waiting;
  waiting.loop = g_main_loop_new(nullptr, FALSE);
  g_dbus_connection_signal_subscribe(
      bus, "org.freedesktop.portal.Desktop", "org.freedesktop.portal.Request", "Response",
      requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &onResponse, &waiting, nullptr);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  const gint64 callUs = g_get_real_time();
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
      "org.freedesktop.portal.OpenURI", "OpenURI", g_variant_new("(ssa{sv})", "", link, &options),
      G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, timeoutMs, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "portal_caller: OpenURI failed: %s\n", error->message);
    return 1;
  }
  const gchar* handle = nullptr;
  g_variant_get(reply, "(&o)", &handle);
  if (requestPath != handle) {
    std::fprintf(stderr, "portal_caller: the request is %s, not %s\n", handle, requestPath.c_str());
    return 1;
  }
  g_variant_unref(reply);

  g_timeout_add(
      static_cast<guint>(timeoutMs),
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      waiting.loop);
  g_main_loop_run(waiting.loop);

  if (waiting.response < 0) {
    std::printf("{\"response\":null,\"call_us\":%lld}\n", static_cast<long long>(callUs));
    return 2;
  }
  std::printf("{\"response\":%d,\"call_us\":%lld}\n", waiting.response,
              static_cast<long long>(callUs));
  return 0;
}
