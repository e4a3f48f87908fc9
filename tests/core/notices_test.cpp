// The texts the front ends show about links that cannot reach the window and
// about a later start that could not hand its link over.
#include "widgets/notices.h"

#include <gtest/gtest.h>

namespace qav {
namespace {

// The match is an exact, case-sensitive substring search, so the tests pin fragments of a text and
// leave the wording around them free to change.
bool holds(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Notices, EachAlertAboutLinksNamesItsCauseAndCarriesTheReason) {
  const Alert registration = registrationFailedAlert("mimeapps.list: Permission denied");
  const Alert bus = sessionBusUnusableAlert("Could not connect: No such file or directory");
  const Alert receiver =
      linkReceiverFailedAlert("CreateMutexW failed: Access is denied. (error 5)");
  // The three alerts share a title, the consequence and the reassurance; only the cause and the
  // reason differ, and those are checked per alert below. The trace adds the message to a failure,
  // showing which alert broke.
  for (const Alert& alert : {registration, bus, receiver}) {
    SCOPED_TRACE(alert.message);
    EXPECT_EQ(alert.title, "Links Will Not Arrive");
    EXPECT_TRUE(holds(alert.message, "will not reach"));
    EXPECT_TRUE(holds(alert.message, "Everything else works."));
  }
  EXPECT_TRUE(holds(registration.message, "could not register itself"));
  EXPECT_TRUE(holds(registration.message, "\n\nReason: mimeapps.list: Permission denied"));
  EXPECT_TRUE(holds(bus.message, "cannot use the session bus"));
  EXPECT_TRUE(holds(bus.message, "\n\nReason: Could not connect: No such file or directory"));
  EXPECT_TRUE(holds(receiver.message, "could not set up what receives the links"));
  EXPECT_TRUE(
      holds(receiver.message, "\n\nReason: CreateMutexW failed: Access is denied. (error 5)"));
}

TEST(Notices, AFailedHandOffNamesTheLinkOrTheWindowAndTheReason) {
  const std::string withLink =
      handOffFailedMessage("qav://jackin?address=a&port=1", kPrimaryDoesNotRespond);
  EXPECT_TRUE(holds(withLink, "could not be handed over"));
  // The newlines are part of the check: the link stands alone on its line, with a blank line after
  // it.
  EXPECT_TRUE(holds(withLink, "was not opened:\nqav://jackin?address=a&port=1\n\n"));
  EXPECT_TRUE(holds(withLink, "\n\nThe running launcher does not respond.\n\n"));
  EXPECT_TRUE(holds(withLink, "close the running launcher and start it again."));

  // An empty link selects the wording about the window, which must not mention a hand-over.
  const std::string withoutLink = handOffFailedMessage("", kPrimaryRefusedLink);
  EXPECT_TRUE(holds(withoutLink, "could not be shown."));
  EXPECT_FALSE(holds(withoutLink, "handed over"));
  EXPECT_TRUE(holds(withoutLink, kPrimaryRefusedLink));
}

// 300 code points are shown, never a cut sequence, then an ellipsis.
TEST(Notices, ALongLinkIsShortenedOnACodePoint) {
  // 6 + 292 ASCII characters and 2 two-byte ones make 300 code points but 302 bytes, so a limit
  // counted in bytes would drop the last one and fail here.
  const std::string kept = "qav://" + std::string(292, 'a') + "\xC3\xBC\xC3\xBC";  // 300
  const std::string text = handOffFailedMessage(kept + "\xC3\xBC" + "tail", "r");
  EXPECT_TRUE(holds(text, ":\n" + kept + "\u2026\n\n")) << text;
  EXPECT_FALSE(holds(text, "tail"));
  // Exactly 300 code points is still within the limit, so the link appears whole and without an
  // ellipsis.
  EXPECT_TRUE(holds(handOffFailedMessage(kept, "r"), ":\n" + kept + "\n\n"));
}

}  // namespace
}  // namespace qav
