// Where the settings file lives on Windows: the roaming application-data
// folder, then the company and product names from the executable's version
// resource.
#pragma once

#include <windows.h>

#include <shlobj.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/windows/shell_functions.h"

namespace qav::win32 {

// The names a version resource gives, read from the string table of language
// 0409 with code page 04e4 and then 04b0; nullopt when neither has the name.
struct VersionNames {
  std::optional<std::wstring> company;
  std::optional<std::wstring> product;
};
VersionNames readVersionNames(const std::wstring& modulePath);

using KnownFolderFn = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

// The roaming application-data folder. E_INVALIDARG and E_FAIL are real
// failures and throw; any other failure means the user has no such folder and
// gives nullopt, so the settings then live in memory only.
std::optional<std::wstring> roamingAppDataFolder(KnownFolderFn knownFolder = knownFolderPath);

// The running executable's path, at most MAX_PATH characters. Throws with the
// system's message when GetModuleFileNameW fails or the path is longer.
std::wstring ownModulePathShort();

// The settings file for the executable at `modulePath` under `root`:
// root\<company>\<product>\settings.json, or root\<product>\settings.json
// without a company name. Both names are cleaned for use as folder names; a
// missing product name falls back to the executable's file name without its
// extension. The folder is created when it is missing and its path is at most
// MAX_PATH characters long. Returns the path as UTF-8; throws
// TextConversionError, creating nothing, when UTF-8 cannot hold it (an
// unpaired surrogate in the root, in a name or in the executable's name).
std::string settingsFileFor(const std::wstring& root, const std::wstring& modulePath);

// The whole lookup for the running launcher: nullopt when the user has no
// roaming folder. Throws when locating fails.
std::optional<std::string> locateSettingsFile();

}  // namespace qav::win32
