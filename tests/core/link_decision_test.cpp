/*
 * Checks decideLink as a pure step: a LinkSituation goes in, and a LinkDecision comes out with the
 * status, an optional alert, an optional program start, the url text and whether the action is
 * recorded. A single table holds the situations, and one loop turns each row into a situation and
 * compares the whole decision. No event loop, launcher or settings store is needed. The rows also
 * fix which obstacle wins when several apply at once.
 */
#include "widgets/link_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qav {
namespace {

constexpr const char* kClient = "/games/Client/client";
constexpr const char* kJackin = "qav://jackin?address=10.0.0.1&port=7777";
constexpr const char* kBattle = "qav://battleonly?mobUrl=m.example&player=p1";
// Reads as a valid link but names no action, so it is reported as launched without starting a
// program.
constexpr const char* kNoAction = "qav://news?x=1";
constexpr const char* kMissingPort = "qav://jackin?address=1";
// The blank in the host makes this unreadable as an address, a different refusal from
// kMissingPort, which is readable but lacks a required key.
constexpr const char* kNotAnAddress = "qav://jack in?address=a&port=1";

using Kind = StoredClient::Kind;

// The part of a start that the rows compare: the program, and its arguments in order.
struct Start {
  std::string program;
  std::vector<std::string> args;
};

// One road a link can take: what the state knows, and what it then does.
struct Row {
  // Rows are filled by position, so the order of these fields is part of the table, and a new
  // field in the middle shifts every row written below. Fields after statusText may be left off,
  // and then they expect no alert, no start, no url and nothing recorded.
  std::string what;
  // --- the situation ---
  std::string link;
  std::optional<SettingsError> settingsFailure{};
  Kind client = Kind::path;
  std::string path = kClient;
  bool running = false;
  // May be empty while running is true: a start has been asked for but no action is known yet, and
  // the status then ends in N/A.
  std::optional<std::string> lastLink;  // the link that started the running client
  // --- the decision ---
  StatusType status;
  std::string statusText;
  std::optional<Alert> alert{};
  // Compared only in rows that expect an alert. Of the alerts here, addOnce belongs to the
  // settings failure and to a stored path that is the launcher itself; the others use add.
  AlertRule rule = AlertRule::add;
  std::optional<Start> start{};
  // Takes one of two forms. A link that is refused, comes while a client runs or has no action is
  // kept as it came, while one whose action is tried gives the action's name, such as
  // JackinAction, even if the path then proves unusable. A store failure or a missing client
  // leaves it empty.
  std::optional<std::string> url{};
  // True in just the rows whose status begins with Launched, which includes links of no action
  // that start nothing.
  bool recordsAction = false;
};

TEST(LinkDecisionTest, EachSituationHasItsDecision) {
  const SettingsError diskFull("disk full", SettingsError::Kind::other);
  const Alert settingsAlert{
      "Settings Error",
      "The launcher could not update its settings after your choice.\n\nReason: disk full\n\n"
      "Please try again."};
  const Alert oops{"Oops!", "You're already jacked in!"};
  const Alert missingExe{"Missing EXE", "Please select the QAV EXE and try to launch again."};
  const Alert missingPort{"Malformed URL", "Fields `address` and `port` are required"};
  const Alert notAnAddress{
      "Malformed URL",
      "This link is not a valid address: its host holds ' ', which no host may hold."};
  const Alert ownProgram{"Not the Game Client",
                         "This file is the QAV Web Launcher itself or its uninstaller, not the "
                         "game client:\n/opt/qav/qav-web-launcher\n\nPlease select the QAV EXE of "
                         "the game client."};
  // The address follows -w and the port -r, each as an argument of its own, so no quoting is
  // involved.
  const Start jackinStart{kClient, {"-w", "10.0.0.1", "-r", "7777"}};
  const Start battleStart{kClient, {"-b", "--mobUrl", "m.example", "--player", "p1"}};

  // The order of precedence is store failure, no client stored, refused link, client already
  // running, and only then the stored path. So a refused link without a client still says QAV not
  // found!, and an empty path goes unmentioned while a client runs. The running status is worded
  // from the link that started the client: with kBattle running, a new kJackin still shows
  // Battling m.example.
  const std::vector<Row> rows = {
      // The store is asked first: its failure is all that is shown.
      {"a store failure",
       kJackin,
       diskFull,
       Kind::none,
       "",
       false,
       {},
       StatusType::error,
       "Settings Error",
       settingsAlert,
       AlertRule::addOnce},
      {"a store failure before a refused link and a running client", kNotAnAddress, diskFull,
       Kind::path, kClient, true, kJackin, StatusType::error, "Settings Error", settingsAlert,
       AlertRule::addOnce},
      // No client stored: said in the status alone, and the link is not even kept.
      {"no client stored",
       kJackin,
       {},
       Kind::none,
       "",
       false,
       {},
       StatusType::error,
       "QAV not found!"},
      {"no client stored, a refused link",
       kMissingPort,
       {},
       Kind::none,
       "",
       false,
       {},
       StatusType::error,
       "QAV not found!"},
      // A refused link, before a running client is looked at.
      {"a link without a required key",
       kMissingPort,
       {},
       Kind::path,
       kClient,
       false,
       {},
       StatusType::error,
       "Unknown Action",
       missingPort,
       AlertRule::add,
       {},
       kMissingPort},
      {"a link that is not an address",
       kNotAnAddress,
       {},
       Kind::path,
       kClient,
       false,
       {},
       StatusType::error,
       "Unknown Action",
       notAnAddress,
       AlertRule::add,
       {},
       kNotAnAddress},
      {"a refused link while a client runs",
       kNotAnAddress,
       {},
       Kind::path,
       kClient,
       true,
       kJackin,
       StatusType::error,
       "Unknown Action",
       notAnAddress,
       AlertRule::add,
       {},
       kNotAnAddress},
      // One client at a time; the link is kept as it came.
      {"a client runs",
       kBattle,
       {},
       Kind::path,
       kClient,
       true,
       kJackin,
       StatusType::ok,
       "Process Running... Exploring 10.0.0.1",
       oops,
       AlertRule::add,
       {},
       kBattle},
      {"a client runs for a battle",
       kJackin,
       {},
       Kind::path,
       kClient,
       true,
       kBattle,
       StatusType::ok,
       "Process Running... Battling m.example",
       oops,
       AlertRule::add,
       {},
       kJackin},
      {"a start is asked for, no action known",
       kNoAction,
       {},
       Kind::path,
       kClient,
       true,
       {},
       StatusType::ok,
       "Process Running... N/A",
       oops,
       AlertRule::add,
       {},
       kNoAction},
      {"a client runs, the stored path is empty",
       kJackin,
       {},
       Kind::empty,
       "",
       true,
       kJackin,
       StatusType::ok,
       "Process Running... Exploring 10.0.0.1",
       oops,
       AlertRule::add,
       {},
       kJackin},
      // A client path that cannot be started, for a link of an action.
      {"the stored path is empty",
       kJackin,
       {},
       Kind::empty,
       "",
       false,
       {},
       StatusType::error,
       "Launch Failed",
       missingExe,
       AlertRule::add,
       {},
       "JackinAction"},
      {"the stored path is the launcher",
       kBattle,
       {},
       Kind::ownProgram,
       "/opt/qav/qav-web-launcher",
       false,
       {},
       StatusType::error,
       "Launch Failed",
       ownProgram,
       AlertRule::addOnce,
       {},
       "BattleOnlyAction"},
      // A link of no action is "launched" whatever the path, and starts nothing.
      {"no action, the stored path is empty",
       kNoAction,
       {},
       Kind::empty,
       "",
       false,
       {},
       StatusType::ok,
       "Launched qav://news?x=1",
       {},
       AlertRule::add,
       {},
       kNoAction,
       true},
      {"no action, the stored path is the launcher",
       kNoAction,
       {},
       Kind::ownProgram,
       "/opt/qav/qav-web-launcher",
       false,
       {},
       StatusType::ok,
       "Launched qav://news?x=1",
       {},
       AlertRule::add,
       {},
       kNoAction,
       true},
      {"no action",
       kNoAction,
       {},
       Kind::path,
       kClient,
       false,
       {},
       StatusType::ok,
       "Launched qav://news?x=1",
       {},
       AlertRule::add,
       {},
       kNoAction,
       true},
      // The starts.
      {"jackin",
       kJackin,
       {},
       Kind::path,
       kClient,
       false,
       {},
       StatusType::ok,
       "Launched JackinAction",
       {},
       AlertRule::add,
       jackinStart,
       "JackinAction",
       true},
      {"battle-only",
       kBattle,
       {},
       Kind::path,
       kClient,
       false,
       {},
       StatusType::ok,
       "Launched BattleOnlyAction",
       {},
       AlertRule::add,
       battleStart,
       "BattleOnlyAction",
       true},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::shared_ptr<const WebAction> last;
    // A row's lastLink must be one that readLink accepts, since std::get throws
    // std::bad_variant_access on a refused one. The shared pointer is held out here because the
    // situation gets only a raw pointer, which is null when the row has no lastLink.
    if (row.lastLink) last = std::get<std::shared_ptr<const WebAction>>(readLink(*row.lastLink));
    // The situation carries both the link's text and what readLink made of it. Using the real
    // reader means the refusal texts expected in the table are checked along with the decision.
    const LinkSituation situation{
        row.link,    row.settingsFailure, StoredClient{row.client, row.path},
        row.running, readLink(row.link),  last.get()};

    const LinkDecision decision = decideLink(situation);

    EXPECT_EQ(decision.status, row.status);
    EXPECT_EQ(decision.statusText, row.statusText);
    EXPECT_EQ(decision.alert, row.alert);
    // Without an alert the rule has nothing to apply to, so its value is left open.
    if (row.alert) {
      EXPECT_EQ(decision.alertRule, row.rule);
    }
    EXPECT_EQ(decision.start.has_value(), row.start.has_value());
    // Presence was compared just above. The contents are looked at only if both sides have a
    // start, so a mismatch shows up as a failed check and not as a read of an empty optional.
    if (decision.start && row.start) {
      EXPECT_EQ(decision.start->program, row.start->program);
      EXPECT_EQ(decision.start->args, row.start->args);
    }
    EXPECT_EQ(decision.url, row.url);
    EXPECT_EQ(decision.recordsAction, row.recordsAction);
  }
}

}  // namespace
}  // namespace qav
