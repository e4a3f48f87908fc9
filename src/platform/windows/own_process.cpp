#include "platform/windows/own_process.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav::win32 {

void debugLine(const std::string& line) {
  OutputDebugStringW(win32::widenReplacing(line + "\n").c_str());
}

std::wstring ownExecutablePath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      throw std::runtime_error("GetModuleFileNameW failed: " +
                               win32::systemMessage(GetLastError()));
    }
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> ownProgramPaths() {
  // The uninstaller the setup puts beside the launcher.
  constexpr wchar_t kUninstallerName[] = L"uninstall.exe";
  try {
    const std::wstring self = ownExecutablePath();
    const std::wstring folder = self.substr(0, self.find_last_of(L"\\/") + 1);
    return {win32::narrow(self), win32::narrow(folder + kUninstallerName)};
  } catch (const std::runtime_error& e) {
    // None known, rather than a path with a stand-in that names no file. The
    // dialog gives such a name as it is, and the state refuses it at the pick.
    debugLine(std::string("The launcher's own programs are not known: ") + e.what());
    return {};
  }
}

}  // namespace qav::win32
