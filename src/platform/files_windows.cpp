#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "common/copy_aside.h"
#include "platform/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD error) {
  throw std::runtime_error(what + " " + path + ": " + win32::systemMessage(error));
}

std::wstring folderOf(const std::wstring& path) {
  auto sep = path.find_last_of(L"\\/");
  if (sep == std::wstring::npos) return L".";
  return path.substr(0, sep);
}

bool isBusy(DWORD error) {
  // Another program (a virus scanner, an indexer, an editor) holding the
  // target open makes the replace fail for a moment.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
         error == ERROR_LOCK_VIOLATION;
}

// The file a move must replace: the final target of a symbolic link, so
// that the link itself survives. Anything that cannot be resolved is
// replaced where it is.
std::wstring finalTarget(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return path;
  }
  win32::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(),
                                              static_cast<DWORD>(buffer.size()), VOLUME_NAME_DOS);
    if (n == 0) return path;
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  // The answer comes as \\?\C:\... or \\?\UNC\server\share\...
  if (buffer.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + buffer.substr(8);
  if (buffer.starts_with(L"\\\\?\\")) return buffer.substr(4);
  return buffer;
}

// Creates `wide` and every missing folder above it. The messages show the
// name, with a stand-in for anything UTF-8 cannot hold.
void createFoldersWide(const std::wstring& wide) {
  // Walk forward so every missing parent is made first; the parts before the
  // first real folder (a drive or a share) are skipped by their errors.
  for (std::size_t pos = 0; pos != std::wstring::npos;) {
    pos = wide.find_first_of(L"\\/", pos + 1);
    std::wstring partial = wide.substr(0, pos);
    if (partial.empty() || partial.back() == L':') continue;
    if (!CreateDirectoryW(partial.c_str(), nullptr)) {
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED &&
          error != ERROR_INVALID_NAME && error != ERROR_BAD_NETPATH) {
        fail("Cannot create the folder", win32::narrowReplacing(partial), error);
      }
    }
  }
  DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    fail("Cannot create the folder", win32::narrowReplacing(wide), GetLastError());
  }
}

struct WriteFailure {
  const char* what;
  DWORD error;
};

// Writes all of `content` to `file` and flushes it to the disk; what failed
// otherwise. The caller removes the file it made.
std::optional<WriteFailure> writeAndFlush(HANDLE file, const std::string& content) {
  DWORD written = 0;
  if (!content.empty() &&
      (!WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) ||
       written != content.size())) {
    return WriteFailure{"Cannot write", GetLastError()};
  }
  if (!FlushFileBuffers(file)) return WriteFailure{"Cannot flush", GetLastError()};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
  win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail("Cannot open", path, error);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      fail("Cannot read", path, GetLastError());
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  return content;
}

void createFolders(const std::string& folder) { createFoldersWide(win32::widen(folder)); }

void replaceWholeFile(const std::string& path, const std::string& content) {
  // The target a link resolves to may hold a name UTF-8 cannot: its folder is
  // made as the system names it, never through UTF-8.
  const std::wstring target = finalTarget(win32::widen(path));
  createFoldersWide(folderOf(target));

  const std::wstring temp = target + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  {
    win32::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) fail("Cannot create a temporary file beside", path, GetLastError());
    auto discard = [&](const char* what, DWORD error) {
      file.reset();
      DeleteFileW(temp.c_str());
      fail(what, path, error);
    };
    // The data must be on the disk before the move makes it the file.
    if (const auto failure = writeAndFlush(file.get(), content)) {
      discard(failure->what, failure->error);
    }
  }

  // One attempt: the caller schedules the next one when the target is busy,
  // so the event thread never waits here.
  if (MoveFileExW(temp.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return;
  }
  const DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  if (isBusy(error)) {
    throw FileBusyError("Cannot replace " + path + ": " + win32::systemMessage(error));
  }
  fail("Cannot replace", path, error);
}

std::string writeCopyAside(const std::string& path, const std::string& content) {
  SYSTEMTIME now{};
  GetSystemTime(&now);
  const UtcTime time{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  for (int attempt = 1; attempt <= kCopyAsideAttempts; ++attempt) {
    std::string name = copyAsideName(path, time, attempt);
    const std::wstring aside = win32::widen(name);
    // CREATE_NEW: an earlier copy kept aside stays too.
    win32::Handle file(CreateFileW(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      fail("Cannot create", name, error);
    }
    auto discard = [&](const char* what, DWORD error) {
      file.reset();
      DeleteFileW(aside.c_str());
      fail(what, name, error);
    };
    if (const auto failure = writeAndFlush(file.get(), content)) {
      discard(failure->what, failure->error);
    }
    return name;
  }
  fail("Cannot create a copy beside", path, ERROR_FILE_EXISTS);
}

bool sameFile(const std::string& a, const std::string& b) {
  // The volume and the file's index name a file whatever the spelling: the
  // letter case, a short 8.3 name, a link or the other separator.
  auto identity = [](const std::string& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
    std::wstring wide;
    try {
      wide = win32::widen(path);
    } catch (const win32::TextConversionError&) {
      return std::nullopt;  // names no file this launcher can open
    }
    win32::Handle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return info;
  };
  const auto first = identity(a);
  const auto second = identity(b);
  return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh &&
         first->nFileIndexLow == second->nFileIndexLow;
}

}  // namespace qav
