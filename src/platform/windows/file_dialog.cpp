#include "platform/windows/file_dialog.h"

#include <objbase.h>

#include <cwchar>
#include <thread>

#include "common/utf8.h"
#include "platform/windows/common_controls.h"

namespace qav::win32 {

namespace {

// Label and pattern, each ended by a null, and a second null ending the list.
constexpr wchar_t kFilter[] = L"Files (*.exe)\0*.exe\0";
// Long paths fit too; one file is chosen, so this is only an upper bound.
constexpr DWORD kPathBufferChars = 32768;

}  // namespace

ChosenPaths showOpenFileDialog(GetOpenFileNameFn getOpenFileName) {
  // Themed controls in the dialog; comdlg32, loaded at the first dialog, is
  // loaded inside the scope too, so that what it loads is version 6 as well.
  CommonControlsScope commonControls;
  if (getOpenFileName == nullptr) getOpenFileName = system_functions::getOpenFileName();
  if (getOpenFileName == nullptr) return std::nullopt;
  std::vector<wchar_t> path(kPathBufferChars, L'\0');
  OPENFILENAMEW settings{};
  settings.lStructSize = sizeof settings;
  settings.hwndOwner = nullptr;  // the launcher's window stays usable
  settings.lpstrFilter = kFilter;
  settings.nFilterIndex = 1;
  settings.lpstrFile = path.data();
  settings.nMaxFile = kPathBufferChars;
  settings.lpstrTitle = nullptr;
  settings.lpstrInitialDir = nullptr;
  settings.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  if (!getOpenFileName(&settings)) return std::nullopt;
  std::wstring chosen(path.data(), wcsnlen(path.data(), path.size()));
  if (chosen.empty()) return std::nullopt;
  // Nothing replaced: a name holding an unpaired surrogate comes out as text
  // that is not UTF-8, which the state refuses as "Path Not Supported", as it
  // refuses such a name on Linux, instead of storing a path with a stand-in
  // that names no file.
  return std::vector<std::string>{
      toUtf8KeepingSurrogates(std::u16string(chosen.begin(), chosen.end()))};
}

void Win32FileDialog::chooseExecutable(std::function<void(ChosenPaths)> answer) {
  // Detached: a dialog left open when the window closes must not hold up the
  // end of the process; the answer is dropped once the loop is gone.
  std::thread([post = post_, show = show_, answer = std::move(answer)]() mutable {
    // The Explorer-style dialog hosts shell objects, which need COM on its thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ChosenPaths paths;
    try {
      paths = show();
    } catch (...) {
      paths = std::nullopt;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    post([answer = std::move(answer), paths = std::move(paths)]() mutable {
      answer(std::move(paths));
    });
  }).detach();
}

}  // namespace qav::win32
