// The real qav-web-launcher on a private display and session bus: the primary
// registers and shows its window, later starts hand their link over, and the
// recording client shows what was started, where and with which arguments.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "common/desktop_entry.h"
#include "platform/linux/glib_event_loop.h"
#include "platform/linux/registration.h"
#include "platform/linux/scheme_application.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::Child;
using testing::fileExists;
using testing::makeTempFolder;
using testing::readFile;
using testing::waitUntil;
using testing::writeFile;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// One user's world: home and XDG folders of its own, a recording client in a
// folder whose name needs quoting, and the settings file pointing at it.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempFolder("user");
    clientFolder_ = root_ + "/Games/QAV \"Client\" 1";
    std::filesystem::create_directories(clientFolder_);
    client_ = clientFolder_ + "/qav-demo-client";
    std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, client_);
    writeFile(root_ + "/config/QAV Community/QAV Web Launcher/settings.json",
              Json{{"qav_web.exePath", client_}}.dump());
    environment_ = {{"HOME", root_ + "/home"},
                    {"XDG_DATA_HOME", root_ + "/data"},
                    {"XDG_CONFIG_HOME", root_ + "/config"},
                    {"QAV_DEMO_RECORD", std::nullopt},
                    {"QAV_PROBE_MARKER", root_ + "/probe-loaded"}};
  }

  std::string desktopFile() const {
    return root_ + "/data/applications/org.qav.WebLauncher.desktop";
  }
  std::string mimeappsFile() const { return root_ + "/config/mimeapps.list"; }
  std::string clientLog() const { return clientFolder_ + "/qav-demo-client.log"; }

  std::unique_ptr<Child> launch(std::vector<std::string> args = {},
                                std::map<std::string, std::optional<std::string>> extra = {}) {
    args.insert(args.begin(), QAV_LAUNCHER_EXE);
    auto environment = environment_;
    for (auto& [name, value] : extra) environment[name] = value;
    return std::make_unique<Child>(args, environment);
  }

  // Starts the primary and waits until it owns the bus name and has
  // registered (both happen before the registration files appear).
  std::unique_ptr<Child> startPrimary(std::vector<std::string> args = {}) {
    auto primary = launch(std::move(args));
    // mimeapps.list is written last.
    EXPECT_TRUE(waitUntil([&] {
      return readFile(mimeappsFile()).find("=org.qav.WebLauncher.desktop;") != std::string::npos ||
             !primary->running();
    }));
    EXPECT_TRUE(primary->running()) << primary->error();
    return primary;
  }

  // A later start: it must hand over and end at once, successfully.
  void handOver(std::vector<std::string> args) {
    auto later = launch(std::move(args));
    EXPECT_EQ(later->wait(5s), 0) << later->error();
  }

  std::vector<Json> recordedStarts() const {
    std::vector<Json> starts;
    std::istringstream lines(readFile(clientLog()));
    for (std::string line; std::getline(lines, line);) starts.push_back(Json::parse(line));
    return starts;
  }

  bool waitForStarts(std::size_t count) {
    return waitUntil([&] { return recordedStarts().size() >= count; });
  }

  std::string root_, clientFolder_, client_;
  std::map<std::string, std::optional<std::string>> environment_;
};

TEST_F(LauncherTest, ThePrimaryRegistersTheSchemeBeforeItsWindowAndKeepsForeignDefaults) {
  writeFile(root_ + "/config/mimeapps.list",
            "[Default Applications]\ntext/html=firefox.desktop;\n"
            "x-scheme-handler/qav=stale.desktop;\n");
  auto primary = startPrimary();
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText(QAV_LAUNCHER_EXE));
  EXPECT_EQ(readFile(root_ + "/config/mimeapps.list"),
            "[Default Applications]\ntext/html=firefox.desktop;\n"
            "x-scheme-handler/qav=org.qav.WebLauncher.desktop;\n\n"
            "[Added Associations]\nx-scheme-handler/qav=org.qav.WebLauncher.desktop;\n");
}

// A desktop matches the window to its entry by the window class (X11) or the
// app id (Wayland, see the Wayland tests): both are the desktop ID, whatever
// the executable is called, and the entry names that class.
TEST_F(LauncherTest, TheWindowsClassIsTheDesktopIdTheEntryNames) {
  const std::string renamed = root_ + "/my-launcher-copy";
  std::filesystem::copy_file(QAV_LAUNCHER_EXE, renamed);
  Child primary({renamed}, environment_);
  const std::string shown = R"("QAV Web Launcher": ("org.qav.WebLauncher" "org.qav.WebLauncher"))";
  std::string windows;
  EXPECT_TRUE(waitUntil([&] {
    Child list({"xwininfo", "-root", "-tree"});
    list.wait();
    windows = list.output();
    return windows.find(shown) != std::string::npos || !primary.running();
  })) << windows;
  EXPECT_NE(windows.find(shown), std::string::npos) << windows << primary.error();
  EXPECT_EQ(desktopEntryValue(readFile(desktopFile()), "StartupWMClass"), "org.qav.WebLauncher");
}

TEST_F(LauncherTest, ALinkHandedToTheRunningCopyStartsTheClientInItsFolder) {
  auto primary = startPrimary();
  // A later start hands over and registers too, as every start does (a copy
  // moved and started at its new place takes the links over); it opens no
  // window.
  std::filesystem::remove(desktopFile());
  writeFile(mimeappsFile(), "[Default Applications]\nx-scheme-handler/qav=other.desktop;\n");
  handOver({"qav://jackin?address=10.0.0.1&port=7777"});

  ASSERT_TRUE(waitForStarts(1));
  const Json start = recordedStarts().front();
  EXPECT_EQ(start["argv"], Json::array({client_, "-w", "10.0.0.1", "-r", "7777"}));
  EXPECT_EQ(start["cwd"], clientFolder_);
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText(QAV_LAUNCHER_EXE));
  EXPECT_NE(readFile(mimeappsFile()).find("x-scheme-handler/qav=org.qav.WebLauncher.desktop;"),
            std::string::npos)
      << readFile(mimeappsFile());
  EXPECT_TRUE(primary->running());
}

// The link's bytes reach the parser unchanged: any decoding, re-encoding or
// splitting on the way would change the address the client is given.
TEST_F(LauncherTest, AnEncodedLinkArrivesUnchanged) {
  auto primary = startPrimary();
  handOver({"qav://jackin?address=a%20b+%22c%22%27d%25%3D%26%C3%BC%E2%9D%A4&port=%F0%9F%8E%AE"});
  ASSERT_TRUE(waitForStarts(1));
  EXPECT_EQ(recordedStarts().front()["argv"],
            Json::array({client_, "-w", "a b \"c\"'d%=&\u00fc\u2764", "-r", "\U0001F3AE"}));
}

TEST_F(LauncherTest, AStartWithTwoArgumentsLaunchesNothing) {
  auto primary = startPrimary();
  handOver({"qav://jackin?address=1.1.1.1&port=1", "qav://jackin?address=2.2.2.2&port=2"});
  handOver({"qav://jackin?address=3.3.3.3&port=3"});
  ASSERT_TRUE(waitForStarts(1));
  waitUntil([] { return false; }, 200ms);  // room for a wrong start to show up
  const auto starts = recordedStarts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["argv"][2], "3.3.3.3");
}

TEST_F(LauncherTest, APrimaryStartedWithALinkLaunchesAtOnce) {
  auto primary = startPrimary({"qav://battleonly?mobUrl=http%3A%2F%2Fm%2Fx%3Fa%3D1&player=P%201"});
  ASSERT_TRUE(waitForStarts(1));
  EXPECT_EQ(recordedStarts().front()["argv"],
            Json::array({client_, "-b", "--mobUrl", "http://m/x?a=1", "--player", "P 1"}));
}

// GTK and GApplication read their own options from the command line, also
// in a start that only forwards it; a link is text from a web page.
TEST_F(LauncherTest, OptionLikeArgumentsAreNeverActedOn) {
  const std::string probe = std::string("--gtk-module=") + QAV_PROBE_MODULE;
  auto primary = startPrimary({probe});
  for (const std::string& argument : {probe, std::string("--display=:4242"), std::string("--help"),
                                      std::string("--gapplication-service")}) {
    SCOPED_TRACE(argument);
    handOver({argument});
  }
  handOver({"--", probe});
  handOver({"qav://jackin?address=9.9.9.9&port=9"});
  ASSERT_TRUE(waitForStarts(1)) << "the primary still handles links";
  EXPECT_FALSE(fileExists(root_ + "/probe-loaded")) << "a --gtk-module argument was loaded";
  EXPECT_TRUE(primary->running());
}

// What the window shows, as the window reader module sees it in the running
// launcher: the texts of its visible labels.
class ShownTextTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    environment_["GTK_MODULES"] = QAV_WINDOW_READER;
    environment_["QAV_WINDOW_TEXTS"] = root_ + "/window-texts";
  }
  std::string shown() const { return readFile(root_ + "/window-texts"); }
  bool waitUntilShown(const std::vector<std::string>& parts) {
    return waitUntil([&] {
      const std::string texts = shown();
      for (const auto& part : parts) {
        if (texts.find(part) == std::string::npos) return false;
      }
      return true;
    });
  }
  std::string settingsFile() const {
    return root_ + "/config/QAV Community/QAV Web Launcher/settings.json";
  }
};

TEST_F(ShownTextTest, AFailedRegistrationStillOpensTheWindowAndSaysLinksWillNotArrive) {
  // A file where the applications folder must be: no desktop entry can be
  // written, whoever runs the test.
  writeFile(root_ + "/data/applications", "a file where a folder must be");
  auto primary = launch();
  EXPECT_TRUE(waitUntilShown({"Links Will Not Arrive", "will not reach it", "applications"}))
      << shown() << primary->error();
  EXPECT_TRUE(primary->running()) << primary->error();
  EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/data/applications"));
  EXPECT_FALSE(fileExists(mimeappsFile()));
  EXPECT_NE(primary->error().find("cannot register the qav scheme"), std::string::npos)
      << primary->error();
  // The window works otherwise: a link handed to it on its start launches.
  auto withLink = launch({"qav://jackin?address=10.0.0.9&port=9"});
  ASSERT_TRUE(waitForStarts(1)) << withLink->error();
}

// A session bus address that leads nowhere: the window runs, and says in an
// alert (not only on standard error) that links will not reach it.
TEST_F(ShownTextTest, WithoutAUsableSessionBusTheWindowSaysLinksWillNotArrive) {
  auto alone = launch({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + root_ + "/no-bus"}});
  EXPECT_TRUE(waitUntilShown(
      {"Links Will Not Arrive", "cannot use the session bus", "Reason: Could not connect"}))
      << shown() << alone->error();
  EXPECT_TRUE(alone->running()) << alone->error();
  EXPECT_NE(alone->error().find("links cannot reach this copy"), std::string::npos)
      << alone->error();
  EXPECT_TRUE(fileExists(desktopFile())) << "it registers all the same";
}

// A running copy that is stopped still holds the bus name but answers
// nothing. A later start gives up within its bound, says so in a message
// dialog and ends with a failure; it never opens a second window, which
// could never receive a link.
TEST_F(ShownTextTest, ALaterStartFacingAStoppedPrimaryTellsTheUserAndEnds) {
  auto primary = startPrimary();
  ASSERT_EQ(::kill(primary->pid(), SIGSTOP), 0);
  const std::string dialogTexts = root_ + "/dialog-texts";
  const auto started = std::chrono::steady_clock::now();
  auto later = launch({"qav://jackin?address=10.0.0.2&port=2"},
                      {{"QAV_WINDOW_TEXTS", std::nullopt}, {"QAV_DIALOG_TEXTS", dialogTexts}});
  const std::optional<int> status = later->wait(20s);
  const auto took = std::chrono::steady_clock::now() - started;
  ::kill(primary->pid(), SIGCONT);

  ASSERT_TRUE(status.has_value()) << "the later start is still waiting";
  EXPECT_EQ(*status, 2) << later->error();
  EXPECT_GE(took, 4s);
  EXPECT_LT(took, 12s);
  const std::string dialog = readFile(dialogTexts);
  EXPECT_NE(dialog.find("QAV Web Launcher"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("could not be handed over"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("qav://jackin?address=10.0.0.2&port=2"), std::string::npos) << dialog;
  EXPECT_NE(dialog.find("does not respond"), std::string::npos) << dialog;

  // The running copy, going again, still takes links.
  EXPECT_TRUE(primary->running());
  handOver({"qav://jackin?address=10.0.0.3&port=3"});
  ASSERT_TRUE(waitForStarts(1));
  EXPECT_EQ(recordedStarts().front()["argv"][2], "10.0.0.3");
}

// A stand-in for the desktop's notification service on the test's bus: it
// keeps the summary and body of every notification. Calls reach it while the
// test runs the default main context.
class NotificationService {
 public:
  NotificationService() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    info_ = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{&onCall, nullptr, nullptr, {}};
    objectId_ =
        g_dbus_connection_register_object(bus_, "/org/freedesktop/Notifications",
                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
    ownerId_ = g_bus_own_name_on_connection(
        bus_, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          static_cast<NotificationService*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    testing::iterateUntil([&] { return owned_; }, 5s);
  }
  ~NotificationService() {
    g_bus_unown_name(ownerId_);
    g_dbus_connection_unregister_object(bus_, objectId_);
    g_dbus_node_info_unref(info_);
    g_object_unref(bus_);
  }
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  bool owned() const { return owned_; }
  std::vector<std::string> shown;  // "summary\nbody" for each

 private:
  static constexpr const char* kInterface =
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
      "<arg type='u' direction='out'/></method></interface></node>";

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationService*>(data);
    const gchar* summary = nullptr;
    const gchar* body = nullptr;
    g_variant_get_child(parameters, 3, "&s", &summary);
    g_variant_get_child(parameters, 4, "&s", &body);
    self->shown.push_back(std::string(summary) + "\n" + body);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
  }

  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint objectId_ = 0, ownerId_ = 0;
  bool owned_ = false;
};

// The same, for a later start that can open no display: the desktop's
// notification says it.
TEST_F(LauncherTest, ALaterStartWithoutADisplayFacingAStoppedPrimaryNotifiesAndEnds) {
  NotificationService notifications;
  ASSERT_TRUE(notifications.owned());
  auto primary = startPrimary();
  ASSERT_EQ(::kill(primary->pid(), SIGSTOP), 0);
  auto later = launch({"qav://jackin?address=10.0.0.4&port=4"}, {{"DISPLAY", std::nullopt}});
  testing::iterateUntil([&] { return !later->running(); }, 15s);
  ::kill(primary->pid(), SIGCONT);
  EXPECT_EQ(later->wait(1s), 2) << later->error();
  ASSERT_EQ(notifications.shown.size(), 1u) << later->error();
  const std::string& shown = notifications.shown.front();
  EXPECT_EQ(shown.rfind("QAV Web Launcher\n", 0), 0u) << shown;
  EXPECT_NE(shown.find("qav://jackin?address=10.0.0.4&port=4"), std::string::npos) << shown;
  EXPECT_NE(shown.find("does not respond"), std::string::npos) << shown;
}

TEST_F(ShownTextTest, ASettingsFileThatCannotBeReadIsNamedInAnAlert) {
  // A folder named settings.json: opening it for reading fails for root too.
  std::filesystem::remove(settingsFile());
  std::filesystem::create_directories(settingsFile());
  auto primary = startPrimary();
  EXPECT_TRUE(waitUntilShown({"Settings Error", settingsFile(), "Is a directory"}))
      << shown() << primary->error();
  ASSERT_TRUE(std::filesystem::is_directory(settingsFile())) << "never renamed or replaced";

  // A link gets the same answer and starts nothing.
  handOver({"qav://jackin?address=10.0.0.1&port=7777"});
  waitUntil([] { return false; }, 300ms);
  EXPECT_FALSE(fileExists(clientLog()));
  EXPECT_TRUE(std::filesystem::is_directory(settingsFile()));
}

// A stored path written by hand that reaches the launcher itself, here
// through a link: the first link says so and starts nothing.
TEST_F(ShownTextTest, AStoredPathNamingTheLauncherItselfStartsNothing) {
  const std::string alias = root_ + "/Games/launcher-alias";
  std::filesystem::create_symlink(QAV_LAUNCHER_EXE, alias);
  writeFile(settingsFile(), Json{{"qav_web.exePath", alias}}.dump());
  auto primary = startPrimary({"qav://jackin?address=10.0.0.1&port=7777"});
  EXPECT_TRUE(waitUntilShown({"Launch Failed", "Not the Game Client", alias}))
      << shown() << primary->error();
  EXPECT_TRUE(primary->running()) << primary->error();
}

// The whole road from a browser: xdg-open finds our entry as the default
// for the scheme and runs it, which hands the link to the running copy.
TEST_F(LauncherTest, XdgOpenReachesTheLauncherThroughTheDesktopEntry) {
  auto primary = startPrimary();
  Child xdgOpen({"xdg-open", "qav://jackin?address=203.0.113.5&port=27015"}, environment_);
  EXPECT_EQ(xdgOpen.wait(10s), 0) << xdgOpen.error();
  ASSERT_TRUE(waitForStarts(1));
  EXPECT_EQ(recordedStarts().front()["argv"],
            Json::array({client_, "-w", "203.0.113.5", "-r", "27015"}));
}

// Browsers hand a link of an unknown scheme over as their URL parser writes
// it, with brackets left raw: the client gets them as they stand.
TEST_F(LauncherTest, XdgOpenHandsOverALinkAsBrowsersWriteIt) {
  auto primary = startPrimary();
  Child xdgOpen({"xdg-open", "qav://jackin?address=[::1]&port=7777"}, environment_);
  EXPECT_EQ(xdgOpen.wait(10s), 0) << xdgOpen.error();
  ASSERT_TRUE(waitForStarts(1));
  EXPECT_EQ(recordedStarts().front()["argv"], Json::array({client_, "-w", "[::1]", "-r", "7777"}));
}

// The hand-off itself, with this test as the primary: whatever bytes a later
// start is given, the primary receives exactly those, and neither copy's
// toolkit reads any of them as an option.
TEST(SchemeApplicationTest, LaterStartsHandOverTheirArgumentsByteForByte) {
  const std::string root = makeTempFolder("handoff");
  const std::string marker = root + "/probe-loaded";
  const std::string probe = std::string("--gtk-module=") + QAV_PROBE_MODULE;
  ::setenv("QAV_PROBE_MARKER", marker.c_str(), 1);

  using Args = std::vector<std::string>;
  const std::vector<std::pair<Args, std::optional<std::string>>> starts = {
      {{"qav://x?a=b c\"d'e%20%ZZ\xc3\xbc\xff"}, "qav://x?a=b c\"d'e%20%ZZ\xc3\xbc\xff"},
      {{probe}, probe},
      {{"--display=:4242"}, "--display=:4242"},
      {{"--"}, "--"},
      {{"-"}, "-"},
      {{""}, std::nullopt},  // the empty argument alone is no link
      {{"--", "x"}, std::nullopt},
      {{"a", "b"}, std::nullopt},
      {{}, std::nullopt},
  };

  std::optional<std::string> primaryLink;
  std::vector<std::optional<std::string>> received;
  GtkApplication* running = nullptr;
  SchemeApplication::Callbacks callbacks;
  callbacks.primaryStart = [&](GtkApplication* app, const std::string& link) {
    primaryLink = link;
    running = app;
    g_application_hold(G_APPLICATION(app));
    return 0;
  };
  callbacks.laterStart = [&](const std::optional<std::string>& link) { received.push_back(link); };
  SchemeApplication application(callbacks);

  // Drives the later starts from the primary's loop, one at a time, so the
  // order of arrival is the order of the table.
  std::size_t next = 0;
  std::optional<Child> current;
  struct Driver {
    std::size_t* next;
    std::optional<Child>* current;
    const std::vector<std::pair<Args, std::optional<std::string>>>* starts;
    std::vector<std::optional<std::string>>* received;
    GtkApplication** running;
  } driver{&next, &current, &starts, &received, &running};
  g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Driver*>(data);
        if (*d->running == nullptr) return G_SOURCE_CONTINUE;
        if (d->current->has_value() && (**d->current).running()) return G_SOURCE_CONTINUE;
        if (*d->next == d->starts->size()) {
          g_application_release(G_APPLICATION(*d->running));
          return G_SOURCE_REMOVE;
        }
        Args args = (*d->starts)[(*d->next)++].first;
        args.insert(args.begin(), QAV_LAUNCHER_EXE);
        d->current->emplace(args, std::map<std::string, std::optional<std::string>>{
                                      {"QAV_PROBE_MARKER", std::getenv("QAV_PROBE_MARKER")}});
        return G_SOURCE_CONTINUE;
      },
      &driver);

  std::vector<std::string> own = {"launcher-under-test", probe};
  std::vector<char*> argv;
  for (auto& a : own) argv.push_back(a.data());
  EXPECT_EQ(application.run(2, argv.data()), 0);

  EXPECT_EQ(primaryLink, probe) << "the primary's own argument is a link too";
  std::vector<std::optional<std::string>> expected;
  for (const auto& start : starts) expected.push_back(start.second);
  EXPECT_EQ(received, expected);
  EXPECT_FALSE(fileExists(marker)) << "a --gtk-module argument was loaded";
  ::unsetenv("QAV_PROBE_MARKER");
}

}  // namespace
}  // namespace qav::gtk
