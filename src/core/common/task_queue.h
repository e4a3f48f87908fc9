// The queue behind each front end's event loop: tasks posted from any thread,
// run on the event thread in the order they were posted.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace qav {

// Tasks wait under a lock; the front end supplies only the wake-up (a GLib
// idle source, a window message). A burst of posts costs one wake-up, and a
// run takes only the tasks queued before it started: what they post waits for
// the next wake-up, so the toolkit handles input and drawing in between and a
// task that keeps posting cannot starve the window.
//
// No task is destroyed while the lock is held: a task's captures may post
// again, or own something whose destructor does.
class TaskQueue {
 public:
  // Asks the event thread for one call of runQueued(). Called with the queue's
  // lock held, so it must not call back into the queue. False when the request
  // could not be made (the system's message queue is full); the queue asks
  // again at the next post or at the end of the next run.
  using Wake = std::function<bool()>;
  // One line of diagnostic output for a task that threw.
  using Report = std::function<void(const std::string&)>;

  TaskQueue(Wake wake, Report report);
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // Safe from any thread. After close() the task is dropped.
  void post(std::function<void()> task);

  // On the event thread: runs the tasks that were queued when it was called,
  // in order. A task that throws is reported and the run goes on, so no
  // exception leaves here for the toolkit's C frames below. Not reentrant.
  void runQueued();

  // True when no task waits. Safe from any thread; another thread may post
  // right after it answered.
  bool idle();

  // Drops the queued tasks and every later post. True when a wake-up was asked
  // for and its run has not started, so that the front end can withdraw it.
  bool close();

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool wakeAsked_ = false;
  bool closed_ = false;
  Wake wake_;
  Report report_;
};

}  // namespace qav
