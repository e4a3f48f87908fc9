#include "platform/linux/exec_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/desktop_entry.h"
#include "platform/files.h"

namespace qav::gtk {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

std::string linkTarget(const std::string& linkPath) {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink(linkPath.c_str(), buffer.data(), buffer.size());
    if (n < 0) fail("Cannot read the link", linkPath, errno);
    if (static_cast<std::size_t>(n) < buffer.size()) return {buffer.data(), buffer.data() + n};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

LinkOutcome pointSymbolicLink(const std::string& linkPath, const std::string& target) {
  struct stat info {};
  if (::lstat(linkPath.c_str(), &info) == 0) {
    if (!S_ISLNK(info.st_mode)) return LinkOutcome::kBlocked;
    // Every start comes here: a link that is right is not written again.
    if (linkTarget(linkPath) == target) return LinkOutcome::kPointed;
  } else if (errno != ENOENT) {
    fail("Cannot look at", linkPath, errno);
  }
  createFolders(linkPath.substr(0, linkPath.find_last_of('/')));

  // A link cannot be rewritten in place, and removing it first would leave a
  // moment without one, in which a click finds no program. The new link is
  // made beside it and renamed over it instead. The name holds the process
  // id, so two starts at once do not take each other's. (The folder is the
  // launcher's own: between the look above and the rename nobody else puts a
  // file there.)
  const std::string fresh = linkPath + ".new-" + std::to_string(::getpid());
  if (::unlink(fresh.c_str()) != 0 && errno != ENOENT) fail("Cannot remove", fresh, errno);
  if (::symlink(target.c_str(), fresh.c_str()) != 0) fail("Cannot create the link", fresh, errno);
  if (std::rename(fresh.c_str(), linkPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(fresh.c_str());
    // A folder that appeared meanwhile refuses the rename: it is not ours.
    if (error == EISDIR || error == ENOTEMPTY || error == EEXIST) return LinkOutcome::kBlocked;
    fail("Cannot replace", linkPath, error);
  }
  return LinkOutcome::kPointed;
}

std::string entryProgramPath(const std::string& exePath, const std::string& dataHome) {
  if (desktopExecTakesAsIs(exePath)) return exePath;
  std::string linkPath = dataHome + "/" + kExecLinkPath;
  const char* why = nullptr;
  std::string detail;
  bool linkAsIs = false;
  try {
    linkAsIs = desktopExecTakesAsIs(linkPath);
  } catch (const std::invalid_argument&) {
    // A data folder that is no UTF-8 cannot be named either; the copy's own
    // path still can.
  }
  if (!linkAsIs) {
    why = "its own path needs quoting too";
  } else {
    try {
      if (pointSymbolicLink(linkPath, exePath) == LinkOutcome::kPointed) return linkPath;
      why = "a file or folder that is not ours is in its place";
    } catch (const std::runtime_error& e) {
      why = "it cannot be made";
      detail = e.what();
    }
  }
  std::fprintf(stderr,
               "qav-web-launcher: no link at %s names this copy (%s%s%s); the desktop entry "
               "names %s in quotes, which xdg-open without a known desktop cannot start\n",
               linkPath.c_str(), why, detail.empty() ? "" : ": ", detail.c_str(), exePath.c_str());
  return exePath;
}

}  // namespace qav::gtk
