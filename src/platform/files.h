// Whole-file reads and atomic whole-file replacement, the file system side of
// the settings store. One implementation file per platform.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ports.h"

namespace qav {

// The file's whole content, nullopt when it does not exist. Throws
// std::runtime_error naming the path and the system's message otherwise.
std::optional<std::string> readWholeFile(const std::string& path);

// Replaces `path` with `content` so that the file always holds either the old
// or the new content, also when the process dies or the disk fills up midway:
// the content goes to a temporary file in the same folder, is flushed to the
// disk and then renamed over the target. Missing folders above it are made.
// Makes one attempt and never waits: throws FileBusyError when another program
// holds the target for the moment (Windows), std::runtime_error otherwise; the
// target is then left as it was.
void replaceWholeFile(const std::string& path, const std::string& content);

// Writes `content` to a new file `<path>.bad-<UTC date and time>` beside
// `path` (with a counter when that name is taken), never replacing another
// file, flushed to the disk, and returns its path. `path` itself is not
// touched. Throws std::runtime_error, leaving no partial copy behind.
std::string writeCopyAside(const std::string& path, const std::string& content);

// True when both paths name one existing file, however each is spelled
// (links, letter case on Windows, short names). False when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// Creates `folder` and every missing folder above it. Throws std::runtime_error.
void createFolders(const std::string& folder);

// The settings store's file access on the real file system; the platform
// supplies where the file lives and where diagnostic lines go.
class FileSettingsBackend : public SettingsBackend {
 public:
  using Locator = std::function<std::optional<std::string>()>;
  using DebugSink = std::function<void(const std::string&)>;

  FileSettingsBackend(Locator locate, DebugSink debug)
      : locate_(std::move(locate)), debug_(std::move(debug)) {}

  std::optional<std::string> locate() override { return locate_(); }
  std::optional<std::string> readWhole(const std::string& path) override {
    return readWholeFile(path);
  }
  void replaceWhole(const std::string& path, const std::string& content) override {
    replaceWholeFile(path, content);
  }
  std::string keepCopyAside(const std::string& path, const std::string& content) override {
    return writeCopyAside(path, content);
  }
  void debugLine(const std::string& line) override { debug_(line); }

 private:
  Locator locate_;
  DebugSink debug_;
};

// The launcher's own programs on the real file system: the running
// executable and the programs installed beside it.
class LauncherPrograms : public OwnPrograms {
 public:
  explicit LauncherPrograms(std::vector<std::string> programs) : programs_(std::move(programs)) {}
  bool isOwnProgram(const std::string& path) override {
    return std::ranges::any_of(programs_,
                               [&](const std::string& program) { return sameFile(path, program); });
  }

 private:
  std::vector<std::string> programs_;
};

}  // namespace qav
