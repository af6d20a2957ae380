// Public interface of resource storage: the four file sources, their order and the readers.
#pragma once

#include "storage/files.h"
