// Reading files through the pack source against reading the same bytes as loose files, in one
// run: a pack of 2000 small files (scripts and images), and one 50 MB file stored (noise, like a
// movie) or compressed (text). The pack source is measured with its files kept open and with the
// open-per-access behaviour; loose files with plain stdio reads and with the engine's disk source.
// The ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/pack_write.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSmallFiles = 2000;
// Number of small files packed and written loose; the "%04d" name pattern keeps names four digits
// wide up to 9999.
constexpr size_t kLargeSize = 50u << 20;

// One fixture serves every benchmark: root holds both the loose tree and the packs, and
// small_bytes is the sum of all small file sizes, reported as the bytes read per pass.
struct Fixture {
  fs::path root;
  std::vector<std::string> small_names;  // engine names: "small\NNNN.txt" / ".png"
  uint64_t small_bytes = 0;
};

// Makes n deterministic bytes from seed. Text mode appends whole words from the ten-word list
// until at least n bytes exist; noise mode takes the low byte of each generator output. The same
// seed and mode always give the same bytes.
std::vector<uint8_t> Filler(size_t n, uint32_t seed, bool text) {
  static constexpr std::string_view kWords[] = {"layer ", "sound ", "wait ", "label ", "move ",
                                                "text ",  "show ",  "hide ", "jump ",  "var "};
  std::vector<uint8_t> out;
  out.reserve(n);
  std::mt19937 random(seed);
  while (out.size() < n) {
    if (text) {
      // The modulus 10 matches the ten entries of kWords.
      std::string_view word = kWords[random() % 10];
      out.insert(out.end(), word.begin(), word.end());
    } else {
      out.push_back(static_cast<uint8_t>(random()));
    }
  }
  // Text mode can overshoot by up to five bytes of the last word; this trims to exactly n.
  out.resize(n);
  return out;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// Built on first use, removed at the end of the run.
std::optional<Fixture>& FixtureStorage() {
  // A function-local static lets main reach the fixture after the run; the optional stays empty
  // until GetFixture builds it, so main removes a folder only if one was made.
  static std::optional<Fixture> fixture;
  return fixture;
}

// Loose files under root/loose and the same files packed in root/packed.
const Fixture& GetFixture() {
  std::optional<Fixture>& fixture = FixtureStorage();
  // Built on the first call only; later calls return the same fixture.
  if (!fixture) {
    Fixture& f = fixture.emplace();
    // In memory-backed /dev/shm where there is one, so that the disk does not hide the cost of
    // the reading itself.
    std::error_code ec;
    fs::path base =
        fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The random suffix gives each run its own folder name under the chosen base.
    f.root = base / ("vornik-bench-" + std::to_string(std::random_device()()));
    std::vector<PackSourceFile> small;
    for (int i = 0; i < kSmallFiles; ++i) {
      // Two in three script-like texts (compressed), one in three image-like noise (stored),
      // 1 to 8 KB each.
      bool text = i % 3 != 2;
      char name[32];
      std::snprintf(name, sizeof name, "small/%04d.%s", i, text ? "txt" : "png");
      // Sizes run from 1024 to 8191 bytes. For example, i = 2 gives 1024 + 15838 % 7168 = 1024 +
      // 1502 = 2526 bytes of noise. Seeding with i makes every file different.
      std::vector<uint8_t> bytes = Filler(1024 + (i * 7919) % 7168, i, text);
      WriteFile(f.root / "loose" / name, bytes);
      f.small_bytes += bytes.size();
      // The pack stores the engine name, and the benchmarks later ask LoadProjectFile for this
      // same name.
      std::string engine_name = NormaliseName(name);
      f.small_names.push_back(engine_name);
      // The bytes are moved only after they were written loose and counted, since the vector is
      // empty afterwards.
      small.push_back({engine_name, std::move(bytes)});
    }
    WriteFile(f.root / "packed" / "small.kpf", BuildPackImage(small));
    // Both large files use seed 99. large.bin is the noise and large.txt the word text, and each
    // goes into its own pack.
    for (bool text : {false, true}) {
      std::string name = text ? "large.txt" : "large.bin";
      std::vector<uint8_t> bytes = Filler(kLargeSize, 99, text);
      WriteFile(f.root / "loose" / name, bytes);
      WriteFile(f.root / "packed" / (text ? "large-text.kpf" : "large-noise.kpf"),
                BuildPackImage({{name, std::move(bytes)}}));
    }
  }
  return *fixture;
}

struct EngineInFolder {
  // The working directory is switched and the reopen flag set before OpenPacks is called; main
  // restores the starting folder after the run.
  explicit EngineInFolder(const fs::path& folder, bool reopen) : engine(platform) {
    fs::current_path(folder);
    BindCompressionLibraries(engine);
    engine.storage.packs.reopen_each_access = reopen;
    // A setup whose packs failed to open aborts the whole run instead of timing nothing.
    if (OpenPacks(engine) != 0) std::abort();
  }
  // Members are built in declaration order, so platform exists before engine(platform) runs.
  HeadlessPlatform platform;
  Engine engine;
};

void ReadThroughEngine(benchmark::State& state, const char* folder, bool reopen,
                       const std::vector<std::string>& names, uint64_t bytes_per_pass) {
  const Fixture& f = GetFixture();
  // The engine and its packs are set up once, outside the timed loop.
  EngineInFolder setup(f.root / folder, reopen);
  for (auto _ : state) {
    for (const std::string& name : names) {
      // A fresh vector per file keeps the allocation inside the timed work, as in ReadWithStdio.
      std::vector<uint8_t> out;
      if (LoadProjectFile(setup.engine, name, out) != 0) std::abort();
      benchmark::DoNotOptimize(out.data());
    }
  }
  // For example, 10 iterations of the small set report 10 × small_bytes bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_pass));
}

// Each pass opens, sizes, reads whole and closes every file, so opening costs are timed as in the
// reopen-per-access engine mode.
void ReadWithStdio(benchmark::State& state, const std::vector<fs::path>& paths,
                   uint64_t bytes_per_pass) {
  for (auto _ : state) {
    for (const fs::path& path : paths) {
      std::FILE* file = std::fopen(path.c_str(), "rb");
      // Seeking to the end and back gives the file size for the buffer.
      std::fseek(file, 0, SEEK_END);
      long size = std::ftell(file);
      std::fseek(file, 0, SEEK_SET);
      std::vector<uint8_t> out(static_cast<size_t>(size));
      // A short read aborts, so every timed pass reads every byte.
      if (std::fread(out.data(), 1, out.size(), file) != out.size()) std::abort();
      std::fclose(file);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes_per_pass));
}

// Turns engine names back into host paths under root/loose; for example, "small\0001.txt" becomes
// root/loose/small/0001.txt. Names without backslashes, such as "large.bin", pass through
// unchanged.
std::vector<fs::path> LoosePaths(const std::vector<std::string>& names) {
  std::vector<fs::path> paths;
  for (const std::string& name : names) {
    std::string host = name;
    for (char& c : host) c = c == '\\' ? '/' : c;
    paths.push_back(GetFixture().root / "loose" / host);
  }
  return paths;
}

void BM_SmallPackKeptOpen(benchmark::State& state) {
  ReadThroughEngine(state, "packed", false, GetFixture().small_names, GetFixture().small_bytes);
}
void BM_SmallPackReopened(benchmark::State& state) {
  ReadThroughEngine(state, "packed", true, GetFixture().small_names, GetFixture().small_bytes);
}
void BM_SmallLooseEngine(benchmark::State& state) {
  ReadThroughEngine(state, "loose", false, GetFixture().small_names, GetFixture().small_bytes);
}
void BM_SmallLooseStdio(benchmark::State& state) {
  ReadWithStdio(state, LoosePaths(GetFixture().small_names), GetFixture().small_bytes);
}
void BM_LargeStoredPack(benchmark::State& state) {
  ReadThroughEngine(state, "packed", false, {"large.bin"}, kLargeSize);
}
void BM_LargeZlibPack(benchmark::State& state) {
  ReadThroughEngine(state, "packed", false, {"large.txt"}, kLargeSize);
}
void BM_LargeLooseStdio(benchmark::State& state) {
  // Only the noise file is read loose, so both large pack benchmarks are measured against the same
  // stdio read.
  ReadWithStdio(state, LoosePaths({"large.bin"}), kLargeSize);
}

BENCHMARK(BM_SmallPackKeptOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallPackReopened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallLooseEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallLooseStdio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeStoredPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeZlibPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeLooseStdio)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per pass and prints the comparisons after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Passes the runs to the console first, then keeps only iteration runs (not aggregates), keyed
  // by name. A later run with the same name overwrites the earlier time.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration)
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }
  // Called after all runs, so the ratios print below the console table.
  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("small files: pack (kept open) / loose (stdio)", "BM_SmallPackKeptOpen",
          "BM_SmallLooseStdio");
    Ratio("small files: pack (kept open) / loose (engine disk source)", "BM_SmallPackKeptOpen",
          "BM_SmallLooseEngine");
    Ratio("small files: pack reopened per access / kept open", "BM_SmallPackReopened",
          "BM_SmallPackKeptOpen");
    Ratio("50 MB stored: pack / loose (stdio)", "BM_LargeStoredPack", "BM_LargeLooseStdio");
    Ratio("50 MB zlib: pack / loose (stdio)", "BM_LargeZlibPack", "BM_LargeLooseStdio");
  }

 private:
  // A pair is skipped when either benchmark did not run, for example when a filter excluded it. A
  // result above 1 means a is slower; 12 ms against 4 ms prints 3.00.
  void Ratio(const char* what, const std::string& a, const std::string& b) {
    if (times_.count(a) == 0 || times_.count(b) == 0) return;
    std::printf("ratio %-58s %6.2f\n", what, times_[a] / times_[b]);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The starting folder is kept because EngineInFolder changes the working directory; it is
  // restored before the fixture folder is removed.
  fs::path start = fs::current_path();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  fs::current_path(start);
  std::error_code ec;
  // Errors from removal go into ec and are not reported.
  if (FixtureStorage()) fs::remove_all(FixtureStorage()->root, ec);
  return 0;
}
