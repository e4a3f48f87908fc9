// The launcher's entry: the start-up that launcherMain builds, window included.
#include <windows.h>

#include <exception>
#include <string>

#include "platform/windows/launcher_main.h"

// The parameters are named as the system headers declare them.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int nShowCmd) {
  try {
    return qav::win32::launcherMain(hInstance, nShowCmd);
  } catch (const std::exception& e) {
    // A failure that ends start-up shows nothing; it leaves a line for a
    // debugger and a non-zero exit status.
    qav::win32::debugLine(std::string("The launcher could not start: ") + e.what());
    return 1;
  }
}
