// The two shell32 functions the launcher needs, each loading shell32 for the
// one call and releasing it afterwards. Both are needed once, at start (the
// command line's link and the settings folder); shell32 itself is large and
// pulls more in, which a program that waits all day should not carry for two
// calls.
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace qav::win32 {

// SHGetKnownFolderPath. When shell32 or the function cannot be found the
// result is E_FAIL, a real failure for the caller, with *path set to nullptr.
HRESULT WINAPI knownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

// CommandLineToArgvW: the array is freed with LocalFree, as always. nullptr
// with the last error set when the command line cannot be split or shell32
// cannot be loaded.
wchar_t** commandLineToArgv(const wchar_t* commandLine, int* count);

}  // namespace qav::win32
