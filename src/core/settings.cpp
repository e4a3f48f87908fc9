#include "settings.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "common/utf8.h"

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

namespace {

// The reader's messages name grammar rules; the user gets what went wrong in
// words of the file's own content.
std::string plainJsonProblem(const std::string& text, const std::string& readerMessage,
                             std::size_t at) {
  const auto says = [&](const char* words) {
    return readerMessage.find(words) != std::string::npos;
  };
  // "unexpected end of input" also holds "expected end of input": first.
  if (says("unexpected end of input") || at >= text.size()) {
    return "the text ends before the settings are complete";
  }
  if (says("UTF-8")) return "some bytes are not UTF-8 text";
  if (says("control character")) {
    return "a text in quotes holds a line break or another control character";
  }
  if (says("expected end of input")) return "more follows after the settings";
  if (says("invalid string")) return "a text in quotes is not written correctly";
  if (says("invalid number")) return "a number is not written correctly";
  const char c = text[at];
  if (c > ' ' && c < 0x7F) return std::string("\"") + c + "\" is not expected there";
  return "something unexpected is there";
}

}  // namespace

std::string describeJsonError(const std::string& text, const std::string& readerMessage,
                              std::size_t byteOffset) {
  // The reader counts from 1 and points at the byte it stopped on, or one
  // past the end when the text ran out.
  const std::size_t at = std::min(byteOffset > 0 ? byteOffset - 1 : 0, text.size());
  std::size_t line = 1;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < at; ++i) column += isContinuationByte(text[i]) ? 0 : 1;
  return "It is not valid JSON: " + plainJsonProblem(text, readerMessage, at) + " (line " +
         std::to_string(line) + ", column " + std::to_string(column) + ").";
}

void SettingsTable::ensureLoaded(bool replaceInvalid) {
  if (loaded_) return;
  Json file = Json::object();
  std::optional<std::string> path;
  std::optional<std::string> text;
  try {
    path = locateOnce();
  } catch (const std::exception& e) {
    throw SettingsError(e.what(), SettingsError::Kind::noFolder);
  }
  try {
    if (path) text = backend_->readWhole(*path);
  } catch (const std::exception& e) {
    // Left exactly as it is: a file that cannot be opened may be fine and
    // only held by another program for now.
    throw SettingsError(e.what(), SettingsError::Kind::unreadable, knownFile());
  }
  std::optional<std::string> replaced;
  if (path && text && !text->empty()) {
    Json parsed;
    try {
      parsed = Json::parse(*text);
    } catch (const Json::parse_error& e) {
      if (!replaceInvalid) {
        throw SettingsError(describeJsonError(*text, e.what(), e.byte),
                            SettingsError::Kind::notJson, *path);
      }
    } catch (const Json::exception&) {
      // The reader's only other refusal: a number beyond what it can hold.
      if (!replaceInvalid) {
        throw SettingsError("It cannot be read as settings: a number in it is too large.",
                            SettingsError::Kind::notJson, *path);
      }
    }
    // Any other content is treated as an empty table; the next save replaces
    // it with an object, after keeping a copy of it.
    if (parsed.is_object()) {
      file = std::move(parsed);
    } else {
      replaced = std::move(*text);
    }
  }
  file_ = std::move(file);
  replacedText_ = std::move(replaced);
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

void SettingsTable::save(SaveReport report) {
  // Each attempt writes the table as it is then, so the pending one would
  // write this newer table too; but it must not land after this one, and its
  // outcome is no longer the one to report.
  cancelPendingSave();
  report_ = std::move(report);
  attemptSave(1);
}

void SettingsTable::attemptSave(int attempt) {
  pendingSave_.reset();
  try {
    std::optional<std::string> path = locateOnce();
    if (!path) {
      const std::string reason = "Unable to determine where to write preferences.";
      backend_->debugLine(reason);
      if (auto failed = std::exchange(report_.failed, nullptr)) failed(reason, std::nullopt);
      report_ = {};
      return;
    }
    const std::string content = serializeSettings(file_);
    // A copy first: the file about to be replaced is the user's, even when
    // it holds nothing the launcher can use. Without it, nothing is replaced.
    if (replacedText_ && !copyKept_) copyKept_ = backend_->keepCopyAside(*path, *replacedText_);
    backend_->replaceWhole(*path, content);
    // Only now does the copy stand for a file that is gone.
    replacedText_.reset();
    const std::optional<std::string> copy = std::exchange(copyKept_, std::nullopt);
    auto replaced = std::exchange(report_.replacedKeepingCopy, nullptr);
    report_ = {};
    if (copy && replaced) replaced(*copy);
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
  report_ = {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  const auto pause = std::chrono::milliseconds(kSaveRetryDelayMs);
  for (;;) {
    try {
      std::optional<std::string> path = locateOnce();
      if (path) {
        backend_->replaceWhole(*path, serializeSettings(file_));
        replacedText_.reset();
        copyKept_.reset();
      }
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
  // The file is still the old one and the copy stays where it is; a later
  // save keeps a copy of its own before it replaces the file.
  const std::optional<std::string> copy = std::exchange(copyKept_, std::nullopt);
  auto failed = std::exchange(report_.failed, nullptr);
  report_ = {};
  if (failed) failed(reason, copy);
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
                                 SaveReport report) {
  table_->ensureLoaded();
  try {
    // Only valid UTF-8 can be written to the file; refuse it here rather than
    // leave the table holding a value no save can ever store.
    (void)Json::array({name, value}).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const std::exception&) {
    throw SettingsError("Key or value are not the correct type.", SettingsError::Kind::badValue,
                        table_->knownFile());
  }
  try {
    table_->file_[std::string(kSettingsKeyPrefix) + name] = value;
    table_->view_[name] = value;
  } catch (const std::exception&) {
    // A table changed halfway is never used: the next use loads the file
    // again, as after a failed load.
    table_->loaded_ = false;
    throw SettingsError("Key or value are not the correct type.", SettingsError::Kind::badValue,
                        table_->knownFile());
  }
  table_->save(std::move(report));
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

void SettingsStore::loadReplacingInvalid() { table_->ensureLoaded(/*replaceInvalid=*/true); }

}  // namespace qav
