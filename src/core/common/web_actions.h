// The actions a qav link can ask for, and the parse from a link's text to an action.
//
//   qav://jackin?address=<address>&port=<port>         -> JackinAction
//   qav://battleonly?mobUrl=<url>&player=<player>      -> BattleOnlyAction
//
// Only the host (in any letter case) and the query are read; any other host is no action.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "common/uri.h"

namespace qav {

// Base of the actions. The kind of an action is its class; "no action" is a null pointer.
class WebAction {
 public:
  virtual ~WebAction() = default;
  virtual std::string_view className() const = 0;
};

// Connect the client to a game server. The fields are the decoded query values as the link gives
// them: not trimmed and not checked (a port need not be a number), possibly empty.
struct JackinAction final : WebAction {
  JackinAction(std::string address, std::string port);
  std::string_view className() const override { return "JackinAction"; }

  std::string address;
  std::string port;
};

// Start the client in its battle-only mode; fields as for JackinAction.
struct BattleOnlyAction final : WebAction {
  BattleOnlyAction(std::string mobUrl, std::string player);
  std::string_view className() const override { return "BattleOnlyAction"; }

  std::string mobUrl;
  std::string player;
};

// A link that names a known action but lacks one of its query keys.
class WebActionError : public std::exception {
 public:
  WebActionError(std::string message, Uri link);
  const std::string& message() const { return message_; }
  const Uri& link() const { return link_; }  // the link as parsed
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
  Uri link_;
};

// Turns a link into an action, or nullptr when its host names none (an empty or missing host
// included). A text the link reader rejects fails with UriParseError, never with WebActionError.
// The host is compared as written after ASCII lower-casing; percent escapes in it are not decoded,
// so "jack%69n" names no action. The query is read only when the host names an action, and then
// only the two values the action uses must decode to text: one that does not fails the link with
// UriParseError, since it cannot be passed on to the client unchanged. Any other key is ignored
// however it is escaped, and a key that does not decode equals no required key. Of a required
// key given twice, only the last value counts and is judged. A link whose host names no action is
// never decoded and gives nullptr.
// Throws WebActionError with "Fields `address` and `port` are required" or
// "Fields `mobUrl` and `player` are required" when a required key is missing; a key that is
// present counts whatever its value, the empty text included.
std::shared_ptr<const WebAction> parseWebAction(std::string_view link);

// The textual form of an action shown in place of the link: it names the class and none of the
// fields, which may hold anything a web page put there.
std::string describeAction(const WebAction& action);

// "Exploring <address>", "Battling <mobUrl>", or "N/A" without a last action.
std::string formatLastWebAction(const WebAction* last);

}  // namespace qav
