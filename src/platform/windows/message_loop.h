// The Win32 message loop as the launcher's event thread.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "ports.h"

namespace qav::win32 {

// Hands a task to the event thread from any thread. Holding one keeps no
// window alive: once the loop is gone, posting through it does nothing.
using Poster = std::function<void(std::function<void()>)>;

// Runs posted tasks on the thread that made it, in the order they were posted,
// through a message-only window: post() queues the task and wakes the loop
// with a window message, so tasks also run inside modal loops (menus, window
// moves) that pump messages on their own.
class MessageLoop : public EventLoop {
 public:
  MessageLoop();
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  // Safe from any thread.
  void post(std::function<void()> task) override;
  Poster poster() const;

  // Pumps messages until WM_QUIT and returns its exit code. Keyboard messages
  // for `dialogWindow` go through IsDialogMessageW first, so Tab and the
  // default button work in it.
  int run(HWND dialogWindow = nullptr);
  // Pumps messages until `done()` holds or `timeoutMs` has passed; true when
  // `done()` held. For tests and short waits on the event thread.
  bool runUntil(const std::function<bool()>& done, DWORD timeoutMs);
  // Ends run() with `exitCode`; call on the event thread.
  void quit(int exitCode);
  // True when no posted task waits to run.
  bool idle() const;

  struct Mailbox;

 private:
  std::shared_ptr<Mailbox> mailbox_;
};

}  // namespace qav::win32
