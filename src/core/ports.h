// The small interfaces through which the portable core reaches the platform.
// Every callback a port receives is called on the event thread, never from
// another thread; a port that works elsewhere posts its result back first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qav {

// The front end's single event thread: the GLib main loop or the Win32
// message loop.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues `task` to run on the event thread after the current step; tasks
  // run in the order they were posted.
  virtual void post(std::function<void()> task) = 0;
};

// Delayed tasks on the event thread, for work that must wait a moment
// without holding the thread up (the next attempt of a save that met a file
// held by another program).
class Timers {
 public:
  using Id = std::uint64_t;
  virtual ~Timers() = default;
  // Runs `task` once on the event thread after about `delayMs`, unless it is
  // cancelled first.
  virtual Id runAfter(unsigned delayMs, std::function<void()> task) = 0;
  // Forgets a task not yet run; an unknown or finished id is ignored.
  virtual void cancel(Id id) = 0;
};

// Receives the links that the operating system hands to the running launcher.
class UrlSchemeListener {
 public:
  virtual ~UrlSchemeListener() = default;
  virtual void onLinkDelivered(const std::string& link) = 0;
};

// One per process: knows the link the launcher was started with and fans out
// every link delivered to the running copy.
class UrlSchemeHandler {
 public:
  virtual ~UrlSchemeHandler() = default;
  virtual void addListener(UrlSchemeListener* listener) = 0;
  virtual void removeListener(UrlSchemeListener* listener) = 0;
  // Answers later, on the event thread, with the start-up link: the empty text
  // when the process was started without one, nullopt when it cannot tell.
  virtual void requestStartupLink(std::function<void(std::optional<std::string>)> answer) = 0;
  // Why links that later starts hand over cannot reach this copy (what
  // receives them could not be set up: the named call and the system's
  // message), nullopt when they can. Settled before the window's state is
  // made, which asks once and says so in an alert.
  virtual std::optional<std::string> linkReceiverFailure() const { return std::nullopt; }
};

// A started client. Its lifetime ends the platform's interest in it: dropping
// the last reference neither stops nor signals the client.
class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
};

struct SpawnRequest {
  std::string program;            // the client executable, as stored
  std::vector<std::string> args;  // each element reaches the client as one argument
  std::string workingFolder;
};

// A start the system refused; `what()` is the system's own message.
class SpawnError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts `request.program` directly (never through a command interpreter)
  // with the launcher's own environment. The request has passed
  // checkStartRequest (widgets/start_request.h), so it holds no NUL character.
  // Returns once the process exists or throws SpawnError. `onExit` runs once
  // on the event thread after the process has ended, whatever its exit code,
  // and also when its end cannot be observed properly.
  virtual std::shared_ptr<ChildProcess> start(const SpawnRequest& request,
                                              std::function<void()> onExit) = 0;
};

class FileDialog {
 public:
  virtual ~FileDialog() = default;
  // Shows the open-file dialog for the client executable without blocking the
  // event thread; answers on the event thread with the chosen paths, or
  // nullopt when the user cancelled. A name that is not Unicode text comes as
  // text that is not UTF-8, never with a stand-in: bytes as they are on
  // Linux, and on Windows an unpaired surrogate as toUtf8KeepingSurrogates
  // keeps it. The state refuses such a path.
  virtual void chooseExecutable(
      std::function<void(std::optional<std::vector<std::string>>)> answer) = 0;
};

// The file is held by another program for the moment (a virus scanner, an
// indexer, an editor): the same operation may work a little later.
class FileBusyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the settings store needs from the file system.
class SettingsBackend {
 public:
  virtual ~SettingsBackend() = default;
  // The settings file's path, creating its folder when missing; nullopt when
  // the platform has no place for it. Throws std::runtime_error when locating
  // itself fails.
  virtual std::optional<std::string> locate() = 0;
  // The whole file as UTF-8 text, nullopt when it does not exist. Throws
  // std::runtime_error when it exists but cannot be read.
  virtual std::optional<std::string> readWhole(const std::string& path) = 0;
  // Replaces the whole file atomically (readers see the old or the new content,
  // never a mix), creating missing folders above it. Makes one attempt and
  // never waits: throws FileBusyError when another program holds the file,
  // std::runtime_error for any other failure.
  virtual void replaceWhole(const std::string& path, const std::string& content) = 0;
  // Writes `content` (the bytes last read from `path`) to a new file under a
  // free name beside `path`, never replacing anything, and returns that name.
  // The file at `path` itself is left as it is. Throws std::runtime_error.
  virtual std::string keepCopyAside(const std::string& path, const std::string& content) {
    (void)content;
    throw std::runtime_error("No copy of " + path + " can be kept here.");
  }
  // One line of diagnostic output (the debugger's output on Windows, standard
  // error elsewhere).
  virtual void debugLine(const std::string& line) = 0;
};

// The launcher's own programs, which can never be the game client: started
// with a client's arguments, the launcher takes them as a start without a
// link, so nothing would be launched and nothing shown.
class OwnPrograms {
 public:
  virtual ~OwnPrograms() = default;
  // True when `path` names the running launcher's executable or a program
  // installed with it (the uninstaller beside it on Windows), under whatever
  // name or link it is reached.
  virtual bool isOwnProgram(const std::string& path) = 0;
};

}  // namespace qav
