// Asks the Wayland compositor for an xdg-activation token, as a desktop
// launcher (dock, menu, browser) does before it starts a program, and prints
// it. The Wayland tests hand it to a later start of the launcher as
// XDG_ACTIVATION_TOKEN.
//
//   activation_token_client
//
// Exits 1 when the compositor offers no xdg_activation_v1 or gives no token.
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

#include "xdg-activation-v1-client-protocol.h"

namespace {

xdg_activation_v1* activation = nullptr;

void on_global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = static_cast<xdg_activation_v1*>(
        wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1));
  }
}

void on_global_remove(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registry_listener = {on_global, on_global_remove};

void on_done(void* data, xdg_activation_token_v1*, const char* text) {
  std::snprintf(static_cast<char*>(data), 256, "%s", text);
}

const xdg_activation_token_v1_listener token_listener = {on_done};

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "activation_token_client: cannot connect to the compositor\n");
    return 1;
  }
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, nullptr);
  wl_display_roundtrip(display);
  if (activation == nullptr) {
    std::fprintf(stderr, "activation_token_client: the compositor has no xdg_activation_v1\n");
    return 1;
  }
  char text[256] = "";
  xdg_activation_token_v1* token = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(token, &token_listener, text);
  xdg_activation_token_v1_set_app_id(token, "org.qav.WebLauncher");
  xdg_activation_token_v1_commit(token);
  while (text[0] == '\0' && wl_display_dispatch(display) != -1) {
  }
  if (text[0] == '\0') {
    std::fprintf(stderr, "activation_token_client: no token\n");
    return 1;
  }
  std::printf("%s\n", text);
  xdg_activation_token_v1_destroy(token);
  xdg_activation_v1_destroy(activation);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return 0;
}
