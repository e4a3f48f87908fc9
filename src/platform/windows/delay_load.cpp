// The loader of the delay-loaded system DLLs (GDI+, the common controls, COM,
// version resources): each is loaded at its first call, from the system
// folder only, never from the program's own folder or the current one, where
// anyone who can drop a file could put a DLL of the same name. Linked into
// every program that uses the Windows front end's library.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI loadFromSystemFolder(unsigned notice, PDelayLoadInfo info) {
  if (notice != dliNotePreLoadLibrary) return nullptr;
  // A bare name, so that the redirection of the thread's activation context
  // still applies: comctl32 is first called inside a CommonControlsScope and
  // must then be version 6, not the system folder's own copy.
  HMODULE module = LoadLibraryExA(info->szDll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // Returning nothing would let the helper search the usual places; fail
    // the way the helper fails instead.
    info->dwLastError = GetLastError();
    auto argument = reinterpret_cast<ULONG_PTR>(info);
    // Named outside the macro: a literal the headers paste inside another
    // macro's argument has no place in the source that clang-tidy can show.
    const DWORD notFound = ERROR_MOD_NOT_FOUND;
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, notFound), 0, 1, &argument);
  }
  return reinterpret_cast<FARPROC>(module);
}

}  // namespace

extern "C" {
// The delay-load helper looks the hook up by this name.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
PfnDliHook __pfnDliNotifyHook2 = loadFromSystemFolder;
}
