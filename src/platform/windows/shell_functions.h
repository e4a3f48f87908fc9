// The shell functions the launcher needs. shell32 itself is large and pulls
// more in, which a program that waits all day should not carry for one call at
// start: the settings folder loads it for the call and releases it afterwards,
// and the command line is split here without it.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <string>
#include <string_view>
#include <vector>

namespace qav::win32 {

// SHGetKnownFolderPath. When shell32 or the function cannot be found the
// result is E_FAIL, a real failure for the caller, with *path set to nullptr.
HRESULT WINAPI knownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path);

// The command line split as CommandLineToArgvW splits it (the portable
// splitWindowsCommandLine, with the module's path for an empty line), without
// shell32: a later start, which only splits its command line and hands the
// link over, does not load it. The array is one LocalAlloc block freed with LocalFree,
// as the shell's is; nullptr with the last error set when there is no
// command line or no memory.
wchar_t** commandLineToArgv(const wchar_t* commandLine, int* count);

}  // namespace qav::win32
