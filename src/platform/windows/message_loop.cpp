#include "platform/windows/message_loop.h"

#include <stdexcept>
#include <string>

#include "common/task_queue.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QavWebLauncher.EventLoop";
// Wakes the loop to run the queued tasks.
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

// The core's task queue behind a message-only window: a window message is
// the wake-up, so tasks also run inside modal loops (menus, window moves)
// that pump messages on their own.
struct MessageLoop::Mailbox {
  explicit Mailbox(HWND hwnd)
      : window(hwnd),
        queue(
            [hwnd] {
              // One wake-up message for any number of tasks keeps the
              // thread's message queue (10,000 messages at most) from filling
              // up under a burst.
              return PostMessageW(hwnd, kRunTasks, 0, 0) != FALSE;
            },
            [](const std::string& line) {
              // An exception must not unwind through the system's window procedure.
              OutputDebugStringW(win32::widenReplacing(line + "\n").c_str());
            }) {}

  const HWND window;
  TaskQueue queue;
};

namespace {

LRESULT CALLBACK messageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    auto* mailbox = reinterpret_cast<MessageLoop::Mailbox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (mailbox) mailbox->queue.runQueued();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void registerClassOnce(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = messageProc;
  wc.hInstance = instance;
  wc.lpszClassName = kClassName;
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    throw std::runtime_error("RegisterClassExW for the event loop failed: " +
                             win32::systemMessage(GetLastError()));
  }
}

}  // namespace

MessageLoop::MessageLoop() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerClassOnce(instance);
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!hwnd) {
    throw std::runtime_error("CreateWindowExW for the event loop failed: " +
                             win32::systemMessage(GetLastError()));
  }
  mailbox_ = std::make_shared<Mailbox>(hwnd);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mailbox_.get()));
}

MessageLoop::~MessageLoop() {
  // Posters may outlive the loop: what they post from now on is dropped.
  mailbox_->queue.close();
  SetWindowLongPtrW(mailbox_->window, GWLP_USERDATA, 0);
  DestroyWindow(mailbox_->window);
}

void MessageLoop::post(std::function<void()> task) { mailbox_->queue.post(std::move(task)); }

Poster MessageLoop::poster() const {
  return [mailbox = mailbox_](std::function<void()> task) { mailbox->queue.post(std::move(task)); };
}

int MessageLoop::run(HWND dialogWindow) {
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got == -1) return 1;
    if (dialogWindow && IsWindow(dialogWindow) && IsDialogMessageW(dialogWindow, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool MessageLoop::runUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    if (done()) return true;
    ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    // Short slices, so a condition that no message announces is seen soon.
    const auto slice = static_cast<DWORD>(deadline - now < 10 ? deadline - now : 10);
    MsgWaitForMultipleObjectsEx(0, nullptr, slice, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // Leave the quit for the loop that owns it.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return done();
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void MessageLoop::quit(int exitCode) { PostQuitMessage(exitCode); }

bool MessageLoop::idle() const { return mailbox_->queue.idle(); }

}  // namespace qav::win32
