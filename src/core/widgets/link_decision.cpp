/*
 * Maps a snapshot of the launcher's state and a parsed link to one decision, through a chain of
 * early returns in which the first matching check wins. readLink turns the parser's two refusals
 * into values, so that a refusal can wait its turn behind the settings and stored-client checks.
 * decideLink only fills in a LinkDecision and leaves acting on it to the caller. A path that sets
 * no status keeps the default, which is error.
 */
#include "widgets/link_decision.h"

#include <utility>

#include "widgets/settings_error_text.h"

namespace qav {

ReadLink readLink(const std::function<std::shared_ptr<const WebAction>()>& parse) {
  try {
    return parse();
  } catch (const WebActionError& e) {
    return LinkRefusal{LinkRefusal::Kind::missingFields, e.message()};
  } catch (const UriParseError& e) {
    return LinkRefusal{LinkRefusal::Kind::notAnAddress, e.what()};
  }
}

ReadLink readLink(std::string_view link) {
  return readLink([link] { return parseWebAction(link); });
}

std::vector<std::string> clientArguments(const JackinAction& action) {
  return {"-w", action.address, "-r", action.port};
}

std::vector<std::string> clientArguments(const BattleOnlyAction& action) {
  return {"-b", "--mobUrl", action.mobUrl, "--player", action.player};
}

Alert ownProgramAlert(const std::string& path) {
  return Alert{"Not the Game Client",
               "This file is the QAV Web Launcher itself or its uninstaller, not the game "
               "client:\n" +
                   path + "\n\nPlease select the QAV EXE of the game client."};
}

LinkDecision decideLink(const LinkSituation& situation) {
  LinkDecision decision;
  if (situation.settingsFailure) {
    decision.statusText = kSettingsErrorTitle;
    decision.alert = settingsErrorAlert(*situation.settingsFailure);
    decision.alertRule = AlertRule::addOnce;
    return decision;
  }
  if (situation.client.kind == StoredClient::Kind::none) {
    decision.statusText = "QAV not found!";
    return decision;
  }
  // Copied because the situation only views the link's text, while the decision is returned and
  // may outlive it. The two returns above leave url unset, so the state keeps its old one.
  decision.url = std::string(situation.link);

  if (const auto* refusal = std::get_if<LinkRefusal>(&situation.read)) {
    decision.statusText = "Unknown Action";
    // A link we cannot read must not vanish without a word: the user clicked something.
    decision.alert =
        Alert{"Malformed URL", refusal->kind == LinkRefusal::Kind::missingFields
                                   ? refusal->reason
                                   : "This link is not a valid address: " + refusal->reason + "."};
    return decision;
  }
  // Refusals have returned by now, so std::get cannot throw, but the pointer is null for a link
  // that names no action.
  const auto& action = std::get<std::shared_ptr<const WebAction>>(situation.read);

  // One client at a time: a start that has been asked for but has not
  // completed counts as running, or two quick clicks would start two.
  if (situation.clientRunning) {
    decision.status = StatusType::ok;
    decision.statusText = "Process Running... " + formatLastWebAction(situation.lastAction);
    decision.alert = Alert{"Oops!", "You're already jacked in!"};
    // recordsAction stays false, so the state goes on remembering the running client's action, not
    // this link's.
    return decision;
  }

  // A link without an action starts nothing, so it skips the checks of the client path.
  if (action) {
    decision.url = describeAction(*action);
    if (situation.client.kind == StoredClient::Kind::empty) {
      decision.statusText = "Launch Failed";
      decision.alert = Alert{"Missing EXE", "Please select the QAV EXE and try to launch again."};
      return decision;
    }
    // A path written into the file by hand can name the launcher itself.
    if (situation.client.kind == StoredClient::Kind::ownProgram) {
      decision.statusText = "Launch Failed";
      decision.alert = ownProgramAlert(situation.client.path);
      decision.alertRule = AlertRule::addOnce;
      return decision;
    }
  }

  // dynamic_cast of a null pointer gives null, so a link without an action fails both tests and
  // start stays empty.
  if (const auto* jackin = dynamic_cast<const JackinAction*>(action.get())) {
    decision.start = SpawnRequest{situation.client.path, clientArguments(*jackin), {}};
  } else if (const auto* battle = dynamic_cast<const BattleOnlyAction*>(action.get())) {
    decision.start = SpawnRequest{situation.client.path, clientArguments(*battle), {}};
  }
  decision.status = StatusType::ok;
  // url has been set on every path that gets here: to the action's description if there is one,
  // otherwise to the link itself.
  decision.statusText = "Launched " + *decision.url;
  decision.recordsAction = true;
  return decision;
}

}  // namespace qav
