// Public interface of resource storage: the four file sources, their order and the readers,
// the packs and their names, the compression bindings and the hashes.
#pragma once

#include "storage/compress.h"
#include "storage/files.h"
#include "storage/hash.h"
#include "storage/pack.h"

// --- start-up ----------------------------------------------------------------------------------

// Builds the byte-substitution table the pack reader uses for entry names.
void BuildPackNameTable(Engine& engine);

// Binds the compression and PNG functions (start-up messages for missing ones).
void BindCompressionLibraries(Engine& engine);

// Finds and registers the packs and builds the merged index; sets the packed-project switch when
// kqbin\kqcfg.kbn is in a pack. 0, or nonzero after reporting.
int OpenPacks(Engine& engine);
