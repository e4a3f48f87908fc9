// A client for the link storm: opens %QAV_STORM_LOCK% with no sharing for its
// whole life and appends one JSON line to %QAV_STORM_RECORD% before it ends:
// its arguments as the C runtime splits them, when it started and ended
// (QueryPerformanceCounter, one clock for every process of the machine) and
// whether another client held the lock at its start. %QAV_STORM_SLEEP_MS%
// keeps it running that long.
#include <windows.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

long long now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

std::string narrow(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const long long started = now();
  const wchar_t* lockPath = _wgetenv(L"QAV_STORM_LOCK");
  const wchar_t* recordPath = _wgetenv(L"QAV_STORM_RECORD");
  if (lockPath == nullptr || recordPath == nullptr) return 2;

  // No sharing: a second client cannot open the file while this one holds
  // it, and the handle goes with the process however it ends.
  HANDLE lock = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool overlap = lock == INVALID_HANDLE_VALUE;

  if (const wchar_t* sleep = _wgetenv(L"QAV_STORM_SLEEP_MS"))
    Sleep(std::wcstoul(sleep, nullptr, 10));

  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(narrow(argv[i]));
  const nlohmann::json line = {{"pid", GetCurrentProcessId()},
                               {"start", started},
                               {"end", now()},
                               {"overlap", overlap},
                               {"argv", args}};
  const std::string text =
      line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // One write to a file opened for appending: lines of clients cannot mix.
  HANDLE out = CreateFileW(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok = out != INVALID_HANDLE_VALUE &&
                  WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  // The lock is let go only after the record is written.
  if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
  return ok ? 0 : 3;
}
