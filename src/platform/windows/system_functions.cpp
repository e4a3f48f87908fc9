/*
 * Looks up system functions at run time, so that a missing DLL or function gives a null pointer
 * instead of stopping the program from starting. Each getter fills a local static at its first
 * call, so a failed lookup is kept as well and not repeated.
 */
#include "platform/windows/system_functions.h"

namespace qav::win32::system_functions {

namespace {

HMODULE loadFromSystemFolder(const wchar_t* dll) {
  return LoadLibraryExW(dll, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Fn>
Fn lookUp(HMODULE module, const char* name) {
  // A DLL that failed to load is passed in as null and gives a null function.
  FARPROC proc = module ? GetProcAddress(module, name) : nullptr;
  // The step through a plain function pointer avoids compiler warnings about mismatched function
  // types; nothing checks that Fn fits the function.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
}

// The reference taken here is never released: the function stays callable.
template <typename Fn>
Fn kept(const wchar_t* dll, const char* name) {
  return lookUp<Fn>(loadFromSystemFolder(dll), name);
}

}  // namespace

GetDpiForWindowFn getDpiForWindow() {
  static const auto fn = kept<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  return fn;
}

GetSystemMetricsForDpiFn getSystemMetricsForDpi() {
  static const auto fn = kept<GetSystemMetricsForDpiFn>(L"user32.dll", "GetSystemMetricsForDpi");
  return fn;
}

AdjustWindowRectExForDpiFn adjustWindowRectExForDpi() {
  static const auto fn =
      kept<AdjustWindowRectExForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  return fn;
}

DwmSetWindowAttributeFn dwmSetWindowAttribute() {
  static const auto fn = kept<DwmSetWindowAttributeFn>(L"dwmapi.dll", "DwmSetWindowAttribute");
  return fn;
}

GetOpenFileNameFn getOpenFileName() {
  static const auto fn = kept<GetOpenFileNameFn>(L"comdlg32.dll", "GetOpenFileNameW");
  return fn;
}

HRESULT WINAPI shGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  *path = nullptr;
  // A module that some other part holds (the open-file dialog loads shell32
  // too) only loses this reference.
  HMODULE shell = loadFromSystemFolder(L"shell32.dll");
  // Not static like the others: the pointer is dead once shell32 is unloaded.
  const auto call = lookUp<KnownFolderFn>(shell, "SHGetKnownFolderPath");
  const HRESULT result = call ? call(id, flags, token, path) : E_FAIL;
  if (shell) FreeLibrary(shell);
  return result;
}

}  // namespace qav::win32::system_functions
