// The tooltips of the two buttons: made the first time the pointer comes
// over the window, with the texts the view asked for so far.
#include <string>
#include <utility>

#include "platform/windows/common_controls.h"
#include "platform/windows/launcher_main.h"
#include "platform/windows/system_message.h"
#include "platform/windows/window_state.h"

namespace qav::win32 {

using namespace layout;

void WindowState::ensureTooltip() {
  if (tooltip || !hwnd || destroying || !clientButton || !aboutButton) return;
  // Version 6 with its visual styles; this is the run's first call into
  // comctl32, so the delay-loaded imports are bound to that copy.
  CommonControlsScope commonControls;
  startCommonControls();
  tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, hwnd, nullptr, instance, nullptr);
  if (!tooltip) {
    // Called from the window procedure, where nothing may throw; the next
    // time the pointer comes over the window tries again.
    debugLine("CreateWindowExW for the tooltips failed: " + systemMessage(GetLastError()));
    return;
  }
  for (auto [tool, text] :
       {std::pair{clientButton, &clientTooltipValue}, std::pair{aboutButton, &aboutTooltipValue}}) {
    TTTOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // Subclassing the tool lets the tooltip see the pointer over it, from the
    // move that brought the pointer here on.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = hwnd;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text->data();
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  // Long paths wrap instead of running off the screen.
  SendMessageW(tooltip, TTM_SETMAXTIPWIDTH, 0, px(kTooltipMaxWidth));
}

// The text is kept for a tooltip made later, and handed to one made already.
void WindowState::setTooltip(HWND tool, const std::string& text) {
  std::wstring& wide = tool == clientButton ? clientTooltipValue : aboutTooltipValue;
  wide = win32::widenReplacing(text);
  if (!tooltip) return;
  TTTOOLINFOW info{};
  info.cbSize = TTTOOLINFOW_V2_SIZE;
  info.hwnd = hwnd;
  info.uId = reinterpret_cast<UINT_PTR>(tool);
  info.lpszText = wide.data();
  SendMessageW(tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace qav::win32
