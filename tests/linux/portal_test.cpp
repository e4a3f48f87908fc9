// Links through the real desktop portal, as sandboxed browsers (and Chromium
// wherever the portal is installed) open them: xdg-desktop-portal with its
// GTK back end, activated on the test's private bus, opens a qav:// link for
// a host program and for a caller it takes for a Flatpak app, with the
// launcher running and with none running. The portal skips its "Open With"
// chooser only for a handler GIO lists as registered, which the launcher's
// registration must make it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/locations.h"
#include "platform/linux/registration.h"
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

// How long a caller waits for the portal's answer: far beyond the fraction of
// a second it takes, so that only a chooser waiting for a click runs out.
constexpr auto kAnswerTimeout = 20s;

struct Answer {
  int exitStatus = -1;
  Json line;  // {"response":N or null,"call_us":T}
  std::string error;
};

// The titles of every X window on the test's display.
std::string windowTitles() {
  Child list({"xwininfo", "-root", "-tree"});
  list.wait(10s);
  return list.output();
}

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The portal, and a launcher it starts, see the folders of the bus's
    // environment: the sandbox's own.
    dirs_ = XdgDirs::fromEnvironment();
    clientFolder_ = makeTempFolder("client");
    client_ = clientFolder_ + "/qav-demo-client";
    std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, client_);
    writeFile(dirs_.configHome + "/QAV Community/QAV Web Launcher/settings.json",
              Json{{"qav_web.exePath", client_}}.dump());
  }

  // The launcher the portal started is no child of the test: it is ended
  // here, so that a next test in the same session starts as a user would.
  void TearDown() override {
    const char* sandbox = std::getenv("QAV_TEST_SANDBOX");
    const std::string mark = std::string("QAV_TEST_SANDBOX=") + (sandbox ? sandbox : "");
    const auto launcher = std::filesystem::canonical(QAV_LAUNCHER_EXE);
    std::vector<pid_t> ours;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      if (std::filesystem::read_symlink(entry.path() / "exe", error) != launcher) continue;
      std::string environ = readFile(entry.path() / "environ");
      for (char& c : environ) {
        if (c == '\0') c = '\n';
      }
      if (("\n" + environ).find("\n" + mark + "\n") == std::string::npos) continue;
      ours.push_back(std::stoi(name));
    }
    for (pid_t pid : ours) ::kill(pid, SIGTERM);
    EXPECT_TRUE(waitUntil([&] {
      return std::all_of(ours.begin(), ours.end(), [](pid_t pid) {
        return !std::filesystem::exists("/proc/" + std::to_string(pid) + "/exe");
      });
    }));
  }

  std::string clientLog() const { return clientFolder_ + "/qav-demo-client.log"; }

  // The recorded starts of the client, one JSON object each.
  std::vector<Json> clientStarts() const {
    std::vector<Json> starts;
    std::istringstream lines(readFile(clientLog()));
    for (std::string line; std::getline(lines, line);) starts.push_back(Json::parse(line));
    return starts;
  }

  // The launcher as a user starts it: it registers itself and shows its
  // window (whose GTK start activates the portal on the bus).
  std::unique_ptr<Child> startLauncher() {
    auto launcher = std::make_unique<Child>(std::vector<std::string>{QAV_LAUNCHER_EXE});
    const std::string registered =
        "[Added Associations]\nx-scheme-handler/qav=org.qav.WebLauncher.desktop;";
    EXPECT_TRUE(waitUntil([&] {
      return readFile(dirs_.configHome + "/mimeapps.list").find(registered) != std::string::npos ||
             !launcher->running();
    }));
    EXPECT_TRUE(launcher->running()) << launcher->error();
    return launcher;
  }

  // Opens `link` through the portal as a host program, or from a bubblewrap
  // namespace whose root holds the .flatpak-info that marks a Flatpak app.
  Answer open(const std::string& link, bool asFlatpak) {
    std::vector<std::string> argv;
    if (asFlatpak) argv = flatpakPrefix();
    argv.push_back(asFlatpak ? "/app/bin/portal_caller" : QAV_PORTAL_CALLER);
    argv.push_back(link);
    argv.push_back(std::to_string(std::chrono::milliseconds(kAnswerTimeout).count()));
    Child caller(argv);
    Answer answer;
    answer.exitStatus = caller.wait(kAnswerTimeout + 10s).value_or(-1);
    answer.error = caller.error();
    if (!caller.output().empty()) answer.line = Json::parse(caller.output());
    return answer;
  }

  std::vector<std::string> flatpakPrefix() {
    const std::string info = clientFolder_ + "/../flatpak-info";
    writeFile(info,
              "[Application]\nname=org.example.Browser\n"
              "runtime=runtime/org.freedesktop.Platform/x86_64/23.08\n\n"
              "[Instance]\ninstance-id=qav-test\n");
    // The session bus's socket is the one file of the host the caller needs.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string socket = address != nullptr ? address : "";
    const auto path = socket.find("unix:path=");
    EXPECT_NE(path, std::string::npos) << socket;
    socket = socket.substr(path + 10, socket.find(',', path) - path - 10);
    return {"bwrap",
            "--die-with-parent",
            "--ro-bind",
            "/usr",
            "/usr",
            "--symlink",
            "usr/lib",
            "/lib",
            "--symlink",
            "usr/lib64",
            "/lib64",
            "--symlink",
            "usr/bin",
            "/bin",
            "--proc",
            "/proc",
            "--dev",
            "/dev",
            "--ro-bind",
            info,
            "/.flatpak-info",
            "--ro-bind",
            QAV_PORTAL_CALLER,
            "/app/bin/portal_caller",
            "--bind",
            socket,
            socket,
            "--"};
  }

  // Opens each link in turn and checks that the portal answered 0 with no
  // chooser shown and that the client got exactly the link's arguments.
  // Returns the time from each call until the client ran.
  std::vector<double> openAll(
      const std::vector<std::pair<std::string, std::vector<std::string>>>& links, bool asFlatpak) {
    std::vector<double> times;
    for (const auto& [link, arguments] : links) {
      SCOPED_TRACE(link);
      const std::size_t before = clientStarts().size();
      const Answer answer = open(link, asFlatpak);
      EXPECT_EQ(answer.exitStatus, 0) << answer.line << answer.error;
      EXPECT_EQ(answer.line.value("response", Json()), Json(0)) << "0 is success";
      EXPECT_EQ(windowTitles().find("Open With"), std::string::npos) << "no chooser was shown";

      EXPECT_TRUE(waitUntil([&] { return clientStarts().size() > before; }))
          << "the client never ran";
      const auto starts = clientStarts();
      if (starts.size() != before + 1) {
        ADD_FAILURE() << "expected one more start, got " << starts.size() - before;
        continue;
      }
      std::vector<std::string> expected = {client_};
      expected.insert(expected.end(), arguments.begin(), arguments.end());
      EXPECT_EQ(starts.back()["argv"], Json(expected));

      // The client's line is written when it runs: the log's time of change.
      struct stat info {};
      if (::stat(clientLog().c_str(), &info) == 0 && answer.line.contains("call_us")) {
        const double ranUs = static_cast<double>(info.st_mtim.tv_sec) * 1e6 +
                             static_cast<double>(info.st_mtim.tv_nsec) / 1e3;
        times.push_back((ranUs - answer.line["call_us"].get<double>()) / 1000.0);
      }
    }
    return times;
  }

  void report(const char* what, const std::vector<double>& times) {
    std::string text;
    for (double ms : times) text += (text.empty() ? "" : ", ") + std::to_string(ms).substr(0, 6);
    std::printf("call until the client ran, %s: %s ms\n", what, text.c_str());
    RecordProperty(what, text);
  }

  // A cold call (the launcher registered but not running, so the portal
  // starts it), then warm ones (the launcher it started hands them on).
  void coldThenWarm(bool asFlatpak) {
    startLauncher()->kill();
    const auto cold = openAll(
        {{"qav://jackin?address=1.2.3.4&port=7777", {"-w", "1.2.3.4", "-r", "7777"}}}, asFlatpak);
    report("cold", cold);
    const auto warm = openAll(
        {{"qav://"
          "battleonly?mobUrl=https%3A%2F%2Fexample.org%2Fm%3Fa%3D1%26b%3D2&player=Ann%20%22Q%22",
          {"-b", "--mobUrl", "https://example.org/m?a=1&b=2", "--player", "Ann \"Q\""}},
         {"qav://jackin?address=play.example.org&port=27015",
          {"-w", "play.example.org", "-r", "27015"}}},
        asFlatpak);
    report("warm", warm);
  }

  XdgDirs dirs_;
  std::string clientFolder_;
  std::string client_;
};

TEST_F(PortalTest, AHostProgramsLinkReachesTheClientWithoutAChooser) { coldThenWarm(false); }

TEST_F(PortalTest, AFlatpakAppsLinkReachesTheClientWithoutAChooser) { coldThenWarm(true); }

// The same launcher's entry as only the default, as registrations before the
// registered handler were: the portal shows its chooser and answers no one.
// This is the fault the registration prevents, and it shows that the checks
// above see a chooser when there is one.
TEST_F(PortalTest, ADefaultAloneGetsTheChooser) {
  writeFile(dirs_.dataHome + "/applications/" + kDesktopEntryName,
            desktopEntryText(QAV_LAUNCHER_EXE));
  writeFile(dirs_.configHome + "/mimeapps.list",
            "[Default Applications]\nx-scheme-handler/qav=org.qav.WebLauncher.desktop;\n");
  std::vector<std::string> argv = {QAV_PORTAL_CALLER, "qav://jackin?address=1.2.3.4&port=7777",
                                   "60000"};
  Child caller(argv);
  EXPECT_TRUE(waitUntil([] { return windowTitles().find("Open With") != std::string::npos; }, 30s))
      << windowTitles();
  EXPECT_TRUE(caller.running()) << "no answer while the chooser waits: " << caller.output();
  EXPECT_FALSE(std::filesystem::exists(clientLog()));
}

}  // namespace
}  // namespace qav::gtk
