// The URL-scheme handler on Windows: the start-up link from the command line
// and the hand-off of later links to the copy that already runs.
//
// The first copy of a user's session takes a named mutex and opens a
// message-only window; it is the primary. A later start (Windows runs the
// registered command for every click) finds that window and hands its link
// over with WM_COPYDATA, then ends without registering or showing anything.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lifetime.h"
#include "common/win_handoff.h"
#include "platform/windows/handle.h"
#include "platform/windows/message_loop.h"
#include "ports.h"
#include "widgets/link_inbox.h"

namespace qav::win32 {

// The hand-off message's tags and size limit, in the types WM_COPYDATA has.
inline constexpr ULONG_PTR kHandoffLinkTag = qav::kHandoffLinkTag;
inline constexpr ULONG_PTR kHandoffActivateTag = qav::kHandoffActivateTag;
inline constexpr DWORD kMaxHandoffBytes = qav::kMaxHandoffBytes;
inline constexpr DWORD_PTR kHandoffClosingReply = qav::kHandoffClosingReply;

// The link the process was started with: the one argument after the program,
// split as CommandLineToArgvW splits it (linkOf's rule: the empty argument
// alone, or any other count of arguments, is a start without a link).
std::optional<std::string> linkFromCommandLine(const wchar_t* commandLine);

// The link a hand-off message carries (readHandoff), or nullopt when the
// message is not a well-formed link from a later start.
std::optional<std::wstring> readHandoffLink(const COPYDATASTRUCT* message);

// The per-user part of the names: the user's SID (the user name if the SID
// cannot be read), so two users in one session each get their own primary.
std::wstring defaultHandoffChannel();

class Win32SchemeHandler : public UrlSchemeHandler {
 public:
  enum class Role {
    primary,    // this process shows the window
    handedOff,  // the running primary took this start's link (or activation)
    failed,     // a primary exists but could not be reached in time
  };

  struct Options {
    std::wstring channel;       // empty: defaultHandoffChannel()
    DWORD findWindowMs = 5000;  // how long a later start looks for the primary's window
    DWORD sendTimeoutMs = 5000;
  };

  // Reads the start-up link from `commandLine` and settles the role at once:
  // as primary it opens the receiving window on the calling thread, which
  // must be the event thread; otherwise it hands the start over.
  Win32SchemeHandler(Poster post, const std::wstring& commandLine, const Options& options);
  Win32SchemeHandler(Poster post, const std::wstring& commandLine)
      : Win32SchemeHandler(std::move(post), commandLine, Options()) {}
  ~Win32SchemeHandler() override;
  Win32SchemeHandler(const Win32SchemeHandler&) = delete;
  Win32SchemeHandler& operator=(const Win32SchemeHandler&) = delete;

  // The process's one handler, made at the first call from the process's own
  // command line; later calls return it and ignore their arguments.
  static Win32SchemeHandler& obtain(Poster post);

  Role role() const { return role_; }
  // Why the role is `failed`, for the debug output; for a primary, what of
  // the hand-off could not be set up (each failed call with the system's
  // message, one a line), empty when all of it works.
  const std::string& failure() const { return failure_; }
  // A later start that could not hand over tells the user, not only the
  // debug output: returns the message box's text and shows it (blocking
  // until it is closed).
  std::wstring tellUserHandOffFailed() const;

  // The listeners and the links' order live in the inbox.
  void addListener(UrlSchemeListener* listener) override { inbox_.addListener(listener); }
  void removeListener(UrlSchemeListener* listener) override { inbox_.removeListener(listener); }
  void requestStartupLink(std::function<void(std::optional<std::string>)> answer) override {
    inbox_.requestStartupLink(std::move(answer));
  }
  // A primary without its mutex or its receiving window: later starts cannot
  // hand their links to it (without the mutex each becomes a first copy of
  // its own; without the window each gives up on it).
  std::optional<std::string> linkReceiverFailure() const override;

  // Runs around the fan-out of every delivered link (the tests watch each
  // handling through it).
  using DeliveryWrapper = LinkInbox::DeliveryWrapper;
  void setDeliveryWrapper(DeliveryWrapper wrapper) {
    inbox_.setDeliveryWrapper(std::move(wrapper));
  }
  // Called on the event thread when a later start came without a link.
  void onActivateRequested(std::function<void()> callback) { activate_ = std::move(callback); }

  // The window closes (on the event thread). From now on a later start hears
  // that this copy is closing (kHandoffClosingReply) instead of having its
  // link accepted: once this copy has ended, it becomes the first copy
  // itself. Links accepted before are still delivered.
  void stopAccepting() { closing_ = true; }
  // Links accepted and not yet handed to a listener.
  bool deliveriesPending() const { return inbox_.deliveriesPending(); }

  // Only for the window procedure.
  LRESULT receive(const COPYDATASTRUCT* message);

 private:
  void becomePrimary();
  void noteFailure(const std::string& failure);
  void handOver(const std::optional<std::string>& link, const Options& options);
  void postHere(std::function<void()> task);

  Poster post_;
  std::wstring channel_;
  std::string startupLink_;
  Role role_ = Role::failed;
  std::string failure_;
  LinkInbox inbox_;
  bool closing_ = false;
  std::function<void()> activate_;
  LifetimeToken lifetime_;
  // Last, so they go first, the window before the mutex: held while this
  // copy is the primary, the mutex is released once a later start can no
  // longer find the window.
  MutexHandle mutex_;
  WindowHandle window_;
};

}  // namespace qav::win32
