#include "platform/linux/glib_event_loop.h"

#include <utility>

namespace qav::gtk {

GlibEventLoop::~GlibEventLoop() {
  std::lock_guard lock(mutex_);
  if (source_ != 0) g_source_remove(source_);
}

void GlibEventLoop::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
  if (source_ == 0) {
    // Default priority: ahead of GTK's layout and drawing (which run at idle
    // priorities), so a rebuild posted in one step is painted in the same
    // frame.
    source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibEventLoop::dispatch, this, nullptr);
  }
}

gboolean GlibEventLoop::dispatch(gpointer data) {
  auto* self = static_cast<GlibEventLoop*>(data);
  // Only the tasks queued before this dispatch run now; what they post waits
  // for the next one, so the main context can handle input and drawing in
  // between and a task that keeps posting cannot starve the window.
  std::size_t count;
  {
    std::lock_guard lock(self->mutex_);
    count = self->queue_.size();
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::function<void()> task;
    {
      std::lock_guard lock(self->mutex_);
      task = std::move(self->queue_.front());
      self->queue_.pop_front();
    }
    task();
  }
  std::lock_guard lock(self->mutex_);
  if (!self->queue_.empty()) return G_SOURCE_CONTINUE;
  self->source_ = 0;
  return G_SOURCE_REMOVE;
}

}  // namespace qav::gtk
