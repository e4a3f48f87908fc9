// The launcher's own programs: never taken for the game client, whichever
// spelling of their paths reaches the launcher.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "platform/files.h"
#include "platform/windows/own_process.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

using win32::narrow;

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

TEST(OwnProgramsTest, AreTheRunningExecutableAndTheUninstallerBesideIt) {
  const std::wstring self = ownExecutablePath();
  const std::wstring folder = self.substr(0, self.find_last_of(L"\\/"));
  EXPECT_EQ(ownProgramPaths(),
            (std::vector<std::string>{narrow(self), narrow(folder + L"\\uninstall.exe")}));

  LauncherPrograms own(ownProgramPaths());
  EXPECT_TRUE(own.isOwnProgram(narrow(self)));
  EXPECT_TRUE(own.isOwnProgram(narrow(upper(self)))) << "letter case does not matter";
  EXPECT_FALSE(own.isOwnProgram(QAV_DEMO_CLIENT));
}

// The setup's folder as a player has it: the launcher and its uninstaller,
// each refused under another spelling, and a game client beside them taken.
TEST(OwnProgramsTest, AnInstalledLauncherAndItsUninstallerAreRefusedByAnyName) {
  const std::wstring installed = support::makeTempFolder(L"QAV Web Launcher");
  const std::wstring launcher = installed + L"\\qav-web-launcher.exe";
  const std::wstring uninstaller = installed + L"\\uninstall.exe";
  const std::wstring client = support::placeDemoClient(installed, L"client.exe");
  for (const auto& path : {launcher, uninstaller}) {
    ASSERT_TRUE(CopyFileW(client.c_str(), path.c_str(), FALSE));
  }
  LauncherPrograms own({narrow(launcher), narrow(uninstaller)});
  EXPECT_TRUE(own.isOwnProgram(narrow(upper(launcher))));
  std::wstring forward = uninstaller;
  for (wchar_t& c : forward) c = c == L'\\' ? L'/' : c;
  EXPECT_TRUE(own.isOwnProgram(narrow(forward)));
  EXPECT_FALSE(own.isOwnProgram(narrow(client)));
  EXPECT_FALSE(own.isOwnProgram(narrow(installed + L"\\missing.exe")));
}

}  // namespace
}  // namespace qav::win32
