// Test helpers for layer graphics.
#include "support/layer_fixture.h"

#include <gtest/gtest.h>

#include "core/bytes.h"
#include "graphics/compose.h"

LayerScene::LayerScene(int32_t width, int32_t height, SimdLevel level)
    : engine_(std::make_unique<Engine>(platform_)) {
  GfxState& gfx = engine_->gfx;
  gfx.kernels.tables = &BlendTablesInstance();
  SelectKernels(&gfx.kernels, true, level);
  // A failed W0 is recorded as a test failure, but construction continues with no set displayed on
  // window 0.
  TreeNode* w0 = CreateLayerRoot(*engine_, width, height);
  EXPECT_NE(w0, nullptr);
  if (w0 != nullptr) DisplayLayerSet(*engine_, 0, w0);
}

LayerRecord* LayerScene::AddLayer(const char* path, int32_t width, int32_t height, int64_t x,
                                  int64_t y, uint32_t pixel, int64_t order_key) {
  // The node is created under the layer root, so path is taken relative to it. Nullptr comes back
  // if the node, its record or its pixel buffer cannot be made.
  TreeNode* node = CreateNode(*engine_, engine_->gfx.layers.root, path, false, order_key);
  if (node == nullptr) return nullptr;
  LayerRecord* record = AttachNewRecord(*engine_, node);
  if (record == nullptr || ResizeLayerBuffer(*engine_, *record, width, height) != 0) return nullptr;
  record->x = x;
  record->y = y;
  // Each pixel is written through SetPixel, so 0xAARRGGBB is stored little-endian as the bytes B,
  // G, R, A.
  for (int32_t py = 0; py < height; ++py) {
    for (int32_t px = 0; px < width; ++px) SetPixel(*record, px, py, pixel);
  }
  // Only a layer that is fully built, with pixels and position set, gets marked. An earlier
  // failure leaves the node unmarked.
  MarkInParent(node);
  return record;
}

LayerRecord* LayerScene::AddSet(const char* path, int32_t width, int32_t height, int64_t x,
                                int64_t y, int64_t order_key) {
  LayerRecord* record = CreateLayerSet(*engine_, path, width, height, order_key);
  if (record == nullptr) return nullptr;
  record->x = x;
  record->y = y;
  // The new set's node is found again by its path so that it can be marked in its parents.
  MarkInParent(FindNode(engine_->gfx.layers.root, path, NodeKind::kSet));
  return record;
}

void LayerScene::LoadArgumentCatalogue(std::initializer_list<int32_t> codes) {
  // The image is a 16-byte header with the entry count as a little-endian u32 at offset 8. Then,
  // for each code, comes its u32 and the format text with its terminating zero. Each entry takes 4
  // + 22 bytes, so codes {5, 7} give 16 + 52 = 68 bytes.
  std::vector<uint8_t> image(16, 0);
  StoreLe32(image.data() + 8, static_cast<uint32_t>(codes.size()));
  for (int32_t code : codes) {
    uint8_t b[4];
    StoreLe32(b, static_cast<uint32_t>(code));
    image.insert(image.end(), b, b + 4);
    const char text[] = "[%s] %d %d [%s] %d %d";
    image.insert(image.end(), text, text + sizeof text);
  }
  // ASSERT_TRUE in a void method returns from it at once when parsing fails.
  ASSERT_TRUE(ParseErrorCatalogue(engine_->core.error.catalogue, image));
}

uint32_t LayerScene::PixelAt(const LayerRecord& record, int32_t x, int32_t y) {
  // Rows are width x 4 bytes apart, and the pixel is read little-endian. There is no bounds check.
  const uint8_t* p = record.base_pixels.data() + (static_cast<size_t>(y) * record.width + x) * 4;
  return LoadLe32(p);
}

void LayerScene::SetPixel(LayerRecord& record, int32_t x, int32_t y, uint32_t pixel) {
  StoreLe32(record.base_pixels.data() + (static_cast<size_t>(y) * record.width + x) * 4, pixel);
}

int LayerScene::ComposeWindow0() {
  // Only window 0 is handed over, flagged as shown, together with whatever set it currently
  // displays.
  const WindowView window0[] = {{engine_->display.windows[0].display_set, true}};
  return ComposeWindows(*engine_, window0);
}

int LayerScene::RunFrame() {
  // Pending changes are applied before composing, so this frame sees them. Regions are reset only
  // after the compose result is taken.
  ApplyPendingLayerChanges(*engine_);
  int result = ComposeWindow0();
  ResetFrameRegions(*engine_);
  return result;
}
