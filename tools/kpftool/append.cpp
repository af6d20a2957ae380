// kpftool append: a copy of the engine with the pack appended, the single-file game.
#include <array>
#include <cstdio>

#include "kpftool.h"

namespace fs = std::filesystem;

// Writes the engine's bytes, then an archive marker, then the whole pack, then a trailer that
// records the engine's size. The result is laid out as engine | marker | pack | trailer.
// OpenPackForReading reverses this: it reads the trailer to get the engine size, reads the marker
// found at that size, and finds the pack there.
int RunAppend(const ToolOptions& options) {
  fs::path engine_path = options.args[0];
  fs::path pack_path = options.args[1];
  fs::path out_path = options.args[2];
  std::vector<uint8_t> engine;
  std::vector<uint8_t> pack;
  if (!ReadWholeFile(engine_path, engine)) {
    Complain("cannot read " + engine_path.string());
    return kExitFailure;
  }
  if (!ReadWholeFile(pack_path, pack)) {
    Complain("cannot read " + pack_path.string());
    return kExitFailure;
  }
  PackHeader header;
  // The pack is checked before any output is opened. A file that is not a pack, or whose version
  // is older than kPackMinVersion, leaves nothing behind.
  if (ParsePackHeader(pack, header) != PackHeaderCheck::kPack || header.version < kPackMinVersion) {
    Complain(pack_path.string() + ": not a pack the engine reads");
    return kExitFailure;
  }
  // An engine that already carries an archive: only its own bytes are copied.
  uint64_t engine_size = engine.size();
  // If the engine already ends with a trailer whose size is nonzero and within the file, only that
  // many leading bytes are copied. For example, a 5,000,000-byte file whose trailer says 3,000,000
  // yields 3,000,000 bytes of engine, so the old archive is replaced rather than nested.
  if (engine.size() >= kAppendTrailerSize) {
    std::optional<uint32_t> size = ParseAppendTrailer(std::span(engine).last(kAppendTrailerSize));
    if (size && *size != 0 && *size <= engine.size()) {
      std::fprintf(stderr, "kpftool: %s already carries an archive; it is replaced\n",
                   engine_path.string().c_str());
      engine_size = *size;
    }
  }
  // The trailer holds the size as a uint32_t, so a larger engine could not be recorded; an empty
  // engine is refused too.
  if (engine_size == 0 || engine_size > UINT32_MAX) {
    Complain(engine_path.string() + ": the engine must be between 1 byte and 4 GiB");
    return kExitFailure;
  }
  OutputFile out;
  if (!out.Open(out_path, options.force)) return kExitFailure;
  std::array<uint8_t, kArchiveMarkerSize> marker;
  // The marker is given kArchiveMarkerSize as its offset because the pack is written immediately
  // after the marker, and the reader adds this offset to the engine size.
  EncodeArchiveMarker(kArchiveMarkerSize, options.screen_saver ? 1 : 0, marker.data());
  std::array<uint8_t, kAppendTrailerSize> trailer;
  EncodeAppendTrailer(static_cast<uint32_t>(engine_size), trailer.data());
  std::ofstream& stream = out.stream();
  stream.write(reinterpret_cast<const char*>(engine.data()),
               static_cast<std::streamsize>(engine_size));
  stream.write(reinterpret_cast<const char*>(marker.data()), marker.size());
  stream.write(reinterpret_cast<const char*>(pack.data()),
               static_cast<std::streamsize>(pack.size()));
  stream.write(reinterpret_cast<const char*>(trailer.data()), trailer.size());
  if (!out.Commit()) return kExitFailure;
  // The result runs like the engine it was made from.
  std::error_code ec;
  // Errors from reading or setting permissions go into ec and are not reported; the output was
  // already committed.
  fs::permissions(out_path, fs::status(engine_path, ec).permissions(), ec);
  std::printf("%s: %llu bytes of engine, %zu bytes of pack\n", out_path.string().c_str(),
              static_cast<unsigned long long>(engine_size), pack.size());
  return kExitOk;
}
