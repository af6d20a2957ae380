// Saving and loading a large game state (four 4 000 000-element arrays, one of them 5-byte texts,
// eight 1280 x 720 layers, 500 filled memory slots) against, in the same run:
//  - plain stdio writing and reading the same file bytes (what the format and compression cost);
//  - the bare library sequence on the same records: snappy_compress and compress2, fwrite, fsync,
//    rename; fread and expansion for the load (what the engine adds around the libraries);
//  - each kind of block's compression against its library called directly (time and size).
// The ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <snappy-c.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>

#include "bench/compare.h"
#include "core/engine.h"
#include "core/sjis.h"
#include "persist/saves.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

// Elements in each of the four one-dimensional arrays.
constexpr int32_t kElements = 4000000;
constexpr int32_t kLayerWidth = 1280;
constexpr int32_t kLayerHeight = 720;
constexpr int kLayers = 8;
// Bytes written into each memory slot.
constexpr size_t kSlotBytes = 4096;
// The arrays' variable numbers, their data numbers 1-4; the layers are data 5-12.
constexpr int32_t kFirstVariable = 1000;

using Bytes = std::vector<uint8_t>;

// The state, the engine that holds it, and the raw records the anchors compress.
struct Fixture {
  HeadlessPlatform platform;
  // Declared after platform, so the platform is built first and can be passed to the engine.
  Engine engine{platform};
  fs::path folder;
  // Layer nodes in file order; index k is saved as data 5 + k.
  std::vector<TreeNode*> layers;
  // The expanded payloads of the engine's own blocks, so the anchors compress exactly the bytes
  // the engine compresses.
  std::vector<Bytes> variable_records;
  std::vector<Bytes> image_records;
};

// Appends to ints, floats or strings, so those start empty. Every seventh element (i = 0, 7, 14,
// …) is random in 0–99999; the others are i % 64, so i = 8 gives 8. Floats store value × 0.25.
// Strings are five zero-padded digits, for example 42 as "00042"; the sixth byte holds only
// snprintf's terminator and is not kept.
void FillVariable(Variable& v, uint8_t type, std::mt19937& random) {
  v.type = type;
  v.dim_count = 1;
  v.dims[0] = kElements;
  v.count = kElements;
  // Game data: mostly small numbers that repeat, some noise.
  for (int32_t i = 0; i < kElements; ++i) {
    int64_t value = (i % 7 == 0) ? static_cast<int64_t>(random() % 100000) : i % 64;
    if (type == kTypeInt) v.ints.push_back(value);
    if (type == kTypeFloat) v.floats.push_back(static_cast<double>(value) * 0.25);
    if (type == kTypeString) {
      char text[6];
      std::snprintf(text, sizeof text, "%05d", static_cast<int>(value % 100000));
      v.strings.emplace_back(text, 5);
    }
  }
}

// A picture with smooth areas and detail, as game pictures have.
void FillLayer(LayerRecord& record, int seed) {
  // Writes four bytes per pixel, row-major. For example, x = 100, y = 50, seed 2 gives 22, 16,
  // 5000 >> 9 = 9, and, since (100 ^ 50) & 31 = 22 is not 0, 255.
  for (int32_t y = 0; y < kLayerHeight; ++y) {
    for (int32_t x = 0; x < kLayerWidth; ++x) {
      uint8_t* p = record.pixels + 4 * (static_cast<size_t>(y) * kLayerWidth + x);
      p[0] = static_cast<uint8_t>(x / 5 + seed);
      p[1] = static_cast<uint8_t>(y / 3);
      p[2] = static_cast<uint8_t>((x * y) >> 9);
      p[3] = static_cast<uint8_t>(((x ^ y) & 31) == 0 ? 128 : 255);
    }
  }
}

// Built on first use, removed at the end of the run.
std::optional<Fixture>& FixtureStorage() {
  static std::optional<Fixture> fixture;
  return fixture;
}

// Builds once; later calls return the stored fixture.
Fixture& GetFixture() {
  std::optional<Fixture>& storage = FixtureStorage();
  if (storage) return *storage;
  Fixture& f = storage.emplace();
  Engine& e = f.engine;
  BindCompressionLibraries(e);
  f.folder = fs::temp_directory_path() / ("vornik-save-bench-" + std::to_string(getpid()));
  fs::create_directories(f.folder / "save");
  // The save folder in the engine's form: SJIS-encoded, slashes turned to backslashes, with a
  // trailing backslash.
  e.persist.save_folder =
      SjisReplaceByte(Utf8ToSjis((f.folder / "save").string()), '/', '\\') + "\\";
  // Sized so that variables kFirstVariable through kFirstVariable + 3 exist.
  e.vm.vars.vars.resize(kFirstVariable + 4);
  std::mt19937 random(7);
  // The four arrays are int, float, string, int. One generator feeds all four, so their random
  // elements differ.
  const uint8_t types[] = {kTypeInt, kTypeFloat, kTypeString, kTypeInt};
  for (int k = 0; k < 4; ++k) FillVariable(e.vm.vars.vars[kFirstVariable + k], types[k], random);
  CreateLayerRoot(e, kLayerWidth, kLayerHeight);
  for (int k = 0; k < kLayers; ++k) {
    std::string path = "W0/layer" + std::to_string(k);
    TreeNode* node = CreateNode(e, e.gfx.layers.root, path.c_str(), false, k + 1);
    LayerRecord* record = AttachNewRecord(e, node);
    // The buffer is sized before FillLayer writes 1280 × 720 × 4 bytes into it.
    ResizeLayerBuffer(e, *record, kLayerWidth, kLayerHeight);
    FillLayer(*record, k);
    f.layers.push_back(node);
  }
  // Slot 0 becomes all zeros. In slot 3, byte 100 is (100 × 3) >> 4 = 18.
  for (size_t slot = 0; slot < e.persist.slots.size(); ++slot) {
    Bytes& bytes = e.persist.slots[slot];
    bytes.resize(kSlotBytes);
    for (size_t i = 0; i < kSlotBytes; ++i) bytes[i] = static_cast<uint8_t>((i * slot) >> 4);
  }
  // The raw records, as the anchors get them.
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> body;
    BuildVariableBlock(e, kFirstVariable + k, true, 0, &body);
    BlockView view;
    ParseBlockBody(body, &view);
    RawBytes raw;
    ExpandVariablePayload(e.storage.compression.functions, view, &raw);
    f.variable_records.emplace_back(raw.begin(), raw.end());
  }
  for (TreeNode* node : f.layers) {
    std::vector<uint8_t> body;
    BuildImageBlock(e, node, &body);
    BlockView view;
    ParseBlockBody(body, &view);
    RawBytes raw;
    ExpandImagePayload(e.storage.compression.functions, view, &raw);
    f.image_records.emplace_back(raw.begin(), raw.end());
  }
  return f;
}

// --- the engine ---------------------------------------------------------------------------------

void EngineSave(Fixture& f) {
  Engine& e = f.engine;
  // Pending buffers are cleared so each save starts empty. Slots 0–3 take the variable blocks and
  // 4–11 the image blocks.
  for (std::vector<uint8_t>& block : e.persist.pending) block.clear();
  for (int k = 0; k < 4; ++k) {
    BuildVariableBlock(e, kFirstVariable + k, true, 0, &e.persist.pending[static_cast<size_t>(k)]);
  }
  for (int k = 0; k < kLayers; ++k) {
    BuildImageBlock(e, f.layers[static_cast<size_t>(k)],
                    &e.persist.pending[4 + static_cast<size_t>(k)]);
  }
  GatherMemorySlots(e);
  std::error_code ec;
  // The previous file is removed so every pass writes to a path with no existing file.
  fs::remove(f.folder / "save" / "big.sd", ec);
  if (WritePendingToFile(e, "big.sd") != 0) std::abort();
}

void EngineLoad(Fixture& f) {
  // Data 1–4 load into variables kFirstVariable to kFirstVariable + 3; for data 1 that is variable
  // 1000.
  for (int32_t data : {1, 2, 3, 4, kArchiveDataNumber}) {
    LoadRequest request;
    request.name = "big.sd";
    request.data = data;
    request.variable = kFirstVariable + data - 1;
    request.whole = true;
    if (LoadSavedBlock(f.engine, request) != 0) std::abort();
  }
  for (int k = 0; k < kLayers; ++k) {
    LoadRequest request;
    request.name = "big.sd";
    // Layer k is data 5 + k, matching its save slot.
    request.data = 5 + k;
    request.layer = f.layers[static_cast<size_t>(k)];
    if (LoadSavedBlock(f.engine, request) != 0) std::abort();
  }
}

// --- the anchors --------------------------------------------------------------------------------

Bytes ReadWhole(const fs::path& path) {
  // The size comes from the filesystem; a failed open or a short read aborts.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  Bytes bytes(fs::file_size(path));
  if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::abort();
  }
  std::fclose(file);
  return bytes;
}

// With durable set, fflush moves the stdio buffer to the OS first, so fsync covers every byte.
void WriteWhole(const fs::path& path, const std::vector<Bytes>& pieces, bool durable) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  for (const Bytes& piece : pieces) std::fwrite(piece.data(), 1, piece.size(), file);
  std::fflush(file);
  if (durable) fsync(fileno(file));
  std::fclose(file);
}

Bytes Snappy(const Bytes& raw) {
  // The buffer is sized for the worst case, then shrunk to the length snappy_compress reports.
  size_t length = snappy_max_compressed_length(raw.size());
  Bytes out(length);
  snappy_compress(reinterpret_cast<const char*>(raw.data()), raw.size(),
                  reinterpret_cast<char*>(out.data()), &length);
  out.resize(length);
  return out;
}

Bytes Zlib(const Bytes& raw, int level) {
  // compressBound gives the worst case; compress2 writes the real length back, and the buffer is
  // trimmed to it.
  uLongf length = compressBound(raw.size());
  Bytes out(length);
  compress2(out.data(), &length, raw.data(), raw.size(), level);
  out.resize(length);
  return out;
}

// The blocks compressed by the libraries alone, written, flushed and renamed into place.
void LibrarySave(Fixture& f) {
  std::vector<Bytes> pieces;
  // A first piece of kSaveBlocksStart zero bytes stands where the blocks begin in the file.
  // Variables are then compressed with snappy, images with zlib level 9 and slots with zlib level
  // 1, in that order.
  pieces.emplace_back(kSaveBlocksStart);
  for (const Bytes& raw : f.variable_records) pieces.push_back(Snappy(raw));
  for (const Bytes& raw : f.image_records) pieces.push_back(Zlib(raw, 9));
  for (const Bytes& slot : f.engine.persist.slots) pieces.push_back(Zlib(slot, 1));
  fs::path temp = f.folder / "library.tmp";
  WriteWhole(temp, pieces, true);
  // Writing to a temporary file, syncing and then renaming replaces library.sd only after the new
  // bytes are on disk.
  std::rename(temp.c_str(), (f.folder / "library.sd").c_str());
}

// The file LibrarySave wrote, read back and every block expanded by its library. sizes: the
// stored size of each block, in file order.
void LibraryLoad(Fixture& f, const std::vector<size_t>& sizes) {
  Bytes file = ReadWhole(f.folder / "library.sd");
  // Blocks are walked from kSaveBlocksStart in the order LibrarySave wrote them, and each output
  // is sized to its known raw length. The outputs are discarded.
  const uint8_t* at = file.data() + kSaveBlocksStart;
  size_t i = 0;
  for (const Bytes& raw : f.variable_records) {
    Bytes out(raw.size());
    size_t length = out.size();
    snappy_uncompress(reinterpret_cast<const char*>(at), sizes[i],
                      reinterpret_cast<char*>(out.data()), &length);
    at += sizes[i++];
  }
  // Images and slots were both written with zlib, so one loop covers both groups in file order.
  for (const std::vector<Bytes>* group : {&f.image_records, &f.engine.persist.slots}) {
    for (const Bytes& raw : *group) {
      Bytes out(raw.size());
      uLongf length = out.size();
      uncompress(out.data(), &length, at, sizes[i]);
      at += sizes[i++];
    }
  }
}

// Recompresses the same inputs at the same levels to learn each block's stored size, which
// LibrarySave does not return.
std::vector<size_t> LibraryBlockSizes(Fixture& f) {
  std::vector<size_t> sizes;
  for (const Bytes& raw : f.variable_records) sizes.push_back(Snappy(raw).size());
  for (const Bytes& raw : f.image_records) sizes.push_back(Zlib(raw, 9).size());
  for (const Bytes& slot : f.engine.persist.slots) sizes.push_back(Zlib(slot, 1).size());
  return sizes;
}

// --- benchmarks ---------------------------------------------------------------------------------

void BM_SaveVsStdio(benchmark::State& state) {
  Fixture& f = GetFixture();
  // One engine save first provides the file bytes, which the anchor writes unchanged and without
  // fsync.
  EngineSave(f);
  std::vector<Bytes> file = {ReadWhole(f.folder / "save" / "big.sd")};
  bench::Compare(
      state, [&] { EngineSave(f); }, [&] { WriteWhole(f.folder / "plain.sd", file, false); });
}

void BM_SaveVsLibraries(benchmark::State& state) {
  Fixture& f = GetFixture();
  bench::Compare(
      state, [&] { EngineSave(f); }, [&] { LibrarySave(f); });
}

void BM_LoadVsStdio(benchmark::State& state) {
  Fixture& f = GetFixture();
  // Saves once so big.sd exists before loads are timed.
  EngineSave(f);
  bench::Compare(
      state, [&] { EngineLoad(f); },
      [&] { benchmark::DoNotOptimize(ReadWhole(f.folder / "save" / "big.sd")); });
}

void BM_LoadVsLibraries(benchmark::State& state) {
  Fixture& f = GetFixture();
  // Both files and the block sizes are prepared outside the timed comparison.
  EngineSave(f);
  LibrarySave(f);
  std::vector<size_t> sizes = LibraryBlockSizes(f);
  bench::Compare(
      state, [&] { EngineLoad(f); }, [&] { LibraryLoad(f, sizes); });
}

// One kind of block: the engine's block against its library on the same raw bytes; the sizes
// (block body against the library's output) are counters too.
template <typename Ours, typename Library>
void CompareBlock(benchmark::State& state, Ours ours, Library library) {
  // Declared outside the lambdas so the sizes from the last pass remain for the counter.
  Bytes body;
  Bytes plain;
  bench::Compare(
      state, [&] { ours(&body); }, [&] { plain = library(); });
  // Below 1 means the engine's block is smaller; 300 KB against 400 KB gives 0.75.
  state.counters["size_ratio"] =
      static_cast<double>(body.size()) / static_cast<double>(plain.size());
}

void BM_VariableBlockVsSnappy(benchmark::State& state) {
  Fixture& f = GetFixture();
  const CompressionFunctions& codec = f.engine.storage.compression.functions;
  // DenseRange(0, 3) makes four instances, one per array: int, float, string, int.
  const Bytes& raw = f.variable_records[static_cast<size_t>(state.range(0))];
  CompareBlock(
      state, [&](Bytes* body) { CompressVariableBlock(codec, 1000, raw, body); },
      [&] { return Snappy(raw); });
}

void BM_ImageBlockVsZlib(benchmark::State& state) {
  Fixture& f = GetFixture();
  const CompressionFunctions& codec = f.engine.storage.compression.functions;
  // Only the first layer is compared.
  const Bytes& raw = f.image_records.front();
  CompareBlock(
      state, [&](Bytes* body) { CompressImageBlock(codec, raw, body); },
      [&] { return Zlib(raw, 9); });
}

void BM_ArchiveVsZlib(benchmark::State& state) {
  Fixture& f = GetFixture();
  const CompressionFunctions& codec = f.engine.storage.compression.functions;
  // The anchor compresses each slot separately at level 1 and concatenates the results.
  CompareBlock(
      state, [&](Bytes* body) { BuildArchiveBody(codec, f.engine.persist.slots, body); },
      [&] {
        Bytes all;
        for (const Bytes& slot : f.engine.persist.slots) {
          Bytes stored = Zlib(slot, 1);
          all.insert(all.end(), stored.begin(), stored.end());
        }
        return all;
      });
}

// These benchmarks run exactly three iterations each.
BENCHMARK(BM_SaveVsStdio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveVsLibraries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadVsStdio)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadVsLibraries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_VariableBlockVsSnappy)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageBlockVsZlib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArchiveVsZlib)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::error_code ec;
  // Removed only if the fixture was built; removal errors are ignored.
  if (FixtureStorage()) fs::remove_all(FixtureStorage()->folder, ec);
  return 0;
}
