// The settings file must survive a crash at any moment and a full disk: it
// always holds the old or the new settings, never a torn or empty file.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <thread>

#include "platform/files.h"
#include "settings.h"

extern char** environ;

namespace qav {
namespace {

namespace fs = std::filesystem;

#ifndef QAV_SETTINGS_SAVER
#error "QAV_SETTINGS_SAVER must name the settings_saver helper"
#endif

class DurabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() /
             ("qav-durability-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
    fs::create_directories(folder);
    file = (folder / "settings.json").string();
    // A member that is not ours must come through every save.
    std::ofstream(file) << R"({"other.app":{"keep":[1,2,3]},"qav_web.exePath":"value-0"})";
  }
  void TearDown() override { fs::remove_all(folder); }

  pid_t spawnSaver(std::vector<std::string> args, posix_spawnattr_t* attr = nullptr) {
    args.insert(args.begin(), QAV_SETTINGS_SAVER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, attr, argv.data(), environ), 0);
    return pid;
  }

  // The file parses, keeps the foreign member and holds one whole value.
  void expectIntact(const std::string& why) {
    SCOPED_TRACE(why);
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty());
    Json json = Json::parse(text);  // throws (fails the test) on a torn file
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json["other.app"], Json::parse(R"({"keep":[1,2,3]})"));
    static const std::regex whole("value-[0-9]+(-x{8192})?");
    EXPECT_TRUE(std::regex_match(json["qav_web.exePath"].get<std::string>(), whole));
  }

  fs::path folder;
  std::string file;
};

TEST_F(DurabilityTest, KilledAtAnyMomentTheFileHoldsTheOldOrTheNewSettings) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> micros(0, 15000);
  const int rounds = 300;
  for (int round = 0; round < rounds; ++round) {
    pid_t pid = spawnSaver({"loop", file});
    std::this_thread::sleep_for(std::chrono::microseconds(micros(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver must still have been saving";
    expectIntact("after kill " + std::to_string(round));
    if (HasFatalFailure()) return;
  }
  // Temporary files of killed saves may stay behind, but never under the real name.
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "settings.json" || name.rfind("settings.json.", 0) == 0) << name;
  }
}

TEST_F(DurabilityTest, FullDiskKeepsThePreviousFileAndTheValueInMemory) {
  // A file-size limit below the new content stands in for a full disk: the
  // write fails with EFBIG (SIGXFSZ is ignored, as a real launcher would see ENOSPC).
  const std::string before = [&] {
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }();
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t ignored;
  sigemptyset(&ignored);
  posix_spawnattr_setsigdefault(&attr, &ignored);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit limited = old;
  limited.rlim_cur = 1024;
  void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);  // inherited by the child
  ::setrlimit(RLIMIT_FSIZE, &limited);
  std::string big(4096, 'y');
  std::vector<std::string> args = {QAV_SETTINGS_SAVER, "once", file, "value-1-" + big};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, previous);
  ASSERT_EQ(rc, 0);
  ::close(pipeFds[1]);
  std::string output;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);

  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("debug: Error saving preferences to disk: Cannot write"), std::string::npos)
      << output;
  EXPECT_NE(output.find("reported: Cannot write"), std::string::npos)
      << "the caller hears of the failed save: " << output;
  EXPECT_NE(output.find("memory: " + std::to_string(8 + big.size())), std::string::npos)
      << "the run goes on with the new value: " << output;
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), {}), 1) << "no temporary file left";
}

}  // namespace
}  // namespace qav
