// Presentation speed on the headless backend against memcpy measured in the same process, back to
// back within each iteration: a full present of a 1280 x 720 frame (the whole picture changed,
// unscaled, into the window's client area) against memcpy of the frame's bytes. The benchmark
// reports its own time, the anchor's and their ratio (ours / anchor; below 1 is faster).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench/compare.h"
#include "core/engine.h"
#include "display/present.h"
#include "graphics/graphics.h"
#include "platform/headless/headless.h"

namespace {

using bench::Compare;

constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// A headless engine whose main window shows a 1280 x 720 W0 filled with noise.
struct PresentRig {
  PresentRig() : engine(platform) {
    DesktopInfo desktop = platform.Desktop();
    engine.core.system.desktop_width = desktop.width;
    engine.core.system.desktop_height = desktop.height;
    engine.core.system.desktop_depth = desktop.depth;
    engine.core.project.width = kWidth;
    engine.core.project.height = kHeight;
    SelectPixelKernels(engine);
    BuildBlendTables(engine);
    CreateWindowRecords(engine);
    CreateMainWindow(engine);
    DisplayLayerSet(engine, 0, CreateLayerRoot(engine, kWidth, kHeight));
    HandleWindowEvents(engine);
    LayerRecord& w0 = *LayerOf(engine.display.windows[0].display_set);
    std::mt19937 random(3);
    for (size_t i = 0; i < kFrameBytes; ++i) w0.pixels[i] = static_cast<uint8_t>(random());
  }
  // One frame whose whole picture changed.
  void PresentWholeFrame() {
    LayerRecord& w0 = *LayerOf(engine.display.windows[0].display_set);
    w0.present_region = Rect64{0, 0, kWidth - 1, kHeight - 1};
    w0.needs_render = 1;
    PresentWindows(engine);
  }
  HeadlessPlatform platform;
  Engine engine;
};

void BM_FullPresentVsMemcpy(benchmark::State& state) {
  PresentRig rig;
  std::vector<uint8_t> from(kFrameBytes, 0x5a);
  std::vector<uint8_t> to(kFrameBytes);
  Compare(
      state, [&] { rig.PresentWholeFrame(); },
      [&] {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
      });
}
BENCHMARK(BM_FullPresentVsMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
