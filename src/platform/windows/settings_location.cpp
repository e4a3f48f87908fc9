#include "platform/windows/settings_location.h"

#include <objbase.h>

#include <cwchar>
#include <vector>

#include "common/paths.h"
#include "platform/files.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"
#include "settings.h"

namespace qav::win32 {

namespace {

std::optional<std::wstring> queryString(const std::vector<BYTE>& block, const wchar_t* name) {
  // Code page 1252 first, then Unicode: resource compilers write either.
  for (const wchar_t* table : {L"040904e4", L"040904b0"}) {
    std::wstring path = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW(block.data(), path.c_str(), &value, &length) && value) {
      // `length` counts characters and usually the terminating null.
      const auto* text = static_cast<const wchar_t*>(value);
      return std::wstring(text, wcsnlen(text, length));
    }
  }
  return std::nullopt;
}

std::optional<std::wstring> cleaned(const std::optional<std::wstring>& name) {
  if (!name) return std::nullopt;
  auto clean = cleanFolderName(win32::narrow(*name));
  if (!clean) return std::nullopt;
  return win32::widen(*clean);
}

std::wstring fileStem(const std::wstring& path) {
  auto sep = path.find_last_of(L"\\/");
  std::wstring name = sep == std::wstring::npos ? path : path.substr(sep + 1);
  auto dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

VersionNames readVersionNames(const std::wstring& modulePath) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(modulePath.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(modulePath.c_str(), 0, size, block.data())) return {};
  return {queryString(block, L"CompanyName"), queryString(block, L"ProductName")};
}

std::optional<std::wstring> roamingAppDataFolder(KnownFolderFn knownFolder) {
  PWSTR path = nullptr;
  HRESULT hr = knownFolder(FOLDERID_RoamingAppData, 0, nullptr, &path);
  std::optional<std::wstring> folder;
  if (SUCCEEDED(hr) && path) folder = std::wstring(path);
  // The buffer is freed on every road, also when the call failed.
  CoTaskMemFree(path);
  if (hr == E_INVALIDARG || hr == E_FAIL) {
    throw std::runtime_error("SHGetKnownFolderPath(RoamingAppData) failed: " +
                             win32::systemMessage(static_cast<DWORD>(hr)));
  }
  return folder;
}

std::wstring ownModulePathShort() {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    DWORD error = n == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER;
    throw std::runtime_error("GetModuleFileNameW failed: " + win32::systemMessage(error));
  }
  return std::wstring(buffer, n);
}

std::string settingsFileFor(const std::wstring& root, const std::wstring& modulePath) {
  VersionNames names = readVersionNames(modulePath);
  std::optional<std::wstring> company = cleaned(names.company);
  std::optional<std::wstring> product = cleaned(names.product);
  // The fallback is a real file name already, so it is taken as it is.
  if (!product) product = fileStem(modulePath);

  std::wstring folder = root;
  if (company) folder += L"\\" + *company;
  folder += L"\\" + *product;

  // Converted before anything is made: a root or a name holding a character
  // UTF-8 cannot hold fails the lookup (TextConversionError), where a stand-in
  // would make and keep a folder that is not the user's.
  const std::string folderText = win32::narrow(folder);
  if (folder.size() <= MAX_PATH) {
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      createFolders(folderText);
    }
  }
  return folderText + "\\" + std::string(kSettingsFileName);
}

std::optional<std::string> locateSettingsFile() {
  std::optional<std::wstring> root = roamingAppDataFolder();
  if (!root) return std::nullopt;
  return settingsFileFor(*root, ownModulePathShort());
}

}  // namespace qav::win32
