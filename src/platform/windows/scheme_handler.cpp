#include "platform/windows/scheme_handler.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <memory>

#include "common/hand_off.h"
#include "platform/windows/common_controls.h"
#include "platform/windows/handle.h"
#include "platform/windows/shell_functions.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "widgets/my_app.h"
#include "widgets/notices.h"

namespace qav::win32 {

namespace {

constexpr wchar_t kReceiverClass[] = L"QavWebLauncher.Handoff";

LRESULT CALLBACK receiverProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    auto* handler = reinterpret_cast<Win32SchemeHandler*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!handler) return FALSE;
    return handler->receive(reinterpret_cast<const COPYDATASTRUCT*>(lparam));
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::wstring userSid() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  win32::Handle token(raw);
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
    return {};
  }
  std::wstring sid(text);
  LocalFree(text);
  return sid;
}

std::wstring userName() {
  wchar_t name[257];
  DWORD size = 257;
  if (!GetUserNameW(name, &size)) return L"unknown";
  return name;
}

enum class SendResult { accepted, refused, closing, unreachable };

SendResult sendToPrimary(HWND primary, ULONG_PTR tag, const std::wstring& text, DWORD timeoutMs) {
  COPYDATASTRUCT message{};
  message.dwData = tag;
  message.cbData = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  message.lpData = text.empty() ? nullptr : const_cast<wchar_t*>(text.data());
  DWORD_PTR reply = FALSE;
  // A primary that hangs must not hang every later start with it.
  if (!SendMessageTimeoutW(primary, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, timeoutMs, &reply)) {
    return SendResult::unreachable;
  }
  if (reply == kHandoffClosingReply) return SendResult::closing;
  return reply == TRUE ? SendResult::accepted : SendResult::refused;
}

}  // namespace

std::optional<std::string> linkFromCommandLine(const wchar_t* commandLine) {
  int count = 0;
  wchar_t** args = commandLineToArgv(commandLine, &count);
  if (!args) return std::nullopt;
  std::vector<std::string> arguments;
  // Replacing, yet never passed on with a stand-in: the link reader refuses
  // a raw U+FFFD ("a character lost before the link arrived"), so a link
  // holding an unpaired surrogate is reported as malformed, and shown.
  for (int i = 1; i < count; ++i) arguments.push_back(win32::narrowReplacing(args[i]));
  LocalFree(args);
  return linkOf(arguments);
}

namespace {

Handoff readMessage(const COPYDATASTRUCT* message) {
  if (!message) return {};
  return readHandoff(message->dwData, message->lpData, message->cbData);
}

}  // namespace

std::optional<std::wstring> readHandoffLink(const COPYDATASTRUCT* message) {
  Handoff read = readMessage(message);
  if (read.kind != Handoff::Kind::link) return std::nullopt;
  return std::wstring(read.link.begin(), read.link.end());
}

std::wstring defaultHandoffChannel() {
  std::wstring user = userSid();
  if (user.empty()) user = userName();
  // Kernel object names must not hold a backslash after the namespace.
  std::replace(user.begin(), user.end(), L'\\', L'_');
  return L"QavWebLauncher." + user;
}

Win32SchemeHandler::Win32SchemeHandler(Poster post, const std::wstring& commandLine,
                                       const Options& options)
    : post_(post),
      channel_(options.channel.empty() ? defaultHandoffChannel() : options.channel),
      inbox_(std::move(post)) {
  std::optional<std::string> link = linkFromCommandLine(commandLine.c_str());
  startupLink_ = link.value_or(std::string());
  inbox_.setStartupLink(startupLink_);

  const std::wstring mutexName = L"Local\\" + channel_;
  HANDLE made = CreateMutexW(nullptr, TRUE, mutexName.c_str());
  const DWORD error = GetLastError();
  mutex_.reset(made);
  if (!mutex_.valid()) {
    // Without the mutex there is no way to find out about other copies; this
    // one goes on alone rather than not at all.
    noteFailure("CreateMutexW failed: " + win32::systemMessage(error));
    becomePrimary();
    return;
  }
  if (error != ERROR_ALREADY_EXISTS) {
    // Made here, so asked for as the first owner.
    mutex_.setHeld();
    becomePrimary();
    return;
  }
  handOver(link, options);
}

Win32SchemeHandler::~Win32SchemeHandler() {
  // The window takes no message to this handler any more; it goes with its
  // owner, before the mutex.
  if (window_.get()) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

Win32SchemeHandler& Win32SchemeHandler::obtain(Poster post) {
  static std::unique_ptr<Win32SchemeHandler> instance =
      std::make_unique<Win32SchemeHandler>(std::move(post), GetCommandLineW());
  return *instance;
}

void Win32SchemeHandler::becomePrimary() {
  role_ = Role::primary;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = receiverProc;
  wc.hInstance = instance;
  wc.lpszClassName = kReceiverClass;
  RegisterClassExW(&wc);  // fails harmlessly when a second handler registers it again
  // The code that call may leave behind is no reason for a failure here.
  SetLastError(ERROR_SUCCESS);
  window_.reset(CreateWindowExW(0, kReceiverClass, channel_.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, instance, nullptr));
  if (!window_.get()) {
    const DWORD error = GetLastError();
    noteFailure("CreateWindowExW for the link receiver failed: " +
                (error != ERROR_SUCCESS ? win32::systemMessage(error)
                                        : std::string("the system gave no reason.")));
    return;
  }
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void Win32SchemeHandler::handOver(const std::optional<std::string>& link, const Options& options) {
  const std::wstring text = link ? win32::widen(*link) : std::wstring();
  if (text.size() * sizeof(wchar_t) > kMaxHandoffBytes) {
    role_ = Role::failed;
    failure_ = kLinkTooLongToHandOver;
    return;
  }
  const ULONG_PTR tag = link ? kHandoffLinkTag : kHandoffActivateTag;
  const ULONGLONG deadline = GetTickCount64() + options.findWindowMs;
  bool metClosing = false;
  for (;;) {
    HWND primary = FindWindowExW(HWND_MESSAGE, nullptr, kReceiverClass, channel_.c_str());
    if (primary) {
      if (!link) {
        // The user started the launcher by hand: the primary may bring its
        // window to the front.
        DWORD pid = 0;
        GetWindowThreadProcessId(primary, &pid);
        AllowSetForegroundWindow(pid);
      }
      switch (sendToPrimary(primary, tag, text, options.sendTimeoutMs)) {
        case SendResult::accepted:
          role_ = Role::handedOff;
          return;
        case SendResult::refused:
          role_ = Role::failed;
          failure_ = kPrimaryRefusedLink;
          return;
        case SendResult::closing:
          // Its link would not be handled: wait until it has ended, then
          // take over.
          metClosing = true;
          break;
        case SendResult::unreachable:
          break;  // it may be closing; look again until the deadline
      }
    } else {
      // The primary holds the mutex until it ends. If it ended before it
      // opened its window, this start takes over.
      DWORD wait = WaitForSingleObject(mutex_.get(), 0);
      if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
        mutex_.setHeld();
        becomePrimary();
        return;
      }
    }
    if (GetTickCount64() >= deadline) {
      role_ = Role::failed;
      failure_ = metClosing ? kPrimaryStillClosing : kPrimaryDoesNotRespond;
      return;
    }
    Sleep(50);
  }
}

std::optional<std::string> Win32SchemeHandler::linkReceiverFailure() const {
  if (role_ != Role::primary || failure_.empty()) return std::nullopt;
  return failure_;
}

void Win32SchemeHandler::noteFailure(const std::string& failure) {
  failure_ += (failure_.empty() ? "" : "\n") + failure;
}

std::wstring Win32SchemeHandler::tellUserHandOffFailed() const {
  std::wstring text = win32::widenReplacing(handOffFailedMessage(startupLink_, failure_));
  // No owner: this start has no window of its own. Its button themed, like
  // every system dialog the launcher shows.
  CommonControlsScope commonControls;
  MessageBoxW(nullptr, text.c_str(), win32::widenReplacing(kAppTitle).c_str(),
              MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
  return text;
}

LRESULT Win32SchemeHandler::receive(const COPYDATASTRUCT* message) {
  Handoff read = readMessage(message);
  // Accepting now would promise a handling that the closing window's state
  // may no longer give.
  if (closing_ && read.kind != Handoff::Kind::invalid) {
    return static_cast<LRESULT>(kHandoffClosingReply);
  }
  switch (read.kind) {
    case Handoff::Kind::activate:
      postHere([this] {
        if (activate_) activate_();
      });
      return TRUE;
    case Handoff::Kind::link:
      // The sender waits for this reply, so the link is handled after it.
      // Replacing, as for the start-up link: the reader refuses a raw U+FFFD.
      inbox_.deliver(win32::narrowReplacing(std::wstring(read.link.begin(), read.link.end())));
      return TRUE;
    case Handoff::Kind::invalid:
      break;
  }
  return FALSE;
}

void Win32SchemeHandler::postHere(std::function<void()> task) {
  // A task still queued when the handler is gone is dropped.
  post_(lifetime_.guard(std::move(task)));
}

}  // namespace qav::win32
