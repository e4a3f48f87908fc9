// Built only by the core_include_fence test, with exactly what the core's own
// files see. It must not compile: the core is portable because no platform
// header is within its reach, and this include is the proof that none is.
#include "platform/files.h"
