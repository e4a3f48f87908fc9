// The per-user settings store: one table per run, shared by every accessor.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/ports.h"

namespace qav {

using Json = nlohmann::ordered_json;

// Every key the launcher writes starts with this; other members of the file
// belong to someone else and are carried along untouched.
inline constexpr std::string_view kSettingsKeyPrefix = "qav_web.";
inline constexpr std::string_view kSettingsFileName = "settings.json";

// A use of the store that failed. `kind()` tells a file that could not be
// read at all (it is left alone) from one that was read but cannot be used
// (it may be kept aside and replaced); `file()` is the settings file's path
// when it is known.
class SettingsError : public std::runtime_error {
 public:
  enum class Kind { other, unreadable, unusable };
  explicit SettingsError(const std::string& message, Kind kind = Kind::other, std::string file = {})
      : std::runtime_error(message), kind_(kind), file_(std::move(file)) {}
  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }

 private:
  Kind kind_;
  std::string file_;
};

// Called with the reason when a save has finally failed.
using SaveFailedFn = std::function<void(const std::string& reason)>;

// A save that meets a file held by another program is tried again this many
// times in all, this far apart (about two seconds), on a timer.
inline constexpr int kSaveAttempts = 40;
inline constexpr unsigned kSaveRetryDelayMs = 50;
// How long the launcher, as it closes, keeps trying a save that still waits.
inline constexpr unsigned kCloseSaveBoundMs = 1000;

// The run's one settings table: the file's members in the file's order (the
// file table) and the members under our prefix with the prefix removed (the
// view). Made once at start-up and handed to every accessor; it is loaded at
// the first use of any accessor and then kept for the run.
class SettingsTable {
 public:
  // Without `timers`, a save that meets a busy file fails at once.
  explicit SettingsTable(std::shared_ptr<SettingsBackend> backend, Timers* timers = nullptr);
  ~SettingsTable();
  SettingsTable(const SettingsTable&) = delete;
  SettingsTable& operator=(const SettingsTable&) = delete;

  // For the launcher's close: a save still waiting for a busy file makes its
  // last attempts now, synchronously (no event thread is left to run its
  // timer), for about `boundMs` at most. If it still fails, the reason goes
  // to the debug output only: no window is left to show an alert, and the
  // save's own report is not called.
  void finishPendingSave(unsigned boundMs = kCloseSaveBoundMs);

 private:
  friend class SettingsStore;

  // Loads the file on first use; a failed load leaves the table unloaded so
  // that the next use tries again.
  void ensureLoaded();
  void rebuildView();
  std::optional<std::string> locateOnce();
  std::string knownFile() const { return location_.value_or(std::string()); }
  // Writes the whole table. Each attempt is synchronous; one that meets a
  // busy file schedules the next on a timer. A newer save replaces one still
  // waiting, so an older table never lands after a newer one.
  void save(SaveFailedFn onFailed);
  void attemptSave(int attempt);
  void saveFailed(const std::string& reason);
  void cancelPendingSave();
  std::string startFresh();

  std::shared_ptr<SettingsBackend> backend_;
  Timers* timers_;
  std::optional<Timers::Id> pendingSave_;
  SaveFailedFn onSaveFailed_;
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
  // failed save goes to the debug output and to `onSaveFailed` (possibly
  // later, after the retries of a busy file); the value stays in memory for
  // the rest of the run either way.
  void writeSetting(const std::string& name, const std::string& value,
                    SaveFailedFn onSaveFailed = nullptr);
  // Rebuilds the view from the file table without reading the file again.
  void refreshSettings();

  // Renames the settings file to a free name beside it and starts an empty
  // table in its place (written at the next save); returns the new name of
  // the old file. For a file that was read but cannot be used: nothing is
  // ever deleted. Throws SettingsError.
  std::string startFresh();
  // The settings file's path once it has been found, else empty.
  std::string knownFile() const { return table_->knownFile(); }

 private:
  std::shared_ptr<SettingsTable> table_;
};

// The settings file's bytes for `table`: compact, members in order, only
// what JSON requires escaped.
std::string serializeSettings(const Json& table);

}  // namespace qav
