#include "common/web_actions.h"

#include <utility>

#include "common/utf8.h"

namespace qav {

JackinAction::JackinAction(std::string address_, std::string port_)
    : address(std::move(address_)), port(std::move(port_)) {}

BattleOnlyAction::BattleOnlyAction(std::string mobUrl_, std::string player_)
    : mobUrl(std::move(mobUrl_)), player(std::move(player_)) {}

WebActionError::WebActionError(std::string message, Uri link)
    : message_(std::move(message)), link_(std::move(link)) {}

namespace {

// Builds an Action from the two required keys of the link's query, or fails with `message`.
// Only those two values are judged as text: whatever else the page put in the query is ignored,
// however it is escaped.
template <typename Action>
std::shared_ptr<const WebAction> makeAction(Uri&& link, const char* firstKey, const char* secondKey,
                                            const char* message) {
  const auto query = readFormPairs(link.query.value_or(""));
  auto first = query.find(firstKey);
  auto second = query.find(secondKey);
  if (first == query.end() || second == query.end()) {
    throw WebActionError(message, std::move(link));
  }
  return std::make_shared<const Action>(formText(first->second), formText(second->second));
}

}  // namespace

std::shared_ptr<const WebAction> parseWebAction(std::string_view link) {
  Uri uri = parseUri(link);
  std::string host = asciiLower(uri.host.value_or(""));
  if (host == "jackin") {
    return makeAction<JackinAction>(std::move(uri), "address", "port",
                                    "Fields `address` and `port` are required");
  }
  if (host == "battleonly") {
    return makeAction<BattleOnlyAction>(std::move(uri), "mobUrl", "player",
                                        "Fields `mobUrl` and `player` are required");
  }
  return nullptr;
}

std::string describeAction(const WebAction& action) { return std::string(action.className()); }

std::string formatLastWebAction(const WebAction* last) {
  if (const auto* jackin = dynamic_cast<const JackinAction*>(last))
    return "Exploring " + jackin->address;
  if (const auto* battle = dynamic_cast<const BattleOnlyAction*>(last))
    return "Battling " + battle->mobUrl;
  return "N/A";
}

}  // namespace qav
