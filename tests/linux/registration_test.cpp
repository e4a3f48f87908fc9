// The qav scheme's registration: the desktop entry's Exec line, the merge
// into mimeapps.list, the files on disk, and what real readers of them
// (GLib's launcher, xdg-mime) make of the result.
#include "platform/linux/registration.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/desktop_entry.h"
#include "platform/files.h"
#include "platform/linux/exec_link.h"
#include "platform/linux/locations.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::Child;
using testing::fileExists;
using testing::makeTempFolder;
using testing::readFile;
using testing::writeFile;

// The per-user entry carries the packaged entry's keys, so a user sees the
// same menu item and icon whichever of the two is in use; only Exec differs,
// and our mark says who wrote it.
TEST(DesktopEntryText, IsThePackagedEntryWithItsOwnExecAndOurMark) {
  const std::string packaged =
      readFile(QAV_SOURCE_DIR "/packaging/linux/org.qav.WebLauncher.desktop");
  ASSERT_FALSE(packaged.empty());
  EXPECT_EQ(desktopEntryText("qav-web-launcher"), packaged + "X-QAV-Launcher=true\n");

  const std::string text = desktopEntryText("/opt/my apps/qav-web-launcher");
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/qav-web-launcher\" %u\n"), std::string::npos);
  EXPECT_EQ(text.find("NoDisplay"), std::string::npos) << "shown in menus like the package's";
  EXPECT_TRUE(isOwnDesktopEntry(text));
  EXPECT_FALSE(isOwnDesktopEntry(packaged));
}

// Our line in each of mimeapps.list's two groups, when no one else has one.
const std::string kOurLine = "x-scheme-handler/qav=org.qav.WebLauncher.desktop;\n";

// What launchers before the shared ID wrote, for a given Exec value.
std::string legacyEntry(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nVersion=1.5\nName=QAV Web Launcher\n"
         "Comment=Starts the game client for qav:// links\nExec=" +
         exec + " %u\nTerminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/qav;\n";
}

TEST(IsOwnDesktopEntry, KnowsOurMarkAndTheEarlierTextOnly) {
  struct Case {
    const char* name;
    std::string text;
    bool ours;
  };
  const Case cases[] = {
      {"the earlier text", legacyEntry("/home/u/bin/qav-web-launcher"), true},
      {"the earlier text, quoted path", legacyEntry(R"("/home/u/my bin/qav-web-launcher")"), true},
      {"marked", "[Desktop Entry]\nName=Mine\nExec=x\nX-QAV-Launcher=true\n", true},
      {"marked false", "[Desktop Entry]\nExec=x\nX-QAV-Launcher=false\n", false},
      {"mark in another group", "[Desktop Entry]\nExec=x\n[X]\nX-QAV-Launcher=true\n", false},
      {"the earlier text edited by the user",
       legacyEntry("/home/u/bin/qav-web-launcher") + "Icon=mine\n", false},
      {"the earlier text with two lines for Exec", legacyEntry("/a %u\nExec=/b"), false},
      {"the earlier text without Exec value", legacyEntry(""), false},
      {"someone else's", "[Desktop Entry]\nName=Other\nExec=other %u\n", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isOwnDesktopEntry(c.text), c.ours);
  }
}

TEST(MergeMimeappsList, NamesOurEntryAsTheDefaultAndTheFirstRegisteredHandler) {
  EXPECT_EQ(
      mergeMimeappsList("[Default Applications]\nx-scheme-handler/qav=qav-web-launcher.desktop;\n"
                        "[Added Associations]\nx-scheme-handler/qav=other.desktop;\n"),
      "[Default Applications]\nx-scheme-handler/qav=org.qav.WebLauncher.desktop;\n"
      "[Added Associations]\n"
      "x-scheme-handler/qav=org.qav.WebLauncher.desktop;other.desktop;\n");
}

class RegisterSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempFolder("registration");
    dirs_ = XdgDirs{
        root_ + "/data", root_ + "/config", {root_ + "/system/local", root_ + "/system/share"}};
  }
  std::string desktopFile() const { return dirs_.dataHome + "/applications/" + kDesktopEntryName; }
  std::string legacyFile() const {
    return dirs_.dataHome + "/applications/" + kLegacyDesktopEntryName;
  }
  // An installed program and its entry in one of the system data folders.
  std::string install(const std::string& dataDir, const std::string& exec) {
    const std::string program = root_ + "/system/bin/qav-web-launcher";
    if (!fileExists(program)) {
      std::filesystem::create_directories(root_ + "/system/bin");
      std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, program);
    }
    writeFile(dataDir + "/applications/" + kDesktopEntryName,
              "[Desktop Entry]\nType=Application\nName=QAV Web Launcher\nExec=" + exec + "\n");
    return program;
  }
  std::string searchPath() const {
    return "relative/bin::" + root_ + "/nowhere:" + root_ + "/system/bin";
  }
  std::string mimeappsFile() const { return dirs_.configHome + "/mimeapps.list"; }

  std::string root_;
  XdgDirs dirs_;
};

TEST_F(RegisterSchemeTest, WritesBothFilesAndKeepsForeignLines) {
  const std::string foreign =
      "[Default Applications]\ntext/html=firefox.desktop;\n\n[Added Associations]\n"
      "image/png=eog.desktop;\n";
  writeFile(mimeappsFile(), foreign);

  registerScheme("/opt/qav/launcher", dirs_);
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText("/opt/qav/launcher"));
  EXPECT_EQ(readFile(mimeappsFile()), mergeMimeappsList(foreign));

  // A moved executable registers its new path at its next start.
  registerScheme("/srv/elsewhere/launcher", dirs_);
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText("/srv/elsewhere/launcher"));
  EXPECT_EQ(readFile(mimeappsFile()), mergeMimeappsList(foreign));
  // No temporary file is left beside either.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dirs_.configHome),
                          std::filesystem::directory_iterator()),
            1);
}

// The per-user entry's Icon= resolves through an icon lookup to the
// launcher's own icons, the package's files byte for byte, so a lone copied
// executable shows its icon in menus and in the portal's chooser.
TEST_F(RegisterSchemeTest, APortableBuildWritesTheIconItsEntryNames) {
  registerScheme("/opt/qav/launcher", dirs_);
  const std::filesystem::path built = QAV_ICON_THEME_DIR;
  const std::string theme = dirs_.dataHome + "/icons/hicolor/";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(built)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string relative = std::filesystem::relative(entry.path(), built);
    EXPECT_EQ(readFile(theme + relative), readFile(entry.path())) << relative;
  }
  EXPECT_GE(files, 2);

  const auto icon = desktopEntryValue(readFile(desktopFile()), "Icon");
  ASSERT_TRUE(icon.has_value());
  GtkIconTheme* lookup = gtk_icon_theme_new();
  const std::string userIcons = dirs_.dataHome + "/icons";
  // The system folder holds hicolor's index of sizes, which the user's lacks.
  const gchar* searchPath[] = {userIcons.c_str(), "/usr/share/icons"};
  gtk_icon_theme_set_search_path(lookup, searchPath, 2);
  for (int size : {16, 48, 100, 512}) {
    SCOPED_TRACE(size);
    GtkIconInfo* info =
        gtk_icon_theme_lookup_icon(lookup, icon->c_str(), size, GtkIconLookupFlags{});
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(std::string(gtk_icon_info_get_filename(info)).starts_with(theme))
        << gtk_icon_info_get_filename(info);
    g_object_unref(info);
  }
  g_object_unref(lookup);
}

// A start that finds the registration in place replaces no file; a file
// that differs is written again.
TEST_F(RegisterSchemeTest, WritesOnlyWhatIsMissingOrDifferent) {
  registerScheme("/opt/qav/launcher", dirs_);
  const std::string icon = dirs_.dataHome + "/icons/hicolor/48x48/apps/org.qav.WebLauncher.png";
  const auto inode = [](const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_ino;
  };
  const std::vector<std::string> files = {desktopFile(), mimeappsFile(), icon};
  std::vector<ino_t> before;
  for (const auto& file : files) before.push_back(inode(file));
  const std::string iconBytes = readFile(icon);

  registerScheme("/opt/qav/launcher", dirs_);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(inode(files[i]), before[i]) << files[i] << " was replaced";
  }

  writeFile(icon, "not a picture");
  writeFile(mimeappsFile(), "[Default Applications]\n" + kOurLine);
  registerScheme("/opt/qav/launcher", dirs_);
  EXPECT_EQ(readFile(icon), iconBytes);
  EXPECT_EQ(readFile(mimeappsFile()),
            "[Default Applications]\n" + kOurLine + "\n[Added Associations]\n" + kOurLine);
}

TEST_F(RegisterSchemeTest, ALinkedMimeappsListStaysALink) {
  const std::string dotfiles = root_ + "/dotfiles/mimeapps.list";
  writeFile(dotfiles, "[Default Applications]\ntext/html=f.desktop;\n");
  std::filesystem::create_directories(dirs_.configHome);
  std::filesystem::create_symlink(dotfiles, mimeappsFile());

  registerScheme("/opt/qav/launcher", dirs_);
  EXPECT_TRUE(std::filesystem::is_symlink(mimeappsFile()));
  EXPECT_EQ(readFile(dotfiles), "[Default Applications]\ntext/html=f.desktop;\n" + kOurLine +
                                    "\n[Added Associations]\n" + kOurLine);
}

TEST_F(RegisterSchemeTest, RemovesTheEarlierEntryOnlyWhenItIsOurs) {
  struct Case {
    const char* name;
    std::optional<std::string> legacy;  // nullopt: a folder of that name
    bool removed;
  };
  const Case cases[] = {
      {"written by an earlier launcher", legacyEntry("/home/u/old/qav-web-launcher"), true},
      {"marked as ours", "[Desktop Entry]\nExec=/x %u\nX-QAV-Launcher=true\n", true},
      {"someone else's file of that name", "[Desktop Entry]\nName=Mine\nExec=/mine %u\n", false},
      {"a folder of that name", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dirs_.dataHome);
    if (c.legacy) {
      writeFile(legacyFile(), *c.legacy);
    } else {
      std::filesystem::create_directories(legacyFile());
    }
    registerScheme("/opt/qav/launcher", dirs_, searchPath());
    EXPECT_EQ(std::filesystem::exists(legacyFile()), !c.removed);
    if (c.legacy && !c.removed) {
      EXPECT_EQ(readFile(legacyFile()), *c.legacy);
    }
    EXPECT_EQ(readFile(desktopFile()), desktopEntryText("/opt/qav/launcher"));
  }
}

// A packaged launcher is handled by the package's entry: a per-user entry of
// the same ID would hide it (and one left by a build would send links to
// that build), so the launcher writes none and removes its own.
TEST_F(RegisterSchemeTest, TheInstalledEntryServesTheInstalledProgram) {
  const std::string share = root_ + "/system/share";
  struct Case {
    const char* name;
    std::string exec;
    bool installedServes;
  };
  const Case cases[] = {
      {"program found along the search path", "qav-web-launcher %u", true},
      {"absolute path", root_ + "/system/bin/qav-web-launcher %u", true},
      {"through a link to the same file", root_ + "/system/link %u", true},
      {"another program of that name", "/usr/bin/qav-web-launcher %u", false},
      {"a name the search path does not have", "qav-other %u", false},
      {"no Exec to read", "\"unterminated %u", false},
  };
  std::filesystem::create_directories(root_ + "/system");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dirs_.dataHome);
    std::filesystem::remove_all(dirs_.configHome);
    const std::string program = install(share, c.exec);
    if (!fileExists(root_ + "/system/link")) {
      std::filesystem::create_symlink(program, root_ + "/system/link");
    }
    writeFile(desktopFile(), desktopEntryText("/home/u/build/qav-web-launcher"));

    registerScheme(program, dirs_, searchPath());
    EXPECT_EQ(fileExists(desktopFile()), !c.installedServes);
    EXPECT_EQ(std::filesystem::exists(dirs_.dataHome + "/icons"), !c.installedServes)
        << "the package brings the icons";
    if (!c.installedServes) {
      EXPECT_EQ(readFile(desktopFile()), desktopEntryText(program));
    }
    EXPECT_EQ(readFile(mimeappsFile()),
              "[Default Applications]\n" + kOurLine + "\n[Added Associations]\n" + kOurLine)
        << "the installed launcher registers itself the same way";
  }

  // Any other copy (a build folder) writes the user entry of the same ID.
  registerScheme("/home/u/build/qav-web-launcher", dirs_, searchPath());
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText("/home/u/build/qav-web-launcher"));
}

TEST_F(RegisterSchemeTest, OnlyTheFirstInstalledEntryCountsAndAUserFileNotOursStays) {
  const std::string program = install(root_ + "/system/share", "qav-web-launcher %u");
  // A folder earlier in the data folders holds an entry of our ID that starts
  // something else: that is the one a desktop would use.
  install(root_ + "/system/local", "/opt/elsewhere/qav-web-launcher %u");
  registerScheme(program, dirs_, searchPath());
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText(program));

  std::filesystem::remove_all(root_ + "/system/local");
  const std::string usersOwn = "[Desktop Entry]\nName=My launcher\nExec=qav-web-launcher %u\n";
  writeFile(desktopFile(), usersOwn);
  registerScheme(program, dirs_, searchPath());
  EXPECT_EQ(readFile(desktopFile()), usersOwn)
      << "a user's own entry of our ID is not ours to remove";
}

TEST_F(RegisterSchemeTest, FailsWhenAFolderCannotBeMade) {
  writeFile(dirs_.dataHome, "a file where the data folder should be");
  EXPECT_THROW(registerScheme("/opt/qav/launcher", dirs_), std::runtime_error);
  EXPECT_FALSE(fileExists(mimeappsFile())) << "the steps after the failed one do not run";

  EXPECT_THROW(registerScheme("/opt/qav/launcher", XdgDirs{}), std::runtime_error);
}

// The written entry, read by GLib's own desktop-entry launcher: the link must
// reach the copy as one unchanged argument, through the symbolic link or, with
// something else in the link's place, through the real path quoted, which
// must come back whole however many characters in it need quoting. (GLib
// looks for the program before it expands field codes, so it cannot load an
// entry whose program path holds a '%': the link spares such a path that.)
TEST_F(RegisterSchemeTest, GLibStartsTheRegisteredPathWithTheLink) {
  const std::string hostile = "/it's \"q\" $HOME `x` \\ (a;b) ü";
  const std::string linkPath = dirs_.dataHome + "/" + kExecLinkPath;
  struct Case {
    const char* name;
    std::string folder;
    bool blocked;  // a folder in the link's place
  };
  const Case cases[] = {
      {"through the link", root_ + hostile + " 100%", false},
      {"the real path quoted", root_ + hostile, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(c.folder);
    const std::string program = c.folder + "/client & co";
    std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, program);
    if (c.blocked) {
      std::filesystem::remove(linkPath);
      std::filesystem::create_directories(linkPath);
    }
    const std::string record = c.folder + "/record.jsonl";
    ::testing::internal::CaptureStderr();
    registerScheme(program, dirs_);
    ::testing::internal::GetCapturedStderr();

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(desktopFile().c_str());
    ASSERT_NE(info, nullptr) << readFile(desktopFile());
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_setenv(context, "QAV_DEMO_RECORD", record.c_str());
    const std::string link = "qav://jackin?address=a%20b&port=1'2\"";
    GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), uris, context, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    g_list_free(uris);
    g_object_unref(context);
    g_object_unref(info);

    ASSERT_TRUE(testing::waitUntil([&] { return !readFile(record).empty(); }));
    const auto recorded = nlohmann::json::parse(readFile(record));
    EXPECT_EQ(recorded["argv"], nlohmann::json::array({c.blocked ? program : linkPath, link}));
  }
}

// The program path in the per-user entry, by where the copy is kept and what
// is found at the link's path. A path that needs quoting is named through the
// symbolic link, which points at the copy; anything but a symbolic link there
// is left alone, and the entry names the real path, quoted, with a line on
// standard error.
TEST_F(RegisterSchemeTest, NamesTheCopyThroughALinkWhenItsPathNeedsQuoting) {
  const std::string linkPath = dirs_.dataHome + "/" + kExecLinkPath;
  const std::string blank = root_ + "/My Games/QAV/qav-web-launcher";
  enum class Named { kDirect, kLink, kQuoted };
  struct Case {
    const char* name;
    std::string exePath;
    std::function<void()> before;  // what is at the link's path
    Named named;
    std::string stderrHolds;  // empty: nothing is written
  };
  const Case cases[] = {
      {"a path as it is", "/opt/qav/qav-web-launcher", [] {}, Named::kDirect, ""},
      {"a blank", blank, [] {}, Named::kLink, ""},
      {"a percent sign", root_ + "/100%/qav-web-launcher", [] {}, Named::kLink, ""},
      {"a link to another copy", blank,
       [&] { std::filesystem::create_symlink("/elsewhere/qav-web-launcher", linkPath); },
       Named::kLink, ""},
      {"a dangling link", blank,
       [&] { std::filesystem::create_symlink(root_ + "/gone", linkPath); }, Named::kLink, ""},
      {"a file in its place", blank, [&] { writeFile(linkPath, "the user's own"); }, Named::kQuoted,
       "a file or folder that is not ours is in its place"},
      {"a folder in its place", blank, [&] { writeFile(linkPath + "/inside", "the user's own"); },
       Named::kQuoted, "a file or folder that is not ours is in its place"},
      {"a file in its folder's place", blank,
       [&] {
         std::filesystem::remove(dirs_.dataHome + "/qav-web-launcher");
         writeFile(dirs_.dataHome + "/qav-web-launcher", "the user's own");
       },
       Named::kQuoted, "it cannot be made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dirs_.dataHome);
    std::filesystem::create_directories(linkPath.substr(0, linkPath.find_last_of('/')));
    c.before();
    const auto atLinkBefore = std::filesystem::symlink_status(linkPath).type();
    const std::string userFile = fileExists(linkPath) ? readFile(linkPath) : "";

    ::testing::internal::CaptureStderr();
    registerScheme(c.exePath, dirs_);
    const std::string said = ::testing::internal::GetCapturedStderr();

    const std::string program = c.named == Named::kLink ? linkPath : c.exePath;
    EXPECT_EQ(readFile(desktopFile()), desktopEntryText(program));
    if (c.named == Named::kQuoted) {
      EXPECT_NE(desktopEntryValue(readFile(desktopFile()), "Exec")->find("\"" + c.exePath + "\""),
                std::string::npos);
    }
    if (c.named == Named::kLink) {
      ASSERT_TRUE(std::filesystem::is_symlink(linkPath));
      EXPECT_EQ(std::filesystem::read_symlink(linkPath), c.exePath);
    } else {
      EXPECT_EQ(std::filesystem::symlink_status(linkPath).type(), atLinkBefore)
          << "what was at the link's path is left as it was";
      if (std::filesystem::is_regular_file(linkPath)) {
        EXPECT_EQ(readFile(linkPath), userFile);
      }
    }
    if (c.stderrHolds.empty()) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.stderrHolds), std::string::npos) << said;
      EXPECT_NE(said.find(linkPath), std::string::npos) << said;
    }
  }
}

// With the user's data folder in a path that needs quoting, the link would
// need it too: the entry names the copy itself, and says so.
TEST_F(RegisterSchemeTest, ADataFolderThatNeedsQuotingGetsNoLink) {
  dirs_.dataHome = root_ + "/home of u/.local/share";
  const std::string program = root_ + "/My Games/qav-web-launcher";
  ::testing::internal::CaptureStderr();
  registerScheme(program, dirs_);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText(program));
  EXPECT_FALSE(std::filesystem::exists(dirs_.dataHome + "/qav-web-launcher"));
  EXPECT_NE(said.find("its own path needs quoting too"), std::string::npos) << said;
}

// Every start points the link at the copy that runs, so the copy started last
// keeps the links; the entry itself stays as it was.
TEST_F(RegisterSchemeTest, TheLinkFollowsTheCopyStartedLast) {
  const std::string linkPath = dirs_.dataHome + "/" + kExecLinkPath;
  const std::string first = root_ + "/My Games/QAV/qav-web-launcher";
  const std::string second = root_ + "/Other Games/qav-web-launcher";
  registerScheme(first, dirs_);
  const std::string entry = readFile(desktopFile());
  for (const std::string& copy : {second, first, second}) {
    SCOPED_TRACE(copy);
    registerScheme(copy, dirs_);
    EXPECT_EQ(std::filesystem::read_symlink(linkPath), copy);
    EXPECT_EQ(readFile(desktopFile()), entry);
  }
  // A copy kept in a plain path is named directly.
  registerScheme("/opt/qav/qav-web-launcher", dirs_);
  EXPECT_EQ(readFile(desktopFile()), desktopEntryText("/opt/qav/qav-web-launcher"));
}

// A link that is right is not made again; one that is wrong is replaced by a
// rename over it, so its name never leaves the folder: the folder's events
// show the new link moved in and the old one never deleted or moved away.
TEST(PointSymbolicLink, ReplacesTheLinkInOneStep) {
  const std::string root = makeTempFolder("link");
  const std::string folder = root + "/share/qav-web-launcher";
  const std::string linkPath = folder + "/qav-web-launcher";
  ASSERT_EQ(pointSymbolicLink(linkPath, "/a/first"), LinkOutcome::kPointed);
  const auto inode = [&] {
    struct stat info {};
    EXPECT_EQ(::lstat(linkPath.c_str(), &info), 0);
    return info.st_ino;
  };
  const auto before = inode();
  ASSERT_EQ(pointSymbolicLink(linkPath, "/a/first"), LinkOutcome::kPointed);
  EXPECT_EQ(inode(), before) << "an unchanged link was made again";

  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO), 0);
  const std::vector<std::string> targets = {"/b/second", "/a/first", root + "/My Games/third"};
  for (const std::string& target : targets) {
    ASSERT_EQ(pointSymbolicLink(linkPath, target), LinkOutcome::kPointed);
    EXPECT_EQ(std::filesystem::read_symlink(linkPath), target);
  }
  int movedIn = 0;
  std::vector<std::string> gone;
  alignas(struct inotify_event) char buffer[8192];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      const std::string name = event->len > 0 ? event->name : "";
      if (name == "qav-web-launcher") {
        if ((event->mask & IN_MOVED_TO) != 0) ++movedIn;
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) gone.push_back(name);
      }
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(movedIn, static_cast<int>(targets.size()));
  EXPECT_TRUE(gone.empty()) << "the link was away while it was replaced";
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder),
                          std::filesystem::directory_iterator()),
            1);
}

// Generic xdg-open (no desktop it knows) takes the first word of Exec as it
// stands: it starts a copy kept in a folder with a blank through the link.
TEST_F(RegisterSchemeTest, GenericXdgOpenStartsACopyInAFolderWithABlank) {
  const std::string program = root_ + "/My Games/QAV/qav-web-launcher";
  std::filesystem::create_directories(root_ + "/My Games/QAV");
  std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, program);
  registerScheme(program, dirs_);
  const std::string record = root_ + "/record.jsonl";
  const std::string link = "qav://jackin?address=198.51.100.7&port=7777";
  Child open({"xdg-open", link}, {{"XDG_CONFIG_HOME", dirs_.configHome},
                                  {"XDG_DATA_HOME", dirs_.dataHome},
                                  {"XDG_DATA_DIRS", root_ + "/system/share"},
                                  {"QAV_DEMO_RECORD", record},
                                  {"XDG_CURRENT_DESKTOP", std::nullopt},
                                  {"DESKTOP_SESSION", std::nullopt},
                                  {"KDE_FULL_SESSION", std::nullopt},
                                  {"GNOME_DESKTOP_SESSION_ID", std::nullopt},
                                  {"BROWSER", std::nullopt}});
  ASSERT_EQ(open.wait(), 0) << open.error();
  const auto recorded = nlohmann::json::parse(readFile(record));
  EXPECT_EQ(recorded["argv"], nlohmann::json::array({dirs_.dataHome + "/" + kExecLinkPath, link}));
}

TEST_F(RegisterSchemeTest, XdgMimeNamesOurEntryAsTheDefault) {
  writeFile(mimeappsFile(), "[Default Applications]\nx-scheme-handler/qav=someone-else.desktop;\n");
  registerScheme("/opt/qav/launcher", dirs_);
  Child query({"xdg-mime", "query", "default", "x-scheme-handler/qav"},
              {{"XDG_CONFIG_HOME", dirs_.configHome}, {"XDG_DATA_HOME", dirs_.dataHome}});
  ASSERT_EQ(query.wait(), 0) << query.error();
  EXPECT_EQ(query.output(), "org.qav.WebLauncher.desktop\n");
}

// GIO, and the desktop portal through it, opens a link without asking only
// for a *registered* handler; being the default is not enough.
TEST_F(RegisterSchemeTest, GioListsOurEntryAmongTheRegisteredApplications) {
  writeFile(mimeappsFile(), "[Added Associations]\nx-scheme-handler/qav=someone-else.desktop;\n");
  registerScheme(QAV_DEMO_CLIENT_EXE, dirs_);
  Child query({"gio", "mime", "x-scheme-handler/qav"}, {{"XDG_CONFIG_HOME", dirs_.configHome},
                                                        {"XDG_DATA_HOME", dirs_.dataHome},
                                                        {"XDG_DATA_DIRS", root_ + "/system/share"},
                                                        {"LC_ALL", "C.UTF-8"},
                                                        {"LANGUAGE", std::nullopt}});
  ASSERT_EQ(query.wait(), 0) << query.error();
  // The tab-indented lines below "Registered applications:".
  std::vector<std::string> registered;
  const std::string output = query.output();
  auto at = output.find("Registered applications:\n");
  ASSERT_NE(at, std::string::npos) << output;
  at = output.find('\n', at) + 1;
  while (at < output.size() && output[at] == '\t') {
    const auto end = output.find('\n', at);
    registered.push_back(output.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  EXPECT_EQ(registered, std::vector<std::string>{kDesktopEntryName}) << output;
  EXPECT_NE(output.find(std::string("Default application for “x-scheme-handler/qav”: ") +
                        kDesktopEntryName),
            std::string::npos)
      << output;
}

TEST(XdgDirs, FollowTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string dataHome, configHome;
    std::vector<std::string> dataDirs = {"/usr/local/share", "/usr/share"};
  };
  const Case cases[] = {
      {"defaults below HOME", {{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.config"},
      {"variables win",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}},
       "/d",
       "/c"},
      {"empty and relative values are ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "rel/c"}},
       "/home/u/.local/share",
       "/home/u/.config"},
      {"data folders in order, relative ones ignored",
       {{"HOME", "/home/u"}, {"XDG_DATA_DIRS", "/a:rel::/b/"}},
       "/home/u/.local/share",
       "/home/u/.config",
       {"/a", "/b/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const XdgDirs dirs = XdgDirs::fromEnvironment([&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(dirs.dataHome, c.dataHome);
    EXPECT_EQ(dirs.configHome, c.configHome);
    EXPECT_EQ(dirs.dataDirs, c.dataDirs);
  }
  // Without HOME the user database still knows the home folder.
  const XdgDirs fallback = XdgDirs::fromEnvironment([](const char*) { return nullptr; });
  EXPECT_TRUE(fallback.configHome.starts_with("/")) << fallback.configHome;
  EXPECT_TRUE(fallback.configHome.ends_with("/.config"));
}

TEST(SettingsLocation, IsBelowTheConfigFolderInCompanyAndProductFolders) {
  const std::string root = makeTempFolder("settings");
  EXPECT_EQ(settingsFilePath(root), root + "/QAV Community/QAV Web Launcher/settings.json");
  EXPECT_EQ(settingsFilePath(""), std::nullopt);

  const auto located = settingsLocator(root + "/config")();
  ASSERT_TRUE(located.has_value());
  EXPECT_EQ(*located, root + "/config/QAV Community/QAV Web Launcher/settings.json");
  EXPECT_TRUE(std::filesystem::is_directory(root + "/config/QAV Community/QAV Web Launcher"));

  writeFile(root + "/blocked", "");
  EXPECT_THROW(settingsLocator(root + "/blocked")(), std::runtime_error);
}

TEST(OwnExecutablePath, IsTheRunningProgram) {
  const std::string path = ownExecutablePath();
  EXPECT_TRUE(path.starts_with("/"));
  EXPECT_TRUE(path.ends_with("/linux_services_tests")) << path;
}

// The link that the entry names is the running program too: choosing it as
// the client is refused like choosing the program itself.
TEST_F(RegisterSchemeTest, TheEntrysLinkIsOneOfTheOwnPrograms) {
  std::filesystem::create_directories(root_ + "/My Games");
  const std::string copy = root_ + "/My Games/qav-web-launcher";
  std::filesystem::create_symlink(ownExecutablePath(), copy);
  registerScheme(copy, dirs_);
  const std::string linkPath = dirs_.dataHome + "/" + kExecLinkPath;
  ASSERT_EQ(desktopExecProgram(*desktopEntryValue(readFile(desktopFile()), "Exec")), linkPath);
  LauncherPrograms own(ownProgramPaths());
  EXPECT_TRUE(own.isOwnProgram(linkPath));
}

TEST(OwnPrograms, AreTheRunningProgramByAnyName) {
  LauncherPrograms own(ownProgramPaths());
  EXPECT_TRUE(own.isOwnProgram(ownExecutablePath()));
  EXPECT_TRUE(own.isOwnProgram("/proc/self/exe"));
  const std::string root = makeTempFolder("own");
  std::filesystem::create_symlink(ownExecutablePath(), root + "/alias");
  EXPECT_TRUE(own.isOwnProgram(root + "/alias"));
  EXPECT_FALSE(own.isOwnProgram(QAV_DEMO_CLIENT_EXE));
  EXPECT_FALSE(own.isOwnProgram(root + "/missing"));
}

}  // namespace
}  // namespace qav::gtk
