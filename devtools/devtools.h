// Public interface of the utility command, debug log and compiler link.
#pragma once

struct Engine;

// State of the utility command, debug log and compiler link (frame-tick thread; the log under the
// global lock).
struct DevToolsState {};
