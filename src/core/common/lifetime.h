// Work queued for later that names its owner (a posted task, a dialog's
// answer, a window's callback) must do nothing once that owner is gone.
#pragma once

#include <memory>
#include <utility>

namespace qav {

// Held by the owner; guard() wraps a callable so that it runs only while the
// token exists. Everything runs on the event thread, so the check and the call
// cannot be separated by the owner's end.
class LifetimeToken {
 public:
  LifetimeToken() = default;
  ~LifetimeToken() = default;
  LifetimeToken(const LifetimeToken&) = delete;
  LifetimeToken& operator=(const LifetimeToken&) = delete;
  LifetimeToken(LifetimeToken&&) = delete;
  LifetimeToken& operator=(LifetimeToken&&) = delete;

  // `fn`, called with whatever the wrapper is called with, while this token
  // exists; afterwards a call does nothing.
  template <typename Fn>
  auto guard(Fn fn) const {
    return [alive = std::weak_ptr<const int>(alive_), fn = std::move(fn)](auto&&... args) {
      if (!alive.expired()) fn(std::forward<decltype(args)>(args)...);
    };
  }

  // Ends the token before its owner: guarded calls do nothing from now on.
  void end() { alive_.reset(); }

 private:
  std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace qav
