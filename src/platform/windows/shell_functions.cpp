#include "platform/windows/shell_functions.h"

#include <shellapi.h>

#include <algorithm>

#include "platform/windows/system_functions.h"

namespace qav::win32 {

HRESULT WINAPI knownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  return system_functions::shGetKnownFolderPath(id, flags, token, path);
}

std::vector<std::wstring> splitCommandLine(std::wstring_view line) {
  auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  std::vector<std::wstring> argv;
  const std::size_t n = line.size();
  std::size_t i = 0;

  // The program: a leading quote runs to the next one, with no escapes;
  // otherwise it ends at a blank.
  std::wstring current;
  if (n > 0 && line[0] == L'"') {
    for (i = 1; i < n && line[i] != L'"'; ++i) current += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && !blank(line[i]); ++i) current += line[i];
  }
  argv.push_back(std::move(current));
  while (i < n && blank(line[i])) ++i;
  if (i == n) return argv;

  // The arguments: a run of backslashes is halved when a quote follows it
  // (an odd run makes that quote literal) and kept otherwise; quotes open and
  // close, and every third quote of a run is a literal one.
  current.clear();
  int quotes = 0;
  std::size_t backslashes = 0;
  while (i < n) {
    const wchar_t c = line[i];
    if (blank(c) && quotes == 0) {
      argv.push_back(std::move(current));
      current.clear();
      backslashes = 0;
      while (i < n && blank(line[i])) ++i;
      if (i == n) return argv;
    } else if (c == L'\\') {
      current += c;
      ++backslashes;
      ++i;
    } else if (c == L'"') {
      if (backslashes % 2 == 0) {
        current.resize(current.size() - backslashes / 2);
        ++quotes;
      } else {
        current.resize(current.size() - backslashes / 2 - 1);
        current += L'"';
      }
      backslashes = 0;
      for (++i; i < n && line[i] == L'"'; ++i) {
        if (++quotes == 3) {
          current += L'"';
          quotes = 0;
        }
      }
      if (quotes == 2) quotes = 0;
    } else {
      current += c;
      backslashes = 0;
      ++i;
    }
  }
  argv.push_back(std::move(current));
  return argv;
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
    argv = splitCommandLine(commandLine);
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
