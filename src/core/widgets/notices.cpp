/*
 * Builds the user's words for links that cannot reach the window. Three functions wrap a reason in
 * an alert under one shared title; the fourth returns plain text for a start that could not hand
 * over its link. They keep no state, and each inserts the caller's reason unchanged.
 */
#include "widgets/notices.h"

#include "common/utf8.h"

namespace qav {

namespace {

// The limit passed to shortened() for the quoted link only; the reason is added at full length.
constexpr std::size_t kShownLinkCodePoints = 300;

}  // namespace

Alert registrationFailedAlert(const std::string& reason) {
  return Alert{kLinksWillNotArriveTitle,
               "The launcher could not register itself as the handler of qav:// links, so links "
               "clicked in a browser will not reach it. Everything else works.\n\nReason: " +
                   reason};
}

Alert sessionBusUnusableAlert(const std::string& reason) {
  return Alert{kLinksWillNotArriveTitle,
               "The launcher cannot use the session bus, so links clicked in a browser will not "
               "reach this window while it runs: each one opens a launcher of its own. Everything "
               "else works.\n\nReason: " +
                   reason};
}

Alert linkReceiverFailedAlert(const std::string& reason) {
  return Alert{kLinksWillNotArriveTitle,
               "The launcher could not set up what receives the links that later starts hand "
               "over, so links clicked in a browser will not reach this window while it runs. "
               "Everything else works.\n\nReason: " +
                   reason};
}

std::string handOffFailedMessage(const std::string& link, const std::string& reason) {
  // With an empty link there is nothing to quote, so the text speaks of showing the launcher
  // instead.
  const std::string what =
      link.empty() ? std::string("The QAV Web Launcher that is already running could not be shown.")
                   : "The link could not be handed over to the QAV Web Launcher that is already "
                     "running, so it was not opened:\n" +
                         shortened(link, kShownLinkCodePoints);
  // The reason stands as its own paragraph, so callers pass a whole sentence such as
  // kPrimaryDoesNotRespond.
  return what + "\n\n" + reason +
         "\n\nIf this goes on, close the running launcher and start it again.";
}

}  // namespace qav
