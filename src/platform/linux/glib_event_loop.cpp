#include "platform/linux/glib_event_loop.h"

#include <utility>

#include "platform/linux/guarded.h"

namespace qav::gtk {

GlibEventLoop::GlibEventLoop()
    : queue_(
          [this] {
            // Default priority: ahead of GTK's layout and drawing (which run at
            // idle priorities), so a rebuild posted in one step is painted in
            // the same frame.
            source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &GlibEventLoop::dispatch, this, nullptr);
            return true;
          },
          &reportFailure) {}

GlibEventLoop::~GlibEventLoop() {
  // A source still to come would run on a loop that is gone.
  if (queue_.close()) g_source_remove(source_);
}

void GlibEventLoop::post(std::function<void()> task) { queue_.post(std::move(task)); }

gboolean GlibEventLoop::dispatch(gpointer data) {
  // Each wake-up is a source of its own; tasks posted meanwhile have asked
  // for the next one.
  static_cast<GlibEventLoop*>(data)->queue_.runQueued();
  return G_SOURCE_REMOVE;
}

}  // namespace qav::gtk
