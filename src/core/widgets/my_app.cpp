#include "widgets/my_app.h"

#include <algorithm>
#include <utility>

#include "common/paths.h"
#include "common/utf8.h"
#include "widgets/notices.h"

// The About message's two credits are build settings, with their defaults,
// in CMakeLists.txt alone.
#if !defined(QAV_CREDIT_ICONS) || !defined(QAV_CREDIT_CODE)
#error "QAV_CREDIT_ICONS and QAV_CREDIT_CODE come from the build"
#endif

namespace qav {

namespace {

constexpr const char* kExePathKey = "exePath";
constexpr const char* kSettingsErrorTitle = "Settings Error";

// A link can be a megabyte long, and laying out such a text blocks the window
// for seconds. The status line shows one line and the command in an alert
// only needs to be recognisable, so what is drawn is cut well before that.
constexpr std::size_t kShownStatusLimit = 1000;
constexpr std::size_t kShownArgumentLimit = 200;
constexpr std::size_t kShownMessageLimit = 8000;

// Started for a link, the launcher takes a client's arguments as a start
// without a link: nothing would be launched and nothing shown. The same
// words at a choice and at a link, whichever way the path got there.
Alert ownProgramAlert(const std::string& path) {
  return Alert{"Not the Game Client",
               "This file is the QAV Web Launcher itself or its uninstaller, not the game "
               "client:\n" +
                   path + "\n\nPlease select the QAV EXE of the game client."};
}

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
  const std::string file = error.file().empty() ? "(not found)" : error.file();
  const std::string reason = error.what();
  std::string message;
  switch (error.kind()) {
    case SettingsError::Kind::noFolder:
      message =
          "The launcher could not find or create the folder of its settings file, so it does "
          "not know which QAV EXE to start.\n\nReason: " +
          reason + "\n\nMake sure your user folder exists and can be written to, then try again.";
      break;
    case SettingsError::Kind::unreadable:
      message =
          "The settings file could not be read, so the launcher does not know which QAV EXE "
          "to start.\n\nFile: " +
          file + "\nReason: " + reason +
          "\n\nThe file is left as it is. Make sure no other program holds it and that it "
          "can be read, then try again.";
      break;
    case SettingsError::Kind::notJson:
      message =
          "The settings file cannot be used, so the launcher does not know which QAV EXE to "
          "start.\n\nFile: " +
          file + "\nReason: " + reason +
          "\n\nThe file is left as it is. Correct it, or select the QAV EXE again to start a "
          "new settings file; a copy of the old one is then kept beside it.";
      break;
    case SettingsError::Kind::notText:
      message =
          "The settings file holds a QAV EXE that is not a path, so the launcher does not "
          "know which QAV EXE to start.\n\nFile: " +
          file + "\nReason: " + reason +
          "\n\nSelect the QAV EXE again to replace it; every other setting in the file is "
          "kept.";
      break;
    case SettingsError::Kind::badValue:
      message = "The QAV EXE you chose could not be stored in the settings file.\n\nFile: " + file +
                "\nReason: " + reason + "\n\nThe QAV EXE stays as it was.";
      break;
    case SettingsError::Kind::other:
      message =
          "The launcher could not update its settings after your choice.\n\nReason: " + reason +
          "\n\nPlease try again.";
      break;
  }
  setState([this] {
    _statusText = kSettingsErrorTitle;
    _status = StatusType::error;
  });
  queueAlertOnce(Alert{kSettingsErrorTitle, std::move(message)});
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
    if (!checkEXEPathOrReport()) return;
    _url = link;

    std::shared_ptr<const WebAction> action;
    try {
      action = _parseAction(_url);
    } catch (const WebActionError& e) {
      _displayError("Unknown Action", Alert{"Malformed URL", e.message()});
      return;
    } catch (const UriParseError& e) {
      // A link we cannot read must not vanish without a word: the user clicked something.
      _displayError("Unknown Action",
                    Alert{"Malformed URL",
                          std::string("This link is not a valid address: ") + e.what() + "."});
      return;
    }

    // One client at a time: a start that has been asked for but has not
    // completed counts as running, or two quick clicks would start two.
    if (_process || startInProgress_) {
      _displayOk("Process Running... " + _formatLastWebAction(),
                 Alert{"Oops!", "You're already jacked in!"});
      return;
    }

    if (action) _url = describeAction(*action);

    if (action && _exePath && _exePath->empty()) {
      _displayError("Launch Failed",
                    Alert{"Missing EXE", "Please select the QAV EXE and try to launch again."});
      return;
    }

    // A path written into the file by hand can name the launcher itself.
    if (action && _exePath && isOwnProgram(*_exePath)) {
      setState([this] {
        _statusText = "Launch Failed";
        _status = StatusType::error;
      });
      queueAlertOnce(ownProgramAlert(*_exePath));
      return;
    }

    if (const auto* jackin = dynamic_cast<const JackinAction*>(action.get())) {
      _spawnProcJackin(*jackin);
    } else if (const auto* battle = dynamic_cast<const BattleOnlyAction*>(action.get())) {
      _spawnProcBattleOnly(*battle);
    }
    _displayOk("Launched " + _url);
    _lastAction = action;
  });
}

// --- client process ---

void MyAppState::_spawnProcJackin(const JackinAction& action) {
  spawn({"-w", action.address, "-r", action.port});
}

void MyAppState::_spawnProcBattleOnly(const BattleOnlyAction& action) {
  spawn({"-b", "--mobUrl", action.mobUrl, "--player", action.player});
}

void MyAppState::spawn(std::vector<std::string> args) {
  SpawnRequest request{_exePath.value(), std::move(args), {}};
  startInProgress_ = true;
  // The start itself runs after the caller's step, so the status already
  // reads "Launched ..." by the time the process exists.
  services_.loop.post(guarded([this, request = std::move(request),
                               fromOutside = outsideLinkInProgress_]() mutable {
    startInProgress_ = false;
    try {
      request.workingFolder = workingFolderOf(request.program);
      for (const auto& arg : request.args) {
        // A NUL ends a C string: the client would get a cut argument.
        if (arg.find('\0') != std::string::npos) {
          throw SpawnError("An argument holds a NUL character, which cannot be passed on.");
        }
      }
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
