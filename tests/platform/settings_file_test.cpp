// The launcher's state with the settings store on real files: permissions,
// links and copies kept aside, which the in-memory fake cannot show.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/fakes.h"
#include "platform/files.h"
#include "widgets/my_app.h"

namespace qav {
namespace {

namespace fs = std::filesystem;
using namespace qav::test_support;

constexpr const char* kJackin = "qav://jackin?address=10.0.0.1&port=7777";

// Runs `body` as a user who is not root: root reads a file of mode 000
// anyway, so the test would show nothing. As root, `body` runs in a child
// process under the user "nobody" and reports its failures through its exit
// status; their details are printed by the child.
void runWithoutRoot(const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const passwd* nobody = ::getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user to drop to";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
        ::setresuid(uid, uid, uid) != 0) {
      std::perror("dropping root");
      ::_exit(3);
    }
    body();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "failures of the unprivileged part are printed above";
}

// The window's state over a settings file in a folder of its own.
class Launcher {
 public:
  explicit Launcher(std::string file)
      : file_(std::move(file)),
        table_(std::make_shared<SettingsTable>(std::make_shared<FileSettingsBackend>(
            [this] { return std::optional<std::string>(file_); },
            [this](const std::string& line) { debug.push_back(line); }))),
        app_(Services{loop_, handler_, launcher, dialog_, table_}, [](const AppView&) {}) {
    handler_.answer("");
    loop_.runAll();
  }
  MyAppState& state() { return app_.state(); }
  void choose(const std::string& path) {
    state()._handleClick();
    dialog_.answerOldest(std::vector<std::string>{path});
    loop_.runAll();
  }
  void deliver(const std::string& link) {
    handler_.deliver(link);
    loop_.runAll();
  }
  std::vector<std::string> alertTitles() {
    std::vector<std::string> titles;
    for (const auto& a : state()._alerts) titles.push_back(a.title);
    return titles;
  }

  FakeLauncher launcher;
  std::vector<std::string> debug;

 private:
  std::string file_;
  ManualLoop loop_;
  FakeSchemeHandler handler_;
  FakeFileDialog dialog_;
  std::shared_ptr<SettingsTable> table_;
  MyApp app_;
};

std::string makeTempFolder() {
  std::string folder = (fs::temp_directory_path() / "qav-settings-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return folder;
}

// A file that cannot be read fails the store at each use and is never
// replaced; once it can be read again, the next choice goes through and the
// status leaves "Settings Error" without a restart.
TEST(SettingsFileTest, AnUnreadableFileIsNoDeadEnd) {
  runWithoutRoot([] {
    const std::string folder = makeTempFolder();
    const std::string file = folder + "/settings.json";
    const std::string before = R"({"other":1,"qav_web.exePath":"/old"})";
    replaceWholeFile(file, before);
    ASSERT_EQ(::chmod(file.c_str(), 0), 0);
    ASSERT_THROW(readWholeFile(file), std::runtime_error) << "the test needs an unreadable file";

    Launcher launcher(file);
    EXPECT_EQ(launcher.state()._statusText, "Settings Error");
    EXPECT_EQ(launcher.state()._exePath, std::nullopt);
    launcher.choose("/games/client");
    EXPECT_EQ(launcher.state()._statusText, "Settings Error");
    EXPECT_EQ(launcher.state()._exePath, std::nullopt) << "the choice did not take";
    ASSERT_EQ(launcher.alertTitles(), std::vector<std::string>{"Settings Error"});
    EXPECT_NE(launcher.state()._alerts[0].message.find("could not be read"), std::string::npos);

    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_EQ(readWholeFile(file), before) << "never replaced while it could not be read";
    launcher.choose("/games/client");
    EXPECT_EQ(launcher.state()._status, StatusType::ok);
    EXPECT_EQ(launcher.state()._statusText, "Please keep this window open. :)");
    EXPECT_EQ(launcher.alertTitles(),
              (std::vector<std::string>{"Settings Error", "Setup Complete!"}));
    EXPECT_EQ(readWholeFile(file), R"({"other":1,"qav_web.exePath":"/games/client"})");
    launcher.deliver(kJackin);
    EXPECT_EQ(launcher.launcher.started.size(), 1u);
    fs::remove_all(folder);
  });
}

// A settings file kept as a link by a dot-file manager, holding JSON that is
// no object: the choice keeps a copy beside the link, replaces the link's
// target, and the link stays.
TEST(SettingsFileTest, ALinkedFileHoldingNoObjectStaysALinkAndACopyIsKept) {
  const std::string folder = makeTempFolder();
  fs::create_directories(folder + "/dotfiles");
  fs::create_directories(folder + "/config");
  const std::string target = folder + "/dotfiles/settings.json";
  const std::string link = folder + "/config/settings.json";
  replaceWholeFile(target, "[1,2]");
  fs::create_symlink("../dotfiles/settings.json", link);

  Launcher launcher(link);
  EXPECT_EQ(launcher.state()._statusText, "QAV not found!");
  launcher.choose("/games/client");
  ASSERT_EQ(launcher.alertTitles(),
            (std::vector<std::string>{"Setup Complete!", "Settings Replaced"}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readWholeFile(target), R"({"qav_web.exePath":"/games/client"})");

  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder + "/config")) {
    if (entry.path().filename().string().starts_with("settings.json.bad-")) {
      copies.push_back(entry.path());
    }
  }
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(readWholeFile(copies[0].string()), "[1,2]");
  EXPECT_NE(launcher.state()._alerts[1].message.find(copies[0].string()), std::string::npos)
      << launcher.state()._alerts[1].message;
  EXPECT_TRUE(launcher.debug.empty());
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qav
