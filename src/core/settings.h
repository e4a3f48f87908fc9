// The per-user settings store: one table per run, shared by every accessor.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "ports.h"

namespace qav {

using Json = nlohmann::ordered_json;

// Every key the launcher writes starts with this; other members of the file
// belong to someone else and are carried along untouched.
inline constexpr std::string_view kSettingsKeyPrefix = "qav_web.";
inline constexpr std::string_view kSettingsFileName = "settings.json";

// A use of the store that failed. `kind()` says which step failed, so that
// the user is told what happened and what to do; `file()` is the settings
// file's path when it is known.
class SettingsError : public std::runtime_error {
 public:
  enum class Kind {
    // The settings folder could not be found or made.
    noFolder,
    // The file exists but could not be read; it is left alone, since it may
    // be fine and only held by another program for now.
    unreadable,
    // The file was read but is not valid JSON; the message says where, in
    // plain words. A new choice of client keeps a copy aside and replaces it.
    notJson,
    // Our value in a readable file is not text; a new choice replaces that
    // one value and keeps every other member.
    notText,
    // A value the file cannot hold ("Key or value are not the correct type.").
    badValue,
    // The view could not be rebuilt.
    other,
  };
  explicit SettingsError(const std::string& message, Kind kind = Kind::other, std::string file = {})
      : std::runtime_error(message), kind_(kind), file_(std::move(file)) {}
  Kind kind() const { return kind_; }
  const std::string& file() const { return file_; }

 private:
  Kind kind_;
  std::string file_;
};

// Why `text` is not valid JSON, in plain words with the line and column
// (counted in characters from 1) where the reader stopped, from the reader's
// error and the byte offset it gives.
std::string describeJsonError(const std::string& text, const std::string& readerMessage,
                              std::size_t byteOffset);

// What a save tells its caller once its outcome is known: at once, or after
// the retries of a file held by another program.
struct SaveReport {
  // The save finally failed and the file is as it was. `copy` names the copy
  // of it the save kept beside it on the way, if any: it stays there.
  std::function<void(const std::string& reason, const std::optional<std::string>& copy)> failed;
  // The save replaced a file that held nothing the launcher could use; `copy`
  // names the copy of that file kept beside it first.
  std::function<void(const std::string& copy)> replacedKeepingCopy;
};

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
  // save's own report is not called either way.
  void finishPendingSave(unsigned boundMs = kCloseSaveBoundMs);

 private:
  friend class SettingsStore;

  // Loads the file on first use; a failed load leaves the table unloaded so
  // that the next use tries again. With `replaceInvalid`, a file that is not
  // valid JSON loads as an empty table, like one holding no object.
  void ensureLoaded(bool replaceInvalid = false);
  void rebuildView();
  std::optional<std::string> locateOnce();
  std::string knownFile() const { return location_.value_or(std::string()); }
  // Writes the whole table. Each attempt is synchronous; one that meets a
  // busy file schedules the next on a timer. A newer save replaces one still
  // waiting, so an older table never lands after a newer one.
  void save(SaveReport report);
  void attemptSave(int attempt);
  void saveFailed(const std::string& reason);
  void cancelPendingSave();

  std::shared_ptr<SettingsBackend> backend_;
  Timers* timers_;
  std::optional<Timers::Id> pendingSave_;
  SaveReport report_;
  std::optional<std::string> location_;  // remembered once found
  bool loaded_ = false;
  // The bytes of a file that loaded as an empty table although it held
  // something (JSON that is no object, or with `replaceInvalid` no JSON at
  // all). The next save keeps a copy of them beside the file before it
  // replaces it: nothing the user wrote is lost without a word.
  std::optional<std::string> replacedText_;
  // The copy the running save kept of those bytes, while the file it stands
  // for is not replaced yet: its attempts and a newer save that takes over
  // use it rather than keep another. Told only once the file is replaced, or
  // with the save's failure.
  std::optional<std::string> copyKept_;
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
  // Stores `value` under `name` and writes the whole table to the file. The
  // outcome goes to `report` (possibly later, after the retries of a busy
  // file), a failure to the debug output as well; the value stays in memory
  // for the rest of the run either way.
  void writeSetting(const std::string& name, const std::string& value, SaveReport report = {});
  // Rebuilds the view from the file table without reading the file again.
  void refreshSettings();

  // Makes sure the table is loaded for a write that replaces the file: a
  // file that is not valid JSON is then taken as an empty table, like one
  // that holds no object, and the next save keeps a copy of it beside the
  // file first. For the user's own new choice only, made after being told
  // the file cannot be used. Throws SettingsError as a load does.
  void loadReplacingInvalid();
  // The settings file's path once it has been found, else empty.
  std::string knownFile() const { return table_->knownFile(); }

 private:
  std::shared_ptr<SettingsTable> table_;
};

// The settings file's bytes for `table`: compact, members in order, only
// what JSON requires escaped.
std::string serializeSettings(const Json& table);

}  // namespace qav
