#include "platform/windows/tooltips.h"

#include <commctrl.h>

#include <utility>

#include "platform/windows/common_controls.h"
#include "platform/windows/own_process.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "view/view_metrics.h"
#include "view/window_layout.h"

namespace qav::win32 {

Tooltips::Tooltips(HWND window, HINSTANCE instance, const std::vector<HWND>& tools)
    : window_(window), instance_(instance) {
  for (HWND tool : tools) tools_.push_back({tool, std::wstring()});
}

void Tooltips::ensure(UINT dpi) {
  if (tooltip_ || !window_) return;
  // Version 6 with its visual styles; this is the run's first call into
  // comctl32, so the delay-loaded imports are bound to that copy.
  CommonControlsScope commonControls;
  startCommonControls();
  tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                             WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
  if (!tooltip_) {
    // Called from the window procedure, where nothing may throw; the next
    // time the pointer comes over the window tries again.
    debugLine("CreateWindowExW for the tooltips failed: " + systemMessage(GetLastError()));
    return;
  }
  for (Tool& tool : tools_) {
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // Subclassing the tool lets the tooltip see the pointer over it, from the
    // move that brought the pointer here on.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(tool.control);
    info.lpszText = tool.text.data();
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  useDpi(dpi);
}

void Tooltips::useDpi(UINT dpi) {
  // Long paths wrap instead of running off the screen.
  if (tooltip_)
    SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, layout::scaled(metrics::kTooltipMaxWidth, dpi));
}

void Tooltips::set(HWND tool, const std::string& text) {
  for (Tool& known : tools_) {
    if (known.control != tool) continue;
    known.text = win32::widenReplacing(text);
    if (!tooltip_) return;
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = known.text.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    return;
  }
}

}  // namespace qav::win32
