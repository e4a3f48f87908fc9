// Texts the front ends show outside the state's own roads: alerts about links
// that cannot reach the window, and the message of a later start that could
// not hand its link to the running copy. Decided here, like every other text
// the user sees, so both front ends say the same and the words are tested
// without a window.
#pragma once

#include <string>

#include "traits/alert_trait.h"

namespace qav {

// The title of every alert that says links from the browser will not reach
// the window; the message says why.
inline constexpr const char* kLinksWillNotArriveTitle = "Links Will Not Arrive";

// The registration as the handler of qav:// links failed (`reason` is the
// failure's own text).
Alert registrationFailedAlert(const std::string& reason);

// The first copy runs without a usable session bus: a later start cannot
// find it, so a link opened from the browser starts a copy of its own.
Alert sessionBusUnusableAlert(const std::string& reason);

// What receives the links that later starts hand over could not be set up
// (`reason` names the failed call and carries the system's message): a link
// opened from the browser does not reach this window.
Alert linkReceiverFailedAlert(const std::string& reason);

// Why a later start could not hand over its link, for handOffFailedMessage.
inline constexpr const char* kPrimaryDoesNotRespond = "The running launcher does not respond.";
inline constexpr const char* kPrimaryRefusedLink = "The running launcher refused the link.";
inline constexpr const char* kLinkTooLongToHandOver = "The link is too long to hand over.";
inline constexpr const char* kPrimaryStillClosing =
    "The running launcher is closing and did not end in time.";

// The message a later start shows when the running copy did not take its
// link (`link` empty: a start without one, which asks it to come forward).
// A long link is shortened: a megabyte of text would make the message larger
// than the screen.
std::string handOffFailedMessage(const std::string& link, const std::string& reason);

}  // namespace qav
