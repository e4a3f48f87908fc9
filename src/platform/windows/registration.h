// The per-user registration of the launcher as the handler of its URL scheme:
// HKCU\Software\Classes\<scheme> with "URL Protocol" and shell\open\command.
#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

namespace qav::win32 {

// The advapi32 calls the registration makes. Tests replace single calls
// to make one step fail; everything else uses real().
struct RegistryApi {
  using OpenCurrentUserFn = LSTATUS(WINAPI*)(REGSAM access, PHKEY result);
  using CreateKeyFn = LSTATUS(WINAPI*)(HKEY parent, LPCWSTR subKey, PHKEY result);
  using SetValueFn = LSTATUS(WINAPI*)(HKEY key, LPCWSTR name, DWORD reserved, DWORD type,
                                      const BYTE* data, DWORD size);

  using DeleteValueFn = LSTATUS(WINAPI*)(HKEY key, LPCWSTR name);

  OpenCurrentUserFn openCurrentUser{};
  CreateKeyFn createKey{};
  SetValueFn setValue{};
  DeleteValueFn deleteValue = RegDeleteValueW;

  static RegistryApi real();
};

// A registry call that did not return ERROR_SUCCESS. `hresult()` is the
// code turned into an HRESULT by HRESULT_FROM_WIN32; `what()` names the call
// and the system's message.
class RegistrationError : public std::runtime_error {
 public:
  RegistrationError(const std::string& step, LSTATUS code);
  HRESULT hresult() const { return hresult_; }
  LSTATUS code() const { return code_; }

 private:
  LSTATUS code_;
  HRESULT hresult_;
};

// The command Windows runs for a link (qav::schemeCommandLine).
std::wstring schemeCommandLine(const std::wstring& exePath);

// Writes the registration afresh: opens the current user's hive, creates or
// opens Software\Classes\<scheme>, sets "URL Protocol" to the empty text,
// creates or opens shell\open\command below it and sets its default value to
// schemeCommandLine(exePath). Both values are REG_SZ with sizes that include
// the terminating null. A "DelegateExecute" value beside the command is
// removed: Windows would run the COM handler it names instead of our command,
// so links would go elsewhere while the launcher looks registered. Nothing
// else under the key is set or removed.
// Throws RegistrationError at the first call that fails; what the earlier
// calls wrote stays. Every handle opened is closed on both roads.
void registerScheme(const std::wstring& scheme, const std::wstring& exePath,
                    const RegistryApi& api = RegistryApi::real());

}  // namespace qav::win32
