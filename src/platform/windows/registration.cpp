/*
 * Writes the registry entries that make Windows run the launcher for a URL scheme. registerScheme
 * builds the command text, then works down from the hive, creating each key through the handle of
 * the one above. A failing status reaches check, which throws RegistrationError, and unwinding
 * closes the open keys, innermost first. Calls go through the RegistryApi passed in, except
 * RegCloseKey.
 */
#include "platform/windows/registration.h"

#include <cstdio>

#include "common/win_handoff.h"
#include "platform/windows/system_message.h"
#include "platform/windows/utf16.h"

namespace qav::win32 {

namespace {

// Closes a registry key once. The hive handle from RegOpenCurrentUser and the
// keys below it are all closed through this.
class Key {
 public:
  Key() = default;
  ~Key() {
    // Still null when the open or create call never succeeded, so there is nothing to close.
    if (key_) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  // Use once per Key: a second call writing here would overwrite the held handle without closing
  // it.
  PHKEY out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

void check(LSTATUS status, const char* step) {
  if (status != ERROR_SUCCESS) throw RegistrationError(step, status);
}

// REG_SZ data is the UTF-16 text with its terminating null; the size handed to
// Windows counts that null too.
LSTATUS setText(const RegistryApi& api, HKEY key, const wchar_t* name, const std::wstring& text) {
  // Counted in bytes, not characters: the empty text gives (0 + 1) * 2 = 2.
  const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
  return api.setValue(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
}

std::string hex(HRESULT hr) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08lX", static_cast<unsigned long>(hr));
  return buffer;
}

}  // namespace

RegistryApi RegistryApi::real() {
  return {RegOpenCurrentUser, RegCreateKeyW, RegSetValueExW, RegDeleteValueW};
}

// Code 5, for instance, becomes HRESULT 0x80070005, which ends the message in brackets.
RegistrationError::RegistrationError(const std::string& step, LSTATUS code)
    : std::runtime_error(step + " failed: " + win32::systemMessage(static_cast<DWORD>(code)) +
                         " [" + hex(HRESULT_FROM_WIN32(static_cast<unsigned long>(code))) + "]"),
      code_(code),
      hresult_(HRESULT_FROM_WIN32(static_cast<unsigned long>(code))) {}

std::wstring schemeCommandLine(const std::wstring& exePath) {
  // Copied unit by unit, which loses nothing because wchar_t is 16 bits wide on Windows.
  const std::u16string command =
      qav::schemeCommandLine(std::u16string(exePath.begin(), exePath.end()));
  return std::wstring(command.begin(), command.end());
}

void registerScheme(const std::wstring& scheme, const std::wstring& exePath,
                    const RegistryApi& api) {
  const std::wstring command = schemeCommandLine(exePath);
  const std::wstring schemeKeyPath = L"Software\\Classes\\" + scheme;

  Key hive;
  check(api.openCurrentUser(KEY_ALL_ACCESS, hive.out()), "RegOpenCurrentUser");

  Key schemeKey;
  check(api.createKey(hive.get(), schemeKeyPath.c_str(), schemeKey.out()),
        ("RegCreateKeyW(" + win32::narrowReplacing(schemeKeyPath) + ")").c_str());
  check(setText(api, schemeKey.get(), L"URL Protocol", std::wstring()),
        "RegSetValueExW(URL Protocol)");

  Key commandKey;
  check(api.createKey(schemeKey.get(), L"shell\\open\\command", commandKey.out()),
        "RegCreateKeyW(shell\\open\\command)");
  // A null name addresses the key's default value.
  check(setText(api, commandKey.get(), nullptr, command), "RegSetValueExW(shell\\open\\command)");
  // Only this one value: it alone takes the link away from our command.
  const LSTATUS removed = api.deleteValue(commandKey.get(), L"DelegateExecute");
  // A missing value is already the wanted state, so registering again succeeds; other errors
  // throw, with the command already written.
  if (removed != ERROR_FILE_NOT_FOUND) check(removed, "RegDeleteValueW(DelegateExecute)");
}

}  // namespace qav::win32
