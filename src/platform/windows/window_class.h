// The class name of the launcher's main window. The setup and the uninstaller
// find (and close) a running launcher by it, and the setup's script reads it
// from this file when it is built, so this line is the name's only spelling.
// It stays the same in every version: an older setup looks for it too.
#pragma once

namespace qav::win32 {

constexpr wchar_t kWindowClass[] = L"QavWebLauncher.Window";

}  // namespace qav::win32
