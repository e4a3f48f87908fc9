#include "common/task_queue.h"

#include <exception>
#include <utility>

namespace qav {

TaskQueue::TaskQueue(Wake wake, Report report)
    : wake_(std::move(wake)), report_(std::move(report)) {}

TaskQueue::~TaskQueue() { close(); }

void TaskQueue::post(std::function<void()> task) {
  std::unique_lock lock(mutex_);
  if (closed_) {
    lock.unlock();
    return;  // `task` is destroyed here, outside the lock
  }
  tasks_.push_back(std::move(task));
  if (!wakeAsked_) wakeAsked_ = wake_();
}

void TaskQueue::runQueued() {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    // Posts from here on ask for a run of their own.
    wakeAsked_ = false;
    count = tasks_.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) break;  // closed by a task
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      if (report_) report_(std::string("Unhandled failure in a task: ") + e.what());
    } catch (...) {
      if (report_) report_("Unhandled failure in a task");
    }
  }
  std::lock_guard lock(mutex_);
  // A wake-up that could not be asked for during the run is asked for now.
  if (!closed_ && !tasks_.empty() && !wakeAsked_) wakeAsked_ = wake_();
}

bool TaskQueue::idle() {
  std::lock_guard lock(mutex_);
  return tasks_.empty();
}

bool TaskQueue::close() {
  std::deque<std::function<void()>> dropped;
  bool asked = false;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
    asked = std::exchange(wakeAsked_, false);
  }
  return asked;  // `dropped` is destroyed after the lock is released
}

}  // namespace qav
