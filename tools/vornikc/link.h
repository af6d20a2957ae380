// The compiler side of the compiler link: started by the engine as system/DEZez/DEZez kq from the
// game folder, vornikc compiles the project there and hands the kqbin files over through the two
// shared-memory blocks the engine created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "tools/kbnwrite/kbnwrite.h"

namespace vornikc {

// The data block's content: for each file, u32 name length (with its NUL), the name and its NUL,
// u32 data size and the data.
std::vector<uint8_t> LinkDataBlock(const kbn::ProjectFiles& files);

// Serves one compilation for the engine waiting on the link (the block names get the suffix of
// the environment variable VORNIK_LINK_SUFFIX when it is set). Compile errors are printed to
// standard error and end the link without announcing data, which ends the engine's start-up.
// Returns the process exit status: 0 after a hand-over, 1 after compile errors, 3 when no engine
// is waiting or it does not answer.
int ServeCompilerLink(const std::filesystem::path& game_dir);

// Copies the running vornikc (started as argv0) to game_dir/system/DEZez/DEZez, where the engine
// looks for the compiler of an unpacked project. False with a message on failure.
bool InstallLink(const char* argv0, const std::filesystem::path& game_dir, std::string* message);

}  // namespace vornikc
