#include "settings.h"

#include <chrono>
#include <thread>
#include <utility>

namespace qav {

SettingsTable::SettingsTable(std::shared_ptr<SettingsBackend> backend, Timers* timers)
    : backend_(std::move(backend)), timers_(timers) {}

SettingsTable::~SettingsTable() { cancelPendingSave(); }

std::optional<std::string> SettingsTable::locateOnce() {
  // A found location is kept for the run; "no location" and failures are
  // asked again at the next use, which costs nothing when it works.
  if (!location_) location_ = backend_->locate();
  return location_;
}

void SettingsTable::rebuildView() {
  std::map<std::string, Json> view;
  for (const auto& [key, value] : file_.items()) {
    if (key.size() >= kSettingsKeyPrefix.size() &&
        std::string_view(key).substr(0, kSettingsKeyPrefix.size()) == kSettingsKeyPrefix) {
      view.emplace(key.substr(kSettingsKeyPrefix.size()), value);
    }
  }
  view_ = std::move(view);
}

void SettingsTable::ensureLoaded() {
  if (loaded_) return;
  Json file = Json::object();
  std::optional<std::string> path;
  std::optional<std::string> text;
  try {
    path = locateOnce();
    if (path) text = backend_->readWhole(*path);
  } catch (const SettingsError&) {
    throw;
  } catch (const std::exception& e) {
    // Left exactly as it is: a file that cannot be opened may be fine and
    // only held by another program for now.
    throw SettingsError(e.what(), SettingsError::Kind::unreadable, knownFile());
  }
  if (path) {
    if (text && !text->empty()) {
      Json parsed;
      try {
        parsed = Json::parse(*text);
      } catch (const Json::exception& e) {
        throw SettingsError(std::string("The settings file is not valid JSON: ") + e.what(),
                            SettingsError::Kind::unusable, *path);
      }
      // Any other top-level value is treated as an empty table; the next save
      // replaces it with an object.
      if (parsed.is_object()) file = std::move(parsed);
    }
  }
  file_ = std::move(file);
  rebuildView();
  loaded_ = true;
}

std::string serializeSettings(const Json& table) {
  // Values we did not write may hold invalid UTF-8 only if they came from a
  // file the parser accepted, which it does not; so strict mode never throws
  // for loaded values, and written values are checked by the caller.
  return table.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::strict);
}

void SettingsTable::cancelPendingSave() {
  if (pendingSave_ && timers_) timers_->cancel(*pendingSave_);
  pendingSave_.reset();
}

void SettingsTable::save(SaveFailedFn onFailed) {
  // Each attempt writes the table as it is then, so the pending one would
  // write this newer table too; but it must not land after this one, and its
  // failure is no longer the one to report.
  cancelPendingSave();
  onSaveFailed_ = std::move(onFailed);
  attemptSave(1);
}

void SettingsTable::attemptSave(int attempt) {
  pendingSave_.reset();
  try {
    std::optional<std::string> path = locateOnce();
    if (!path) {
      const std::string reason = "Unable to determine where to write preferences.";
      backend_->debugLine(reason);
      if (auto report = std::exchange(onSaveFailed_, nullptr)) report(reason);
      return;
    }
    backend_->replaceWhole(*path, serializeSettings(file_));
    onSaveFailed_ = nullptr;
  } catch (const FileBusyError& e) {
    if (timers_ && attempt < kSaveAttempts) {
      // Never wait on the event thread: the next attempt comes on a timer.
      pendingSave_ = timers_->runAfter(kSaveRetryDelayMs, [this, attempt] {
        pendingSave_.reset();
        attemptSave(attempt + 1);
      });
      return;
    }
    saveFailed(e.what());
  } catch (const std::exception& e) {
    saveFailed(e.what());
  }
}

void SettingsTable::finishPendingSave(unsigned boundMs) {
  if (!pendingSave_) return;
  cancelPendingSave();
  onSaveFailed_ = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  const auto pause = std::chrono::milliseconds(kSaveRetryDelayMs);
  for (;;) {
    try {
      std::optional<std::string> path = locateOnce();
      if (path) backend_->replaceWhole(*path, serializeSettings(file_));
      return;
    } catch (const FileBusyError& e) {
      if (std::chrono::steady_clock::now() + pause > deadline) {
        saveFailed(e.what());
        return;
      }
      std::this_thread::sleep_for(pause);
    } catch (const std::exception& e) {
      saveFailed(e.what());
      return;
    }
  }
}

void SettingsTable::saveFailed(const std::string& reason) {
  backend_->debugLine("Error saving preferences to disk: " + reason);
  if (auto report = std::exchange(onSaveFailed_, nullptr)) report(reason);
}

std::string SettingsTable::startFresh() {
  std::optional<std::string> path;
  try {
    path = locateOnce();
  } catch (const std::exception& e) {
    throw SettingsError(e.what(), SettingsError::Kind::unreadable);
  }
  if (!path) throw SettingsError("Unable to determine where the settings file is.");
  std::string aside;
  try {
    aside = backend_->keepAside(*path);
  } catch (const std::exception& e) {
    throw SettingsError(e.what(), SettingsError::Kind::unreadable, *path);
  }
  file_ = Json::object();
  rebuildView();
  loaded_ = true;
  return aside;
}

SettingsStore::SettingsStore(std::shared_ptr<SettingsTable> table) : table_(std::move(table)) {}

std::optional<Json> SettingsStore::readSetting(const std::string& name) {
  table_->ensureLoaded();
  auto it = table_->view_.find(name);
  if (it == table_->view_.end()) return std::nullopt;
  const Json& value = it->second;
  Json decoded = value;
  if (value.is_string()) {
    Json parsed = Json::parse(value.get_ref<const std::string&>(), nullptr,
                              /*allow_exceptions=*/false);
    if (!parsed.is_discarded()) decoded = std::move(parsed);
  }
  // A stored null, or the text "null", holds no value: it reads as nothing
  // stored, never as a value the caller must reject.
  if (decoded.is_null()) return std::nullopt;
  return decoded;
}

void SettingsStore::writeSetting(const std::string& name, const std::string& value,
                                 SaveFailedFn onSaveFailed) {
  table_->ensureLoaded();
  try {
    // Only valid UTF-8 can be written to the file; refuse it here rather than
    // leave the table holding a value no save can ever store.
    (void)Json::array({name, value}).dump(-1, ' ', false, Json::error_handler_t::strict);
    table_->view_[name] = value;
    table_->file_[std::string(kSettingsKeyPrefix) + name] = value;
  } catch (const std::exception&) {
    throw SettingsError("Key or value are not the correct type.", SettingsError::Kind::other,
                        table_->knownFile());
  }
  table_->save(std::move(onSaveFailed));
}

void SettingsStore::refreshSettings() {
  table_->ensureLoaded();
  try {
    table_->rebuildView();
  } catch (const std::exception&) {
    throw SettingsError("It wasn't possible to reload and update the session.",
                        SettingsError::Kind::other, table_->knownFile());
  }
}

std::string SettingsStore::startFresh() { return table_->startFresh(); }

}  // namespace qav
