// Where the launcher finds itself and keeps its files on Linux.
#pragma once

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/identity.h"

namespace qav::gtk {

// The two per-user base folders of the XDG Base Directory rules. Each is
// empty when it cannot be worked out (no usable variable and no home folder).
struct XdgDirs {
  std::string dataHome;    // $XDG_DATA_HOME, default ~/.local/share
  std::string configHome;  // $XDG_CONFIG_HOME, default ~/.config
  // $XDG_DATA_DIRS, the system-wide data folders in order of preference,
  // default /usr/local/share and /usr/share.
  std::vector<std::string> dataDirs;

  // Reads them through `getenv`; a variable that is unset, empty or not an
  // absolute path is ignored, as the rules require. The home folder is $HOME,
  // or the password database's entry for the user.
  static XdgDirs fromEnvironment(const std::function<const char*(const char*)>& getenv =
                                     [](const char* name) {
                                       return static_cast<const char*>(::getenv(name));
                                     });
};

// The full path of the running executable, from /proc/self/exe. Throws
// std::runtime_error with the system's message.
std::string ownExecutablePath();

// The programs that can never be the game client: the running executable,
// when it can be found.
std::vector<std::string> ownProgramPaths();

// The settings file below `configHome`:
// <configHome>/QAV Community/QAV Web Launcher/settings.json. nullopt when
// `configHome` is empty.
std::optional<std::string> settingsFilePath(const std::string& configHome);

// The settings store's locator: the settings file's path, its folder created
// when missing. Throws std::runtime_error when the folder cannot be made.
std::function<std::optional<std::string>()> settingsLocator(std::string configHome);

}  // namespace qav::gtk
