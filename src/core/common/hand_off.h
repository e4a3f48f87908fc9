// The arguments a start of the Linux launcher hands to the running copy over
// the session bus, and how the running copy reads them back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace qav {

// What the launcher hands to GApplication: the program, "--", then the user's
// arguments. Both GApplication and GTK read options from the command line,
// also in a later start that only forwards it (GTK 3 loads the library named
// by --gtk-module=), and a link is text from a web page; after "--" nothing
// is read as an option.
std::vector<std::string> handOffArguments(int argc, const char* const* argv);

// The user's arguments from the argv that reaches the command-line handler,
// program included. GOption keeps our "--" whenever an argument after it
// starts with '-' and strips it otherwise, so a "--" in second place is
// always ours, and a stripped one leaves nothing to drop.
std::vector<std::string> receivedArguments(const std::vector<std::string>& argv);

// Exactly one argument that is not empty is a link; any other count, and the
// empty argument alone, is a start without one (nullopt). A first start and a
// later one read their arguments alike: "" brings the running window forward
// rather than reporting a malformed link.
std::optional<std::string> linkOf(const std::vector<std::string>& arguments);

}  // namespace qav
