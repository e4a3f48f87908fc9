// A helper of the installer tests, run under Wine inside the test's prefix, where the shell
// script cannot look by itself:
//   installer_probe wait-window <ms>     waits for a launcher window; prints its process id
//   installer_probe window-count         prints how many launcher windows exist
//   installer_probe alive <pid>          exit 0 while the process runs, 1 once it has ended
//   installer_probe wait-gone <pid> <ms> exit 0 once the process has ended within <ms>
//   installer_probe find <exe-name> <ms> waits for a process of that file name; prints its id
//   installer_probe kill <pid>           ends the process (only processes the test started)
//   installer_probe stand-in <ms> [exe]  shows a window of the launcher's class that ignores
//                                        every close request, for <ms> at most; with <exe>, it
//                                        first starts that program, as a launcher starts a game
//   installer_probe press <text> <id> <ms>
//                                        waits for a dialog (a setup page or a message box)
//                                        showing <text> whose button <id> is enabled, presses
//                                        that button as a click does; prints the dialog's
//                                        place as WxH+X+Y
//   installer_probe show <text> <ms>     waits for a dialog showing <text>; prints its place
//   installer_probe set-check <label> <0|1> <ms>
//                                        waits for a check box labelled <label>, sets it
//   installer_probe texts                prints the texts of every dialog, for a failing test
//   installer_probe reg-value <key> <name>
//                                        prints a text value under HKEY_CURRENT_USER (name ""
//                                        for the key's own), as UTF-8
//   installer_probe run-registered <link>
//                                        runs the registered qav command for <link> as Windows
//                                        does, waits for it and exits with its exit code
//   installer_probe run <command-line>  runs a command line exactly as given (Wine would quote
//                                        and escape separate arguments its own way), waits for
//                                        it and exits with its exit code
//   installer_probe shortcut-target <lnk>
//                                        prints the program a shortcut starts, as UTF-8
//   installer_probe make-shortcut <lnk> <target>
//                                        writes a shortcut to <target>
// Exit code 3 is a usage error.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/windows/window_class.h"

namespace {

// The class the setup finds a running launcher by; the stand-in window takes it too.
using qav::win32::kWindowClass;

DWORD windowProcess(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

int waitWindow(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    if (HWND window = FindWindowW(kWindowClass, nullptr)) {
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
  while ((window = FindWindowExW(nullptr, window, kWindowClass, nullptr))) ++count;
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

int standIn(DWORD ms, const wchar_t* child) {
  if (child) {
    // A game the launcher started: a process of its own, which must outlive the launcher.
    std::wstring commandLine = L"\"" + std::wstring(child) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(child, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = standInProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kWindowClass;
  if (!RegisterClassExW(&wc)) return 1;
  HWND window = CreateWindowExW(0, kWindowClass, L"stand-in", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 200, 100, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) return 1;
  SetTimer(window, 1, ms, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

DWORD number(const wchar_t* text) { return static_cast<DWORD>(std::wcstoul(text, nullptr, 10)); }

void printUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
}

std::wstring windowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The dialogs on the desktop (setup pages and message boxes alike are of the dialog class), each
// with the controls inside it, pages included.
std::vector<HWND> dialogs() {
  std::vector<HWND> found;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"#32770", nullptr))) found.push_back(window);
  return found;
}

std::vector<HWND> descendants(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM list) {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

bool shows(HWND dialog, const std::wstring& text) {
  for (HWND child : descendants(dialog)) {
    if (IsWindowVisible(child) && windowText(child).find(text) != std::wstring::npos) return true;
  }
  return false;
}

void printPlace(HWND dialog) {
  RECT place{};
  GetWindowRect(dialog, &place);
  std::printf("%ldx%ld+%ld+%ld\n", place.right - place.left, place.bottom - place.top, place.left,
              place.top);
}

// Waits for a dialog showing text, with an enabled button id when id is not 0.
HWND waitDialog(const std::wstring& text, int id, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    for (HWND dialog : dialogs()) {
      HWND button = id ? GetDlgItem(dialog, id) : nullptr;
      if (id && (!button || !IsWindowEnabled(button) || !IsWindowVisible(button))) continue;
      if (shows(dialog, text)) return dialog;
    }
    Sleep(100);
  } while (GetTickCount64() < end);
  return nullptr;
}

int show(const std::wstring& text, DWORD ms) {
  HWND dialog = waitDialog(text, 0, ms);
  if (!dialog) return 1;
  printPlace(dialog);
  return 0;
}

int press(const std::wstring& text, int id, DWORD ms) {
  HWND dialog = waitDialog(text, id, ms);
  if (!dialog) return 1;
  printPlace(dialog);
  // What a click on the button sends its dialog.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
  return 0;
}

int setCheck(const std::wstring& label, bool checked, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  do {
    for (HWND dialog : dialogs()) {
      for (HWND child : descendants(dialog)) {
        if (IsWindowVisible(child) && windowText(child) == label) {
          SendMessageW(child, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
          return 0;
        }
      }
    }
    Sleep(100);
  } while (GetTickCount64() < end);
  return 1;
}

int texts() {
  for (HWND dialog : dialogs()) {
    printUtf8(L"dialog \"" + windowText(dialog) + L"\"");
    for (HWND child : descendants(dialog)) {
      if (!IsWindowVisible(child)) continue;
      printUtf8(L"  " + std::to_wstring(GetDlgCtrlID(child)) + L" " + windowText(child));
    }
  }
  return 0;
}

bool readValue(const wchar_t* key, const wchar_t* name, std::wstring& value) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, *name ? name : nullptr, RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS) {
    return false;
  }
  value.assign(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key, *name ? name : nullptr, RRF_RT_REG_SZ, nullptr,
                   value.data(), &size) != ERROR_SUCCESS) {
    return false;
  }
  value.resize(wcslen(value.c_str()));
  return true;
}

int regValue(const wchar_t* key, const wchar_t* name) {
  std::wstring value;
  if (!readValue(key, name, value)) return 1;
  printUtf8(value);
  return 0;
}

// Starts a command line exactly as given, waits for it and returns its exit code.
int run(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 1;
  }
  CloseHandle(process.hThread);
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

// The registered command with the link in place of %1, started as the shell starts it.
int runRegistered(const std::wstring& link) {
  std::wstring command;
  if (!readValue(L"Software\\Classes\\qav\\shell\\open\\command", L"", command)) return 1;
  const size_t at = command.find(L"%1");
  if (at == std::wstring::npos) return 1;
  command.replace(at, 2, link);
  return run(command);
}

int shortcutTarget(const wchar_t* file) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 1;
  }
  int result = 1;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    wchar_t target[MAX_PATH] = L"";
    if (SUCCEEDED(persist->Load(file, STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0))) {
      printUtf8(target);
      result = 0;
    }
    persist->Release();
  }
  link->Release();
  return result;
}

int makeShortcut(const wchar_t* file, const wchar_t* target) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 1;
  }
  int result = 1;
  IPersistFile* persist = nullptr;
  if (SUCCEEDED(link->SetPath(target)) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
    if (SUCCEEDED(persist->Save(file, TRUE))) result = 0;
    persist->Release();
  }
  link->Release();
  return result;
}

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
  if (command == L"stand-in" && (argc == 3 || argc == 4)) {
    result = standIn(number(argv[2]), argc == 4 ? argv[3] : nullptr);
  }
  if (command == L"press" && argc == 5) {
    result = press(argv[2], static_cast<int>(number(argv[3])), number(argv[4]));
  }
  if (command == L"set-check" && argc == 5) {
    result = setCheck(argv[2], number(argv[3]) != 0, number(argv[4]));
  }
  if (command == L"show" && argc == 4) result = show(argv[2], number(argv[3]));
  if (command == L"texts" && argc == 2) result = texts();
  if (command == L"reg-value" && argc == 4) result = regValue(argv[2], argv[3]);
  if (command == L"run-registered" && argc == 3) result = runRegistered(argv[2]);
  if (command == L"run" && argc == 3) result = run(argv[2]);
  if (command == L"shortcut-target" || command == L"make-shortcut") {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (command == L"shortcut-target" && argc == 3) result = shortcutTarget(argv[2]);
    if (command == L"make-shortcut" && argc == 4) result = makeShortcut(argv[2], argv[3]);
    CoUninitialize();
  }
  std::fflush(stdout);
  return result;
}
