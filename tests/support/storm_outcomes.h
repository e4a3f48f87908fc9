// What a link of the storm must give, checked against what its handling did.
// Shared by the storm tests of both front ends: only how links reach the
// launcher differs between them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "traits/alert_trait.h"
#include "widgets/link_inbox.h"
#include "widgets/my_app.h"
#include "widgets/status_widget.h"

namespace qav::test_support::storm {

// What the handling of one delivered link did, seen right before and right
// after it. A handling runs to its end without waiting (the settings read is
// synchronous), so the difference is its whole outcome; a client start it
// asked for follows later on the loop.
struct Handling {
  std::string link;
  std::string statusTextBefore, statusTextAfter;
  StatusType statusBefore = StatusType::waiting, statusAfter = StatusType::waiting;
  std::vector<Alert> newAlerts;
  bool clientBusyBefore = false;  // a client ran, or its start was under way
  bool startRequested = false;    // this handling asked for a client start
};

// What handing `link` to `state` through `deliver` changed.
inline Handling observeHandling(MyAppState& state, const std::string& link,
                                const std::function<void()>& deliver) {
  Handling h;
  h.link = link;
  h.statusTextBefore = state._statusText;
  h.statusBefore = state._status;
  h.clientBusyBefore = state._process != nullptr || state.startInProgress();
  const std::size_t alertsBefore = state._alerts.size();
  deliver();
  h.statusTextAfter = state._statusText;
  h.statusAfter = state._status;
  // Nothing removes an alert during a handling, so the new ones are the tail.
  if (state._alerts.size() >= alertsBefore) {
    h.newAlerts.assign(state._alerts.begin() + static_cast<std::ptrdiff_t>(alertsBefore),
                       state._alerts.end());
  }
  h.startRequested = !h.clientBusyBefore && state.startInProgress();
  return h;
}

// Notes in `into` what each link that `links` (a LinkInbox, or a scheme
// handler that passes its wrapper on to one) hands to `state` changes. Stop
// before the state goes: setDeliveryWrapper(nullptr).
template <typename Links>
void recordHandlings(Links& links, MyAppState& state, std::vector<Handling>& into) {
  links.setDeliveryWrapper(
      [&state, &into](const std::string& link, const std::function<void()>& deliver) {
        into.push_back(observeHandling(state, link, deliver));
      });
}

enum class Kind { jackin, battleOnly, noAction, jackinMissingKey, battleMissingKey, rejected };

// The message of the "Malformed URL" alert for a link the reader rejects: that it is not a valid
// address, and why.
inline bool isRejectionMessage(const std::string& message) {
  const std::string lead = "This link is not a valid address: ";
  return message.size() > lead.size() + 4 && message.compare(0, lead.size(), lead) == 0 &&
         message.back() == '.';
}

struct StormLink {
  std::string text;
  Kind kind;
  std::vector<std::string> clientArgs;  // for the two action kinds
  std::string formatted;                // _formatLastWebAction() once it started
};

// The storm's links: ten kinds of slot, repeated. Three jackin and one
// battleonly link, two that name no action (one with no "//", so its host is
// empty), one link of each action without a required key, and two the link
// reader rejects (a letter in the port, an escape that is not UTF-8). Blanks
// and quotes in the player test the client's argument list on every start.
inline StormLink stormLink(int n) {
  const std::string id = std::to_string(n);
  switch (n % 10) {
    case 0:
    case 1:
    case 2: {
      const std::string address = "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250);
      return {"qav://jackin?address=" + address + "&port=" + id,
              Kind::jackin,
              {"-w", address, "-r", id},
              "Exploring " + address};
    }
    case 3:
      return {"qav://battleonly?mobUrl=http%3A%2F%2Fmob%2F" + id + "&player=P+%22" + id + "%22",
              Kind::battleOnly,
              {"-b", "--mobUrl", "http://mob/" + id, "--player", "P \"" + id + "\""},
              "Battling http://mob/" + id};
    case 4:
      return {"qav://news?item=" + id, Kind::noAction, {}, {}};
    case 5:
      return {"qav:jackin?address=1.2.3.4&port=" + id, Kind::noAction, {}, {}};
    case 6:
      return {"qav://jackin?address=only-" + id, Kind::jackinMissingKey, {}, {}};
    case 7:
      return {"qav://BattleOnly?mobUrl=m" + id + "&Player=x", Kind::battleMissingKey, {}, {}};
    case 8:
      return {"qav://jackin:7x?address=a&port=" + id, Kind::rejected, {}, {}};
    default:
      return {"qav://jackin?address=%FF&port=" + id, Kind::rejected, {}, {}};
  }
}

struct Tally {
  int started = 0, refused = 0, noAction = 0, malformed = 0, rejected = 0;
  int total() const { return started + refused + noAction + malformed + rejected; }
};

// Checks one handling against what its link must give at that moment and
// counts it. `lastFormatted` follows the last started action, which the
// "Process Running... " text names.
inline std::string checkHandling(const StormLink& link, const Handling& h,
                                 std::string& lastFormatted,
                                 std::vector<std::vector<std::string>>& startedArgs, Tally& tally) {
  auto alertsAre = [&](const std::vector<Alert>& expected) {
    if (h.newAlerts.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (h.newAlerts[i].title != expected[i].title ||
          h.newAlerts[i].message != expected[i].message)
        return false;
    }
    return true;
  };
  const bool refusable =
      link.kind == Kind::jackin || link.kind == Kind::battleOnly || link.kind == Kind::noAction;
  if (refusable && h.clientBusyBefore) {
    ++tally.refused;
    if (h.startRequested || h.statusAfter != StatusType::ok ||
        h.statusTextAfter != "Process Running... " + lastFormatted ||
        !alertsAre({{"Oops!", "You're already jacked in!"}}))
      return "not refused as a running client requires; status '" + h.statusTextAfter + "'";
    return {};
  }
  switch (link.kind) {
    case Kind::jackin:
    case Kind::battleOnly: {
      ++tally.started;
      const std::string text =
          link.kind == Kind::jackin ? "Launched JackinAction" : "Launched BattleOnlyAction";
      if (!h.startRequested || h.statusAfter != StatusType::ok || h.statusTextAfter != text ||
          !h.newAlerts.empty())
        return "no start with status '" + text + "'; status '" + h.statusTextAfter + "'";
      lastFormatted = link.formatted;
      startedArgs.push_back(link.clientArgs);
      return {};
    }
    case Kind::noAction:
      ++tally.noAction;
      if (h.startRequested || h.statusAfter != StatusType::ok ||
          h.statusTextAfter != "Launched " + link.text || !h.newAlerts.empty())
        return "not 'Launched <link>'; status '" + h.statusTextAfter + "'";
      return {};
    case Kind::jackinMissingKey:
    case Kind::battleMissingKey: {
      ++tally.malformed;
      const std::string message = link.kind == Kind::jackinMissingKey
                                      ? "Fields `address` and `port` are required"
                                      : "Fields `mobUrl` and `player` are required";
      if (h.startRequested || h.statusAfter != StatusType::error ||
          h.statusTextAfter != "Unknown Action" || !alertsAre({{"Malformed URL", message}}))
        return "not 'Unknown Action' with 'Malformed URL'; status '" + h.statusTextAfter + "'";
      return {};
    }
    case Kind::rejected:
      ++tally.rejected;
      if (h.startRequested || h.statusAfter != StatusType::error ||
          h.statusTextAfter != "Unknown Action" || h.newAlerts.size() != 1 ||
          h.newAlerts[0].title != "Malformed URL" || !isRejectionMessage(h.newAlerts[0].message))
        return "a link the reader rejects is not 'Unknown Action' with why; status '" +
               h.statusTextAfter + "'";
      return {};
  }
  return "unknown kind";
}

// A link's bytes for messages: control and non-ASCII bytes as \xNN, long
// texts cut.
inline std::string printable(const std::string& text, std::size_t limit = 160) {
  std::string out;
  for (unsigned char c : text.substr(0, limit)) {
    if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace qav::test_support::storm
