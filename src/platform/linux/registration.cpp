#include "platform/linux/registration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "common/desktop_entry.h"
#include "launcher_icon_images.h"
#include "platform/files.h"
#include "platform/linux/exec_link.h"

namespace qav::gtk {

namespace {

// The keys the packaged entry carries too, in its order; only Exec differs.
// Version 1.4: Debian's desktop-file-validate knows no later one, and the
// entry uses nothing newer.
constexpr std::string_view kEntryHead =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.4\n"
    "Name=QAV Web Launcher\n"
    "Comment=Starts the game client for qav:// links\n";
constexpr std::string_view kEntryTail =
    " %u\n"
    "Icon=org.qav.WebLauncher\n"
    "Terminal=false\n"
    "StartupNotify=true\n"
    "StartupWMClass=org.qav.WebLauncher\n"
    "Categories=Game;\n"
    "Keywords=QAV;game;launcher;link;\n"
    "MimeType=x-scheme-handler/qav;\n";

// What launchers before the shared ID wrote around their Exec value.
constexpr std::string_view kLegacyHead =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Version=1.5\n"
    "Name=QAV Web Launcher\n"
    "Comment=Starts the game client for qav:// links\n";
constexpr std::string_view kLegacyTail =
    " %u\n"
    "Terminal=false\n"
    "NoDisplay=true\n"
    "MimeType=x-scheme-handler/qav;\n";

// The file a rename must replace: the target of a symbolic link (as dot-file
// managers keep it), so that the link itself survives.
std::string resolvedTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// Every start registers afresh, but a file that already holds exactly the
// registration is left alone: rewriting it costs a synced write per file on
// each start and changes nothing.
void writeIfChanged(const std::string& path, const std::string& text) {
  if (readWholeFile(path) != text) replaceWholeFile(path, text);
}

// Reads a file that the registration only looks at; one that cannot be read
// (a folder of that name) counts as missing rather than failing the start.
std::optional<std::string> readIfPossible(const std::string& path) {
  try {
    return readWholeFile(path);
  } catch (const std::runtime_error&) {
    return std::nullopt;
  }
}

void removeIfOurs(const std::string& path) {
  const auto text = readIfPossible(path);
  if (!text || !isOwnDesktopEntry(*text)) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    throw std::runtime_error("Cannot remove " + path + ".");
  }
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The file `program` names the way execvp finds it: as it is when it holds a
// slash, otherwise the first executable of that name along `searchPath`.
std::optional<std::string> findProgram(const std::string& program, const std::string& searchPath) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) return program;
  for (std::size_t start = 0; start <= searchPath.size();) {
    auto end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = searchPath.substr(start, end - start);
    // An empty or relative element depends on the folder a link is opened
    // from; no desktop resolves it the same way, so it finds nothing here.
    if (folder.starts_with('/')) {
      std::string candidate = folder;
      candidate += '/';
      candidate += program;
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    start = end + 1;
  }
  return std::nullopt;
}

// True when the installed entry of our ID that desktops see first (the one a
// per-user entry would hide) starts the executable at `exePath`.
bool installedEntryStarts(const std::string& exePath, const XdgDirs& dirs,
                          const std::string& searchPath) {
  for (const std::string& folder : dirs.dataDirs) {
    const auto text = readIfPossible(folder + "/applications/" + kDesktopEntryName);
    if (!text) continue;
    const auto exec = desktopEntryValue(*text, "Exec");
    const auto program = exec ? desktopExecProgram(*exec) : std::nullopt;
    const auto found = program ? findProgram(*program, searchPath) : std::nullopt;
    return found && sameFile(*found, exePath);
  }
  return false;
}

// The icon the per-user entry names, into the user's hicolor theme, so that a
// lone copied executable has an icon in menus and choosers too. An icon is
// no reason to fail the registration: a file that cannot be written is said
// on standard error and the entry stays.
void writeIcons(const std::string& dataHome) {
  const std::string theme = dataHome + "/icons/hicolor/";
  for (const icon::ThemeFile& file : icon::kThemeFiles) {
    const std::string path = theme + file.path;
    try {
      writeIfChanged(path, std::string(reinterpret_cast<const char*>(file.data), file.size));
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "qav-web-launcher: cannot write the icon %s: %s\n", path.c_str(),
                   e.what());
    }
  }
}

}  // namespace

std::string desktopEntryText(const std::string& exePath) {
  return std::string(kEntryHead) + "Exec=" + desktopExecQuote(exePath) + std::string(kEntryTail) +
         kOwnEntryKey + "=true\n";
}

bool isOwnDesktopEntry(std::string_view text) {
  if (desktopEntryValue(text, kOwnEntryKey) == "true") return true;
  const std::string head = std::string(kLegacyHead) + "Exec=";
  if (!text.starts_with(head) || !text.ends_with(kLegacyTail)) return false;
  if (text.size() < head.size() + kLegacyTail.size()) return false;
  const auto exec = text.substr(head.size(), text.size() - head.size() - kLegacyTail.size());
  return !exec.empty() && exec.find('\n') == std::string_view::npos;
}

std::string mergeMimeappsList(std::string_view oldText) {
  return qav::mergeMimeappsList(oldText, kSchemeMimeType, kDesktopEntryName);
}

void registerScheme(const std::string& exePath, const XdgDirs& dirs,
                    const std::string& searchPath) {
  if (dirs.dataHome.empty() || dirs.configHome.empty()) {
    throw std::runtime_error("Cannot find the user's data and configuration folders.");
  }
  const std::string applications = dirs.dataHome + "/applications/";
  // Checked before anything is written: a path a desktop entry cannot hold
  // fails the registration whether or not the entry is needed.
  desktopExecQuote(exePath);
  removeIfOurs(applications + kLegacyDesktopEntryName);
  if (installedEntryStarts(exePath, dirs, searchPath)) {
    removeIfOurs(applications + kDesktopEntryName);
  } else {
    // The package brings its icons; a build that is not installed writes
    // its own, before the entry that names them.
    writeIcons(dirs.dataHome);
    writeIfChanged(applications + kDesktopEntryName,
                   desktopEntryText(entryProgramPath(exePath, dirs.dataHome)));
  }

  const std::string mimeapps = resolvedTarget(dirs.configHome + "/mimeapps.list");
  const std::optional<std::string> current = readWholeFile(mimeapps);
  const std::string merged = mergeMimeappsList(current.value_or(""));
  if (current != merged) replaceWholeFile(mimeapps, merged);
}

void registerScheme(const std::string& exePath, const XdgDirs& dirs) {
  const char* path = std::getenv("PATH");
  registerScheme(exePath, dirs, path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace qav::gtk
