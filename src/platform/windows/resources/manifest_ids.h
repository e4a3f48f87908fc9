// Resource ids of the executable's manifests, shared by its resource script
// and by the code that reads them. Ids 1 to 16 are the system's own (1 is the
// process manifest), so the second manifest takes one outside that range.
#pragma once

// A macro: the resource compiler reads no C++ constants.
#define QAV_COMMON_CONTROLS_MANIFEST_ID 101  // NOLINT(cppcoreguidelines-macro-usage)
