// Exit statuses a start of the launcher ends with, the same on every system,
// so that scripts and the tests read them alike.
#pragma once

namespace qav {

// A later start found a running copy but could not hand its link over.
inline constexpr int kExitPrimaryUnreachable = 2;

}  // namespace qav
