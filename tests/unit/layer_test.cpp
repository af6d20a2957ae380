// Layer records: defaults, buffer size rules, dirty marking, shared records, pending changes.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "graphics/kernels.h"
#include "support/layer_fixture.h"

namespace {

// A new record starts with one reference, no pixel buffer and an empty mask path; the colour pair
// and the gpu pair both start at level 128 and tone 0x808080.
TEST(LayerRecord, DefaultsOfANewRecord) {
  LayerRecord r;
  EXPECT_EQ(r.ref_count, 1);
  EXPECT_EQ(r.colour_level, 128);
  EXPECT_EQ(r.colour_tone, 0x808080);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.height, 1);
  EXPECT_EQ(r.opacity, 256);
  EXPECT_EQ(r.mask_progress, 256);
  EXPECT_EQ(r.mask_vague, 0);
  EXPECT_EQ(r.visible, 1);
  EXPECT_EQ(r.has_alpha, 0);
  EXPECT_EQ(r.texture_width, 1);
  EXPECT_EQ(r.zoom_x, 10000);
  EXPECT_EQ(r.zoom_y, 10000);
  EXPECT_EQ(r.gpu_level, 128);
  EXPECT_EQ(r.gpu_tone, 0x808080);
  EXPECT_EQ(r.pixels, nullptr);
  EXPECT_TRUE(r.mask_path.empty());
}

TEST(LayerBuffer, WidthLimitAndAddressableSize) {
  LayerScene scene(8, 8);
  Engine& engine = scene.engine();
  LayerRecord record;

  // Width 8192 is accepted, and the buffer has 4 bytes per pixel over height + 1 rows plus one
  // more pixel: 4 * 8192 * 3 + 4 = 98308 bytes for height 2.
  ASSERT_EQ(ResizeLayerBuffer(engine, record, 8192, 2), 0);
  EXPECT_EQ(record.base_pixels.size(), 4u * 8192 * 3 + 4);  // one spare row and pixel
  EXPECT_EQ(record.texture_width, 8192);
  EXPECT_EQ(record.pixels, record.base_pixels.data());
  // Index 4 * 8192 * 3 + 3 is the last byte of the spare pixel, so the zero fill reaches the very
  // end of the buffer.
  EXPECT_EQ(record.base_pixels.data()[4 * 8192 * 3 + 3], 0);  // zero-filled

  // One past the width limit fails with code 100010, leaves pixels null and shows a dialog giving
  // both sizes.
  EXPECT_EQ(ResizeLayerBuffer(engine, record, 8193, 2), -1);
  EXPECT_EQ(engine.core.error.last_code, 100010);
  EXPECT_EQ(record.pixels, nullptr);
  // The engine's platform is a HeadlessPlatform here, and its shown_dialogs list keeps each dialog
  // text in order, so front() is the width message and back() the latest.
  const auto& dialogs = static_cast<HeadlessPlatform&>(engine.platform).shown_dialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_EQ(dialogs.front().text, Utf8ToSjis("ＣＧサイズが大きすぎます。X=8193, Y=2"));

  // 4 x 8192 x 70001 + 4 bytes cannot be addressed with 32-bit products: refused like a failed
  // allocation.
  EXPECT_EQ(ResizeLayerBuffer(engine, record, 8192, 70000), -1);
  // Worked: 4 * 8192 * 70001 + 4 = 2,293,792,772, above the signed 32-bit maximum 2,147,483,647;
  // code 104030 and the bracketed sizes set it apart from the width error.
  EXPECT_EQ(engine.core.error.last_code, 104030);
  EXPECT_EQ(dialogs.back().text, Utf8ToSjis("メモリ確保エラーです。[](8192, 70000)"));
  // A negative width fails too, and after it the base buffer holds no storage at all.
  EXPECT_EQ(ResizeLayerBuffer(engine, record, -1, 5), -1);
  EXPECT_EQ(record.base_pixels.data(), nullptr);
}

TEST(LayerMarking, RectanglesAreClippedOrDropped) {
  LayerScene scene(100, 50);
  TreeNode* w0 = scene.w0();
  LayerRecord* r = LayerOf(w0);
  // Clearing the flags and the counter lets each check below see only the marks made here.
  r->needs_render = 0;
  r->dirty = 0;
  r->mark_count = 0;

  Rect64 outside{100, 0, 120, 10};  // left >= width
  // MarkRect clips the rectangle in place; one lying wholly outside marks nothing and comes back
  // with left and bottom set to -999999999.
  MarkRect(w0, &outside);
  EXPECT_EQ(r->needs_render, 0);
  EXPECT_EQ(r->dirty, 0);
  EXPECT_EQ(outside.left, -999999999);
  EXPECT_EQ(outside.bottom, -999999999);

  Rect64 partly{-5, 40, 10, 60};
  // Edges are inclusive: left -5 clamps to 0 and bottom 60 to 49, the last row of the 50-row
  // layer, while right 10 is inside and kept.
  MarkRect(w0, &partly);
  // The first mark while dirty is clear sets both flags and counts once in mark_count.
  EXPECT_EQ(r->needs_render, 1);
  EXPECT_EQ(r->dirty, 1);
  EXPECT_EQ(r->mark_count, 1);
  EXPECT_EQ(r->dirty_region.left, 0);
  EXPECT_EQ(r->dirty_region.top, 40);
  EXPECT_EQ(r->dirty_region.right, 10);
  EXPECT_EQ(r->dirty_region.bottom, 49);

  Rect64 more{50, 5, 60, 6};  // grows the region to the bounding box
  MarkRect(w0, &more);
  // While dirty stays set, marks merge without counting: left min(0, 50) = 0, top min(40, 5) = 5,
  // right max(10, 60) = 60, bottom max(49, 6) = 49.
  EXPECT_EQ(r->mark_count, 1);
  EXPECT_EQ(r->dirty_region.left, 0);
  EXPECT_EQ(r->dirty_region.top, 5);
  EXPECT_EQ(r->dirty_region.right, 60);
  EXPECT_EQ(r->dirty_region.bottom, 49);

  r->dirty = 0;  // a new frame: the next mark starts afresh
  Rect64 fresh{1, 2, 3, 4};
  MarkRect(w0, &fresh);
  // With dirty cleared the region is replaced, not merged, and the count rises to 2.
  EXPECT_EQ(r->mark_count, 2);
  EXPECT_EQ(r->dirty_region.left, 1);
  EXPECT_EQ(r->dirty_region.right, 3);
}

TEST(LayerMarking, MarkInParentTranslatesThroughAncestors) {
  LayerScene scene(100, 100);
  LayerRecord* set = scene.AddSet("W0/s", 40, 40, 30, 20);
  ASSERT_NE(set, nullptr);
  scene.RunFrame();  // starts every region afresh
  LayerRecord* layer = scene.AddLayer("W0/s/a", 10, 10, 5, 6, 0xff000000);
  ASSERT_NE(layer, nullptr);
  // Adding the layer marks its area in each ancestor below the root: in the set the 10 x 10 layer
  // at (5, 6) covers 5..14 by 6..15, and adding the set's position (30, 20) gives 35..44 by 26..35
  // in W0.
  EXPECT_EQ(set->dirty_region.left, 5);
  EXPECT_EQ(set->dirty_region.top, 6);
  EXPECT_EQ(set->dirty_region.right, 14);
  EXPECT_EQ(set->dirty_region.bottom, 15);
  LayerRecord* w0 = LayerOf(scene.w0());
  EXPECT_EQ(w0->dirty_region.left, 35);
  EXPECT_EQ(w0->dirty_region.top, 26);
  EXPECT_EQ(w0->dirty_region.right, 44);
  EXPECT_EQ(w0->dirty_region.bottom, 35);
  EXPECT_EQ(LayerOf(&scene.gfx().layers.root)->needs_render, 0);  // the root is never marked
  EXPECT_EQ(layer->needs_render, 0);                              // nor the layer itself
}

TEST(LayerRecords, SharedRecordOutlivesADeletedNode) {
  LayerScene scene(16, 16);
  LayerRecord* record = scene.AddLayer("W0/a", 4, 4, 0, 0, 0xff112233);
  ASSERT_NE(record, nullptr);
  TreeNode* b = CreateNode(scene.engine(), scene.gfx().layers.root, "W0/b", false, 2);
  ShareRecord(b, record);
  EXPECT_EQ(record->ref_count, 2);
  // Deleting a releases only its own reference; b keeps the record alive with count 1 and its
  // pixels intact.
  DeleteNode(scene.gfx().layers, FindNode(scene.gfx().layers.root, "W0/a", NodeKind::kPlain));
  ASSERT_EQ(LayerOf(b), record);
  EXPECT_EQ(record->ref_count, 1);
  EXPECT_EQ(LayerScene::PixelAt(*record, 3, 3), 0xff112233u);  // still readable (ASan)
}

TEST(LayerRecords, DeletingTheDisplayedSetLeavesTheWindowEmpty) {
  LayerScene scene(16, 16);
  const GameWindow& window0 = scene.engine().display.windows[0];
  ASSERT_EQ(window0.display_set, scene.w0());
  EXPECT_EQ(LayerOf(scene.w0())->is_display_target, 1);
  DeleteNode(scene.gfx().layers, scene.w0());
  // Deleting window 0's displayed set clears the window's pointer, and a frame with nothing to
  // display still returns 0.
  EXPECT_EQ(window0.display_set, nullptr);
  EXPECT_EQ(scene.RunFrame(), 0);
}

TEST(LayerPending, ChangesApplyAtTheNextFrame) {
  LayerScene scene(32, 32);
  LayerRecord* layer = scene.AddLayer("W0/a", 8, 8, 4, 4, 0xff0000ff);
  // The frame clears the marks AddLayer left, so any mark seen later comes from the pending
  // change.
  scene.RunFrame();
  LayerRecord* w0 = LayerOf(scene.w0());
  ASSERT_EQ(w0->needs_render, 0);

  layer->pending_visible = 1;  // no change: nothing is marked
  layer->pending_visible_set = 1;
  ApplyPendingLayerChanges(scene.engine());
  // The set flag is consumed even when the value already matches, so the same request is not
  // handled again.
  EXPECT_EQ(layer->pending_visible_set, 0);
  EXPECT_EQ(w0->needs_render, 0);
  EXPECT_EQ(scene.gfx().scene_changed, 0);

  layer->pending_opacity = 100;
  layer->pending_opacity_set = 1;
  // A real change is applied, sets scene_changed and marks the layer's area in W0: 8 pixels wide
  // at x 4 gives left 4 and right 11.
  ApplyPendingLayerChanges(scene.engine());
  EXPECT_EQ(layer->opacity, 100);
  EXPECT_EQ(scene.gfx().scene_changed, 1);
  EXPECT_EQ(w0->needs_render, 1);
  EXPECT_EQ(w0->dirty_region.left, 4);
  EXPECT_EQ(w0->dirty_region.right, 11);
}

TEST(LayerPending, HidingASetMarksItsWholeArea) {
  // A set's own dirty region only says what changed inside it; hiding it must redraw all of it.
  LayerScene scene(64, 64);
  LayerRecord* set = scene.AddSet("W0/s", 20, 20, 10, 10);
  scene.AddLayer("W0/s/a", 20, 20, 0, 0, 0xff00ff00);
  ASSERT_EQ(scene.RunFrame(), 0);
  scene.AddLayer("W0/s/dot", 1, 1, 3, 3, 0xffffffff);  // the set's region is now one pixel
  ASSERT_EQ(scene.RunFrame(), 0);
  EXPECT_EQ(LayerScene::PixelAt(*LayerOf(scene.w0()), 20, 20), 0xff00ff00u);

  set->pending_visible = 0;
  set->pending_visible_set = 1;
  // Hiding the set must redraw its whole area, not just the one-pixel region the dot left in it.
  ASSERT_EQ(scene.RunFrame(), 0);
  LayerRecord* w0 = LayerOf(scene.w0());
  // The set is 20 x 20 at (10, 10), so x and y run over 10..29 and every pixel there must read 0.
  for (int32_t y = 10; y < 30; ++y) {
    for (int32_t x = 10; x < 30; ++x)
      ASSERT_EQ(LayerScene::PixelAt(*w0, x, y), 0u) << x << "," << y;
  }
}

TEST(LayerPixels, ClearPixelsAreNormalisedToGrey) {
  uint8_t pixels[12];
  StoreLe32(pixels, 0x00123456);
  StoreLe32(pixels + 4, 0x01123456);
  StoreLe32(pixels + 8, 0x00000000);
  // Pixels whose high byte is 0 get their low three bytes set to 0x80; any other high byte, even
  // 1, leaves the pixel as it is.
  NormaliseClearPixels(pixels, 3);
  EXPECT_EQ(LoadLe32(pixels), 0x00808080u);
  EXPECT_EQ(LoadLe32(pixels + 4), 0x01123456u);
  EXPECT_EQ(LoadLe32(pixels + 8), 0x00808080u);
}

}  // namespace
