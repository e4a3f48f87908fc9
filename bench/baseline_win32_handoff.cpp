// The least a later start can do, which the launcher's later start is
// compared with: find the running copy's receiving window on the user's
// hand-off channel, send it the link with WM_COPYDATA and wait for the reply.
// No C++ runtime work beyond that, no settings, no registration.
//
//   qav-bench-win32-handoff.exe <link>
//
// Ends with 0 when the running copy took the link, 1 otherwise.
#include <windows.h>

#include <sddl.h>

#include <cwchar>

namespace {

constexpr ULONG_PTR kLinkTag = 0x514C4E4B;  // the launcher's tag for a link

// "QavWebLauncher." and the user's SID: the receiving window's title.
bool channelName(wchar_t* out, size_t size) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD length = 0;
  const BOOL ok = GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
  CloseHandle(token);
  if (!ok) return false;
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) return false;
  std::swprintf(out, size, L"QavWebLauncher.%ls", sid);
  LocalFree(sid);
  return true;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  // The link is the whole rest of the command line, without quotes.
  wchar_t* link = commandLine;
  size_t length = std::wcslen(link);
  if (length >= 2 && link[0] == L'"' && link[length - 1] == L'"') {
    ++link;
    length -= 2;
  }
  wchar_t channel[128];
  if (!channelName(channel, 128)) return 1;
  HWND running = FindWindowExW(HWND_MESSAGE, nullptr, L"QavWebLauncher.Handoff", channel);
  if (!running) return 1;
  COPYDATASTRUCT message{kLinkTag, static_cast<DWORD>(length * sizeof(wchar_t)), link};
  DWORD_PTR reply = FALSE;
  if (!SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&message),
                           SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &reply)) {
    return 1;
  }
  return reply == TRUE ? 0 : 1;
}
