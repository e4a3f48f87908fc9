// The per-user settings store: one table per run, shared by every accessor.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/ports.h"

namespace qav {

using Json = nlohmann::ordered_json;

// Every key the launcher writes starts with this; other members of the file
// belong to someone else and are carried along untouched.
inline constexpr std::string_view kSettingsKeyPrefix = "qav_web.";
inline constexpr std::string_view kSettingsFileName = "settings.json";

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The run's one settings table: the file's members in the file's order (the
// file table) and the members under our prefix with the prefix removed (the
// view). Made once at start-up and handed to every accessor; it is loaded at
// the first use of any accessor and then kept for the run.
class SettingsTable {
 public:
  explicit SettingsTable(std::shared_ptr<SettingsBackend> backend);

 private:
  friend class SettingsStore;

  // Loads the file on first use; a failed load leaves the table unloaded so
  // that the next use tries again.
  void ensureLoaded();
  void rebuildView();
  std::optional<std::string> locateOnce();
  void save();

  std::shared_ptr<SettingsBackend> backend_;
  std::optional<std::string> location_;  // remembered once found
  bool loaded_ = false;
  Json file_ = Json::object();
  std::map<std::string, Json> view_;
};

// An accessor of the run's settings table. Cheap to make; all accessors see
// the same values. Every operation runs synchronously on the event thread.
class SettingsStore {
 public:
  explicit SettingsStore(std::shared_ptr<SettingsTable> table);

  // The value stored under `name`. A stored text that is itself a JSON
  // document yields the value it denotes; any other text comes back as it is.
  // nullopt when nothing is stored. Throws when the table cannot be loaded.
  std::optional<Json> readSetting(const std::string& name);
  // Stores `value` under `name` and writes the whole table to the file. A
  // failed save is only written to the debug output: the value stays in
  // memory for the rest of the run.
  void writeSetting(const std::string& name, const std::string& value);
  // Rebuilds the view from the file table without reading the file again.
  void refreshSettings();

 private:
  std::shared_ptr<SettingsTable> table_;
};

// The settings file's bytes for `table`: compact, members in order, only
// what JSON requires escaped.
std::string serializeSettings(const Json& table);

}  // namespace qav
