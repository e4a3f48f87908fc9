#include "platform/windows/message_loop.h"

#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>

#include "platform/win_text.h"

namespace qav::win32 {

namespace {

constexpr wchar_t kClassName[] = L"QavWebLauncher.EventLoop";
// Wakes the loop to run the queued tasks.
constexpr UINT kRunTasks = WM_APP + 1;

}  // namespace

struct MessageLoop::Mailbox {
  std::mutex lock;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;  // null once the loop is gone
  bool wakePending = false;

  void post(std::function<void()> task) {
    std::lock_guard<std::mutex> guard(lock);
    if (!window) return;
    tasks.push_back(std::move(task));
    // One wake-up message for any number of tasks keeps the thread's message
    // queue (10,000 messages at most) from filling up under a burst.
    if (!wakePending && PostMessageW(window, kRunTasks, 0, 0)) wakePending = true;
  }

  // Runs the tasks queued so far, one at a time and in order; tasks they post
  // run at the next wake-up.
  void runQueued() {
    std::size_t count;
    {
      std::lock_guard<std::mutex> guard(lock);
      wakePending = false;
      count = tasks.size();
    }
    for (std::size_t i = 0; i < count; ++i) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> guard(lock);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        // An exception must not unwind through the system's window procedure.
        OutputDebugStringW(
            win::widen(std::string("Unhandled failure in a task: ") + e.what() + "\n").c_str());
      } catch (...) {
        OutputDebugStringW(L"Unhandled failure in a task\n");
      }
    }
  }
};

namespace {

LRESULT CALLBACK messageProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    auto* mailbox = reinterpret_cast<MessageLoop::Mailbox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (mailbox) mailbox->runQueued();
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
                             win::systemMessage(GetLastError()));
  }
}

}  // namespace

MessageLoop::MessageLoop() : mailbox_(std::make_shared<Mailbox>()) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  registerClassOnce(instance);
  HWND hwnd =
      CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (!hwnd) {
    throw std::runtime_error("CreateWindowExW for the event loop failed: " +
                             win::systemMessage(GetLastError()));
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(mailbox_.get()));
  std::lock_guard<std::mutex> guard(mailbox_->lock);
  mailbox_->window = hwnd;
}

MessageLoop::~MessageLoop() {
  HWND hwnd;
  {
    std::lock_guard<std::mutex> guard(mailbox_->lock);
    hwnd = mailbox_->window;
    mailbox_->window = nullptr;
    mailbox_->tasks.clear();
  }
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
}

void MessageLoop::post(std::function<void()> task) { mailbox_->post(std::move(task)); }

Poster MessageLoop::poster() const {
  return [mailbox = mailbox_](std::function<void()> task) { mailbox->post(std::move(task)); };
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
    const DWORD slice = static_cast<DWORD>(deadline - now < 10 ? deadline - now : 10);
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

HWND MessageLoop::messageWindow() const {
  std::lock_guard<std::mutex> guard(mailbox_->lock);
  return mailbox_->window;
}

}  // namespace qav::win32
