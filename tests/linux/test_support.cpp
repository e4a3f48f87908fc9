/*
 * Gives the tests scratch folders, file access, an installed client, polling against a deadline,
 * and child processes. A Child spawns its program in the constructor with output sent to files,
 * and running() is where its end is noticed and its status stored. wait() polls running() through
 * waitUntil(), and kill() and the destructor build on both.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qav::testing {

std::string installClient(const std::string& program, const std::string& folder,
                          const std::string& name) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config == nullptr) throw std::runtime_error("run through run-with-session");
  std::filesystem::create_directories(folder);
  const std::string client = folder + "/" + name;
  // Without an overwrite option copy_file throws if the target exists, so a second install needs
  // another folder or name.
  std::filesystem::copy_file(program, client);
  writeFile(std::string(config) + "/QAV Community/QAV Web Launcher/settings.json",
            nlohmann::json{{"qav_web.exePath", client}}.dump());
  return client;
}

std::string makeTempFolder(const std::string& label) {
  const char* sandbox = std::getenv("QAV_TEST_SANDBOX");
  std::string pattern =
      std::string(sandbox && *sandbox ? sandbox : "/tmp") + "/" + label + ".XXXXXX";
  // mkdtemp replaces the six X's in place, which is why pattern is a mutable string and is itself
  // the result.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

std::string readFile(const std::string& path) {
  // A missing file reads as an empty string, so callers can poll a file that is yet to be written.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

bool fileExists(const std::string& path) {
  std::error_code error;
  // symlink_status doesn't follow links, so a dangling symlink counts as existing; a failed lookup
  // gives false instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the deadline, so the condition is checked at least once even with a zero
    // timeout.
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
}

bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Dispatches whatever is ready without blocking, so done() sees the effects of pending events.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
}

Child::Child(const std::vector<std::string>& argv,
             const std::map<std::string, std::optional<std::string>>& environment) {
  const std::string folder = makeTempFolder("child");
  outputFile_ = folder + "/stdout";
  errorFile_ = folder + "/stderr";

  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string variable(*entry);
    // Drops variables the caller overrides: with DISPLAY mapped to nullopt, "DISPLAY=:0" is left
    // out here and not added back below.
    if (!environment.contains(variable.substr(0, variable.find('=')))) env.push_back(variable);
  }
  for (const auto& [name, value] : environment) {
    if (value) env.push_back(name + "=" + *value);
  }
  // These arrays point into the strings of env and argv, so env must be complete before its
  // pointers are taken.
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile_.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  if (running()) kill();
}

bool Child::running() {
  // Once waitpid has reaped the child its pid may be reused, so the stored status answers from
  // then on.
  if (status_) return false;
  int raw = 0;
  if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
    // Exit code 3 gives 3; death by SIGTERM (15) gives 143.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
  }
  return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  waitUntil([&] { return !running(); }, timeout);
  return status_;
}

void Child::kill() {
  // Also keeps the signal from going to a pid that has already been reaped.
  if (!running()) return;
  ::kill(pid_, SIGTERM);
  if (!wait(5s)) {
    ::kill(pid_, SIGKILL);
    wait(5s);
  }
}

std::string Child::output() const { return readFile(outputFile_); }
std::string Child::error() const { return readFile(errorFile_); }

}  // namespace qav::testing
