// Helpers of the Linux front-end tests: throw-away folders inside the sandbox
// that tests/linux/run-with-session made, polling with a deadline, and child
// processes with an environment of their own.
#pragma once

#include <glib.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qav::testing {

using namespace std::chrono_literals;

// A new empty folder inside the test's sandbox (or /tmp), removed with it.
std::string makeTempFolder(const std::string& label);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
bool fileExists(const std::string& path);

// Copies `program` into `folder` (made when missing) as `name` and stores the
// copy as the client in the settings file of the session that
// tests/linux/run-with-session made. Returns the copy's path; throws outside
// such a session.
std::string installClient(const std::string& program, const std::string& folder,
                          const std::string& name);

// Polls `done` every few milliseconds until it holds or `timeout` passes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// The same, running the default GLib main context between the polls.
bool iterateUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s);

// A child process started with posix_spawnp; its output and error go to
// files. The destructor kills it if it still runs.
class Child {
 public:
  // `environment` changes the test's own environment: a value sets the
  // variable, nullopt removes it.
  Child(const std::vector<std::string>& argv,
        const std::map<std::string, std::optional<std::string>>& environment = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // The exit status once it has ended within `timeout`; nullopt otherwise (it
  // is then still running). A child ended by a signal gives 128 + signal.
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);
  void kill();
  std::string output() const;
  std::string error() const;

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::string outputFile_, errorFile_;
};

}  // namespace qav::testing
