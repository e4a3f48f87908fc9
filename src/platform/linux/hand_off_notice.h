// The notice a later start gives when it could not hand its link to the
// running copy.
#pragma once

#include <string>

namespace qav::gtk {

// Tells the user, in a message dialog (or the desktop's notification when no
// display can be opened) and on standard error, that a later start could not
// hand its link over: `message` is handOffFailedMessage's text.
void tellUserHandOffFailed(const std::string& message);

}  // namespace qav::gtk
