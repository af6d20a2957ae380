// Fuzzes text drawing: any style values (in and out of the style command's ranges), positions,
// edge values and texts, drawn into a small layer and into a layer turned by each direction.
#include <cstring>

#include "core/engine.h"
#include "graphics/text.h"
#include "platform/headless/headless.h"

namespace {

struct TextFuzz {
  TextFuzz() {
    CreateLayerRoot(engine, 64, 64);
    node = CreateNode(engine, engine.gfx.layers.root, "W0/t", false, 1);
    LayerRecord* record = AttachNewRecord(engine, node);
    ResizeLayerBuffer(engine, *record, 48, 40);
    EnsureFonts(engine);
  }
  HeadlessPlatform platform;
  Engine engine{platform};
  TreeNode* node = nullptr;
};

int32_t Take(const uint8_t*& data, size_t& size) {
  int32_t v = 0;
  size_t n = std::min(size, sizeof v);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TextFuzz f;  // the font table is built once
  TextState& text = f.engine.gfx.text;
  text.current_slot = Take(data, size) & 7;
  TextSlot& slot = text.slots[static_cast<size_t>(text.current_slot)];
  // Small sizes keep the cells small; the ranges are still left behind now and then.
  slot.size = Take(data, size) % 300;
  slot.cell_height = Take(data, size) % 300;
  slot.font = Take(data, size) % 64;
  slot.bold = Take(data, size) & 1;
  slot.colour_1 = Take(data, size);
  slot.colour_2 = Take(data, size);
  slot.gradient = Take(data, size) % 12;
  slot.direction = Take(data, size) % 12;
  slot.smooth = Take(data, size) & 0xff;
  slot.keep_background = Take(data, size) & 1;
  int64_t x = Take(data, size) % 80;
  int64_t y = Take(data, size) % 80;
  int64_t edge = Take(data, size) % 40;
  std::string_view chars(reinterpret_cast<const char*>(data), std::min<size_t>(size, 16));
  DrawText(f.engine, f.node, chars, x, y, edge);
  return 0;
}
