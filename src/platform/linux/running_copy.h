// The copy of the launcher that holds the application's name on the session
// bus, as a later start deals with it: who it is, when it lets the name go,
// and handing it the start's arguments.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace qav::gtk {

// The unique name of the process that holds `name` on `bus`: "" while no one
// does, nullopt when the bus does not answer (or there is none).
std::optional<std::string> nameOwner(GDBusConnection* bus, const std::string& name);

// Waits until `owner` has let go of `name` (at once when `owner` is "", no
// one): false when it still held it at `deadline`.
bool waitUntilLetGo(GDBusConnection* bus, const std::string& name, const std::string& owner,
                    std::chrono::steady_clock::time_point deadline);

// Hands `arguments` to `owner`, the copy that holds the name of `app`, as
// GApplication's own later start does (the CommandLine method, with the
// start's platform data), and returns the copy's answer; nullopt when the
// call failed: the copy let the name go before it answered, or the
// connection was closed. Not g_application_run(): it leaves an object
// registered on the connection, and a second hand-off from the same process
// would abort. No time limit of its own: the caller bounds it.
std::optional<int> handOver(GApplication* app, GDBusConnection* bus, const std::string& owner,
                            const std::vector<std::string>& arguments);

}  // namespace qav::gtk
