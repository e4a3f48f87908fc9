#include "platform/windows/shell_functions.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/win_cmdline.h"
#include "platform/windows/system_functions.h"

namespace qav::win32 {

HRESULT WINAPI knownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  return system_functions::shGetKnownFolderPath(id, flags, token, path);
}

wchar_t** commandLineToArgv(const wchar_t* commandLine, int* count) {
  if (!commandLine || !count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty command line stands for the program alone, named by its path.
  std::vector<std::wstring> argv;
  if (*commandLine == L'\0') {
    wchar_t path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    argv.emplace_back(path, length);
  } else {
    argv = splitWindowsCommandLine(std::wstring_view(commandLine));
  }

  // One block, as the shell makes it: the pointers, a null one, then the
  // texts; LocalFree frees all of it.
  std::size_t units = 0;
  for (const auto& arg : argv) units += arg.size() + 1;
  const std::size_t pointers = (argv.size() + 1) * sizeof(wchar_t*);
  auto* block = static_cast<wchar_t**>(LocalAlloc(LMEM_FIXED, pointers + units * sizeof(wchar_t)));
  if (!block) return nullptr;
  auto* text = reinterpret_cast<wchar_t*>(reinterpret_cast<char*>(block) + pointers);
  for (std::size_t k = 0; k < argv.size(); ++k) {
    block[k] = text;
    std::copy(argv[k].begin(), argv[k].end(), text);
    text += argv[k].size();
    *text++ = L'\0';
  }
  block[argv.size()] = nullptr;
  *count = static_cast<int>(argv.size());
  return block;
}

}  // namespace qav::win32
