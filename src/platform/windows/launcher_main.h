// The launcher's start-up on Windows, from the back ends to the window: the
// one place that builds the loop, the scheme handler, the process launcher,
// the file dialog, the settings, the own programs, the window and the state,
// and connects them. The entry point runs it as it is; tests step in through
// its seams.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/exit_status.h"
#include "platform/windows/message_loop.h"
#include "platform/windows/own_process.h"
#include "platform/windows/registration.h"
#include "platform/windows/scheme_handler.h"
#include "ports.h"
#include "settings.h"
#include "widgets/my_app.h"

namespace qav::win32 {

// The URL scheme the launcher handles.
inline constexpr wchar_t kScheme[] = L"qav";

class LauncherWindow;

// What launcherMain has set up when the window's turn comes.
struct LauncherParts {
  HINSTANCE instance = nullptr;
  int showCommand = SW_SHOWNORMAL;
  // The concrete loop and handler, for what only the front end does with
  // them (running the loop, turning later starts away); the state reaches
  // them through `services`.
  MessageLoop& loop;
  Win32SchemeHandler& schemeHandler;
  Services services;
};

// The running window's parts, as a test that follows links into it sees them.
struct RunningLauncher {
  LauncherParts& parts;
  LauncherWindow& window;
  MyApp& app;
};

struct StartupSeams {
  RegistryApi registry = RegistryApi::real();
  // The URL-scheme handler; outside tests, the process's one.
  std::function<Win32SchemeHandler&(Poster)> obtainHandler = &Win32SchemeHandler::obtain;
  // The path the registration names.
  std::function<std::wstring()> exePath;
  // Replaces the window (showLauncherWindow), for tests of what comes before
  // it; its result is the exit status.
  std::function<int(LauncherParts&)> showWindow;
  // Runs once the launcher's own window shows, before the message loop
  // starts; a test drives the loop from here and closes the window when done.
  std::function<void(RunningLauncher&)> started;
  // Runs once the window has closed and the links it accepted are handled,
  // while the state still exists.
  std::function<void(RunningLauncher&)> ended;
};

// The start-up order: the settings back end, the event loop, the URL-scheme
// handler (a later start hands its link over here, registers the scheme and
// ends with 0, before any toolkit set-up), the toolkit (COM, GDI+; the common
// controls wait for the first tooltip or system dialog), the registration of
// the scheme, then the window. A failed registration ends start-up (before
// the window) with the failure's HRESULT as exit status and nothing shown.
// Once the window has closed, a save still waiting for a busy settings file
// makes its last attempts (SettingsTable::finishPendingSave).
int launcherMain(HINSTANCE instance, int showCommand, const StartupSeams& seams = {});

// The window and its state, made from `parts`: shows it, runs the message
// loop until it closes, finishes the links accepted meanwhile and returns the
// exit status.
int showLauncherWindow(LauncherParts& parts, const StartupSeams& seams = {});

// The window has closed (on the event thread): later starts hear from now on
// that this copy is closing, and the message loop ends with `exitCode`.
void windowClosed(LauncherParts& parts, int exitCode = 0);

// After the message loop has ended, while the window's state still listens:
// the links accepted before the close are delivered and the steps their
// handling queued (a client's start) run, for a few seconds at most. An
// accepted link is never dropped with the loop.
void finishAcceptedLinks(LauncherParts& parts);

// How long finishAcceptedLinks may take.
inline constexpr DWORD kFinishLinksBoundMs = 3000;

}  // namespace qav::win32
