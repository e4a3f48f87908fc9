// The launcher as a native Wayland client under a real compositor: sway with
// its headless back end, run as an unprivileged user (it refuses root), on
// the test's private bus. What the compositor reports (swaymsg -t get_tree)
// is the oracle: the window is mapped with the app id of its desktop entry, a
// handed-over link starts the client and takes no focus, and a later start
// brings the window forward only with a token the compositor issued.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::Child;
using testing::makeTempFolder;
using testing::readFile;
using testing::waitUntil;
using testing::writeFile;
using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kLauncherAppId = "org.qav.WebLauncher";
constexpr const char* kOtherAppId = "qav-test-other-window";

struct View {
  std::string appId;
  bool focused = false;
};

void collectViews(const Json& node, std::vector<View>& views) {
  if (node.contains("app_id") && node["app_id"].is_string()) {
    views.push_back({node["app_id"].get<std::string>(), node.value("focused", false)});
  }
  for (const char* children : {"nodes", "floating_nodes"}) {
    if (node.contains(children)) {
      for (const Json& child : node[children]) collectViews(child, views);
    }
  }
}

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // sway's runtime folder belongs to the user it runs as; the sandbox's
    // folders are the test's own and closed to others.
    char runtime[] = "/tmp/qav-wayland.XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    runtime_ = runtime;
    writeFile(runtime_ + "/config",
              "focus_on_window_activation focus\nxwayland disable\n"
              "output HEADLESS-1 resolution 1024x768\n");
    ASSERT_EQ(::chmod((runtime_ + "/config").c_str(), 0644), 0);
    // sway refuses to run as root: as root the test runs it as nobody.
    std::vector<std::string> sway = {"sway", "-c", runtime_ + "/config"};
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(runtime_.c_str(), 65534, 65534), 0);  // nobody, nogroup
      sway.insert(sway.begin(), {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    }

    sway_ = std::make_unique<Child>(
        sway, std::map<std::string, std::optional<std::string>>{{"XDG_RUNTIME_DIR", runtime_},
                                                                {"WLR_BACKENDS", "headless"},
                                                                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                                {"WLR_RENDERER", "pixman"},
                                                                {"WAYLAND_DISPLAY", std::nullopt},
                                                                {"DISPLAY", std::nullopt}});
    ASSERT_TRUE(waitUntil(
        [&] {
          if (!sway_->running()) return true;
          for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
            if (entry.path().filename().string().starts_with("sway-ipc.")) ipc_ = entry.path();
          }
          return !ipc_.empty() && std::filesystem::exists(runtime_ + "/wayland-1");
        },
        20s));
    ASSERT_TRUE(sway_->running()) << sway_->error();

    clientFolder_ = makeTempFolder("client");
    client_ = clientFolder_ + "/qav-demo-client";
    std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, client_);
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    writeFile(std::string(config) + "/QAV Community/QAV Web Launcher/settings.json",
              Json{{"qav_web.exePath", client_}}.dump());
  }

  void TearDown() override {
    children_.clear();
    if (sway_) sway_->kill();
    std::filesystem::remove_all(runtime_);
  }

  // Every start below is a Wayland client of this sway and nothing else.
  std::map<std::string, std::optional<std::string>> environment(
      std::optional<std::string> token = std::nullopt) const {
    return {{"WAYLAND_DISPLAY", runtime_ + "/wayland-1"},
            {"GDK_BACKEND", "wayland"},
            {"DISPLAY", std::nullopt},
            {"XDG_ACTIVATION_TOKEN", token},
            {"DESKTOP_STARTUP_ID", std::nullopt}};
  }

  Child& start(std::vector<std::string> argv, std::optional<std::string> token = std::nullopt) {
    children_.push_back(std::make_unique<Child>(argv, environment(token)));
    return *children_.back();
  }

  // A later start of the launcher: it hands over and ends at once.
  void laterStart(std::vector<std::string> args, std::optional<std::string> token = std::nullopt) {
    args.insert(args.begin(), QAV_LAUNCHER_EXE);
    Child later(args, environment(token));
    EXPECT_EQ(later.wait(10s), 0) << later.error();
  }

  std::vector<View> views() const {
    Child tree({"swaymsg", "-s", ipc_, "-t", "get_tree", "-r"});
    if (tree.wait(10s) != 0) return {};
    std::vector<View> found;
    collectViews(Json::parse(tree.output()), found);
    return found;
  }

  std::string focusedAppId() const {
    for (const View& view : views()) {
      if (view.focused) return view.appId;
    }
    return "";
  }

  std::size_t clientStarts() const {
    const std::string log = readFile(clientFolder_ + "/qav-demo-client.log");
    return static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
  }

  std::string runtime_, ipc_, clientFolder_, client_;
  std::unique_ptr<Child> sway_;
  std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(WaylandTest, TheWindowBelongsToItsEntryAndOnlyATokenBringsItForward) {
  const std::string texts = clientFolder_ + "/../window-texts";
  children_.push_back(std::make_unique<Child>(std::vector<std::string>{QAV_LAUNCHER_EXE}, [&] {
    auto withReader = environment();
    withReader["GTK_MODULES"] = QAV_WINDOW_READER;
    withReader["QAV_WINDOW_TEXTS"] = texts;
    return withReader;
  }()));
  Child& launcher = *children_.back();
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const View& view : views()) {
          if (view.appId == kLauncherAppId) return true;
        }
        return !launcher.running();
      },
      30s))
      << "no window with the app id " << kLauncherAppId;
  ASSERT_TRUE(launcher.running()) << launcher.error();

  laterStart({"qav://jackin?address=1.2.3.4&port=7777"});
  ASSERT_TRUE(waitUntil([&] { return clientStarts() == 1; })) << "the handed-over link ran nothing";
  EXPECT_NE(readFile(clientFolder_ + "/qav-demo-client.log")
                .find(R"("argv":[")" + client_ + R"(","-w","1.2.3.4","-r","7777"])"),
            std::string::npos);

  // Another program's window takes the focus.
  start({QAV_PLAIN_WINDOW});
  ASSERT_TRUE(waitUntil([&] { return focusedAppId() == kOtherAppId; }, 30s)) << focusedAppId();

  // A later start without a token, then a handed-over link: neither may
  // take the focus. The link's client has run once the launcher has handled
  // both starts in order, so the focus is looked at after both.
  laterStart({});
  laterStart({"qav://jackin?address=5.6.7.8&port=1"});
  ASSERT_TRUE(waitUntil([&] { return clientStarts() == 2; }));
  EXPECT_EQ(focusedAppId(), kOtherAppId);

  // A token the compositor issued, passed on as a desktop launcher does.
  Child tokenClient({QAV_ACTIVATION_TOKEN_CLIENT}, environment());
  ASSERT_EQ(tokenClient.wait(10s), 0) << tokenClient.error();
  std::string token = tokenClient.output();
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_FALSE(token.empty());
  laterStart({}, token);
  EXPECT_TRUE(waitUntil([&] { return focusedAppId() == kLauncherAppId; }, 10s))
      << "focused: " << focusedAppId();

  // A link whose handling ends in an alert shows it in the window.
  laterStart({"qav://jackin?address=1.2.3.4"});
  EXPECT_TRUE(waitUntil([&] { return readFile(texts).find("Malformed URL") != std::string::npos; }))
      << readFile(texts);
}

}  // namespace
}  // namespace qav::gtk
