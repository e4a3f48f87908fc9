// Every system function the launcher looks up at run time instead of
// importing it, in one list: the ones only newer systems have, and the ones
// whose DLL only some runs need. Each DLL is loaded from the system folder
// alone (LOAD_LIBRARY_SEARCH_SYSTEM32), never from beside the executable or
// from the current folder, where a planted copy would run with the launcher's
// rights. The DLLs the window needs at every start are delay-loaded instead
// (delay_load.cpp), with the same rule.
#pragma once

#include <windows.h>

#include <commdlg.h>
#include <shlobj.h>

namespace qav::win32 {

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using DwmSetWindowAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
using GetOpenFileNameFn = BOOL(WINAPI*)(OPENFILENAMEW*);
using KnownFolderFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

namespace system_functions {

// Looked up at the first call, then kept with their DLL for the rest of the
// run; nullptr where the system lacks them.

// user32, Windows 10 1607 and later: per-monitor DPI.
GetDpiForWindowFn getDpiForWindow();
GetSystemMetricsForDpiFn getSystemMetricsForDpi();
AdjustWindowRectExForDpiFn adjustWindowRectExForDpi();
// dwmapi: the dark title bar.
DwmSetWindowAttributeFn dwmSetWindowAttribute();
// comdlg32, at the first open-file dialog: linked at start it would pull in
// the printing stack, several megabytes for a dialog most runs never open.
GetOpenFileNameFn getOpenFileName();

// shell32's SHGetKnownFolderPath, with shell32 loaded for this call alone: it
// is large and pulls more in, which a program that waits all day should not
// carry for one call at start. E_FAIL with *path set to nullptr when shell32
// or the function cannot be found.
HRESULT WINAPI shGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

}  // namespace system_functions
}  // namespace qav::win32
