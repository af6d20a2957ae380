// Fuzzes the pack source over one pack file (or an executable with an appended archive): header
// checks, index build, lookup of every entry, and entry reads with verification and repair.
#include <filesystem>
#include <fstream>
#include <random>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/storage.h"

namespace {

// The pack source reads files: one scratch file, in memory-backed /dev/shm where there is one.
std::filesystem::path ScratchFile() {
  std::random_device random;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                   ? std::filesystem::path("/dev/shm")
                                   : std::filesystem::temp_directory_path();
  std::filesystem::path dir = base / ("vornik-fuzz-" + std::to_string(random()));
  std::filesystem::create_directories(dir);
  return dir / "data.kpf";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path path = ScratchFile();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  HeadlessPlatform platform;
  Engine engine(platform);
  BindCompressionLibraries(engine);
  std::optional<uint32_t> appended;
  if (size >= kAppendTrailerSize)
    appended = ParseAppendTrailer({data + size - kAppendTrailerSize, kAppendTrailerSize});
  int registered = 0;
  if (appended) {
    engine.core.paths.executable = path.string();
    engine.core.paths.executable_host = path.string();
    engine.storage.files.appended_offset = *appended;
    registered = RegisterAppendedArchive(engine);
  } else {
    registered = RegisterPack(engine, ".\\data.kpf", path.string(), 0);
  }
  if (registered != 0 || BuildPackIndex(engine) != 0) return 0;
  std::vector<std::string> names = {std::string(kqcfg::kFileName)};
  for (size_t i = 0; i < engine.storage.packs.entries.size() && names.size() < 64; ++i) {
    names.push_back(PackEntryName(engine, i));
  }
  for (const std::string& name : names) {
    FileLocation location;
    if (LocateInPacks(engine, location, name) != kFilePack) continue;
    std::vector<uint8_t> out;
    ReadPackEntry(engine, location, name, out);
  }
  return 0;
}
