/*
 * Turns a SettingsError into the alert the user reads. A constant table holds the fixed words for
 * each kind; textFor picks the row, and settingsErrorAlert joins its lead, an optional file line,
 * the error's own text and the advice.
 */
#include "widgets/settings_error_text.h"

#include <algorithm>
#include <array>
#include <string>

namespace qav {

namespace {

struct SettingsErrorText {
  SettingsError::Kind kind;
  const char* lead;
  // A failure before any file was located, or after a choice that never
  // reached the file, has no file worth naming.
  bool showsFile;
  const char* advice;
};

// One row per kind of failure.
constexpr std::array<SettingsErrorText, 6> kTexts{{
    {SettingsError::Kind::noFolder,
     "The launcher could not find or create the folder of its settings file, so it does not know "
     "which QAV EXE to start.",
     false, "Make sure your user folder exists and can be written to, then try again."},
    {SettingsError::Kind::unreadable,
     "The settings file could not be read, so the launcher does not know which QAV EXE to start.",
     true,
     "The file is left as it is. Make sure no other program holds it and that it can be read, "
     "then try again."},
    {SettingsError::Kind::notJson,
     "The settings file cannot be used, so the launcher does not know which QAV EXE to start.",
     true,
     "The file is left as it is. Correct it, or select the QAV EXE again to start a new settings "
     "file; a copy of the old one is then kept beside it."},
    {SettingsError::Kind::notText,
     "The settings file holds a QAV EXE that is not a path, so the launcher does not know which "
     "QAV EXE to start.",
     true, "Select the QAV EXE again to replace it; every other setting in the file is kept."},
    {SettingsError::Kind::badValue,
     "The QAV EXE you chose could not be stored in the settings file.", true,
     "The QAV EXE stays as it was."},
    {SettingsError::Kind::other, "The launcher could not update its settings after your choice.",
     false, "Please try again."},
}};

// Returns a reference into the constant table, so it stays valid after the call.
const SettingsErrorText& textFor(SettingsError::Kind kind) {
  const auto* row = std::find_if(kTexts.begin(), kTexts.end(),
                                 [kind](const SettingsErrorText& t) { return t.kind == kind; });
  // A kind without a row gets the last one, so `other` must stay at the end of the table: a row
  // added after it would become the fallback.
  return row != kTexts.end() ? *row : kTexts.back();
}

}  // namespace

Alert settingsErrorAlert(const SettingsError& error) {
  const SettingsErrorText& text = textFor(error.kind());
  std::string message = std::string(text.lead) + "\n\n";
  // For example, notText with an empty file() gives "File: (not found)", while noFolder leaves the
  // line out whatever file() holds.
  if (text.showsFile) {
    message += "File: " + (error.file().empty() ? std::string("(not found)") : error.file()) + "\n";
  }
  // The first literal becomes a std::string because + cannot join two C strings. The reason
  // follows the file line directly, and blank lines set both off from the lead and the advice.
  message += std::string("Reason: ") + error.what() + "\n\n" + text.advice;
  return Alert{kSettingsErrorTitle, std::move(message)};
}

}  // namespace qav
