// A later start without a link brings the running window forward: the ids
// its launcher gave it (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN) travel over
// the session bus and reach the primary's present call. Focus itself cannot
// be observed under Xvfb, so the test reads what the present call got, and
// on X11 the startup id GTK set on the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/scheme_application.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::Child;
using Environment = std::map<std::string, std::optional<std::string>>;

std::string startupIdOnWindow(GtkWidget* window) {
  GdkAtom type = nullptr;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gtk_widget_get_window(window), gdk_atom_intern("_NET_STARTUP_ID", FALSE),
                        gdk_atom_intern("UTF8_STRING", FALSE), 0, 1024, FALSE, &type, &format,
                        &length, &data)) {
    return {};
  }
  std::string id(reinterpret_cast<char*>(data), static_cast<std::size_t>(length));
  g_free(data);
  return id;
}

TEST(Activation, ALaterStartsIdsReachThePresentCall) {
  struct Start {
    std::vector<std::string> args;
    Environment environment;
  };
  const std::vector<Start> starts = {
      {{}, {{"DESKTOP_STARTUP_ID", "menu-1234_TIME5678"}, {"XDG_ACTIVATION_TOKEN", "wl-token-1"}}},
      // A link keeps its own road: handed over, no window brought forward.
      {{"qav://jackin?address=1.2.3.4&port=1"},
       {{"DESKTOP_STARTUP_ID", "browser_TIME1"}, {"XDG_ACTIVATION_TOKEN", "wl-token-2"}}},
      {{}, {{"DESKTOP_STARTUP_ID", std::nullopt}, {"XDG_ACTIVATION_TOKEN", "wl-token-3"}}},
      {{}, {{"DESKTOP_STARTUP_ID", std::nullopt}, {"XDG_ACTIVATION_TOKEN", std::nullopt}}},
      // The empty argument alone is a start without a link, as on a first start.
      {{""}, {{"DESKTOP_STARTUP_ID", "empty_TIME9"}, {"XDG_ACTIVATION_TOKEN", std::nullopt}}},
  };

  GtkApplication* running = nullptr;
  GtkWidget* window = nullptr;
  std::vector<Activation> presented;
  std::vector<std::string> idsOnWindow;
  std::vector<std::optional<std::string>> links;
  SchemeApplication::Callbacks callbacks;
  callbacks.primaryStart = [&](GtkApplication* app, const std::string&) {
    running = app;
    window = gtk_application_window_new(app);
    gtk_widget_show(window);
    return 0;
  };
  callbacks.laterStart = [&](const std::optional<std::string>& link) { links.push_back(link); };
  callbacks.reopened = [&](const Activation& activation) {
    presentWithActivation(GTK_WINDOW(window), activation);
    presented.push_back(lastPresentedActivation());
    idsOnWindow.push_back(startupIdOnWindow(window));
  };
  SchemeApplication application(callbacks);

  // The later starts run one after the other from the primary's loop.
  struct Driver {
    const std::vector<Start>* starts;
    std::size_t next = 0;
    std::optional<Child> current;
    GtkApplication** running;
    GtkWidget** window;
  } driver{&starts, 0, std::nullopt, &running, &window};
  g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Driver*>(data);
        if (*d->running == nullptr) return G_SOURCE_CONTINUE;
        if (d->current && d->current->running()) return G_SOURCE_CONTINUE;
        if (d->next == d->starts->size()) {
          gtk_widget_destroy(*d->window);  // the last window closes the application
          return G_SOURCE_REMOVE;
        }
        const Start& start = (*d->starts)[d->next++];
        std::vector<std::string> args = start.args;
        args.insert(args.begin(), QAV_LAUNCHER_EXE);
        d->current.emplace(args, start.environment);
        return G_SOURCE_CONTINUE;
      },
      &driver);

  std::string program = "launcher-under-test";
  char* argv[] = {program.data(), nullptr};
  ASSERT_EQ(application.run(1, argv), 0);

  EXPECT_EQ(links,
            (std::vector<std::optional<std::string>>{"qav://jackin?address=1.2.3.4&port=1"}));
  ASSERT_EQ(presented.size(), 4u);
  EXPECT_EQ(presented[0].startupId, "menu-1234_TIME5678");
  EXPECT_EQ(presented[0].activationToken, "wl-token-1");
  EXPECT_EQ(presented[1].startupId, "");
  EXPECT_EQ(presented[1].activationToken, "wl-token-3");
  EXPECT_EQ(presented[2].startupId, "");
  EXPECT_EQ(presented[2].activationToken, "");
  EXPECT_EQ(presented[3].startupId, "empty_TIME9");
  // (gdkx.h is left out: its X11 macros break the test framework's headers.)
  if (g_strcmp0(G_OBJECT_TYPE_NAME(gdk_display_get_default()), "GdkX11Display") == 0) {
    EXPECT_EQ(idsOnWindow[0], "menu-1234_TIME5678") << "GTK was not given the startup id";
  }
}

}  // namespace
}  // namespace qav::gtk
