#include "platform/windows/shell_functions.h"

#include <shellapi.h>

namespace qav::win32 {

namespace {

// shell32 for the life of one call. A module that some other part holds (the
// open-file dialog loads it too) only loses this reference.
class ShellLibrary {
 public:
  ShellLibrary() : module_(LoadLibraryExW(L"shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  ~ShellLibrary() {
    if (module_) FreeLibrary(module_);
  }
  ShellLibrary(const ShellLibrary&) = delete;
  ShellLibrary& operator=(const ShellLibrary&) = delete;

  template <typename Fn>
  Fn function(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace

HRESULT WINAPI knownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  *path = nullptr;
  ShellLibrary shell;
  const auto call = shell.function<decltype(&SHGetKnownFolderPath)>("SHGetKnownFolderPath");
  if (!call) return E_FAIL;
  return call(id, flags, token, path);
}

wchar_t** commandLineToArgv(const wchar_t* commandLine, int* count) {
  ShellLibrary shell;
  const auto call = shell.function<decltype(&CommandLineToArgvW)>("CommandLineToArgvW");
  if (!call) return nullptr;
  // The array lives in the process heap (LocalAlloc), not in shell32.
  return call(commandLine, count);
}

}  // namespace qav::win32
