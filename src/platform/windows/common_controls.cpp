#include "platform/windows/common_controls.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "platform/windows/resources/manifest_ids.h"

namespace qav::win32 {

namespace {

// The executable's own path: the source the context is made from, with the
// manifest found among its resources.
std::wstring executablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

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
    const std::wstring path = executablePath();
    ACTCTXW settings{};
    settings.cbSize = sizeof settings;
    settings.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    settings.lpSource = path.c_str();
    settings.hModule = executable;
    settings.lpResourceName = MAKEINTRESOURCEW(QAV_COMMON_CONTROLS_MANIFEST_ID);
    HANDLE made = CreateActCtxW(&settings);
    if (made == INVALID_HANDLE_VALUE) {
      // The controls still work, unthemed; nothing the user must act on.
      OutputDebugStringW(L"CreateActCtxW for the common controls failed\n");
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
