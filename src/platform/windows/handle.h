// Owners of system handles: a kernel handle, a mutex this thread may hold,
// and a window. Windows builds only.
#pragma once

#include <windows.h>

namespace qav::win32 {

// Closes a kernel handle once; not copyable.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A mutex handle and, once this thread has acquired the mutex, the mutex
// itself: the mutex is released before the handle is closed, so that the
// next waiter gets it at once rather than as abandoned. Use on the thread
// that acquires it.
class MutexHandle {
 public:
  MutexHandle() = default;
  explicit MutexHandle(HANDLE h) : handle_(h) {}
  ~MutexHandle() { reset(); }
  MutexHandle(const MutexHandle&) = delete;
  MutexHandle& operator=(const MutexHandle&) = delete;

  HANDLE get() const { return handle_.get(); }
  bool valid() const { return handle_.valid(); }
  bool held() const { return held_; }
  // The calling thread has acquired the mutex (once).
  void setHeld() { held_ = valid(); }
  // Releases a held mutex, closes the handle and takes `h`, not held.
  void reset(HANDLE h = nullptr) {
    if (held_) ReleaseMutex(handle_.get());
    held_ = false;
    handle_ = Handle(h);
  }

 private:
  Handle handle_;
  bool held_ = false;
};

// Destroys a window of the calling thread once; not copyable.
class WindowHandle {
 public:
  WindowHandle() = default;
  explicit WindowHandle(HWND hwnd) : hwnd_(hwnd) {}
  ~WindowHandle() { reset(); }
  WindowHandle(const WindowHandle&) = delete;
  WindowHandle& operator=(const WindowHandle&) = delete;

  HWND get() const { return hwnd_; }
  void reset(HWND hwnd = nullptr) {
    if (hwnd_) DestroyWindow(hwnd_);
    hwnd_ = hwnd;
  }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace qav::win32
