#include "platform/files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/copy_aside.h"

#ifdef _WIN32
#include <windows.h>

#include <thread>

#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"
#endif

namespace qav {
namespace {

namespace fs = std::filesystem;

UtcTime utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  return {static_cast<int>(date.year()),
          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())),
          static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()),
          static_cast<int>(time.seconds().count())};
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("qav-files-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  std::string path(const std::string& relative) {
    auto p = (root / fs::u8path(relative)).u8string();
    return std::string(p.begin(), p.end());
  }
  std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
  }

  fs::path root;
};

TEST_F(FilesTest, MissingFileReadsAsNothing) {
  EXPECT_EQ(readWholeFile(path("none.json")), std::nullopt);
  EXPECT_EQ(readWholeFile(path("no/such/folder/none.json")), std::nullopt);
}

TEST_F(FilesTest, ReplaceCreatesFoldersAndRoundTripsBytes) {
  const std::string target = path("QAV Community/QAV Web Launcher \xE2\x9D\xA4/settings.json");
  const std::string content = std::string("{\"k\":\"\xC3\xA9\"}\n") + std::string(1, '\0') + "end";
  replaceWholeFile(target, content);
  EXPECT_EQ(readWholeFile(target), content);
  replaceWholeFile(target, "{}");
  EXPECT_EQ(readWholeFile(target), "{}");
  replaceWholeFile(target, "");
  EXPECT_EQ(readWholeFile(target), "");
  EXPECT_EQ(entries(fs::u8path(target).parent_path()), 1u) << "no temporary file left behind";
}

TEST_F(FilesTest, FailedReplaceLeavesTheOldFileAndNoLeftovers) {
  const std::string target = path("settings.json");
  replaceWholeFile(target, "old");
  // A folder in the way of the target makes the final rename fail.
  const std::string blocked = path("blocked.json");
  fs::create_directories(fs::u8path(blocked) / "inside");
  EXPECT_THROW(replaceWholeFile(blocked, "new"), std::runtime_error);
  EXPECT_EQ(readWholeFile(target), "old");
  EXPECT_EQ(entries(root), 2u) << "only settings.json and the blocking folder";
  // A file where a folder should be.
  EXPECT_THROW(replaceWholeFile(path("settings.json/x.json"), "new"), std::runtime_error);
  EXPECT_EQ(readWholeFile(target), "old");
}

// The content of a settings file about to be replaced is copied beside it,
// never over an earlier copy; the file itself is left to the replace.
TEST_F(FilesTest, CopyAsideWritesANewFileBesideAndNeverReplaces) {
  const std::string target = path("Launcher \xE2\x9D\xA4 J\xC3\xBCrgen/settings.json");
  replaceWholeFile(target, "[1]");
  const UtcTime before = utcNow();
  const std::string first = writeCopyAside(target, "[1]");
  const UtcTime after = utcNow();
  // Named by the clock's UTC time, read before and after in case it ticked.
  EXPECT_TRUE(first == copyAsideName(target, before, 1) || first == copyAsideName(target, after, 1))
      << first;
  EXPECT_EQ(readWholeFile(first), "[1]");
  EXPECT_EQ(readWholeFile(target), "[1]") << "the file itself is not touched";

  const std::string second = writeCopyAside(target, std::string("2\0", 2));
  EXPECT_NE(second, first);
  EXPECT_EQ(readWholeFile(first), "[1]") << "an earlier copy is never replaced";
  EXPECT_EQ(readWholeFile(second), std::string("2\0", 2));
  EXPECT_EQ(entries(fs::u8path(target).parent_path()), 3u);

  EXPECT_THROW(writeCopyAside(path("no/such/folder/settings.json"), "x"), std::runtime_error);
}

TEST_F(FilesTest, SameFileComparesFilesNotSpellings) {
  const std::string a = path("a.exe");
  const std::string b = path("b.exe");
  replaceWholeFile(a, "a");
  replaceWholeFile(b, "b");
  EXPECT_TRUE(sameFile(a, a));
  EXPECT_FALSE(sameFile(a, b));
  EXPECT_FALSE(sameFile(a, path("missing.exe")));
  EXPECT_FALSE(sameFile(path("missing.exe"), path("missing.exe")));
  // The same file reached through a longer spelling.
  fs::create_directories(root / "sub");
  EXPECT_TRUE(sameFile(a, path("sub/../a.exe")));
#ifdef _WIN32
  std::string upper = a;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(sameFile(a, upper)) << "letter case does not matter on Windows";
#else
  fs::create_symlink(fs::u8path(a), root / "link.exe");
  EXPECT_TRUE(sameFile(path("link.exe"), a));
  fs::create_hard_link(fs::u8path(a), root / "hard.exe");
  EXPECT_TRUE(sameFile(path("hard.exe"), a));
#endif
}

#ifndef _WIN32
// Settings kept by a dot-file manager are a link into its repository: a save
// replaces the link's target, and the link stays a link.
TEST_F(FilesTest, ReplaceThroughASymbolicLinkReplacesItsTarget) {
  fs::create_directories(root / "dotfiles" / "qav");
  const std::string target = path("dotfiles/qav/settings.json");
  replaceWholeFile(target, "old");
  fs::create_directories(root / "config");
  fs::create_symlink("../dotfiles/qav/settings.json", root / "config" / "settings.json");
  // A link to a link, and one whose target does not exist yet.
  fs::create_symlink("settings.json", root / "config" / "again.json");
  fs::create_symlink("../dotfiles/qav/new.json", root / "config" / "dangling.json");

  replaceWholeFile(path("config/again.json"), "new");
  EXPECT_TRUE(fs::is_symlink(root / "config" / "again.json"));
  EXPECT_TRUE(fs::is_symlink(root / "config" / "settings.json"));
  EXPECT_EQ(readWholeFile(target), "new");
  replaceWholeFile(path("config/dangling.json"), "made");
  EXPECT_TRUE(fs::is_symlink(root / "config" / "dangling.json"));
  EXPECT_EQ(readWholeFile(path("dotfiles/qav/new.json")), "made");
  EXPECT_EQ(entries(root / "dotfiles" / "qav"), 2u) << "no temporary file left behind";
  EXPECT_EQ(entries(root / "config"), 3u);
}
#endif

TEST_F(FilesTest, CreateFoldersMakesEveryMissingParent) {
  const std::string deep = path("a/b/c");
  createFolders(deep);
  createFolders(deep);  // already there
  EXPECT_TRUE(fs::is_directory(fs::u8path(deep)));
}

#ifdef _WIN32
TEST_F(FilesTest, ReplaceThroughASymbolicLinkReplacesItsTarget) {
  const std::string target = path("target.json");
  const std::string link = path("settings.json");
  replaceWholeFile(target, "old");
  // Wine (8 and 10 alike) answers success and makes nothing.
  if (!CreateSymbolicLinkW(win32::widen(link).c_str(), win32::widen(target).c_str(), 0) ||
      !(GetFileAttributesW(win32::widen(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
      GetFileAttributesW(win32::widen(link).c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no symbolic links here";
  }
  replaceWholeFile(link, "new");
  EXPECT_TRUE(GetFileAttributesW(win32::widen(link).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the link stays a link";
  EXPECT_EQ(readWholeFile(target), "new");
  EXPECT_EQ(entries(root), 2u) << "no temporary file left behind";
}

// Another program holding the file open without sharing (a scanner, an editor)
// makes the replace fail for a moment. One call is one attempt: it says the
// file is busy and leaves it as it was, and the caller tries again later.
TEST_F(FilesTest, HeldTargetIsReportedBusyAtOnceAndLeftIntact) {
  const std::string target = path("settings.json");
  replaceWholeFile(target, "old");
  {
    win32::Handle held(CreateFileW(win32::widen(target).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    // Released while the call would still be retrying if it waited itself.
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.reset();
    });
    EXPECT_THROW(replaceWholeFile(target, "new"), FileBusyError);
    release.join();
  }
  EXPECT_EQ(readWholeFile(target), "old") << "the call must not wait for the file";
  EXPECT_EQ(entries(root), 1u) << "no temporary file left behind";
  replaceWholeFile(target, "new");
  EXPECT_EQ(readWholeFile(target), "new");
}
#endif

}  // namespace
}  // namespace qav
