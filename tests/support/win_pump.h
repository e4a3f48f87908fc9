// Runs the thread's messages for a while, as the launcher's own loop would, so that a test or a
// measurement can let the window paint, animate and answer between its steps.
#pragma once

#include <windows.h>

namespace qav::test_support {

// Runs messages for `ms` milliseconds. With a `dialog` window, keyboard messages go through the
// dialog manager first, as the launcher's loop sends them, so Tab and Enter behave as for a user.
inline void pumpMessages(DWORD ms, HWND dialog = nullptr) {
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog && IsWindow(dialog) && IsDialogMessageW(dialog, &msg)) continue;
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

// Runs the thread's messages until its queue is empty: what was posted, and what that posted in
// turn, has run. A timer not yet due is not waited for. False if the queue still held messages
// after `limitMs`, which only a loop that keeps feeding itself reaches.
inline bool pumpUntilIdle(DWORD limitMs = 5000) {
  const ULONGLONG end = GetTickCount64() + limitMs;
  for (;;) {
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
    if (msg.message == WM_QUIT) {
      // Left for the loop that owns it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    if (GetTickCount64() >= end) return false;
  }
}

}  // namespace qav::test_support
