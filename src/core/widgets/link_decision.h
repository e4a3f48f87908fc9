// What the launcher does with a link, decided from what its state knows: the
// status, the alert, the start of the client and what the state remembers.
// Pure, so that every road a link can take is one row of a table; the state
// (MyAppState::_handleIncomingRequest) gathers the situation and applies the
// decision.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/web_actions.h"
#include "ports.h"
#include "settings.h"
#include "traits/alert_trait.h"
#include "widgets/status_widget.h"

namespace qav {

// The client path stored in the settings, as the state sees it.
struct StoredClient {
  enum class Kind {
    none,        // nothing stored (or a stored null)
    empty,       // the empty text
    ownProgram,  // the launcher itself or a program installed with it
    path,        // anything else: the client to start
  };
  Kind kind = Kind::none;
  std::string path;  // the stored text, for ownProgram and path
};

// A link the link reader refused.
struct LinkRefusal {
  enum class Kind {
    missingFields,  // it names an action but lacks a key (WebActionError)
    notAnAddress,   // it is not a valid address (UriParseError)
  };
  Kind kind;
  std::string reason;  // the refusal's own text
};

// A link as read: its action (null when it names none) or why it was refused.
using ReadLink = std::variant<std::shared_ptr<const WebAction>, LinkRefusal>;

// `parse()` (the state's _parseAction), with its two refusals as values;
// anything else it throws passes through.
ReadLink readLink(const std::function<std::shared_ptr<const WebAction>()>& parse);
// The same for parseWebAction(link).
ReadLink readLink(std::string_view link);

struct LinkSituation {
  std::string_view link;
  // The store failed while the stored client was read; nothing else counts then.
  std::optional<SettingsError> settingsFailure{};
  StoredClient client{};
  // A client runs, or its start has been asked for and has not completed.
  bool clientRunning = false;
  ReadLink read{};
  // The action of the running client, for "Process Running..."; null for none.
  const WebAction* lastAction = nullptr;
};

// How the state queues a decision's alert.
enum class AlertRule {
  add,      // always
  addOnce,  // unless one of the same title is queued already (queueAlertOnce)
};

struct LinkDecision {
  StatusType status = StatusType::error;
  std::string statusText;
  std::optional<Alert> alert{};
  AlertRule alertRule = AlertRule::add;
  // The client to start, if any; its working folder is found by the start.
  std::optional<SpawnRequest> start{};
  // The state's new _url; nullopt leaves it as it was.
  std::optional<std::string> url{};
  // Whether _lastAction becomes the link's action (null for a link of none).
  bool recordsAction = false;
};

// The checks come in this order: a store failure is shown as every store
// failure is (status and alert "Settings Error", the alert added once); no
// stored client is "QAV not found!" without an alert; a refused link is
// "Unknown Action" with "Malformed URL"; a running client is "Process
// Running..." with "Oops!"; then, for a link of an action, an empty client
// path is "Launch Failed" with "Missing EXE", and one of the launcher's own
// programs "Launch Failed" with "Not the Game Client" (added once). Anything
// else is "Launched ...", with a start for a jackin or battle-only action.
// From a read link on, _url is the link, or the action's name once the link
// names an action and no client runs.
LinkDecision decideLink(const LinkSituation& situation);

// The client's arguments for each action.
std::vector<std::string> clientArguments(const JackinAction& action);
std::vector<std::string> clientArguments(const BattleOnlyAction& action);

// Refuses the launcher's own programs as the client: started with a client's
// arguments, the launcher takes them as a start without a link, so nothing
// would be launched and nothing shown. The same words at a choice and at a
// link, whichever way the path got there.
Alert ownProgramAlert(const std::string& path);

}  // namespace qav
