#include "settings.h"

#include <gtest/gtest.h>

#include <chrono>

#include "fakes.h"

namespace qav {
namespace {

using test_support::FakeTimers;
using test_support::MemoryBackend;

// A save's report that writes down each failure's reason, followed by " | kept <copy>" when the
// save left a copy of the file beside it, and each replaced file's copy in `replaced`.
SaveReport recordInto(std::vector<std::string>& failures,
                      std::vector<std::string>* replaced = nullptr) {
  SaveReport report;
  report.failed = [&failures](const std::string& reason, const std::optional<std::string>& copy) {
    failures.push_back(copy ? reason + " | kept " + *copy : reason);
  };
  if (replaced) {
    report.replacedKeepingCopy = [replaced](const std::string& copy) { replaced->push_back(copy); };
  }
  return report;
}

class SettingsTest : public ::testing::Test {
 protected:
  std::shared_ptr<MemoryBackend> backend = std::make_shared<MemoryBackend>();
  std::shared_ptr<SettingsTable> table = std::make_shared<SettingsTable>(backend);
  SettingsStore store{table};
};

TEST_F(SettingsTest, FirstWriteWithoutAFileWritesExactlyOneCompactMember) {
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt);
  store.writeSetting("exePath", R"(C:\Games\Client\client.exe)");
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"C:\\Games\\Client\\client.exe"})");
  EXPECT_TRUE(backend->debug.empty());
}

TEST_F(SettingsTest, SaveKeepsForeignMembersTheirOrderAndExactValues) {
  // Integers past 2^53 (and past int64) must survive, and non-ASCII is written as it is.
  backend->file =
      "{ \"other.key\": [1, {\"b\": null}],\n"
      "  \"qav_web.exePath\": \"/old\",\n"
      "  \"big\": 9007199254740993, \"huge\": 18446744073709551615, \"neg\": "
      "-9223372036854775808,\n"
      "  \"name\": \"caf\\u00e9 \\u2764\", \"qav_web.theme\": \"dark\", \"f\": 0.1 }";
  EXPECT_EQ(store.readSetting("exePath"), Json("/old"));
  EXPECT_EQ(store.readSetting("big"), std::nullopt) << "members without the prefix are not ours";

  store.writeSetting("exePath", "/games/client");
  store.writeSetting("newKey", "x\"y\n");
  EXPECT_EQ(backend->file,
            "{\"other.key\":[1,{\"b\":null}],\"qav_web.exePath\":\"/games/client\","
            "\"big\":9007199254740993,\"huge\":18446744073709551615,"
            "\"neg\":-9223372036854775808,\"name\":\"caf\u00e9 \u2764\","
            "\"qav_web.theme\":\"dark\",\"f\":0.1,\"qav_web.newKey\":\"x\\\"y\\n\"}");
}

TEST_F(SettingsTest, FileContentsAndWhatAReadYields) {
  struct Row {
    std::optional<std::string> file;
    std::optional<Json> expected;
  };
  const Row rows[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"[1,2]", std::nullopt},
      {"42", std::nullopt},
      {R"({"qav_web.exePath":"C:\\a b\\c.exe"})", Json(R"(C:\a b\c.exe)")},
      {R"({"qav_web.exePath":"\\\\server\\share\\c.exe"})", Json(R"(\\server\share\c.exe)")},
      // A stored text that is itself a JSON document is read as that document.
      {R"({"qav_web.exePath":"42"})", Json(42)},
      {R"({"qav_web.exePath":"\"quoted\""})", Json("quoted")},
      {R"({"qav_web.exePath":"[true]"})", Json::array({true})},
      // A value that is not text comes back unchanged.
      {R"({"qav_web.exePath":7})", Json(7)},
      // A stored null, or the text that denotes it, is no value at all.
      {R"({"qav_web.exePath":null})", std::nullopt},
      {R"({"qav_web.exePath":"null"})", std::nullopt},
      {R"({"qav_web.exePath":" null "})", std::nullopt},
      {R"({"qav_web.exePath":"Null"})", Json("Null")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.value_or("<no file>"));
    auto b = std::make_shared<MemoryBackend>();
    b->file = row.file;
    SettingsStore s(std::make_shared<SettingsTable>(b));
    EXPECT_EQ(s.readSetting("exePath"), row.expected);
  }
}

// What a file held is never lost without a word: a save that replaces a file
// holding no object keeps a copy of it beside the file first, once.
TEST_F(SettingsTest, ASaveThatReplacesAFileHoldingNoObjectKeepsACopyFirst) {
  for (const char* held : {"[1,2,3]", "42", "\"text\"", "null"}) {
    SCOPED_TRACE(held);
    auto b = std::make_shared<MemoryBackend>();
    b->file = held;
    SettingsStore s(std::make_shared<SettingsTable>(b));
    EXPECT_EQ(s.readSetting("exePath"), std::nullopt) << "the store is empty";
    EXPECT_TRUE(b->asideFiles.empty()) << "nothing is kept before a save";
    std::vector<std::string> failures, replaced;
    s.writeSetting("exePath", "/c", recordInto(failures, &replaced));
    EXPECT_EQ(b->file, R"({"qav_web.exePath":"/c"})");
    ASSERT_EQ(b->asideFiles.size(), 1u);
    EXPECT_EQ(b->asideFiles.begin()->second, held);
    EXPECT_EQ(replaced, std::vector<std::string>{b->asideFiles.begin()->first});
    s.writeSetting("exePath", "/d", recordInto(failures, &replaced));
    EXPECT_EQ(b->asideFiles.size(), 1u) << "our own file is not kept again";
    EXPECT_EQ(replaced.size(), 1u) << "told once";
    EXPECT_TRUE(failures.empty());
  }
  // An empty, missing or usable file holds nothing to keep.
  for (std::optional<std::string> held :
       {std::optional<std::string>(""), std::optional<std::string>(),
        std::optional<std::string>(R"({"x":1})")}) {
    auto b = std::make_shared<MemoryBackend>();
    b->file = held;
    SettingsStore s(std::make_shared<SettingsTable>(b));
    std::vector<std::string> failures, replaced;
    s.writeSetting("exePath", "/c", recordInto(failures, &replaced));
    EXPECT_TRUE(b->asideFiles.empty()) << held.value_or("<no file>");
    EXPECT_TRUE(replaced.empty());
  }
}

// Without its copy the file is not replaced: the save fails as a save, the
// value stays in memory, and the next save tries the copy again.
TEST_F(SettingsTest, AFileWhoseCopyCannotBeKeptIsNotReplaced) {
  backend->file = "[1]";
  backend->keepAsideFails = true;
  std::vector<std::string> reports, replaced;
  store.writeSetting("exePath", "/c", recordInto(reports, &replaced));
  EXPECT_EQ(reports, std::vector<std::string>{"no room for the copy"});
  EXPECT_EQ(backend->file, "[1]");
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(store.readSetting("exePath"), Json("/c"));

  // A replace that fails after the copy: the file is still the old one, so
  // no replacement is announced; the failure says where the copy is, and the
  // next save copies the file again.
  backend->keepAsideFails = false;
  backend->writeFails = true;
  reports.clear();
  store.writeSetting("exePath", "/d", recordInto(reports, &replaced));
  EXPECT_EQ(backend->file, "[1]");
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  EXPECT_EQ(reports,
            std::vector<std::string>{"disk full | kept " + backend->asideFiles.begin()->first});
  EXPECT_TRUE(replaced.empty());
  backend->writeFails = false;
  store.writeSetting("exePath", "/e", recordInto(reports, &replaced));
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/e"})");
  EXPECT_EQ(backend->asideFiles.size(), 2u);
  EXPECT_EQ(backend->asideFiles.rbegin()->second, "[1]");
  EXPECT_EQ(replaced, std::vector<std::string>{backend->asideFiles.rbegin()->first});
}

TEST_F(SettingsTest, AllAccessorsShareOneTableReadOnce) {
  backend->file = R"({"qav_web.exePath":"/first"})";
  SettingsStore other(table);
  EXPECT_EQ(store.readSetting("exePath"), Json("/first"));
  other.writeSetting("exePath", "/second");
  EXPECT_EQ(store.readSetting("exePath"), Json("/second"));
  store.refreshSettings();
  EXPECT_EQ(SettingsStore(table).readSetting("exePath"), Json("/second"));
  EXPECT_EQ(backend->reads, 1);
  EXPECT_EQ(backend->locateCalls, 1) << "a found location is kept for the run";
}

TEST_F(SettingsTest, InvalidJsonFailsEveryUseAndIsTriedAgainEachTime) {
  backend->file = "{\"qav_web.exePath\": ";
  try {
    store.readSetting("exePath");
    FAIL() << "expected a failure";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.kind(), SettingsError::Kind::notJson);
    EXPECT_EQ(e.file(), *backend->location);
    EXPECT_STREQ(e.what(),
                 "It is not valid JSON: the text ends before the settings are complete (line 1, "
                 "column 21).");
  }
  EXPECT_THROW(store.writeSetting("exePath", "/x"), std::exception);
  EXPECT_THROW(store.refreshSettings(), std::exception);
  EXPECT_EQ(backend->reads, 3);
  EXPECT_EQ(backend->writes, 0) << "a broken file must not be overwritten by a failed load";

  backend->file = R"({"qav_web.exePath":"/fixed"})";
  EXPECT_EQ(store.readSetting("exePath"), Json("/fixed"));
}

TEST_F(SettingsTest, LocatingOrReadingFailureFailsTheUseAndIsRetried) {
  backend->locateFails = true;
  try {
    store.readSetting("exePath");
    FAIL() << "expected a failure";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.kind(), SettingsError::Kind::noFolder);
    EXPECT_EQ(e.file(), "") << "not found yet";
    EXPECT_STREQ(e.what(), "no roaming folder");
  }
  backend->locateFails = false;
  backend->readFails = true;
  try {
    store.readSetting("exePath");
    FAIL() << "expected a failure";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.kind(), SettingsError::Kind::unreadable);
    EXPECT_EQ(e.file(), *backend->location);
    EXPECT_STREQ(e.what(), "read failed");
  }
  backend->readFails = false;
  backend->file = R"({"qav_web.exePath":"/p"})";
  EXPECT_EQ(store.readSetting("exePath"), Json("/p"));
}

TEST_F(SettingsTest, FailedSaveIsADebugLineAndAReportAndTheValueStaysInMemory) {
  backend->file = R"({"qav_web.exePath":"/old"})";
  backend->writeFails = true;
  std::vector<std::string> reports;
  EXPECT_NO_THROW(store.writeSetting("exePath", "/new", recordInto(reports)));
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Error saving preferences to disk: disk full"});
  EXPECT_EQ(reports, std::vector<std::string>{"disk full"});
  EXPECT_EQ(store.readSetting("exePath"), Json("/new"));
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/old"})");
}

TEST_F(SettingsTest, NoLocationGivesAnEmptyTableAndASaveOnlyWritesADebugLine) {
  backend->location = std::nullopt;
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt);
  std::vector<std::string> reports;
  store.writeSetting("exePath", "/new", recordInto(reports));
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Unable to determine where to write preferences."});
  EXPECT_EQ(reports, backend->debug) << "not saved is reported as such";
  EXPECT_EQ(store.readSetting("exePath"), Json("/new"));
  EXPECT_EQ(backend->writes, 0);
}

TEST_F(SettingsTest, TextThatCannotBeStoredIsRefusedWithTheTypeMessage) {
  try {
    store.writeSetting("exePath", "bad \xff byte");
    FAIL() << "expected a failure";
  } catch (const SettingsError& e) {
    EXPECT_EQ(e.kind(), SettingsError::Kind::badValue);
    EXPECT_STREQ(e.what(), "Key or value are not the correct type.");
  }
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt) << "nothing half-written";
  EXPECT_EQ(backend->writes, 0);
}

// A file held by another program is tried again on a timer, never by
// waiting: every attempt returns at once and the next one is a timer task.
class SavingTest : public SettingsTest {
 protected:
  FakeTimers timers;
  std::shared_ptr<SettingsTable> timed = std::make_shared<SettingsTable>(backend, &timers);
  SettingsStore timedStore{timed};
  std::vector<std::string> reports;
  std::vector<std::string> replaced;
  SaveReport report() { return recordInto(reports, &replaced); }
};

TEST_F(SavingTest, ABusyFileIsTriedAgainOnATimerUntilTheSaveGoesThrough) {
  backend->busyAttempts = 3;
  timedStore.writeSetting("exePath", "/new", report());
  EXPECT_EQ(backend->writes, 1) << "one attempt, at once";
  EXPECT_EQ(backend->file, std::nullopt);
  ASSERT_EQ(timers.pending(), 1u);
  EXPECT_EQ(timers.entries[0].delayMs, kSaveRetryDelayMs);
  while (timers.fireNext()) {
  }
  EXPECT_EQ(backend->writes, 4);
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/new"})");
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(backend->debug.empty());
}

TEST_F(SavingTest, ASaveStillBusyAfterTheLastAttemptIsReportedOnce) {
  backend->busyAttempts = 1000;
  timedStore.writeSetting("exePath", "/new", report());
  int fired = 0;
  while (timers.fireNext()) ++fired;
  EXPECT_EQ(backend->writes, kSaveAttempts);
  EXPECT_EQ(fired, kSaveAttempts - 1);
  EXPECT_EQ(reports, std::vector<std::string>{"held by another program"});
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Error saving preferences to disk: held by another program"});
  EXPECT_EQ(timedStore.readSetting("exePath"), Json("/new")) << "kept in memory";
}

// A file that holds nothing usable and is held by another program: its copy is
// written once, and told only when the file is replaced, or with the failure.
TEST_F(SavingTest, TheCopyOfAHeldFileIsToldOnlyOnceTheFileIsReplaced) {
  backend->file = "[1]";
  timedStore.loadReplacingInvalid();
  backend->busyAttempts = 3;
  timedStore.writeSetting("exePath", "/new", report());
  ASSERT_EQ(backend->asideFiles.size(), 1u);
  const std::string copy = backend->asideFiles.begin()->first;
  EXPECT_TRUE(replaced.empty()) << "the file is not replaced yet";
  while (timers.fireNext()) {
  }
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/new"})");
  EXPECT_EQ(replaced, std::vector<std::string>{copy});
  EXPECT_EQ(backend->asideFiles.size(), 1u) << "one copy for all the attempts";
  EXPECT_TRUE(reports.empty());

  // Held through every attempt: the file stays, and so does its copy.
  backend->file = "[2]";
  timed = std::make_shared<SettingsTable>(backend, &timers);
  timedStore = SettingsStore(timed);
  timedStore.loadReplacingInvalid();
  replaced.clear();
  backend->busyAttempts = 1000;
  timedStore.writeSetting("exePath", "/other", report());
  while (timers.fireNext()) {
  }
  ASSERT_EQ(backend->asideFiles.size(), 2u);
  EXPECT_EQ(backend->asideFiles.rbegin()->second, "[2]");
  EXPECT_EQ(backend->file, "[2]");
  EXPECT_TRUE(replaced.empty());
  EXPECT_EQ(reports, std::vector<std::string>{"held by another program | kept " +
                                              backend->asideFiles.rbegin()->first});
}

TEST_F(SavingTest, WithoutTimersABusyFileFailsTheSaveAtOnce) {
  backend->busyAttempts = 1;
  store.writeSetting("exePath", "/new", report());
  EXPECT_EQ(backend->writes, 1);
  EXPECT_EQ(reports, std::vector<std::string>{"held by another program"});
}

// Two choices in a row while the file is held: the older save must never
// land after the newer one, and only the newer one's outcome is reported.
TEST_F(SavingTest, ANewerSaveReplacesOneStillWaiting) {
  backend->busyAttempts = 1;
  std::vector<std::string> olderReports;
  timedStore.writeSetting("exePath", "/older", recordInto(olderReports));
  ASSERT_EQ(timers.pending(), 1u);
  backend->busyAttempts = 1;
  timedStore.writeSetting("exePath", "/newer", report());
  EXPECT_TRUE(timers.entries[0].cancelled) << "the older attempt is dropped";
  ASSERT_EQ(timers.pending(), 1u);

  // Whatever the file does now, only the newer table is ever written.
  while (timers.fireNext()) {
  }
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/newer"})");
  EXPECT_EQ(backend->writes, 3);
  EXPECT_TRUE(olderReports.empty());
  EXPECT_TRUE(reports.empty());

  // And a newer save that fails is reported through its own callback.
  backend->busyAttempts = 1;
  timedStore.writeSetting("exePath", "/a", recordInto(olderReports));
  backend->writeFails = true;
  timedStore.writeSetting("exePath", "/b", report());
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(olderReports.empty());
  EXPECT_EQ(reports, std::vector<std::string>{"disk full"});
}

TEST_F(SavingTest, AWaitingSaveIsDroppedWithItsTable) {
  backend->busyAttempts = 1;
  timedStore.writeSetting("exePath", "/new", report());
  ASSERT_EQ(timers.pending(), 1u);
  timedStore = SettingsStore(table);
  timed.reset();
  EXPECT_EQ(timers.pending(), 0u) << "no task may run on a table that is gone";
}

// The launcher closes while a save waits for a busy file: no timer will run
// again, so the last attempts are made at once, for a bounded time.
TEST_F(SavingTest, ClosingMakesTheLastAttemptsOfAWaitingSaveAtOnce) {
  timed->finishPendingSave();
  EXPECT_EQ(backend->writes, 0) << "nothing waits, nothing is written";

  backend->busyAttempts = 3;
  timedStore.writeSetting("exePath", "/new", report());
  ASSERT_EQ(timers.pending(), 1u);
  timed->finishPendingSave();
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/new"})");
  EXPECT_EQ(backend->writes, 4);
  EXPECT_EQ(timers.pending(), 0u);
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(backend->debug.empty());
}

TEST_F(SavingTest, ASaveStillBusyAtCloseEndsInBoundedTimeWithADiagnosticLine) {
  backend->busyAttempts = 1000000;
  timedStore.writeSetting("exePath", "/new", report());
  const auto started = std::chrono::steady_clock::now();
  timed->finishPendingSave(300);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(200));
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  EXPECT_GT(backend->writes, 2);
  EXPECT_EQ(backend->file, std::nullopt);
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Error saving preferences to disk: held by another program"});
  EXPECT_TRUE(reports.empty()) << "the window that would show it is gone";
  EXPECT_EQ(timers.pending(), 0u);
}

// A new choice is the user's way out of a file that is not JSON at all: the
// file is taken as empty, and the save keeps a copy of it beside the file.
TEST_F(SettingsTest, LoadingToReplaceTakesInvalidJsonAsEmptyAndTheSaveKeepsACopy) {
  const std::string broken = "{\"qav_web.exePath\": \"/old\", \"other\": ";
  backend->file = broken;
  EXPECT_THROW(store.readSetting("exePath"), SettingsError);
  store.loadReplacingInvalid();
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt);
  EXPECT_TRUE(backend->asideFiles.empty()) << "nothing happens before the save";
  std::vector<std::string> failures, replaced;
  store.writeSetting("exePath", "/new", recordInto(failures, &replaced));
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/new"})");
  EXPECT_EQ(replaced, std::vector<std::string>{*backend->location + ".bad-1"});
  EXPECT_EQ(backend->asideFiles.at(*backend->location + ".bad-1"), broken);

  // A file that has become valid meanwhile is loaded as it is.
  auto b = std::make_shared<MemoryBackend>();
  b->file = broken;
  SettingsStore s(std::make_shared<SettingsTable>(b));
  EXPECT_THROW(s.readSetting("exePath"), SettingsError);
  b->file = R"({"other":1,"qav_web.exePath":"/old"})";
  s.loadReplacingInvalid();
  s.writeSetting("exePath", "/new");
  EXPECT_EQ(b->file, R"({"other":1,"qav_web.exePath":"/new"})");
  EXPECT_TRUE(b->asideFiles.empty());

  // A file that cannot be read is never taken as empty.
  b = std::make_shared<MemoryBackend>();
  b->file = broken;
  b->readFails = true;
  SettingsStore unread(std::make_shared<SettingsTable>(b));
  EXPECT_THROW(unread.loadReplacingInvalid(), SettingsError);
  b->readFails = false;
  EXPECT_THROW(unread.readSetting("exePath"), SettingsError) << "still unloaded, read again";
}

TEST(JsonErrorTest, SaysWhatIsWrongInPlainWordsWithLineAndColumn) {
  struct Row {
    std::string text;
    const char* expected;
  };
  const Row rows[] = {
      {"{\"a\": ", "the text ends before the settings are complete (line 1, column 7)"},
      {"{broken", "\"b\" is not expected there (line 1, column 2)"},
      {"{\"a\":1,\n  \"b\" 2}", "\"2\" is not expected there (line 2, column 7)"},
      {"{\"\u00e9\u00e9\":}", "\"}\" is not expected there (line 1, column 7)"},
      {"{\"a\":1} x", "more follows after the settings (line 1, column 9)"},
      {"{\"a\":\"\xff\"}", "some bytes are not UTF-8 text (line 1, column 7)"},
      {"{\"a\":\"x\ny\"}",
       "a text in quotes holds a line break or another control character (line 1, column 8)"},
      {"{\"a\":\"\\q\"}", "a text in quotes is not written correctly (line 1, column 8)"},
      {"{\"a\":-}", "a number is not written correctly (line 1, column 7)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    try {
      [[maybe_unused]] const Json parsed = Json::parse(row.text);
      ADD_FAILURE() << "parsed";
    } catch (const Json::parse_error& e) {
      const std::string said = describeJsonError(row.text, e.what(), e.byte);
      EXPECT_EQ(said, std::string("It is not valid JSON: ") + row.expected + ".");
      EXPECT_EQ(said.find("json.exception"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace qav
