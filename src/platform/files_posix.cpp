#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/copy_aside.h"
#include "platform/files.h"

namespace qav {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, so that a failing close (a late write error) is seen.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::nullopt;
    fail("Cannot open", path, errno);
  }
  std::string content;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("Cannot read", path, errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

namespace {

// Writes all of `content` to `fd`; false with errno set when a write fails.
bool writeAll(int fd, const std::string& content) {
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

void syncFolder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// The file a rename must replace: the final target of a symbolic link (as
// dot-file managers keep the settings), so that the link itself survives. A
// link whose target is missing still names where the file belongs.
std::string finalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t n = ::readlink(current.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return current;
    const std::string_view target(buffer.data(), static_cast<std::size_t>(n));
    if (target.starts_with('/')) {
      current = target;
    } else {
      current = folderOf(current).append("/").append(target);
    }
  }
  // A loop of links leads to no file: the first link is replaced by one.
  return path;
}

}  // namespace

std::string writeCopyAside(const std::string& path, const std::string& content) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  const UtcTime time{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                     utc.tm_hour,        utc.tm_min,     utc.tm_sec};
  for (int attempt = 1; attempt <= kCopyAsideAttempts; ++attempt) {
    std::string aside = copyAsideName(path, time, attempt);
    // Never over another file: an earlier copy kept aside stays too. The
    // copy is the user's own, so only the user may read it.
    Fd fd(::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      fail("Cannot create", aside, errno);
    }
    auto discard = [&](const char* what, int error) {
      ::unlink(aside.c_str());
      fail(what, aside, error);
    };
    if (!writeAll(fd.get(), content)) discard("Cannot write", errno);
    if (::fsync(fd.get()) != 0) discard("Cannot flush", errno);
    if (fd.close() != 0) discard("Cannot close", errno);
    syncFolder(folderOf(aside));
    return aside;
  }
  fail("Cannot create a copy beside", path, EEXIST);
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void createFolders(const std::string& folder) {
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    partial = folder.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      fail("Cannot create the folder", partial, errno);
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    fail("Not a folder:", folder, ENOTDIR);
  }
}

void replaceWholeFile(const std::string& path, const std::string& content) {
  const std::string target = finalTarget(path);
  const std::string folder = folderOf(target);
  createFolders(folder);

  std::string temp = target + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));
  if (fd.get() < 0) fail("Cannot create a temporary file beside", target, errno);
  // mkstemp makes the file private; a replaced file keeps the mode it had,
  // a new one gets the usual mode of a user's file.
  struct stat existing {};
  ::fchmod(fd.get(), ::stat(target.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : 0644);
  auto discard = [&](const char* what, int error) {
    ::unlink(temp.c_str());
    fail(what, target, error);
  };

  if (!writeAll(fd.get(), content)) discard("Cannot write", errno);
  // The data must be on the disk before the rename makes it the file;
  // otherwise a crash can leave an empty file under the real name.
  if (::fsync(fd.get()) != 0) discard("Cannot flush", errno);
  if (fd.close() != 0) discard("Cannot close", errno);
  if (std::rename(temp.c_str(), target.c_str()) != 0) discard("Cannot replace", errno);

  // And the rename itself must reach the disk.
  syncFolder(folder);
}

}  // namespace qav
