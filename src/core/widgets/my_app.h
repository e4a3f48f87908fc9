// The launcher's one state object and the window's root: status, alerts,
// client path, running client and the handling of every link.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/lifetime.h"
#include "common/web_actions.h"
#include "ports.h"
#include "settings.h"
#include "traits/alert_trait.h"
#include "widgets/status_widget.h"

namespace qav {

inline constexpr const char* kAppTitle = "QAV Web Launcher";
inline constexpr const char* kListeningText =
    "Listening for qav://... Please keep this window open. :)";

struct ButtonView {
  std::string label;  // empty for a button that shows a symbol
  std::string tooltip;
  // What a screen reader says for the button; the view always fills it, and
  // the front ends pass it on as it is.
  std::string accessibleName;
  std::function<void()> onPressed;
};

// Everything the window shows, built afresh on every redraw. The front end
// maps it onto native widgets and keeps no state of its own.
struct AppView {
  static constexpr std::uint32_t kClientButtonArgb = 0xFF2196F3;

  std::string title = kAppTitle;
  StatusWidget status;
  ButtonView clientButton;  // blue, rectangular
  ButtonView aboutButton;   // circular, shows a note symbol
  std::optional<AlertDialogView> dialog;
  // A link from outside (a click in the browser) added an alert since the last
  // view: the window asks for the user's attention, without taking the focus,
  // unless it is the active window. Alerts that follow the user's own presses
  // in the window never ask.
  bool askForAttention = false;
};

// What the state needs of the window it draws into.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual void render(const AppView& view) = 0;
  // True while the window is the one the user works in.
  virtual bool isActive() const = 0;
  // Asks for the user's attention (a flashing task-bar entry, an urgency
  // hint) without taking the focus.
  virtual void requestAttention() = 0;
};

// Draws `view`, then asks for attention when the view asks for it and the
// window is not the active one: a user looking at the window needs no flash.
void showView(WindowPort& window, const AppView& view);

// The platform services the state works with; all outlive the state.
struct Services {
  EventLoop& loop;
  UrlSchemeHandler& schemeHandler;
  ProcessLauncher& launcher;
  FileDialog& fileDialog;
  std::shared_ptr<SettingsTable> settings;
  // The launcher's own programs, refused as the client; none known without.
  OwnPrograms* ownPrograms = nullptr;
  // Writes one diagnostic line where the front end's others go (the debug
  // output on Windows, standard error on Linux); nothing is written without.
  std::function<void(const std::string& line)> diagnostics = nullptr;
};

// The state object. Its fields are public so that the window and the tests
// can read them; only the operations below write them, always on the event
// thread, and every visible change goes through setState().
class MyAppState : public UrlSchemeListener, public AlertTrait {
 public:
  using RebuildFn = std::function<void(const AppView&)>;

  // Takes its initial values, schedules the first drawing, subscribes to the
  // scheme handler and asks for the start-up link.
  MyAppState(Services services, RebuildFn rebuild);
  ~MyAppState() override;
  MyAppState(const MyAppState&) = delete;
  MyAppState& operator=(const MyAppState&) = delete;

  // --- state, in this order ---
  std::string _url;
  std::string _statusText;
  std::optional<std::string> _exePath;
  StatusType _status = StatusType::waiting;
  std::vector<Alert> _alerts;
  SettingsStore _settings;
  std::shared_ptr<ChildProcess> _process;
  std::shared_ptr<const WebAction> _lastAction;

  // Applies `change` now and schedules one rebuild after the current step;
  // several requests in one step give one rebuild.
  void setState(const std::function<void()>& change);

  // --- display operations ---
  void _displayImpl(StatusType status, const std::string& text, std::optional<Alert> alert);
  void _displayOk(const std::string& text, std::optional<Alert> withAlert = std::nullopt);
  void _displayError(const std::string& text, Alert alert);

  // --- links ---
  void onLinkDelivered(const std::string& link) override;
  // True when a client path is stored (the empty text counts as stored; a
  // stored null is none). Throws SettingsError when the store fails or holds
  // something other than text.
  bool _checkEXEPath();
  // _checkEXEPath, with a failing store shown as "Settings Error" and an
  // alert naming the file; false then.
  bool checkEXEPathOrReport();
  // Shows a store failure: status "Settings Error" and, unless one is
  // already queued, an alert that says what failed, with the file and the
  // reason, and what the user can do.
  void reportSettingsError(const SettingsError& error);
  void _handleIncomingRequest(const std::string& link);
  std::shared_ptr<const WebAction> _parseAction(const std::string& link) const;
  std::string _formatLastWebAction() const;

  // --- client process ---
  void _spawnProcJackin(const JackinAction& action);
  void _spawnProcBattleOnly(const BattleOnlyAction& action);
  void _handleProcessFinished();
  // True from a start's request until it has completed or failed.
  bool startInProgress() const { return startInProgress_; }

  // --- window ---
  void _handleClick();
  void _handleCreditsClicked();
  std::string _getEXELabel() const;
  std::string _formatAlertTitle(std::size_t count) const;
  AppView build();

 private:
  // Runs `step` as one asynchronous step: a failure ends it without a word in
  // the window, leaves one diagnostic line, and the launcher keeps running.
  void runStep(const std::function<void()>& step);
  // Wraps a continuation so that it does nothing once the state is gone.
  std::function<void()> guarded(std::function<void()> fn);
  void onStartupLink(const std::optional<std::string>& link);
  // Asks for the start of `request` after the current step; a start the
  // request or the system refuses is reported as a "Runtime Error" alert.
  void spawn(SpawnRequest request);
  // Handles a link from outside; an alert it adds asks for attention.
  void handleOutsideLink(const std::string& link);
  void finishClick(const std::optional<std::vector<std::string>>& paths);
  // True when `path` names one of the launcher's own programs.
  bool isOwnProgram(const std::string& path) const;
  // Queues `alert` unless one of the same title is queued already, so that a
  // storm of links does not bury the window under copies of it.
  void queueAlertOnce(Alert alert);
  // Queues the "Settings Not Saved" alert when a save finally fails, and the
  // "Settings Replaced" one when it replaced a file it kept a copy of, unless
  // the state is gone by then.
  SaveReport guardedSaveReport();

  Services services_;
  RebuildFn rebuild_;
  bool rebuildScheduled_ = false;
  bool startInProgress_ = false;
  // True while a link from outside is being handled, and until the next view
  // once its handling added an alert.
  bool outsideLinkInProgress_ = false;
  bool attentionAsked_ = false;
  // Counts alerts closed, so that a Close pressed twice before the window
  // caught up cannot remove an alert the user has not seen.
  std::uint64_t alertsClosed_ = 0;
  LifetimeToken lifetime_;
};

// The root of the window: creates the one state object.
class MyApp {
 public:
  MyApp(Services services, MyAppState::RebuildFn rebuild)
      : state_(std::make_unique<MyAppState>(std::move(services), std::move(rebuild))) {}
  // Draws every view into `window`, which outlives the state.
  MyApp(Services services, WindowPort& window)
      : MyApp(std::move(services), [&window](const AppView& view) { showView(window, view); }) {}
  MyAppState& state() { return *state_; }

 private:
  std::unique_ptr<MyAppState> state_;
};

// The About alert's text: name and version, two credits, and thanks.
std::string aboutMessage();

// A readable form of a command for messages: elements that need it quoted.
std::string describeCommand(const std::string& program, const std::vector<std::string>& args);

}  // namespace qav
