// A helper of the installer tests, run under Wine inside the test's prefix, where the shell
// script cannot look by itself:
//   installer_probe wait-window <ms>     waits for a launcher window; prints its process id
//   installer_probe window-count         prints how many launcher windows exist
//   installer_probe alive <pid>          exit 0 while the process runs, 1 once it has ended
//   installer_probe wait-gone <pid> <ms> exit 0 once the process has ended within <ms>
//   installer_probe find <exe-name> <ms> waits for a process of that file name; prints its id
//   installer_probe kill <pid>           ends the process (only processes the test started)
//   installer_probe stand-in <ms>        shows a window of the launcher's class that ignores
//                                        every close request, for <ms> at most
// Exit code 3 is a usage error.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The launcher's main window class, as the setup finds it: a contract with the launcher.
constexpr wchar_t kLauncherWindowClass[] = L"QavWebLauncher.Window";

DWORD windowProcess(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

int waitWindow(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    if (HWND window = FindWindowW(kLauncherWindowClass, nullptr)) {
      std::printf("%lu\n", static_cast<unsigned long>(windowProcess(window)));
      return 0;
    }
    Sleep(100);
  } while (GetTickCount64() < end);
  return 1;
}

int windowCount() {
  int count = 0;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, kLauncherWindowClass, nullptr))) ++count;
  std::printf("%d\n", count);
  return 0;
}

int waitGone(DWORD pid, DWORD ms) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!process) return 0;  // no such process any more
  const DWORD result = WaitForSingleObject(process, ms);
  CloseHandle(process);
  return result == WAIT_OBJECT_0 ? 0 : 1;
}

int findOnce(const wchar_t* name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 1;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  int result = 1;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, name) == 0) {
      std::printf("%lu\n", static_cast<unsigned long>(entry.th32ProcessID));
      result = 0;
      break;
    }
  }
  CloseHandle(snapshot);
  return result;
}

int find(const wchar_t* name, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (findOnce(name) != 0) {
    if (GetTickCount64() >= end) return 1;
    Sleep(100);
  }
  return 0;
}

int kill(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (!process) return 1;
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
  return 0;
}

LRESULT CALLBACK standInProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLOSE) return 0;  // a launcher that hangs: the request goes unanswered
  if (message == WM_TIMER) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int standIn(DWORD ms) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = standInProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kLauncherWindowClass;
  if (!RegisterClassExW(&wc)) return 1;
  HWND window =
      CreateWindowExW(0, kLauncherWindowClass, L"stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                      CW_USEDEFAULT, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  SetTimer(window, 1, ms, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

DWORD number(const wchar_t* text) { return static_cast<DWORD>(std::wcstoul(text, nullptr, 10)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  int result = 3;
  if (command == L"wait-window" && argc == 3) result = waitWindow(number(argv[2]));
  if (command == L"window-count" && argc == 2) result = windowCount();
  if (command == L"alive" && argc == 3) result = waitGone(number(argv[2]), 0) == 0 ? 1 : 0;
  if (command == L"wait-gone" && argc == 4) result = waitGone(number(argv[2]), number(argv[3]));
  if (command == L"find" && argc == 4) result = find(argv[2], number(argv[3]));
  if (command == L"kill" && argc == 3) result = kill(number(argv[2]));
  if (command == L"stand-in" && argc == 3) result = standIn(number(argv[2]));
  std::fflush(stdout);
  return result;
}
