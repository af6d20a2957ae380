// Public interface of the sound engine and its queue.
#pragma once

struct Engine;

// State of the sound engine and its queue (shared with the sound thread under the global lock).
struct AudioState {};
