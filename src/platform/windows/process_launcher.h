// Starts the client with CreateProcessW and notices its exit through the
// thread pool.
#pragma once

#include "platform/windows/message_loop.h"
#include "ports.h"

namespace qav::win32 {

// Starts the program directly, never through cmd.exe: lpApplicationName is
// the stored path, the command line comes from the core's quoting, the
// working folder is the request's, the environment is the launcher's own and
// no handle is inherited. Batch files are refused, since CreateProcessW would
// hand them to cmd.exe. The exit is noticed by a thread-pool wait
// (RegisterWaitForSingleObject) that posts to the event thread, where the
// handles are released and onExit runs.
class Win32ProcessLauncher : public ProcessLauncher {
 public:
  explicit Win32ProcessLauncher(Poster post) : post_(std::move(post)) {}

  std::shared_ptr<ChildProcess> start(const SpawnRequest& request,
                                      std::function<void()> onExit) override;

 private:
  Poster post_;
};

// What the "Runtime Error" alert says when a batch file is chosen as client.
extern const char* const kBatchFileRefused;

}  // namespace qav::win32
