// Hand-written stand-ins for the platform, recording what the core asks of it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports.h"

namespace qav::test_support {

// An event loop the test turns by hand, so orderings are deterministic.
class ManualLoop : public EventLoop {
 public:
  // Only queues the task, so nothing posted runs before the test turns the loop, even when the
  // post comes from inside a running task.
  void post(std::function<void()> task) override { tasks_.push_back(std::move(task)); }
  // Runs one queued task; false when there was none.
  bool runOne() {
    if (tasks_.empty()) return false;
    // The task leaves the queue before it runs, so one that turns the loop itself does not meet
    // itself again.
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    task();
    return true;
  }
  void runAll() {
    // Tasks posted along the way are run too. A task that posts a successor each time would keep
    // this from ending.
    while (runOne()) {
    }
  }
  std::size_t pending() const { return tasks_.size(); }

 private:
  std::deque<std::function<void()>> tasks_;
};

class FakeSchemeHandler : public UrlSchemeHandler {
 public:
  void addListener(UrlSchemeListener* l) override { listeners.push_back(l); }
  void removeListener(UrlSchemeListener* l) override { std::erase(listeners, l); }
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override {
    // There is room for one waiting answer: a second request replaces the first.
    pendingAnswer = std::move(answer);
  }
  void answer(std::optional<std::string> link) {
    // The callback is taken out and the slot cleared before the call, so a request made from
    // inside the callback is kept for the next answer. With no request waiting, the empty function
    // throws std::bad_function_call.
    auto a = std::move(pendingAnswer);
    pendingAnswer = nullptr;
    a(std::move(link));
  }
  void deliver(const std::string& link) {
    // Walks over a copy, because a listener may add or remove listeners while it handles the link,
    // which would break iteration over the member itself.
    for (auto* l : std::vector<UrlSchemeListener*>(listeners)) l->onLinkDelivered(link);
  }
  std::optional<std::string> linkReceiverFailure() const override {
    ++receiverFailureAsked;
    return receiverFailure;
  }

  std::vector<UrlSchemeListener*> listeners;
  std::function<void(std::optional<std::string>)> pendingAnswer;
  std::optional<std::string> receiverFailure;
  mutable int receiverFailureAsked = 0;
};

class FakeChild : public ChildProcess {};

class FakeLauncher : public ProcessLauncher {
 public:
  std::shared_ptr<ChildProcess> start(const SpawnRequest& request,
                                      std::function<void()> onExit) override {
    // Recorded before the failure is thrown, so started counts failed attempts too, while exits
    // and children grow only with starts that succeed.
    started.push_back(request);
    if (failWith) throw SpawnError(*failWith);
    exits.push_back(std::move(onExit));
    auto child = std::make_shared<FakeChild>();
    // The fake keeps a reference of its own, so the child object lives on even after the core lets
    // go of it.
    children.push_back(child);
    return child;
  }
  // Reports the exit of the oldest running client.
  void exitOldest() {
    // Needs a client whose exit is still outstanding, as front() of an empty vector is undefined.
    // The callback is moved out and erased before it runs, because it may start another client and
    // so change exits.
    auto e = std::move(exits.front());
    exits.erase(exits.begin());
    e();
  }

  std::vector<SpawnRequest> started;
  std::vector<std::function<void()>> exits;
  std::vector<std::shared_ptr<ChildProcess>> children;
  std::optional<std::string> failWith;
};

class FakeFileDialog : public FileDialog {
 public:
  void chooseExecutable(
      std::function<void(std::optional<std::vector<std::string>>)> answer) override {
    open.push_back(std::move(answer));
  }
  void answerOldest(std::optional<std::vector<std::string>> paths) {
    // Needs an open dialog. The answer is taken off the queue first, so a callback that opens
    // another dialog adds it behind those still waiting.
    auto a = std::move(open.front());
    open.pop_front();
    a(std::move(paths));
  }
  std::deque<std::function<void(std::optional<std::vector<std::string>>)>> open;
};

// Timers the test fires by hand; a cancelled task stays listed, marked.
class FakeTimers : public Timers {
 public:
  struct Entry {
    Id id;
    unsigned delayMs;
    std::function<void()> task;
    bool cancelled = false;
    bool fired = false;
  };
  Id runAfter(unsigned delayMs, std::function<void()> task) override {
    // Ids count up from 1 and are not reused. The delay is only recorded: timers fire in the order
    // they were asked for, so a short one set later still waits its turn.
    entries.push_back(Entry{++lastId, delayMs, std::move(task)});
    return lastId;
  }
  void cancel(Id id) override {
    for (auto& e : entries) {
      if (e.id == id) e.cancelled = true;
    }
  }
  // Tasks waiting to run.
  std::size_t pending() const {
    std::size_t n = 0;
    for (const auto& e : entries) n += !e.cancelled && !e.fired;
    return n;
  }
  // Runs the oldest waiting task; false when none waits.
  bool fireNext() {
    for (auto& e : entries) {
      if (e.cancelled || e.fired) continue;
      e.fired = true;
      // Marked as fired and copied before the call. The task may set another timer, and a growing
      // vector would leave e dangling and destroy the function while it runs. The method returns
      // right after, so the loop never uses its iterators again.
      auto task = e.task;
      task();
      return true;
    }
    return false;
  }

  std::vector<Entry> entries;
  Id lastId = 0;
};

// The settings file in memory. `file` is nullopt while it does not exist.
class MemoryBackend : public SettingsBackend {
 public:
  std::optional<std::string> locate() override {
    ++locateCalls;
    // Two outcomes to tell apart: looking for the place can throw, or it can succeed and give
    // nullopt when location has been emptied.
    if (locateFails) throw std::runtime_error("no roaming folder");
    return location;
  }
  std::optional<std::string> readWhole(const std::string& path) override {
    ++reads;
    // The counter above goes up before this check, so failed reads are counted as well. The same
    // holds for locate and for writes.
    if (readFails) throw std::runtime_error("read failed");
    EXPECT_EQ(path, *location);
    return file;
  }
  void replaceWhole(const std::string& path, const std::string& content) override {
    ++writes;
    // A busy file comes before any other write failure. With busyAttempts at 2 the first two calls
    // throw FileBusyError and the third reaches the writeFails check. A failed attempt leaves file
    // as it was.
    if (busyAttempts > 0) {
      --busyAttempts;
      throw FileBusyError("held by another program");
    }
    if (writeFails) throw std::runtime_error("disk full");
    EXPECT_EQ(path, *location);
    file = content;
  }
  std::string keepCopyAside(const std::string& path, const std::string& content) override {
    EXPECT_EQ(path, *location);
    EXPECT_EQ(std::optional<std::string>(content), file) << "a copy of what is there";
    if (keepAsideFails) throw std::runtime_error("no room for the copy");
    // Copies are numbered by how many there are already, ending in .bad-1, then .bad-2, so tests
    // can name them without knowing the time.
    const std::string aside = path + ".bad-" + std::to_string(asideFiles.size() + 1);
    asideFiles[aside] = content;
    return aside;
  }
  void debugLine(const std::string& line) override { debug.push_back(line); }

  std::optional<std::string> location =
      std::string("/roaming/QAV Community/QAV Web Launcher/settings.json");
  std::optional<std::string> file;
  bool locateFails = false, readFails = false, writeFails = false, keepAsideFails = false;
  int busyAttempts = 0;  // this many attempts meet a busy file first
  std::map<std::string, std::string> asideFiles;
  int locateCalls = 0, reads = 0, writes = 0;
  std::vector<std::string> debug;
};

// The launcher's own programs, by the paths listed.
class FakeOwnPrograms : public OwnPrograms {
 public:
  bool isOwnProgram(const std::string& path) override {
    asked.push_back(path);
    if (failWith) throw std::runtime_error(*failWith);
    // Paths are compared as exact strings, so two spellings of one file count as different. The
    // question is recorded in asked even when the lookup then fails.
    return std::find(programs.begin(), programs.end(), path) != programs.end();
  }
  std::vector<std::string> programs;
  std::vector<std::string> asked;
  std::optional<std::string> failWith;  // a lookup that fails in a way no step reports
};

}  // namespace qav::test_support
