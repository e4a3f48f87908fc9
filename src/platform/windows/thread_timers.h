// Delayed tasks on the Win32 event thread, through thread timers (SetTimer
// without a window): WM_TIMER reaches the thread's message loop, which runs
// the task from DispatchMessageW like any other message.
#pragma once

#include <windows.h>

#include "ports.h"

namespace qav::win32 {

// Use on the event thread only; tasks run on it too. Tasks still waiting when
// it is destroyed never run.
class ThreadTimers : public Timers {
 public:
  ThreadTimers() = default;
  ~ThreadTimers() override;
  ThreadTimers(const ThreadTimers&) = delete;
  ThreadTimers& operator=(const ThreadTimers&) = delete;

  Id runAfter(unsigned delayMs, std::function<void()> task) override;
  void cancel(Id id) override;

 private:
  static void CALLBACK fire(HWND window, UINT message, UINT_PTR id, DWORD time);
};

}  // namespace qav::win32
