// Starts the client with posix_spawn and notices its exit on the GLib main
// loop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "ports.h"

namespace qav::gtk {

class SpawnProcessLauncher : public ProcessLauncher {
 public:
  // `hiddenVariables` are left out of the client's environment: those the
  // launcher set for itself only (GDK_GL), so that the client gets the
  // environment the launcher was started with.
  explicit SpawnProcessLauncher(std::vector<std::string> hiddenVariables = {})
      : hidden_(std::move(hiddenVariables)) {}

  // The program is started directly, with argv[0] the program as given, in
  // the request's working folder, with the launcher's environment. File
  // descriptors beyond standard input, output and error are not inherited.
  // Throws SpawnError with the system's message. `onExit` runs once on the
  // main loop when the child has ended, whatever its exit status.
  std::shared_ptr<ChildProcess> start(const SpawnRequest& request,
                                      std::function<void()> onExit) override;

 private:
  std::vector<std::string> hidden_;
};

// The started client; only its process id is kept.
class SpawnedChild : public ChildProcess {
 public:
  explicit SpawnedChild(pid_t pid) : pid_(pid) {}
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_;
};

}  // namespace qav::gtk
