// The qav scheme's registration: the desktop entry's Exec line, the merge
// into mimeapps.list, the files on disk, and what real readers of them
// (GLib's launcher, xdg-mime) make of the result.
#include "platform/linux/registration.h"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/linux/locations.h"
#include "test_support.h"

namespace qav::gtk {
namespace {

using testing::Child;
using testing::fileExists;
using testing::makeTempFolder;
using testing::readFile;
using testing::writeFile;

TEST(DesktopExecQuote, QuotesOnlyWhenAReservedCharacterRequiresIt) {
  struct Case {
    std::string argument;
    std::string expected;
  };
  const Case cases[] = {
      {"/opt/qav/qav-web-launcher", "/opt/qav/qav-web-launcher"},
      // Non-ASCII, '=', '+', ',' and '@' are not reserved.
      {"/home/jürgen/a=b+c,d@e/launcher", "/home/jürgen/a=b+c,d@e/launcher"},
      {"/home/a b/launcher", R"("/home/a b/launcher")"},
      // Inside quotes " ` $ \ are escaped, and then every backslash is
      // doubled again by the string escape of the file format.
      {R"(/x/"q"/l)", R"("/x/\\"q\\"/l")"},
      {"/x/$HOME/l", R"("/x/\\$HOME/l")"},
      {"/x/`id`/l", R"("/x/\\`id\\`/l")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/it's/l", R"("/x/it's/l")"},
      {"/x/a;b|c&d/l", R"("/x/a;b|c&d/l")"},
      {"/x/~(1)*?#<>/l", R"("/x/~(1)*?#<>/l")"},
      // % is doubled whether quoted or not: field codes are expanded after
      // unquoting.
      {"/x/100%/l", "/x/100%%/l"},
      {"/x/100% sure/%u", R"("/x/100%% sure/%%u")"},
      {"/x/tab\there", R"("/x/tab\there")"},
      {"/x/new\nline", R"("/x/new\nline")"},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(desktopExecQuote(c.argument), c.expected);
  }
}

TEST(DesktopExecQuote, RefusesTextADesktopEntryCannotHold) {
  for (std::string bad : {std::string("/x/\x01/l"), std::string("/x/\x7f"),
                          std::string("/x/\xff/l"), std::string("/x/\xc3")}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(desktopExecQuote(bad), std::invalid_argument);
  }
}

TEST(DesktopEntryText, ClaimsTheSchemeAndRunsTheExecutableWithTheLink) {
  const std::string text = desktopEntryText("/opt/my apps/qav-web-launcher");
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nName=QAV Web Launcher\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=\"/opt/my apps/qav-web-launcher\" %u\n"), std::string::npos);
  EXPECT_NE(text.find("\nMimeType=x-scheme-handler/qav;\n"), std::string::npos);
}

TEST(MergeMimeappsList, SetsOurDefaultAndKeepsEverythingElse) {
  const std::string ours = "x-scheme-handler/qav=qav-web-launcher.desktop;\n";
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"no file", "", "[Default Applications]\n" + ours},
      {"other groups only", "[Added Associations]\ntext/plain=gedit.desktop;\n",
       "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n" + ours},
      {"no final newline", "[Added Associations]\ntext/plain=a.desktop;",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n" + ours},
      {"appended to the group, before the next one and its blank line",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n\n"
       "[Added Associations]\nx-scheme-handler/qav=other.desktop;\n",
       "# mine\n[Default Applications]\ntext/html=firefox.desktop;\n" + ours +
           "\n[Added Associations]\nx-scheme-handler/qav=other.desktop;\n"},
      {"an earlier default replaced where it stood",
       "[Default "
       "Applications]\na/b=x.desktop;\nx-scheme-handler/qav=old.desktop;\nc/d=y.desktop;\n",
       "[Default Applications]\na/b=x.desktop;\n" + ours + "c/d=y.desktop;\n"},
      {"blanks around '=' and a repeated key",
       "[Default Applications]\nx-scheme-handler/qav = old.desktop;\nx-scheme-handler/qav=two;\n",
       "[Default Applications]\n" + ours},
      {"a similar key is someone else's",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n",
       "[Default Applications]\nx-scheme-handler/qavx=other.desktop;\n" + ours},
      {"comments and CRLF lines kept as they are",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n",
       "[Default Applications]\r\n# note\r\ntext/html=f.desktop;\r\n" + ours},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mergeMimeappsList(c.before), c.after);
    // A second start finds its own line and leaves the file as it is.
    EXPECT_EQ(mergeMimeappsList(c.after), c.after);
  }
}

class RegisterSchemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = makeTempFolder("registration");
    dirs_ = XdgDirs{root_ + "/data", root_ + "/config"};
  }
  std::string desktopFile() const { return dirs_.dataHome + "/applications/" + kDesktopEntryName; }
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

TEST_F(RegisterSchemeTest, ALinkedMimeappsListStaysALink) {
  const std::string dotfiles = root_ + "/dotfiles/mimeapps.list";
  writeFile(dotfiles, "[Default Applications]\ntext/html=f.desktop;\n");
  std::filesystem::create_directories(dirs_.configHome);
  std::filesystem::create_symlink(dotfiles, mimeappsFile());

  registerScheme("/opt/qav/launcher", dirs_);
  EXPECT_TRUE(std::filesystem::is_symlink(mimeappsFile()));
  EXPECT_EQ(readFile(dotfiles),
            "[Default Applications]\ntext/html=f.desktop;\n"
            "x-scheme-handler/qav=qav-web-launcher.desktop;\n");
}

TEST_F(RegisterSchemeTest, FailsWhenAFolderCannotBeMade) {
  writeFile(dirs_.dataHome, "a file where the data folder should be");
  EXPECT_THROW(registerScheme("/opt/qav/launcher", dirs_), std::runtime_error);
  EXPECT_FALSE(fileExists(mimeappsFile())) << "the steps after the failed one do not run";

  EXPECT_THROW(registerScheme("/opt/qav/launcher", XdgDirs{}), std::runtime_error);
}

// The written entry, read by GLib's own desktop-entry launcher: a program
// path full of characters that need quoting must come back whole, and the
// link must reach it as one unchanged argument. (GLib looks for the program
// before it expands field codes, so it cannot load an entry whose program
// path holds a '%'; the doubling is checked above.)
TEST_F(RegisterSchemeTest, GLibStartsTheRegisteredPathWithTheLink) {
  const std::string folder = root_ + "/it's \"q\" $HOME `x` \\ (a;b) ü";
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/client & co";
  std::filesystem::copy_file(QAV_DEMO_CLIENT_EXE, program);
  const std::string record = root_ + "/record.jsonl";
  registerScheme(program, dirs_);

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
  EXPECT_EQ(recorded["argv"], nlohmann::json::array({program, link}));
}

TEST_F(RegisterSchemeTest, XdgMimeNamesOurEntryAsTheDefault) {
  writeFile(mimeappsFile(), "[Default Applications]\nx-scheme-handler/qav=someone-else.desktop;\n");
  registerScheme("/opt/qav/launcher", dirs_);
  Child query({"xdg-mime", "query", "default", "x-scheme-handler/qav"},
              {{"XDG_CONFIG_HOME", dirs_.configHome}, {"XDG_DATA_HOME", dirs_.dataHome}});
  ASSERT_EQ(query.wait(), 0) << query.error();
  EXPECT_EQ(query.output(), "qav-web-launcher.desktop\n");
}

TEST(XdgDirs, FollowTheBaseDirectoryRules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    std::string dataHome, configHome;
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const XdgDirs dirs = XdgDirs::fromEnvironment([&](const char* name) -> const char* {
      auto found = c.environment.find(name);
      return found == c.environment.end() ? nullptr : found->second.c_str();
    });
    EXPECT_EQ(dirs.dataHome, c.dataHome);
    EXPECT_EQ(dirs.configHome, c.configHome);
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

}  // namespace
}  // namespace qav::gtk
