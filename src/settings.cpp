#include "settings.h"

namespace qav {

SettingsTable::SettingsTable(std::shared_ptr<SettingsBackend> backend)
    : backend_(std::move(backend)) {}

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
  if (auto path = locateOnce()) {
    std::optional<std::string> text = backend_->readWhole(*path);
    if (text && !text->empty()) {
      Json parsed;
      try {
        parsed = Json::parse(*text);
      } catch (const Json::exception& e) {
        throw SettingsError(std::string("The settings file is not valid JSON: ") + e.what());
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

void SettingsTable::save() {
  try {
    std::optional<std::string> path = locateOnce();
    if (!path) {
      backend_->debugLine("Unable to determine where to write preferences.");
      return;
    }
    backend_->replaceWhole(*path, serializeSettings(file_));
  } catch (const std::exception& e) {
    backend_->debugLine(std::string("Error saving preferences to disk: ") + e.what());
  }
}

SettingsStore::SettingsStore(std::shared_ptr<SettingsTable> table) : table_(std::move(table)) {}

std::optional<Json> SettingsStore::readSetting(const std::string& name) {
  table_->ensureLoaded();
  auto it = table_->view_.find(name);
  if (it == table_->view_.end()) return std::nullopt;
  const Json& value = it->second;
  if (value.is_string()) {
    Json decoded = Json::parse(value.get_ref<const std::string&>(), nullptr,
                               /*allow_exceptions=*/false);
    if (!decoded.is_discarded()) return decoded;
  }
  return value;
}

void SettingsStore::writeSetting(const std::string& name, const std::string& value) {
  table_->ensureLoaded();
  try {
    // Only valid UTF-8 can be written to the file; refuse it here rather than
    // leave the table holding a value no save can ever store.
    (void)Json::array({name, value}).dump(-1, ' ', false, Json::error_handler_t::strict);
    table_->view_[name] = value;
    table_->file_[std::string(kSettingsKeyPrefix) + name] = value;
  } catch (const std::exception&) {
    throw SettingsError("Key or value are not the correct type.");
  }
  table_->save();
}

void SettingsStore::refreshSettings() {
  table_->ensureLoaded();
  try {
    table_->rebuildView();
  } catch (const std::exception&) {
    throw SettingsError("It wasn't possible to reload and update the session.");
  }
}

}  // namespace qav
