// The words of a settings store's failure: the status line's title and the
// alert that says what failed, with the file and the reason, and what the
// user can do about it.
#pragma once

#include "settings.h"
#include "traits/alert_trait.h"

namespace qav {

// The status line's text and the alert's title for every store failure.
inline constexpr const char* kSettingsErrorTitle = "Settings Error";

// The alert for `error`: a lead sentence chosen by its kind, the file where
// the kind names one ("(not found)" when the store never located it), the
// failure's own text as the reason, and the advice for that kind.
Alert settingsErrorAlert(const SettingsError& error);

}  // namespace qav
