// Saving the settings while another program holds the file: every attempt
// returns at once and the next one comes on a thread timer, so the event
// thread never waits for the file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/message_loop.h"
#include "platform/windows/thread_timers.h"
#include "settings.h"
#include "test_support.h"

namespace qav::win32 {
namespace {

class SettingsSaveTest : public ::testing::Test {
 protected:
  std::string target = win32::narrow(support::makeTempFolder(L"settings-save")) + "\\settings.json";
  MessageLoop loop;
  ThreadTimers timers;
  std::vector<std::string> debug;
  std::vector<std::string> reports;
  std::shared_ptr<SettingsTable> table = std::make_shared<SettingsTable>(
      std::make_shared<FileSettingsBackend>([this] { return std::optional<std::string>(target); },
                                            [this](const std::string& l) { debug.push_back(l); }),
      &timers);

  // Writes `content` and loads it, as the launcher does long before a save.
  void existing(const std::string& content) {
    replaceWholeFile(target, content);
    SettingsStore(table).readSetting("exePath");
  }
  win32::Handle holdWithoutSharing() {
    return win32::Handle(CreateFileW(win32::widen(target).c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  std::optional<std::string> content() {
    try {
      return readWholeFile(target);
    } catch (const std::exception&) {
      return std::nullopt;  // still held
    }
  }
  SaveReport report() {
    SaveReport report;
    report.failed = [this](const std::string& why, const std::optional<std::string>&) {
      reports.push_back(why);
    };
    return report;
  }
};

TEST_F(SettingsSaveTest, AHeldFileIsSavedOnATimerOnceItIsReleased) {
  existing("{}");
  win32::Handle held = holdWithoutSharing();
  ASSERT_TRUE(held.valid());
  ASSERT_EQ(content(), std::nullopt) << "the file must really be held";

  SettingsStore(table).writeSetting("exePath", "C:\\Games\\client.exe", report());
  // The save came back while the file is still held: it did not wait.
  EXPECT_TRUE(held.valid());
  timers.runAfter(300, [&] { held.reset(); });

  const std::string expected = R"({"qav_web.exePath":"C:\\Games\\client.exe"})";
  EXPECT_TRUE(loop.runUntil([&] { return content() == expected; }, 10000)) << *content();
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(debug.empty());
}

TEST_F(SettingsSaveTest, AFileHeldThroughEveryAttemptIsReportedAndLeftAsItWas) {
  existing("{\"old\":1}");
  win32::Handle held = holdWithoutSharing();
  ASSERT_TRUE(held.valid());

  SettingsStore(table).writeSetting("exePath", "C:\\Games\\client.exe", report());
  EXPECT_TRUE(reports.empty()) << "the first attempt only schedules the next";
  EXPECT_TRUE(loop.runUntil([&] { return !reports.empty(); }, 20000));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("settings.json"), std::string::npos) << reports[0];
  held.reset();
  EXPECT_EQ(content(), "{\"old\":1}");
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].rfind("Error saving preferences to disk: ", 0), 0u);
}

// Two choices in a row while the file is held: only the newer one is ever
// written, whatever order the attempts come back in.
TEST_F(SettingsSaveTest, ANewerSaveReplacesAWaitingOne) {
  existing("{}");
  win32::Handle held = holdWithoutSharing();
  ASSERT_TRUE(held.valid());
  SettingsStore store(table);
  store.writeSetting("exePath", "C:\\older.exe", report());
  store.writeSetting("exePath", "C:\\newer.exe", report());
  timers.runAfter(200, [&] { held.reset(); });
  const std::string expected = R"({"qav_web.exePath":"C:\\newer.exe"})";
  EXPECT_TRUE(loop.runUntil([&] { return content() == expected; }, 10000));
  // Let any stray attempt of the older save run, then look again.
  loop.runUntil([] { return false; }, 500);
  EXPECT_EQ(content(), expected);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace qav::win32
