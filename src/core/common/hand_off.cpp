/*
 * Marks where the user's arguments begin, removes that mark on arrival, and picks the link from
 * what remains.
 */
#include "common/hand_off.h"

namespace qav {

std::vector<std::string> handOffArguments(int argc, const char* const* argv) {
  std::vector<std::string> out;
  // Keeps first place filled even when argc is 0, because receivedArguments skips it unread.
  out.emplace_back(argc > 0 && argv[0] ? argv[0] : "qav-web-launcher");
  out.emplace_back("--");
  for (int i = 1; i < argc; ++i) out.emplace_back(argv[i]);
  return out;
}

std::vector<std::string> receivedArguments(const std::vector<std::string>& argv) {
  if (argv.empty()) return {};
  auto first = argv.begin() + 1;
  // Drops one "--" only: {p, "--", "--", "x"} gives {"--", "x"}.
  if (first != argv.end() && *first == "--") ++first;
  return {first, argv.end()};
}

std::optional<std::string> linkOf(const std::vector<std::string>& arguments) {
  // The size test comes first because front() needs an element.
  if (arguments.size() != 1 || arguments.front().empty()) return std::nullopt;
  return arguments.front();
}

}  // namespace qav
