#include "platform/linux/process_launcher.h"

#include <glib.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): sigset_t and sigemptyset are POSIX
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/guarded.h"

namespace qav::gtk {

namespace {

// posix_spawn's attribute and file-action objects, released on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check(int rc, const char* what) {
  if (rc != 0) throw SpawnError(std::string(what) + ": " + std::strerror(rc));
}

void childExited(GPid /*pid*/, gint /*status*/, gpointer data) {
  // The exit status is of no interest: any end of the client counts.
  callGuarded("The client's end", *static_cast<std::function<void()>*>(data));
}

void dropExitCallback(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

std::shared_ptr<ChildProcess> SpawnProcessLauncher::start(const SpawnRequest& request,
                                                          std::function<void()> onExit) {
  // The child changes folder before it runs the program, so a relative
  // program path is made absolute against the launcher's own folder first,
  // as it would be on Windows.
  std::string program = request.program;
  if (!program.starts_with('/')) {
    std::vector<char> cwd(PATH_MAX);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      throw SpawnError(std::string("Cannot find the launcher's current folder: ") +
                       std::strerror(errno));
    }
    program = std::string(cwd.data()) + "/" + program;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const auto& arg : request.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  check(posix_spawn_file_actions_addchdir_np(&setup.actions, request.workingFolder.c_str()),
        "Cannot prepare the working folder");
  // GLib and GTK open their descriptors close-on-exec, but a library that
  // does not would leak its files and sockets into the client.
  check(posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1),
        "Cannot prepare the start");
  // The client starts with default signal handling and nothing blocked,
  // whatever the launcher's toolkit changed for itself.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  check(posix_spawnattr_setsigmask(&setup.attributes, &none), "Cannot prepare the start");
  check(posix_spawnattr_setsigdefault(&setup.attributes, &all), "Cannot prepare the start");
  check(posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "Cannot prepare the start");

  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view variable(*entry);
    const auto name = variable.substr(0, variable.find('='));
    bool hide = false;
    for (const auto& hidden : hidden_) hide = hide || name == hidden;
    if (!hide) envp.push_back(*entry);
  }
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(),
                             envp.data());
  if (rc != 0) {
    // The folder change and the program start report the same codes, so say
    // which of the two failed.
    if (::access(request.workingFolder.c_str(), X_OK) != 0) {
      throw SpawnError("Cannot enter the folder " + request.workingFolder + ": " +
                       std::strerror(errno));
    }
    throw SpawnError(std::strerror(rc));
  }

  g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, &childExited,
                         new std::function<void()>(std::move(onExit)), &dropExitCallback);
  return std::make_shared<SpawnedChild>(pid);
}

}  // namespace qav::gtk
