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

}  // namespace qav::test_support
