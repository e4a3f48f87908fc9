// What a hostile link must give, checked against what its handling did.
// Shared by the hostile-link tests of both front ends.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/storm_outcomes.h"

namespace qav::test_support::storm {

enum class Outcome {
  rejected,         // the link reader rejects it: "Unknown Action" with "Malformed URL", why
  malformedJackin,  // "Unknown Action" with "Malformed URL"
  malformedBattle,
  client,        // "Launched <action>" and the client with exactly `args`
  runtimeError,  // "Launched <action>", then a "Runtime Error" alert, no client
  noAction,      // "Launched <link>", nothing started
};

// The status, alerts and start request of one handling, as `outcome` requires.
inline void expectOutcome(Outcome outcome, const std::string& link, const Handling& h) {
  std::string lower = link;
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const bool jackin = lower.find("battleonly") == std::string::npos;
  const std::string launched = jackin ? "Launched JackinAction" : "Launched BattleOnlyAction";
  switch (outcome) {
    case Outcome::rejected:
      EXPECT_EQ(h.statusTextAfter, "Unknown Action");
      EXPECT_EQ(h.statusAfter, StatusType::error);
      EXPECT_EQ(h.newAlerts.size(), 1u);
      if (!h.newAlerts.empty()) {
        EXPECT_EQ(h.newAlerts[0].title, "Malformed URL");
        EXPECT_TRUE(isRejectionMessage(h.newAlerts[0].message))
            << printable(h.newAlerts[0].message);
      }
      EXPECT_FALSE(h.startRequested);
      break;
    case Outcome::malformedJackin:
    case Outcome::malformedBattle:
      EXPECT_EQ(h.statusTextAfter, "Unknown Action");
      EXPECT_EQ(h.statusAfter, StatusType::error);
      EXPECT_EQ(h.newAlerts.size(), 1u);
      if (!h.newAlerts.empty()) {
        EXPECT_EQ(h.newAlerts[0].title, "Malformed URL");
        EXPECT_EQ(h.newAlerts[0].message, outcome == Outcome::malformedJackin
                                              ? "Fields `address` and `port` are required"
                                              : "Fields `mobUrl` and `player` are required");
      }
      EXPECT_FALSE(h.startRequested);
      break;
    case Outcome::client:
    case Outcome::runtimeError:
      EXPECT_EQ(h.statusTextAfter, launched);
      EXPECT_EQ(h.statusAfter, StatusType::ok);
      EXPECT_TRUE(h.newAlerts.empty());
      EXPECT_TRUE(h.startRequested);
      break;
    case Outcome::noAction:
      EXPECT_TRUE(h.statusTextAfter == "Launched " + link)
          << "status: " << printable(h.statusTextAfter);
      EXPECT_EQ(h.statusAfter, StatusType::ok);
      EXPECT_TRUE(h.newAlerts.empty());
      EXPECT_FALSE(h.startRequested);
      break;
  }
}

}  // namespace qav::test_support::storm
