#include "platform/windows/thread_timers.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "platform/windows/guarded.h"
#include "platform/windows/system_message.h"

namespace qav::win32 {

namespace {

struct Waiting {
  ThreadTimers* owner{};
  std::function<void()> task;
};

// Thread timers belong to the thread that set them, and so does this table.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
thread_local std::map<UINT_PTR, Waiting> t_waiting;

}  // namespace

ThreadTimers::~ThreadTimers() {
  for (auto it = t_waiting.begin(); it != t_waiting.end();) {
    if (it->second.owner == this) {
      KillTimer(nullptr, it->first);
      it = t_waiting.erase(it);
    } else {
      ++it;
    }
  }
}

Timers::Id ThreadTimers::runAfter(unsigned delayMs, std::function<void()> task) {
  const UINT_PTR id = SetTimer(nullptr, 0, delayMs, &ThreadTimers::fire);
  if (id == 0) throw std::runtime_error("SetTimer failed: " + win32::systemMessage(GetLastError()));
  t_waiting[id] = Waiting{this, std::move(task)};
  return id;
}

void ThreadTimers::cancel(Id id) {
  auto it = t_waiting.find(static_cast<UINT_PTR>(id));
  if (it == t_waiting.end() || it->second.owner != this) return;
  KillTimer(nullptr, it->first);
  t_waiting.erase(it);
}

void CALLBACK ThreadTimers::fire(HWND /*window*/, UINT /*message*/, UINT_PTR id, DWORD /*time*/) {
  // Once only; a WM_TIMER already queued when its timer was cancelled finds
  // nothing here and does nothing.
  KillTimer(nullptr, id);
  auto it = t_waiting.find(id);
  if (it == t_waiting.end()) return;
  std::function<void()> task = std::move(it->second.task);
  t_waiting.erase(it);
  callGuarded("A timer", task);
}

}  // namespace qav::win32
