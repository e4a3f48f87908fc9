// The one check every start of the client passes before it reaches the
// system's launcher.
#pragma once

#include "ports.h"

namespace qav {

// Throws SpawnError when no system can start `request` exactly as asked. A NUL
// character ends a C string and cuts a Windows command line short: the client
// would get a cut argument, or a cut program path would name another program.
// The arguments are judged first, then the program path. The launchers rely on
// this check and do not repeat it.
void checkStartRequest(const SpawnRequest& request);

}  // namespace qav
