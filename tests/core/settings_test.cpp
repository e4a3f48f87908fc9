#include "settings.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace qav {
namespace {

using test_support::MemoryBackend;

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
      "  \"big\": 9007199254740993, \"huge\": 18446744073709551615, \"neg\": -9223372036854775808,\n"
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
      {R"({"qav_web.exePath":null})", Json(nullptr)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file.value_or("<no file>"));
    auto b = std::make_shared<MemoryBackend>();
    b->file = row.file;
    SettingsStore s(std::make_shared<SettingsTable>(b));
    EXPECT_EQ(s.readSetting("exePath"), row.expected);
  }
}

TEST_F(SettingsTest, NonObjectFileIsReplacedByAnObjectOnTheNextSave) {
  backend->file = "[1,2,3]";
  store.writeSetting("exePath", "/c");
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/c"})");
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
  EXPECT_THROW(store.readSetting("exePath"), std::exception);
  EXPECT_THROW(store.writeSetting("exePath", "/x"), std::exception);
  EXPECT_THROW(store.refreshSettings(), std::exception);
  EXPECT_EQ(backend->reads, 3);
  EXPECT_EQ(backend->writes, 0) << "a broken file must not be overwritten by a failed load";

  backend->file = R"({"qav_web.exePath":"/fixed"})";
  EXPECT_EQ(store.readSetting("exePath"), Json("/fixed"));
}

TEST_F(SettingsTest, LocatingOrReadingFailureFailsTheUseAndIsRetried) {
  backend->locateFails = true;
  EXPECT_THROW(store.readSetting("exePath"), std::runtime_error);
  backend->locateFails = false;
  backend->readFails = true;
  EXPECT_THROW(store.readSetting("exePath"), std::runtime_error);
  backend->readFails = false;
  backend->file = R"({"qav_web.exePath":"/p"})";
  EXPECT_EQ(store.readSetting("exePath"), Json("/p"));
}

TEST_F(SettingsTest, FailedSaveIsOnlyADebugLineAndTheValueStaysInMemory) {
  backend->file = R"({"qav_web.exePath":"/old"})";
  backend->writeFails = true;
  EXPECT_NO_THROW(store.writeSetting("exePath", "/new"));
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Error saving preferences to disk: disk full"});
  EXPECT_EQ(store.readSetting("exePath"), Json("/new"));
  EXPECT_EQ(backend->file, R"({"qav_web.exePath":"/old"})");
}

TEST_F(SettingsTest, NoLocationGivesAnEmptyTableAndASaveOnlyWritesADebugLine) {
  backend->location = std::nullopt;
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt);
  store.writeSetting("exePath", "/new");
  EXPECT_EQ(backend->debug,
            std::vector<std::string>{"Unable to determine where to write preferences."});
  EXPECT_EQ(store.readSetting("exePath"), Json("/new"));
  EXPECT_EQ(backend->writes, 0);
}

TEST_F(SettingsTest, TextThatCannotBeStoredIsRefusedWithTheTypeMessage) {
  try {
    store.writeSetting("exePath", "bad \xff byte");
    FAIL() << "expected a failure";
  } catch (const SettingsError& e) {
    EXPECT_STREQ(e.what(), "Key or value are not the correct type.");
  }
  EXPECT_EQ(store.readSetting("exePath"), std::nullopt) << "nothing half-written";
  EXPECT_EQ(backend->writes, 0);
}

}  // namespace
}  // namespace qav
