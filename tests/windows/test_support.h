// Helpers shared by the Windows platform tests: sandbox folders inside the
// throw-away Wine prefix, registry read-back and the recording client.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav::win32::support {

// The folder of the running test executable (the build folder, seen from Wine).
inline std::wstring moduleFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH * 4);
  std::wstring path(buffer, n);
  return path.substr(0, path.find_last_of(L"\\/"));
}

inline std::wstring backslashes(std::wstring path) {
  for (auto& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// A fresh, empty folder below the prefix's temporary folder.
inline std::wstring makeTempFolder(const std::wstring& name) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // Process ids repeat under Wine, so the time makes the name unique; a
  // name that exists already is never reused.
  static int counter = 0;
  std::wstring folder;
  do {
    folder = std::wstring(temp) + L"qav-tests-" + std::to_wstring(GetTickCount64()) + L"-" +
             std::to_wstring(++counter) + L"\\" + name;
  } while (GetFileAttributesW(folder.substr(0, folder.rfind(L'\\')).c_str()) !=
           INVALID_FILE_ATTRIBUTES);
  // Create every level.
  for (std::size_t pos = folder.find(L'\\', 3); pos != std::wstring::npos;
       pos = folder.find(L'\\', pos + 1)) {
    CreateDirectoryW(folder.substr(0, pos).c_str(), nullptr);
  }
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

inline bool fileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

inline bool folderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The recording client, copied to `folder` under `name`.
inline std::wstring placeDemoClient(const std::wstring& folder, const std::wstring& name) {
  std::wstring target = folder + L"\\" + name;
  std::wstring source = backslashes(win32::widen(QAV_DEMO_CLIENT));
  if (!CopyFileW(source.c_str(), target.c_str(), FALSE)) {
    ADD_FAILURE() << "cannot copy " << QAV_DEMO_CLIENT << ": "
                  << win32::systemMessage(GetLastError());
  }
  return target;
}

// The lines the recording client wrote, each one JSON object.
inline std::vector<nlohmann::json> readRecords(const std::wstring& logFile) {
  std::vector<nlohmann::json> records;
  std::ifstream in(logFile.c_str());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) records.push_back(nlohmann::json::parse(line));
  }
  return records;
}

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> data;

  // REG_SZ data as text, without the terminating null the data holds.
  std::wstring text() const {
    std::wstring out(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    if (!out.empty() && out.back() == L'\0') out.pop_back();
    return out;
  }
};

// A value read back with RegQueryValueExW; nullopt when the key or the value
// is missing. An empty `name` reads the key's default value.
inline std::optional<RegistryValue> readRegistryValue(HKEY root, const std::wstring& keyPath,
                                                      const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const wchar_t* valueName = name.empty() ? nullptr : name.c_str();
  RegistryValue value;
  DWORD size = 0;
  LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &value.type, nullptr, &size);
  if (status == ERROR_SUCCESS) {
    value.data.resize(size);
    status = RegQueryValueExW(key, valueName, nullptr, &value.type, value.data.data(), &size);
    value.data.resize(size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return std::nullopt;
  return value;
}

inline bool registryKeyExists(HKEY root, const std::wstring& keyPath) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

inline void writeRegistryText(HKEY root, const std::wstring& keyPath, const std::wstring& name,
                              const std::wstring& text) {
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  RegSetValueExW(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

inline void deleteRegistryTree(HKEY root, const std::wstring& keyPath) {
  RegDeleteTreeW(root, keyPath.c_str());
  RegDeleteKeyW(root, keyPath.c_str());
}

}  // namespace qav::win32::support
