/*
 * Works out paths from environment variables, the user database and /proc. The home folder is
 * looked up first, because both per-user base folders fall back to paths below it; one that cannot
 * be found stays an empty string, which settingsFilePath turns into nullopt. The settings locator
 * keeps its own copy of the configuration folder and builds the path again on each call.
 */
#include "platform/linux/locations.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/paths.h"
#include "platform/files.h"
#include "settings.h"

namespace qav::gtk {

namespace {

std::string homeFolder(const std::function<const char*(const char*)>& getenv) {
  if (const char* home = getenv("HOME"); home && *home) return home;
  // A service started without HOME still has an entry in the user database.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a return of 0 with `found` null, so both are tested. The entry's
  // strings lie in `buffer`; returning a std::string copies the folder before the buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && *found->pw_dir) {
    return found->pw_dir;
  }
  return {};
}

std::string baseFolder(const std::function<const char*(const char*)>& getenv, const char* variable,
                       const std::string& home, const char* fallback) {
  // Relative paths are invalid under the XDG rules and must be ignored.
  if (const char* value = getenv(variable); value && value[0] == '/') return value;
  // Otherwise the result would be a folder at the root, such as /.config.
  if (home.empty()) return {};
  return home + fallback;
}

std::vector<std::string> dataFolders(const std::function<const char*(const char*)>& getenv) {
  std::vector<std::string> folders;
  const char* value = getenv("XDG_DATA_DIRS");
  const std::string list =
      value != nullptr && *value != '\0' ? value : "/usr/local/share:/usr/share";
  // For "/a::/b" the starts are 0, 3 and 4: the empty entry at 3 is skipped, and the last end, 6,
  // moves start to 7 and ends the loop. After a trailing colon, start equals the size, where
  // list[start] reads the terminating null.
  for (std::size_t start = 0; start <= list.size();) {
    auto end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    // As with the single folders, relative entries are ignored.
    if (list[start] == '/') folders.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return folders;
}

}  // namespace

XdgDirs XdgDirs::fromEnvironment(const std::function<const char*(const char*)>& getenv) {
  const std::string home = homeFolder(getenv);
  return XdgDirs{baseFolder(getenv, "XDG_DATA_HOME", home, "/.local/share"),
                 baseFolder(getenv, "XDG_CONFIG_HOME", home, "/.config"), dataFolders(getenv)};
}

std::string ownExecutablePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
      throw std::runtime_error(std::string("Cannot read /proc/self/exe: ") + std::strerror(errno));
    }
    // readlink cuts silently and adds no terminator, so a completely filled buffer counts as cut:
    // 4096 bytes read lead to another try with 8192.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // the link was cut: try again with room to spare
  }
}

std::vector<std::string> ownProgramPaths() {
  try {
    return {ownExecutablePath()};
  } catch (const std::runtime_error&) {
    return {};  // without /proc: nothing to compare a choice with
  }
}

std::optional<std::string> settingsFilePath(const std::string& configHome) {
  if (configHome.empty()) return std::nullopt;
  std::string folder = configHome;
  for (const char* name : {kCompanyName, kProductName}) {
    if (auto clean = cleanFolderName(name)) folder += "/" + *clean;
  }
  return folder + "/" + std::string(kSettingsFileName);
}

std::function<std::optional<std::string>()> settingsLocator(std::string configHome) {
  return [configHome = std::move(configHome)]() -> std::optional<std::string> {
    auto path = settingsFilePath(configHome);
    // There is always a slash to find, since settingsFilePath puts one before the file name.
    if (path) createFolders(path->substr(0, path->find_last_of('/')));
    return path;
  };
}

}  // namespace qav::gtk
