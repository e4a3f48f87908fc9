// Where the settings file goes: known folder, version resource, cleaning.
#include "platform/windows/settings_location.h"

#include <gtest/gtest.h>

#include "core/fakes.h"
#include "platform/files.h"
#include "test_support.h"
#include "widgets/my_app.h"

namespace qav::win32 {
namespace {

using win32::narrow;

TEST(SettingsLocationTest, FolderNamesComeFromTheVersionResource) {
  const std::wstring probes = support::moduleFolder();
  const std::wstring root = support::makeTempFolder(L"roaming");
  struct Row {
    const wchar_t* exe;
    std::wstring folder;  // below the root
  };
  const Row rows[] = {
      // The 1252 table is read before the Unicode one; both names are cleaned.
      {L"probe-both-tables.exe", L"A_B_ C\\Probe _Product__"},
      // No company: the product alone.
      {L"probe-product-only.exe", L"Lone Product"},
      // No product: the file name without its extension, as it is.
      {L"probe-company-only.exe", L"Probe Co\\probe-company-only"},
      // Names that clean to nothing count as missing.
      {L"probe-empty-names.exe", L"probe-empty-names"},
      // No version resource at all; only the last extension goes.
      {L"probe.no.version.exe", L"probe.no.version"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(narrow(row.exe));
    const std::wstring exe = probes + L"\\" + row.exe;
    ASSERT_TRUE(support::fileExists(exe));
    const std::wstring folder = root + L"\\" + row.folder;
    EXPECT_EQ(settingsFileFor(root, exe), narrow(folder) + "\\settings.json");
    EXPECT_TRUE(support::folderExists(folder));
  }
}

TEST(SettingsLocationTest, TheLauncherNamesItsCompanyAndProduct) {
  const std::wstring launcher = support::backslashes(win32::widen(QAV_LAUNCHER_EXE));
  VersionNames names = readVersionNames(launcher);
  EXPECT_EQ(names.company, L"QAV Community");
  EXPECT_EQ(names.product, L"QAV Web Launcher");
  const std::wstring root = support::makeTempFolder(L"roaming launcher");
  EXPECT_EQ(settingsFileFor(root, launcher),
            narrow(root) + "\\QAV Community\\QAV Web Launcher\\settings.json");
}

TEST(SettingsLocationTest, AFolderPathLongerThanMaxPathIsNotCreated) {
  const std::wstring base = support::makeTempFolder(L"long");
  const std::wstring probe = support::moduleFolder() + L"\\probe-product-only.exe";
  // "\Lone Product" is 13 characters.
  std::wstring atLimit = base + L"\\" + std::wstring(MAX_PATH - base.size() - 1 - 13, L'r');
  ASSERT_EQ((atLimit + L"\\Lone Product").size(), static_cast<std::size_t>(MAX_PATH));
  EXPECT_EQ(settingsFileFor(atLimit, probe), narrow(atLimit) + "\\Lone Product\\settings.json");
  EXPECT_TRUE(support::folderExists(atLimit + L"\\Lone Product"));

  std::wstring over = base + L"\\" + std::wstring(MAX_PATH - base.size() - 13, L's');
  EXPECT_EQ(settingsFileFor(over, probe), narrow(over) + "\\Lone Product\\settings.json");
  EXPECT_FALSE(support::folderExists(over));
}

// The roaming folder or the launcher's own name may hold an unpaired
// surrogate, which no UTF-8 text can hold. The path is never stored with a
// stand-in (a folder that is not the user's): locating fails before anything
// is created, and the window reports it as it reports any failed lookup.
TEST(SettingsLocationTest, APathThatCannotBeUtf8FailsTheLookupAndShowsTheSettingsError) {
  const std::wstring base = support::makeTempFolder(L"surrogates");
  const std::wstring probe = support::moduleFolder() + L"\\probe-product-only.exe";
  struct Row {
    const char* what;
    std::wstring root;
    std::wstring exe;
    std::wstring replacedFolder;  // what a replacing conversion would make
    std::string shown;            // in the reason
  };
  const Row rows[] = {
      {"in the roaming folder", base + L"\\caf\xD800", probe, base + L"\\caf\uFFFD", "caf\uFFFD"},
      // Without a version resource, the executable's own name is the folder.
      {"in the launcher's own name", base, base + L"\\launcher \xDC00.exe",
       base + L"\\launcher \uFFFD", "launcher \uFFFD"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    try {
      const std::string path = settingsFileFor(row.root, row.exe);
      ADD_FAILURE() << "located at " << path;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(row.shown), std::string::npos) << e.what();
    }
    EXPECT_FALSE(support::folderExists(row.replacedFolder));

    test_support::ManualLoop loop;
    test_support::FakeSchemeHandler handler;
    test_support::FakeLauncher launcher;
    test_support::FakeFileDialog dialog;
    auto backend = std::make_shared<FileSettingsBackend>(
        [&row] { return settingsFileFor(row.root, row.exe); }, [](const std::string&) {});
    MyApp app(Services{loop, handler, launcher, dialog, std::make_shared<SettingsTable>(backend)},
              nullptr);
    MyAppState& state = app.state();
    handler.answer("");
    EXPECT_EQ(state._statusText, "Settings Error");
    ASSERT_EQ(state._alerts.size(), 1u);
    EXPECT_EQ(state._alerts[0].title, "Settings Error");
    EXPECT_NE(state._alerts[0].message.find(row.shown), std::string::npos)
        << state._alerts[0].message;
    EXPECT_FALSE(support::folderExists(row.replacedFolder));
  }
}

HRESULT g_knownFolderResult = S_OK;
int g_knownFolderCalls = 0;

HRESULT WINAPI fakeKnownFolder(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) {
  ++g_knownFolderCalls;
  EXPECT_TRUE(IsEqualGUID(id, FOLDERID_RoamingAppData));
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(token, nullptr);
  // Like the real call: a buffer to free on success and on failure.
  *path = static_cast<PWSTR>(CoTaskMemAlloc(sizeof(L"C:\\Roaming")));
  wcscpy(*path, L"C:\\Roaming");
  return g_knownFolderResult;
}

TEST(SettingsLocationTest, OnlyInvalidArgumentAndFailAreFailuresOfTheRoamingFolder) {
  struct Row {
    const char* what;
    HRESULT result;
    bool throws;
    std::optional<std::wstring> folder;
  };
  const Row rows[] = {
      {"found", S_OK, false, L"C:\\Roaming"},
      {"E_INVALIDARG", E_INVALIDARG, true, std::nullopt},
      {"E_FAIL", E_FAIL, true, std::nullopt},
      {"no such folder", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, std::nullopt},
      {"access denied", E_ACCESSDENIED, false, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_knownFolderResult = row.result;
    g_knownFolderCalls = 0;
    if (row.throws) {
      EXPECT_THROW(roamingAppDataFolder(fakeKnownFolder), std::runtime_error);
    } else {
      EXPECT_EQ(roamingAppDataFolder(fakeKnownFolder), row.folder);
    }
    EXPECT_EQ(g_knownFolderCalls, 1);
  }
}

TEST(SettingsLocationTest, TheRunningExecutableGetsAFileInTheUsersRoamingFolder) {
  std::optional<std::wstring> roaming = roamingAppDataFolder();
  ASSERT_TRUE(roaming.has_value());
  // This test program has no version resource: its own name is the folder.
  std::wstring self = ownModulePathShort();
  std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
  name.resize(name.find_last_of(L'.'));
  EXPECT_EQ(locateSettingsFile(), narrow(*roaming + L"\\" + name) + "\\settings.json");
  EXPECT_TRUE(support::folderExists(*roaming + L"\\" + name));
}

}  // namespace
}  // namespace qav::win32
