// What the running process knows of itself: its executable's path, the
// launcher's own programs beside it, and a line in the debugger's output.
#pragma once

#include <string>
#include <vector>

namespace qav::win32 {

// The running executable's full path, however long.
std::wstring ownExecutablePath();

// The programs that can never be the game client: the running executable and
// the installer's uninstaller beside it.
std::vector<std::string> ownProgramPaths();

// A line in the debugger's output.
void debugLine(const std::string& line);

}  // namespace qav::win32
