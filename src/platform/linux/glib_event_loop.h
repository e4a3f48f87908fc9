// The event thread of the Linux front end: the default GLib main context.
#pragma once

#include <glib.h>

#include <functional>

#include "common/task_queue.h"
#include "ports.h"

namespace qav::gtk {

// Runs posted tasks on the thread that runs the default main context, in the
// order they were posted, each after the step that posted it has returned.
// The queue is the core's; a GLib idle source is its wake-up.
class GlibEventLoop : public EventLoop {
 public:
  GlibEventLoop();
  // On the event thread, outside a task.
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  // May be called from any thread; the task still runs on the event thread.
  void post(std::function<void()> task) override;

  // True when no posted task waits.
  bool idle() { return queue_.idle(); }

 private:
  static gboolean dispatch(gpointer data);

  guint source_ = 0;  // the latest idle source; written under the queue's lock
  TaskQueue queue_;
};

}  // namespace qav::gtk
