// The compositor: clipping, the row split, occlusion and clearing, rule masks, colour adjustments
// and the pictures the literal steps would get wrong.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "graphics/compose.h"
#include "support/layer_fixture.h"

namespace {

constexpr uint32_t kBlue = 0xff0000ff;
constexpr uint32_t kGreen = 0xff00ff00;
constexpr uint32_t kRed = 0xffff0000;
constexpr uint32_t kMarker = 0xeeeeeeee;

TEST(Clipping, TheFourCasesOfOneAxis) {
  struct Case {
    int64_t p, n, c, m;
    ClippedSpan want;
  } cases[] = {
      {2, 3, 0, 10, {3, 0, 2}},     // inside
      {8, 5, 0, 10, {2, 0, 8}},     // ends after the region
      {-3, 5, 0, 10, {2, 3, 0}},    // starts before
      {-3, 20, 0, 10, {10, 3, 0}},  // both
      {12, 4, 10, 5, {3, 0, 12}},   // region not at 0
      {5, 4, 10, 5, {-1, 5, 10}},   // wholly before: nothing left
  };
  for (const Case& c : cases) {
    ClippedSpan got = ClipSpan(c.p, c.n, c.c, c.m);
    EXPECT_EQ(got.length, c.want.length) << c.p << " " << c.n;
    if (got.length < 1) continue;
    EXPECT_EQ(got.source_offset, c.want.source_offset) << c.p << " " << c.n;
    EXPECT_EQ(got.destination, c.want.destination) << c.p << " " << c.n;
  }
  // Places near the ends of the 64-bit range leave nothing: no end wraps around into the region.
  for (int64_t p : {INT64_MAX - 3, INT64_MIN + 2}) EXPECT_LT(ClipSpan(p, 10, 0, 10).length, 1) << p;
}

struct RowLog {
  std::mutex lock;
  std::vector<std::thread::id> thread_of_row = std::vector<std::thread::id>(10);
  std::vector<int> runs = std::vector<int>(10);
};

void LogRows(const void* job, int32_t first, int32_t end) {
  auto* log = static_cast<RowLog*>(const_cast<void*>(job));
  std::lock_guard<std::mutex> hold(log->lock);
  for (int32_t r = first; r < end; ++r) {
    log->thread_of_row[r] = std::this_thread::get_id();
    ++log->runs[r];
  }
}

TEST(WorkerPool, TenRowsOverFourWorkers) {
  EXPECT_EQ(ShareStart(0, 10, 4), 0);
  EXPECT_EQ(ShareStart(1, 10, 4), 2);
  EXPECT_EQ(ShareStart(2, 10, 4), 5);
  EXPECT_EQ(ShareStart(3, 10, 4), 7);
  EXPECT_EQ(ShareStart(4, 10, 4), 10);

  WorkerPool pool;
  ASSERT_EQ(StartWorkers(&pool, 4), 0);
  ASSERT_EQ(pool.worker_count, 4);
  RowLog log;
  RunRows(&pool, LogRows, &log, 10, 1 << 30);
  // Shares: rows 0-1 on the caller, then 2-4, 5-6 and 7-9 on three different threads.
  const int share_of_row[10] = {0, 0, 1, 1, 1, 2, 2, 3, 3, 3};
  for (int r = 0; r < 10; ++r) {
    EXPECT_EQ(log.runs[r], 1) << r;
    for (int q = 0; q < 10; ++q) {
      EXPECT_EQ(log.thread_of_row[r] == log.thread_of_row[q], share_of_row[r] == share_of_row[q])
          << r << " " << q;
    }
  }
  EXPECT_EQ(log.thread_of_row[0], std::this_thread::get_id());
  StopWorkers(&pool);
  EXPECT_EQ(pool.worker_count, 1);
}

void FillRecord(LayerRecord* record, uint32_t pixel) {
  for (int32_t y = 0; y < record->height; ++y) {
    for (int32_t x = 0; x < record->width; ++x) LayerScene::SetPixel(*record, x, y, pixel);
  }
}

// A layer whose mask path cannot be resolved: drawing it stops the composition, so a frame that
// succeeds proves it was not drawn.
LayerRecord* AddTripwire(LayerScene& scene, const char* path, int32_t w, int32_t h) {
  LayerRecord* record = scene.AddLayer(path, w, h, 0, 0, kBlue, 1);
  record->mask_path = "no such/mask";
  record->mask_progress = 128;
  return record;
}

TEST(Compose, UncoveredRegionIsClearedToTransparentBlack) {
  LayerScene scene(8, 4);
  FillRecord(LayerOf(scene.w0()), kMarker);
  scene.AddLayer("W0/left", 4, 4, 0, 0, kRed);
  ASSERT_EQ(scene.RunFrame(), 0);
  const LayerRecord& w0 = *LayerOf(scene.w0());
  EXPECT_EQ(LayerScene::PixelAt(w0, 3, 3), kRed);
  EXPECT_EQ(LayerScene::PixelAt(w0, 4, 0), 0u);
  EXPECT_EQ(LayerScene::PixelAt(w0, 7, 3), 0u);
}

struct OccluderCase {
  const char* what;
  void (*change)(LayerRecord*);
  bool occludes;
};

TEST(Compose, OnlyAPlainOpaqueCoveringChildOccludes) {
  const OccluderCase cases[] = {
      {"opaque normal", [](LayerRecord*) {}, true},
      {"opacity 255", [](LayerRecord* r) { r->opacity = 255; }, false},
      {"add mode", [](LayerRecord* r) { r->blend_mode = kBlendAdd; }, false},
      {"alpha", [](LayerRecord* r) { r->has_alpha = 1; }, false},
      {"mask in progress",
       [](LayerRecord* r) {
         r->mask_path = "m";
         r->mask_progress = 200;
       },
       false},
      {"finished mask",
       [](LayerRecord* r) {
         r->mask_path = "m";
         r->mask_progress = 256;
       },
       true},
      {"hidden", [](LayerRecord* r) { r->visible = 0; }, false},
  };
  for (const OccluderCase& c : cases) {
    LayerScene scene(6, 6);
    AddTripwire(scene, "W0/below", 6, 6);
    LayerRecord* top = scene.AddLayer("W0/top", 8, 8, -1, -1, kRed, 2);
    c.change(top);
    EXPECT_EQ(scene.RunFrame(), c.occludes ? 0 : 1) << c.what;
  }
}

TEST(Compose, OnlyTheDirtyRegionIsRedrawnWithClippedSourceOffsets) {
  LayerScene scene(10, 10);
  LayerRecord* layer = scene.AddLayer("W0/grad", 6, 6, -2, -2, 0);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 6; ++x) LayerScene::SetPixel(*layer, x, y, 0xff000000u | (y << 8) | x);
  }
  ASSERT_EQ(scene.RunFrame(), 0);
  LayerRecord& w0 = *LayerOf(scene.w0());
  EXPECT_EQ(LayerScene::PixelAt(w0, 0, 0), 0xff000202u);  // layer pixel (2, 2)
  FillRecord(&w0, kMarker);
  Rect64 rect{1, 2, 3, 8};
  MarkRect(scene.w0(), &rect);
  ASSERT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(w0, 1, 2), 0xff000403u);  // layer pixel (3, 4)
  EXPECT_EQ(LayerScene::PixelAt(w0, 3, 3), 0xff000505u);
  EXPECT_EQ(LayerScene::PixelAt(w0, 3, 4), 0u);       // beyond the layer: cleared
  EXPECT_EQ(LayerScene::PixelAt(w0, 0, 2), kMarker);  // outside the region: untouched
  EXPECT_EQ(LayerScene::PixelAt(w0, 1, 1), kMarker);
  EXPECT_EQ(LayerScene::PixelAt(w0, 4, 4), kMarker);
}

TEST(Compose, NothingDirtyMeansNothingRecomposed) {
  LayerScene scene(4, 4);
  scene.AddLayer("W0/a", 4, 4, 0, 0, kRed);
  ASSERT_EQ(scene.RunFrame(), 0);
  LayerRecord& w0 = *LayerOf(scene.w0());
  FillRecord(&w0, kMarker);
  ASSERT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(scene.gfx().composed_windows, 1u);
  EXPECT_EQ(LayerScene::PixelAt(w0, 2, 2), kMarker);
  // needs_render without dirty: the window is taken but the set is up to date.
  w0.needs_render = 1;
  ASSERT_EQ(scene.ComposeWindow0(), 0);
  EXPECT_EQ(LayerScene::PixelAt(w0, 2, 2), kMarker);
}

TEST(Compose, RuleMaskOfTheWrongSizeStopsTheFrame) {
  LayerScene scene(8, 8);
  scene.LoadArgumentCatalogue({100310});
  LayerRecord* mask = scene.AddLayer("W0/rule", 4, 3, 0, 0, 0xff808080);
  mask->visible = 0;
  LayerRecord* layer = scene.AddLayer("W0/pic", 5, 5, 0, 0, kRed, 2);
  layer->mask_path = "rule";
  layer->mask_progress = 128;
  EXPECT_EQ(scene.RunFrame(), 1);
  EXPECT_EQ(scene.engine().core.error.last_code, 100310);
  EXPECT_EQ(scene.engine().core.error.last_text, "[pic] 5 5 [rule] 4 3");

  // Progress 256 draws the layer without its mask; progress 0 does not draw it.
  layer->mask_progress = 256;
  MarkInParent(FindNode(scene.gfx().layers.root, "W0/pic", NodeKind::kPlain));
  EXPECT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 4, 4), kRed);
  layer->mask_progress = 0;
  MarkInParent(FindNode(scene.gfx().layers.root, "W0/pic", NodeKind::kPlain));
  EXPECT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 4, 4), 0u);
}

TEST(Compose, HardMaskRevealsByProgress) {
  LayerScene scene(4, 1);
  LayerRecord* rule = scene.AddLayer("W0/rule", 4, 1, 0, 0, 0);
  rule->visible = 0;
  const uint32_t mask_bytes[4] = {0, 100, 200, 255};
  for (int x = 0; x < 4; ++x) LayerScene::SetPixel(*rule, x, 0, mask_bytes[x]);
  LayerRecord* pic = scene.AddLayer("W0/pic", 4, 1, 0, 0, kRed, 2);
  pic->mask_path = "rule";
  pic->mask_vague = 256;
  pic->mask_progress = 100;  // mask bytes >= 156 are drawn
  ASSERT_EQ(scene.RunFrame(), 0);
  const LayerRecord& w0 = *LayerOf(scene.w0());
  EXPECT_EQ(LayerScene::PixelAt(w0, 0, 0), 0u);
  EXPECT_EQ(LayerScene::PixelAt(w0, 1, 0), 0u);
  EXPECT_EQ(LayerScene::PixelAt(w0, 2, 0), 0x00ff0000u);  // colour only: alpha stays
  EXPECT_EQ(LayerScene::PixelAt(w0, 3, 0), 0x00ff0000u);
}

TEST(Compose, SetComposedAloneFillsItsOwnBuffer) {
  LayerScene scene(8, 8);
  LayerRecord* set = scene.AddSet("W0/s", 6, 6, 1, 1);
  FillRecord(set, kMarker);
  LayerRecord* inner = scene.AddLayer("W0/s/a", 4, 4, 1, 1, kRed);
  inner->opacity = 128;  // red over the cleared buffer: (0 + 255 + 1) >> 1 = 128 per byte
  ASSERT_EQ(
      ComposeSetAlone(scene.engine(), FindNode(scene.gfx().layers.root, "W0/s", NodeKind::kSet)),
      0);
  EXPECT_EQ(LayerScene::PixelAt(*set, 0, 0), 0u);
  EXPECT_EQ(LayerScene::PixelAt(*set, 2, 2), 0x80800000u);
  EXPECT_EQ(set->has_alpha, 0);  // a set composed on its own is drawn as an opaque layer
  EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 2, 2), 0u);  // the window is untouched
}

TEST(ComposeMended, HiddenNestedSetHidesItsSubtreeInDirectMode) {
  for (int hide = 0; hide < 2; ++hide) {
    LayerScene scene(4, 4);
    LayerRecord* set = scene.AddSet("W0/s", 4, 4, 0, 0);
    scene.AddLayer("W0/s/a", 4, 4, 0, 0, kRed);
    if (hide == 0) set->visible = 0;
    if (hide == 1) set->opacity = 0;
    ASSERT_EQ(scene.RunFrame(), 0);
    EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 1, 1), 0u) << hide;
  }
}

TEST(ComposeMended, NewSetDoesNotHideWhatLiesBelow) {
  LayerScene scene(4, 4);
  FillRecord(LayerOf(scene.w0()), kMarker);
  scene.AddLayer("W0/bg", 4, 4, 0, 0, kBlue, 1);
  scene.AddSet("W0/s", 4, 4, 0, 0, 2);  // transparent and never composed yet
  ASSERT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 2, 2), kBlue);
}

TEST(ComposeMended, OpaqueChildOfASizeLessSetHidesOnlyWhatItCovers) {
  LayerScene scene(4, 4);
  scene.AddLayer("W0/bg", 4, 4, 0, 0, kBlue, 1);
  scene.AddSet("W0/z", 0, 0, 0, 0, 2);
  scene.AddLayer("W0/z/green", 4, 4, 0, 0, kGreen, 1);
  scene.AddLayer("W0/z/dot", 1, 1, 1, 1, kRed, 2);
  ASSERT_EQ(scene.RunFrame(), 0);
  const LayerRecord& w0 = *LayerOf(scene.w0());
  EXPECT_EQ(LayerScene::PixelAt(w0, 1, 1), kRed);
  EXPECT_EQ(LayerScene::PixelAt(w0, 3, 3), kGreen);
}

// Scripts may place layers anywhere in 64 bits: a layer (or a set's child) far outside the window
// draws nothing, whatever its distance, and no sum of places wraps it back onto the window.
TEST(ComposeMended, PlacesAtTheEndsOfThe64BitRangeDrawNothing) {
  struct Case {
    const char* label;
    int32_t set_side;  // 0: a size-less set, drawn child by child into the window
    int64_t set_x, child_x, y;
  } cases[] = {
      {"size-less set more than 2^32 to the left", 0, -4294967290, 0, 0},
      {"size-less set near the top end", 0, INT64_MAX - 1, 0, 0},
      {"size-less set and child summing past the top", 0, INT64_MAX, INT64_MAX, 0},
      {"size-less set and child summing past the bottom", 0, INT64_MIN, INT64_MIN, 0},
      {"size-less set and child, y past the top", 0, 0, 0, INT64_MAX},
      {"set near the top end", 4, INT64_MAX - 1, 0, 0},
      {"child near the top end", 4, 0, INT64_MAX - 2, 0},
      {"child near the bottom end", 4, 0, INT64_MIN + 1, INT64_MIN},
      {"set at the bottom end", 4, INT64_MIN, 0, INT64_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LayerScene scene(4, 4);
    scene.AddLayer("W0/bg", 4, 4, 0, 0, kBlue, 1);
    LayerRecord* set = scene.AddSet("W0/s", c.set_side, c.set_side, c.set_x, c.y, 2);
    ASSERT_NE(set, nullptr);
    scene.AddLayer("W0/s/red", 4, 4, c.child_x, c.y, kRed, 1);
    ASSERT_EQ(scene.RunFrame(), 0);
    const LayerRecord& w0 = *LayerOf(scene.w0());
    for (int32_t at = 0; at < 4; ++at) EXPECT_EQ(LayerScene::PixelAt(w0, at, at), kBlue) << at;
  }
}

TEST(ComposeMended, FlattenedSetRedrawsWhatItsParentNeeds) {
  // The set was last marked in a small area; the displayed set's region grows because of a
  // sibling. The set's children must still be drawn over the whole region.
  LayerScene scene(8, 8);
  scene.AddSet("W0/s", 8, 8, 0, 0, 2);
  scene.AddLayer("W0/s/a", 8, 8, 0, 0, kGreen);
  ASSERT_EQ(scene.RunFrame(), 0);
  scene.AddLayer("W0/s/dot", 1, 1, 0, 0, kRed, 2);
  ASSERT_EQ(scene.RunFrame(), 0);
  scene.AddLayer("W0/under", 8, 8, 0, 0, kBlue, 1);  // below the set
  ASSERT_EQ(scene.RunFrame(), 0);
  const LayerRecord& w0 = *LayerOf(scene.w0());
  EXPECT_EQ(LayerScene::PixelAt(w0, 5, 5), kGreen);
  EXPECT_EQ(LayerScene::PixelAt(w0, 0, 0), kRed);
}

TEST(ComposeMended, ColourAdjustmentIsAppliedOncePerFrame) {
  LayerScene scene(8, 2);
  LayerRecord* record = scene.AddLayer("W0/a", 4, 2, 0, 0, 0xff000000);
  TreeNode* twin = CreateNode(scene.engine(), scene.gfx().layers.root, "W0/b", false, 2);
  ShareRecord(twin, record);
  record->colour_tone = 0xff8080;  // red pushed up: 0 + floor(255 * 127 / 128) = 253
  MarkInParent(twin);
  ASSERT_EQ(scene.RunFrame(), 0);
  const LayerRecord& w0 = *LayerOf(scene.w0());
  // Both nodes draw the record at the same place in one frame: toning twice would give 254.
  EXPECT_EQ(LayerScene::PixelAt(w0, 0, 0), 0xfffd0000u);
  MarkInParent(twin);
  ASSERT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(w0, 1, 1), 0xfffd0000u);
  EXPECT_EQ(LayerScene::PixelAt(*record, 1, 1), 0xff000000u);  // the base pixels stay
}

TEST(ColourAdjustments, ToneAndSaturation) {
  uint8_t px[8] = {0, 100, 200, 7, 90, 100, 110, 9};  // blue, green, red, alpha
  uint8_t out[8];
  ApplyTone(out, px, 2, 0x00ff80);  // red down fully, green up, blue neutral
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 100 + (155 * 127) / 128);  // 253
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], 7);
  ApplySaturation(out, px, 2, 0);  // grey
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[3], 7);
  ApplySaturation(out, px, 2, 256);
  // (0, 100, 200): red would pass 255 and blue 0; blue allows no strength at all.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 100);
  EXPECT_EQ(out[2], 200);
  // (90, 100, 110): grey 100, full strength doubles the spread.
  EXPECT_EQ(out[4], 80);
  EXPECT_EQ(out[5], 100);
  EXPECT_EQ(out[6], 120);
  EXPECT_EQ(out[7], 9);
}

TEST(FrameSteps, RootW0AndRegionReset) {
  LayerScene scene(20, 10);
  TreeNode* w0 = scene.w0();
  ASSERT_NE(w0, nullptr);
  EXPECT_EQ(w0->order_key, 1);
  LayerRecord& r = *LayerOf(w0);
  EXPECT_EQ(r.width, 20);
  EXPECT_EQ(r.height, 10);
  EXPECT_EQ(r.dirty, 1);
  EXPECT_EQ(r.whole_changed, 1);
  const LayerRecord& root = *LayerOf(&scene.gfx().layers.root);
  EXPECT_EQ(root.width, 20);
  EXPECT_EQ(root.pixels, nullptr);

  ApplyPendingLayerChanges(scene.engine());
  ASSERT_EQ(scene.ComposeWindow0(), 0);
  EXPECT_EQ(r.whole_changed, 0);
  EXPECT_EQ(r.present_region.left, 0);
  EXPECT_EQ(r.present_region.right, 19);
  EXPECT_EQ(r.present_region.bottom, 9);
  ResetFrameRegions(scene.engine());
  EXPECT_EQ(r.dirty, 0);
  EXPECT_EQ(r.needs_render, 0);
  EXPECT_EQ(r.prev_mark_count, 1);
  EXPECT_EQ(r.mark_count, 0);
  EXPECT_EQ(r.present_region.left, 999999999);
  EXPECT_EQ(r.present_region.bottom, -999999999);
}

}  // namespace
