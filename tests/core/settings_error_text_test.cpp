/*
 * Pins the exact text of the alert shown for a settings failure. Each row builds a SettingsError
 * from a kind, a file and the fixed reason R, passes it to settingsErrorAlert and compares title
 * and message in full. Any change of wording, spacing or line breaks in those messages therefore
 * has to be made here too.
 */
#include "widgets/settings_error_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qav {
namespace {

// Every kind's whole message: the lead, the file where the kind names one,
// the reason and the advice.
TEST(SettingsErrorTextTest, EachKindHasItsWholeMessage) {
  using Kind = SettingsError::Kind;
  const std::string file = "/home/u/.config/qav/settings.json";
  struct Row {
    Kind kind;
    std::string file;
    std::string message;
  };
  // The noFolder and other rows pass a file although their messages have no File line, which shows
  // that the kind decides whether it appears. badValue comes twice: with an empty file its File
  // line stays and reads "(not found)".
  const std::vector<Row> rows = {
      {Kind::noFolder, file,
       "The launcher could not find or create the folder of its settings file, so it does not "
       "know which QAV EXE to start.\n\nReason: R\n\nMake sure your user folder exists and can be "
       "written to, then try again."},
      {Kind::unreadable, file,
       "The settings file could not be read, so the launcher does not know which QAV EXE to "
       "start.\n\nFile: " +
           file +
           "\nReason: R\n\nThe file is left as it is. Make sure no other program holds it and "
           "that it can be read, then try again."},
      {Kind::notJson, file,
       "The settings file cannot be used, so the launcher does not know which QAV EXE to "
       "start.\n\nFile: " +
           file +
           "\nReason: R\n\nThe file is left as it is. Correct it, or select the QAV EXE again to "
           "start a new settings file; a copy of the old one is then kept beside it."},
      {Kind::notText, file,
       "The settings file holds a QAV EXE that is not a path, so the launcher does not know "
       "which QAV EXE to start.\n\nFile: " +
           file +
           "\nReason: R\n\nSelect the QAV EXE again to replace it; every other setting in the "
           "file is kept."},
      {Kind::badValue, file,
       "The QAV EXE you chose could not be stored in the settings file.\n\nFile: " + file +
           "\nReason: R\n\nThe QAV EXE stays as it was."},
      {Kind::badValue, "",
       "The QAV EXE you chose could not be stored in the settings file.\n\nFile: (not "
       "found)\nReason: R\n\nThe QAV EXE stays as it was."},
      {Kind::other, file,
       "The launcher could not update its settings after your choice.\n\nReason: R\n\nPlease try "
       "again."},
  };
  for (const Row& row : rows) {
    // The kind is traced as its number, so both badValue rows carry the same trace; the compared
    // messages tell them apart.
    SCOPED_TRACE(static_cast<int>(row.kind));
    const Alert alert = settingsErrorAlert(SettingsError("R", row.kind, row.file));
    // The title is the same for every kind in the table, so only the message is kept per row.
    EXPECT_EQ(alert.title, "Settings Error");
    EXPECT_EQ(alert.message, row.message);
  }
}

}  // namespace
}  // namespace qav
