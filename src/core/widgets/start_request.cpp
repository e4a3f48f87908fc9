/*
 * Searches a start request for NUL characters and throws at the first one found.
 */
#include "widgets/start_request.h"

#include <string>

namespace qav {

void checkStartRequest(const SpawnRequest& request) {
  for (const auto& arg : request.args) {
    // find() covers the string's whole length, so text after a NUL counts too.
    if (arg.find('\0') != std::string::npos) {
      throw SpawnError("An argument holds a NUL character, which cannot be passed on.");
    }
  }
  if (request.program.find('\0') != std::string::npos) {
    throw SpawnError("The program path holds a NUL character.");
  }
}

}  // namespace qav
