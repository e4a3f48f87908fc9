#include "widgets/my_app.h"

#include <algorithm>
#include <utility>

#include "common/paths.h"
#include "common/utf8.h"
#include "widgets/link_decision.h"
#include "widgets/notices.h"
#include "widgets/settings_error_text.h"
#include "widgets/start_request.h"

// The About message's two credits are build settings, with their defaults,
// in CMakeLists.txt alone.
#if !defined(QAV_CREDIT_ICONS) || !defined(QAV_CREDIT_CODE)
#error "QAV_CREDIT_ICONS and QAV_CREDIT_CODE come from the build"
#endif

namespace qav {

namespace {

constexpr const char* kExePathKey = "exePath";

// A link can be a megabyte long, and laying out such a text blocks the window
// for seconds. The status line shows one line and the command in an alert
// only needs to be recognisable, so what is drawn is cut well before that.
constexpr std::size_t kShownStatusLimit = 1000;
constexpr std::size_t kShownArgumentLimit = 200;
constexpr std::size_t kShownMessageLimit = 8000;

}  // namespace

std::string aboutMessage() {
  return std::string("QAV Web Launcher (VIDIVI) v1.0\n") + QAV_CREDIT_ICONS + " - Icons\n" +
         QAV_CREDIT_CODE + " - Code\n" + "QAV Community - Love & Support \u2764\uFE0F";
}

std::string describeCommand(const std::string& program, const std::vector<std::string>& args) {
  auto quoted = [](const std::string& element) {
    std::string shown;
    for (char c : shortened(element, kShownArgumentLimit)) {
      shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    }
    if (!shown.empty() && shown.find_first_of(" \t\"") == std::string::npos) return shown;
    std::string out = "\"";
    for (char c : shown) out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
  };
  std::string line = quoted(program);
  for (const auto& arg : args) line += " " + quoted(arg);
  return line;
}

MyAppState::MyAppState(Services services, RebuildFn rebuild)
    : _settings(services.settings), services_(std::move(services)), rebuild_(std::move(rebuild)) {
  // The window is first drawn from the initial values, with an alert when
  // links from the browser cannot reach it: the front end found out while
  // it set up the scheme handler, before there was a window to say so.
  setState([this] {
    if (auto failure = services_.schemeHandler.linkReceiverFailure()) {
      _alerts.push_back(linkReceiverFailedAlert(*failure));
    }
  });
  services_.schemeHandler.addListener(this);
  services_.schemeHandler.requestStartupLink(
      lifetime_.guard([this](const std::optional<std::string>& link) { onStartupLink(link); }));
}

MyAppState::~MyAppState() {
  // A running client keeps running; only the subscription ends.
  services_.schemeHandler.removeListener(this);
}

void MyAppState::runStep(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    // A failure no display operation reports ends its step; nothing is shown,
    // but it leaves a line behind so that it can be found.
    if (services_.diagnostics) services_.diagnostics(std::string("A step failed: ") + e.what());
  }
}

std::function<void()> MyAppState::guarded(std::function<void()> fn) {
  return lifetime_.guard(std::move(fn));
}

void MyAppState::setState(const std::function<void()>& change) {
  change();
  if (rebuildScheduled_) return;
  rebuildScheduled_ = true;
  services_.loop.post(guarded([this] {
    rebuildScheduled_ = false;
    AppView view = build();
    view.askForAttention = std::exchange(attentionAsked_, false);
    if (rebuild_) rebuild_(view);
  }));
}

// --- display operations ---

void MyAppState::_displayImpl(StatusType status, const std::string& text,
                              std::optional<Alert> alert) {
  setState([&] {
    _statusText = text;
    _status = status;
    if (alert) _alerts.push_back(std::move(*alert));
  });
}

void MyAppState::_displayOk(const std::string& text, std::optional<Alert> withAlert) {
  _displayImpl(StatusType::ok, text, std::move(withAlert));
}

void MyAppState::_displayError(const std::string& text, Alert alert) {
  _displayImpl(StatusType::error, text, std::move(alert));
}

// --- links ---

void MyAppState::onStartupLink(const std::optional<std::string>& link) {
  if (!link) return;  // the handler could not tell: keep the initial state
  if (link->empty()) {
    runStep([this] {
      _handleProcessFinished();
      checkEXEPathOrReport();
    });
  } else {
    handleOutsideLink(*link);
  }
}

void MyAppState::onLinkDelivered(const std::string& link) { handleOutsideLink(link); }

void MyAppState::handleOutsideLink(const std::string& link) {
  // Nothing closes an alert during the handling, so a longer list means new
  // ones. A failed start reports later, from the task spawn() queued.
  const std::size_t alertsBefore = _alerts.size();
  outsideLinkInProgress_ = true;
  try {
    _handleIncomingRequest(link);
  } catch (...) {
    outsideLinkInProgress_ = false;
    throw;
  }
  outsideLinkInProgress_ = false;
  if (_alerts.size() > alertsBefore) attentionAsked_ = true;
}

bool MyAppState::_checkEXEPath() {
  std::optional<Json> stored = _settings.readSetting(kExePathKey);
  if (stored && !stored->is_string()) {
    throw SettingsError("The stored QAV EXE is not text: " +
                            shortened(stored->dump(-1, ' ', false, Json::error_handler_t::replace),
                                      kShownArgumentLimit),
                        SettingsError::Kind::notText, _settings.knownFile());
  }
  std::optional<std::string> path;
  if (stored) path = stored->get<std::string>();
  const bool found = path.has_value();
  setState([&] {
    _exePath = std::move(path);
    if (!found) {
      _statusText = "QAV not found!";
      _status = StatusType::error;
    }
  });
  return found;
}

bool MyAppState::checkEXEPathOrReport() {
  try {
    return _checkEXEPath();
  } catch (const SettingsError& e) {
    reportSettingsError(e);
    return false;
  }
}

void MyAppState::reportSettingsError(const SettingsError& error) {
  setState([this] {
    _statusText = kSettingsErrorTitle;
    _status = StatusType::error;
  });
  queueAlertOnce(settingsErrorAlert(error));
}

void MyAppState::queueAlertOnce(Alert alert) {
  const bool queued = std::any_of(_alerts.begin(), _alerts.end(),
                                  [&](const Alert& a) { return a.title == alert.title; });
  if (queued) return;
  setState([&] { _alerts.push_back(std::move(alert)); });
}

bool MyAppState::isOwnProgram(const std::string& path) const {
  return services_.ownPrograms != nullptr && services_.ownPrograms->isOwnProgram(path);
}

std::shared_ptr<const WebAction> MyAppState::_parseAction(const std::string& link) const {
  return parseWebAction(link);
}

std::string MyAppState::_formatLastWebAction() const {
  return formatLastWebAction(_lastAction.get());
}

void MyAppState::_handleIncomingRequest(const std::string& link) {
  runStep([&] {
    LinkSituation situation{.link = link};
    try {
      // Sets _exePath, and the "QAV not found!" status when none is stored.
      _checkEXEPath();
    } catch (const SettingsError& e) {
      situation.settingsFailure = e;
    }
    if (!situation.settingsFailure && _exePath) {
      using Kind = StoredClient::Kind;
      situation.client.path = *_exePath;
      situation.client.kind = _exePath->empty()         ? Kind::empty
                              : isOwnProgram(*_exePath) ? Kind::ownProgram
                                                        : Kind::path;
    }
    situation.clientRunning = _process != nullptr || startInProgress_;
    situation.read = readLink([&] { return _parseAction(link); });
    situation.lastAction = _lastAction.get();

    LinkDecision decision = decideLink(situation);
    if (decision.url) _url = std::move(*decision.url);
    // The start is asked for first: it runs after this step, by when the
    // status already reads "Launched ...".
    if (decision.start) spawn(std::move(*decision.start));
    if (decision.alert && decision.alertRule == AlertRule::addOnce) {
      _displayImpl(decision.status, decision.statusText, std::nullopt);
      queueAlertOnce(std::move(*decision.alert));
    } else {
      _displayImpl(decision.status, decision.statusText, std::move(decision.alert));
    }
    if (decision.recordsAction)
      _lastAction = std::get<std::shared_ptr<const WebAction>>(situation.read);
  });
}

// --- client process ---

void MyAppState::_spawnProcJackin(const JackinAction& action) {
  spawn(SpawnRequest{_exePath.value(), clientArguments(action), {}});
}

void MyAppState::_spawnProcBattleOnly(const BattleOnlyAction& action) {
  spawn(SpawnRequest{_exePath.value(), clientArguments(action), {}});
}

void MyAppState::spawn(SpawnRequest request) {
  startInProgress_ = true;
  // The start itself runs after the caller's step, so the status already
  // reads "Launched ..." by the time the process exists.
  services_.loop.post(guarded([this, request = std::move(request),
                               fromOutside = outsideLinkInProgress_]() mutable {
    startInProgress_ = false;
    try {
      request.workingFolder = workingFolderOf(request.program);
      checkStartRequest(request);
      _process = services_.launcher.start(request, guarded([this] { _handleProcessFinished(); }));
    } catch (const std::exception& e) {
      std::string message = std::string("The client could not be started: ") + e.what() +
                            "\n\nCommand: " + describeCommand(request.program, request.args) +
                            "\nFolder: " + request.workingFolder;
      setState([&] {
        _alerts.push_back(Alert{"Runtime Error", std::move(message)});
        if (fromOutside) attentionAsked_ = true;
      });
    }
  }));
}

void MyAppState::_handleProcessFinished() {
  setState([this] {
    _process.reset();
    _lastAction.reset();
    _status = StatusType::waiting;
    _statusText = kListeningText;
  });
}

// --- window ---

void MyAppState::_handleClick() {
  services_.fileDialog.chooseExecutable(lifetime_.guard(
      [this](const std::optional<std::vector<std::string>>& paths) { finishClick(paths); }));
}

void MyAppState::finishClick(const std::optional<std::vector<std::string>>& paths) {
  if (!paths || paths->empty()) return;
  runStep([&] {
    const std::string& chosen = paths->front();
    // Refused before anything changes: the stored path stays as it was. A
    // name that is not Unicode text comes as text that is not UTF-8 from
    // either front end (FileDialog), never with a stand-in.
    if (!isValidUtf8(chosen)) {
      setState([&] {
        _alerts.push_back(
            Alert{"Path Not Supported",
                  "The launcher cannot keep this path, because its name holds characters that "
                  "are not valid Unicode text, shown here as \uFFFD:\n" +
                      toValidUtf8(chosen) +
                      "\n\nRename the file or its folders with plain characters, then select it "
                      "again. Nothing was changed."});
      });
      return;
    }
    if (isOwnProgram(chosen)) {
      setState([&] { _alerts.push_back(ownProgramAlert(chosen)); });
      return;
    }

    const std::optional<std::string> before = _exePath;
    const bool firstChoice = !before.has_value();
    _exePath = chosen;
    SettingsStore store(services_.settings);
    try {
      // The user's own choice is the way out of a file that cannot be used:
      // it replaces a file that is not valid JSON (a copy is kept beside it),
      // or only our value when that is not text, keeping every other member.
      store.loadReplacingInvalid();
      store.writeSetting(kExePathKey, chosen, guardedSaveReport());
      store.refreshSettings();
      // A failed choice leaves no client known, so the choice that follows
      // a failure is a first one, and its status replaces "Settings Error".
      if (firstChoice) {
        _displayOk("Please keep this window open. :)",
                   Alert{"Setup Complete!",
                         "Clicking web links starting with qav:// scheme will now launch the "
                         "client."});
      }
    } catch (const SettingsError& e) {
      // The choice did not take: the button keeps showing what links use.
      _exePath = before;
      reportSettingsError(e);
    }
    setState([] {});
  });
}

SaveReport MyAppState::guardedSaveReport() {
  // Reported after the step that saved, so a first choice's "Setup Complete!"
  // comes first also when the save is done or fails at its first attempt.
  const auto later = lifetime_.guard([this](Alert alert) {
    services_.loop.post(
        guarded([this, alert = std::move(alert)] { setState([&] { _alerts.push_back(alert); }); }));
  });
  SaveReport report;
  report.failed = [later](const std::string& reason, const std::optional<std::string>& copy) {
    std::string message =
        "The QAV EXE you chose works until the launcher closes, but it could not be saved, so "
        "the next start will not know it.\n\nReason: " +
        reason;
    if (copy) {
      message += "\n\nThe settings file was left as it was. A copy of it is kept as:\n" + *copy;
    }
    later(Alert{"Settings Not Saved", std::move(message)});
  };
  // Announced only once the file it stands for has been replaced, which may
  // be a few retries after the choice.
  report.replacedKeepingCopy = [later](const std::string& copy) {
    later(Alert{"Settings Replaced",
                "The settings file held nothing the launcher could use, so it was replaced by a "
                "new one with the QAV EXE you chose. A copy of the old file is kept as:\n" +
                    copy});
  };
  return report;
}

void MyAppState::_handleCreditsClicked() {
  setState([this] { _alerts.push_back(Alert{"About", aboutMessage()}); });
}

std::string MyAppState::_getEXELabel() const {
  return _exePath ? exeLabelOf(*_exePath) : std::string();
}

std::string MyAppState::_formatAlertTitle(std::size_t count) const {
  const std::string& title = _alerts.front().title;
  if (count == 1) return title;
  return title + " (" + std::to_string(_alerts.size()) + ")";
}

AppView MyAppState::build() {
  AppView view;
  view.status = StatusWidget{shortened(_statusText, kShownStatusLimit), _status};

  view.clientButton.label = _exePath ? _getEXELabel() + " Selected" : "Select QAV EXE";
  view.clientButton.tooltip = _exePath ? *_exePath : "(empty)";
  view.clientButton.accessibleName = view.clientButton.label;
  view.clientButton.onPressed = guarded([this] { _handleClick(); });

  view.aboutButton.tooltip = "About Me";
  view.aboutButton.accessibleName = "About Me";
  view.aboutButton.onPressed = guarded([this] { _handleCreditsClicked(); });

  if (!_alerts.empty()) {
    view.dialog = makeAlertWidget(_formatAlertTitle(_alerts.size()),
                                  shortened(_alerts.front().message, kShownMessageLimit),
                                  guarded([this, shownAt = alertsClosed_] {
                                    setState([&] {
                                      if (alertsClosed_ != shownAt || _alerts.empty()) return;
                                      _alerts.erase(_alerts.begin());
                                      ++alertsClosed_;
                                    });
                                  }));
  }
  return view;
}

void showView(WindowPort& window, const AppView& view) {
  window.render(view);
  if (view.askForAttention && !window.isActive()) window.requestAttention();
}

}  // namespace qav
