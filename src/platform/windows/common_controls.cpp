#include "platform/windows/common_controls.h"

#include <commctrl.h>

#include <exception>
#include <string>

#include "platform/windows/own_process.h"
#include "platform/windows/resources/manifest_ids.h"
#include "platform/windows/system_message.h"

namespace qav::win32 {

namespace {

// Made at the first scope and kept for the run, like the DLL it leads to:
// windows made in it may live until the process ends. Null when the
// executable has no such manifest.
HANDLE commonControlsContext() {
  static const HANDLE context = [] {
    HMODULE executable = GetModuleHandleW(nullptr);
    if (!FindResourceW(executable, MAKEINTRESOURCEW(QAV_COMMON_CONTROLS_MANIFEST_ID),
                       RT_MANIFEST)) {
      return HANDLE{nullptr};
    }
    // The path names the source the manifest is read from; the module handle
    // finds it among the executable's resources.
    std::wstring path;
    try {
      path = ownExecutablePath();
    } catch (const std::exception&) {
      return HANDLE{nullptr};
    }
    ACTCTXW settings{};
    settings.cbSize = sizeof settings;
    settings.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    settings.lpSource = path.c_str();
    settings.hModule = executable;
    settings.lpResourceName = MAKEINTRESOURCEW(QAV_COMMON_CONTROLS_MANIFEST_ID);
    HANDLE made = CreateActCtxW(&settings);
    if (made == INVALID_HANDLE_VALUE) {
      // The controls still work, unthemed; nothing the user must act on.
      debugLine("CreateActCtxW for the common controls failed: " + systemMessage(GetLastError()));
      return HANDLE{nullptr};
    }
    return made;
  }();
  return context;
}

}  // namespace

CommonControlsScope::CommonControlsScope() {
  if (HANDLE context = commonControlsContext())
    active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

CommonControlsScope::~CommonControlsScope() {
  if (active_) DeactivateActCtx(0, cookie_);
}

void startCommonControls() {
  static const bool started = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&controls) != FALSE;
  }();
  (void)started;
}

}  // namespace qav::win32
