// The event thread of the Linux front end: the default GLib main context.
#pragma once

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/ports.h"

namespace qav::gtk {

// Runs posted tasks on the thread that runs the default main context, in the
// order they were posted, each after the step that posted it has returned.
// One GLib source serves the whole queue, so a burst of posts costs one
// wake-up, and a task posted by a task runs after every task queued before it.
class GlibEventLoop : public EventLoop {
 public:
  GlibEventLoop() = default;
  ~GlibEventLoop() override;
  GlibEventLoop(const GlibEventLoop&) = delete;
  GlibEventLoop& operator=(const GlibEventLoop&) = delete;

  // May be called from any thread; the task still runs on the event thread.
  void post(std::function<void()> task) override;

 private:
  static gboolean dispatch(gpointer self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;  // non-zero while a dispatch is scheduled
};

}  // namespace qav::gtk
