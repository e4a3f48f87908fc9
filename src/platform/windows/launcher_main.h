// The launcher's start-up on Windows, from the back ends to the window. The
// entry point only fills in the window; tests fill in the rest as well.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/message_loop.h"
#include "platform/windows/own_process.h"
#include "platform/windows/registration.h"
#include "platform/windows/scheme_handler.h"
#include "ports.h"
#include "settings.h"

namespace qav::win32 {

// The URL scheme the launcher handles.
inline constexpr wchar_t kScheme[] = L"qav";

// Exit status of a later start that found a running copy it could not reach.
inline constexpr int kExitPrimaryUnreachable = 2;

// Everything the window's state is made from, set up by launcherMain.
struct LauncherParts {
  HINSTANCE instance;
  int showCommand;
  MessageLoop& loop;
  Win32SchemeHandler& schemeHandler;
  ProcessLauncher& launcher;
  FileDialog& fileDialog;
  std::shared_ptr<SettingsTable> settings;
  // The launcher and its uninstaller, never taken for the client.
  OwnPrograms* ownPrograms = nullptr;
};

struct StartupSeams {
  RegistryApi registry = RegistryApi::real();
  // The URL-scheme handler; outside tests, the process's one.
  std::function<Win32SchemeHandler&(Poster)> obtainHandler = &Win32SchemeHandler::obtain;
  // The path the registration names.
  std::function<std::wstring()> exePath;
  // Shows the window and runs the message loop until it closes; its result is
  // the exit status.
  std::function<int(LauncherParts&)> showWindow;
};

// The start-up order: the settings back end, the event loop, the URL-scheme
// handler (a later start hands its link over here, registers the scheme and
// ends with 0, before any toolkit set-up), the toolkit (COM, GDI+; the common
// controls wait for the first tooltip or system dialog), the registration of
// the scheme, then the window. A failed registration ends start-up (before
// the window) with the failure's HRESULT as exit status and nothing shown.
// Once the window has closed, a save still waiting for a busy settings file
// makes its last attempts (SettingsTable::finishPendingSave).
int launcherMain(HINSTANCE instance, int showCommand, const StartupSeams& seams);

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
