// A whole scene built in code (opaque background, alpha layers in several modes, an opaque
// message window, a nested set, rule-mask transitions at several progress values) composed by the
// engine and by an independent per-pixel model written from the rules; both pictures must match
// byte for byte, at every kernel level, with one and with several workers, in direct mode and
// with nested sets composed into their own buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/layer_fixture.h"
#include "support/pixel_reference.h"

namespace {

// The size of W0 and of the background; the model picture and the comparison loop cover exactly
// this area, while ch3 (170 + 70 = 240) and glow (x = -20) reach past it, so both sides must clip
// at the edges.
constexpr int32_t kWidth = 220;
constexpr int32_t kHeight = 160;

// One layer of the scene, read both by BuildScene and by the model; parent and mask are indices
// into the same vector, so the order in MakeScene fixes them, and opacity 256 is full strength.
struct SceneLayer {
  std::string name;  // below W0; nested layers are "set/name"
  int parent;        // index of the set in the scene, -1 for W0
  bool is_set;
  int32_t x, y, w, h;
  int mode = 0;
  int opacity = 256;
  bool alpha = false;
  bool visible = true;
  int mask = -1;  // index of the rule layer
  int vague = 0;
  std::vector<uint32_t> pixels;
};

// Deterministic for a given seed, so the engine and the model get the same pixels from one
// description.
std::vector<uint32_t> RandomPixels(int32_t w, int32_t h, uint32_t seed, bool sprite) {
  std::mt19937 random(seed);
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint32_t colour = random() & 0xffffff;
      uint32_t alpha = random() & 0xff;
      if (sprite) {  // a body of opaque pixels in a clear surround, with soft pixels between
        // dx and dy are twice the offset from the centre; alpha becomes 255 when r2 is below edge
        // - 40w, 0 when above edge + 40w, and stays random between. For w = 60, h = 90 the corner
        // (0, 0) gives r2 = 3600 + 8100 = 11700, above 1800 + 2400, so it is cleared.
        int dx = 2 * x - w, dy = 2 * y - h;
        int r2 = dx * dx + dy * dy, edge = w * w / 2;
        alpha = r2 < edge - 40 * w ? 255 : r2 > edge + 40 * w ? 0 : alpha;
      }
      // Alpha in the top byte, colour in the low 24 bits: 0xAARRGGBB.
      pixels[static_cast<size_t>(y) * w + x] = alpha << 24 | colour;
    }
  }
  return pixels;
}

// The push order is the draw order, and the hard-coded indices rely on it: parent 6 is "set" and
// mask 1 is "rule"; vague goes only to the two masked layers.
std::vector<SceneLayer> MakeScene(int vague) {
  std::vector<SceneLayer> s;
  // Opaque everywhere, with channels varying by x, y and x * y, so a pixel drawn at the wrong
  // place shows up as a mismatch.
  std::vector<uint32_t> bg(static_cast<size_t>(kWidth) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      bg[static_cast<size_t>(y) * kWidth + x] =
          0xff000000u | (x & 255) << 16 | ((y * 3) & 255) << 8 | ((x * y) & 255);
    }
  }
  s.push_back({"bg", -1, false, 0, 0, kWidth, kHeight, 0, 256, false, true, -1, 0, bg});
  // Invisible, so it is never drawn; it only supplies mask pixels, and it has the same position
  // and 60 x 50 size as wipe and fade because the model reads mask pixels at the same index as the
  // layer's own.
  s.push_back({"rule", -1, false, 30, 20, 60, 50, 0, 256, false, false, -1, 0,
               RandomPixels(60, 50, 7, false)});
  s.push_back({"ch1", -1, false, 10, 20, 60, 90, kBlendMultiply, 256, true, true, -1, 0,
               RandomPixels(60, 90, 1, true)});
  s.push_back({"ch2", -1, false, 80, 15, 70, 100, kBlendNormal, 256, true, true, -1, 0,
               RandomPixels(70, 100, 2, true)});
  s.push_back({"ch3", -1, false, 170, 30, 70, 100, kBlendScreen, 180, true, true, -1, 0,
               RandomPixels(70, 100, 3, true)});
  s.push_back({"glow", -1, false, -20, 100, 80, 40, kBlendAdd, 256, true, true, -1, 0,
               RandomPixels(80, 40, 4, false)});
  // A set has no pixels of its own; its children sit at 7 and 8, after it, so the set exists
  // before "W0/set/..." paths are added. set/diff at (30, 20) with 60 x 60 runs past the set's 80
  // x 70 and is clipped there.
  s.push_back({"set", -1, true, 120, 60, 80, 70, 0, 256, false, true, -1, 0, {}});
  s.push_back({"set/over", 6, false, 0, 0, 80, 70, kBlendOverlay, 256, false, true, -1, 0,
               RandomPixels(80, 70, 5, false)});
  s.push_back({"set/diff", 6, false, 30, 20, 60, 60, kBlendDifference, 128, true, true, -1, 0,
               RandomPixels(60, 60, 6, true)});
  s.push_back({"window", -1, false, 20, 120, 180, 36, kBlendNormal, 200, false, true, -1, 0,
               RandomPixels(180, 36, 8, false)});
  s.push_back({"wipe", -1, false, 30, 20, 60, 50, kBlendNormal, 256, false, true, 1, vague,
               RandomPixels(60, 50, 9, false)});
  s.push_back({"fade", -1, false, 30, 20, 60, 50, kBlendSoftLight, 220, true, true, 1, vague,
               RandomPixels(60, 50, 10, true)});
  return s;
}

// Builds the scene in the engine.
void BuildScene(LayerScene& scene, const std::vector<SceneLayer>& layers, int progress) {
  // Each record gets its own key, counting up from 1 in scene order.
  int64_t key = 1;
  for (const SceneLayer& layer : layers) {
    std::string path = "W0/" + layer.name;
    LayerRecord* r = layer.is_set
                         ? scene.AddSet(path.c_str(), layer.w, layer.h, layer.x, layer.y, key)
                         : scene.AddLayer(path.c_str(), layer.w, layer.h, layer.x, layer.y, 0, key);
    // A failing ASSERT leaves only BuildScene; the test goes on to RunFrame with the failure
    // already recorded.
    ASSERT_NE(r, nullptr) << layer.name;
    ++key;
    r->blend_mode = static_cast<uint8_t>(layer.mode);
    r->opacity = static_cast<int16_t>(layer.opacity);
    r->has_alpha = layer.alpha ? 1 : 0;
    r->visible = layer.visible ? 1 : 0;
    // The mask is named by the rule layer's bare name, and all masked layers share the frame's
    // progress.
    if (layer.mask >= 0) {
      r->mask_path = layers[layer.mask].name;
      r->mask_progress = static_cast<int16_t>(progress);
      r->mask_vague = static_cast<int16_t>(layer.vague);
    }
    // Pixels are row-major, so index i is column i % w, row i / w; a set's empty vector skips the
    // loop.
    for (size_t i = 0; i < layer.pixels.size(); ++i) {
      LayerScene::SetPixel(*r, static_cast<int32_t>(i % layer.w), static_cast<int32_t>(i / layer.w),
                           layer.pixels[i]);
    }
  }
}

// The model: a buffer per set, children drawn pixel by pixel with the reference arithmetic.
struct Picture {
  int32_t w, h;
  std::vector<uint8_t> bytes;
  uint8_t* at(int32_t x, int32_t y) { return &bytes[(static_cast<size_t>(y) * w + x) * 4]; }
};

void DrawLayer(Picture& target, const SceneLayer& layer, const uint8_t* src_bytes,
               const SceneLayer* mask, int progress, int64_t ox, int64_t oy, int64_t clip_l,
               int64_t clip_t, int64_t clip_r, int64_t clip_b) {
  // Layers that cannot show are skipped, and a masked layer at progress 0 draws nothing; at 256 it
  // is drawn unmasked.
  if (!layer.visible || layer.opacity == 0) return;
  if (mask != nullptr && progress == 0) return;
  bool masked = mask != nullptr && progress < 256;
  Family family = layer.alpha ? (masked ? Family::kAlphaMasked : Family::kAlpha)
                              : (masked ? Family::kOpaqueMasked : Family::kOpaque);
  // The weights depend only on opacity, progress and vague, so they are worked out once per layer.
  MaskWeights m = ReferenceMaskWeights(layer.opacity, progress, layer.vague);
  for (int32_t y = 0; y < layer.h; ++y) {
    for (int32_t x = 0; x < layer.w; ++x) {
      int64_t tx = ox + layer.x + x, ty = oy + layer.y + y;
      // The clip rectangle is inclusive on all four sides.
      if (tx < clip_l || ty < clip_t || tx > clip_r || ty > clip_b) continue;
      size_t i = (static_cast<size_t>(y) * layer.w + x) * 4;
      uint8_t mask_px[4] = {0, 0, 0, 0};
      if (masked) {
        // The mask pixel is taken at the layer's own index, so the mask must have the layer's
        // width; its bytes are split low byte first to match the source's byte order.
        uint32_t mp = mask->pixels[i / 4];
        for (int c = 0; c < 4; ++c) mask_px[c] = static_cast<uint8_t>(mp >> (8 * c));
      }
      ReferencePixel(family, layer.mode, layer.opacity, m, layer.vague, progress,
                     target.at(static_cast<int32_t>(tx), static_cast<int32_t>(ty)), src_bytes + i,
                     mask_px);
    }
  }
}

std::vector<uint8_t> Bytes(const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> bytes(pixels.size() * 4);
  // 0xAARRGGBB becomes B, G, R, A in memory, the order ReferencePixel reads.
  std::memcpy(bytes.data(), pixels.data(), bytes.size());  // little-endian BGRA
  return bytes;
}

// Draws the children of set (index, -1 = W0) into target at offset, clipped.
void DrawChildren(Picture& target, const std::vector<SceneLayer>& layers, int set, bool direct,
                  int progress, int64_t ox, int64_t oy, int64_t l, int64_t t, int64_t r,
                  int64_t b) {
  // Children are drawn in vector order, so siblings keep the scene's stacking.
  for (size_t i = 0; i < layers.size(); ++i) {
    const SceneLayer& c = layers[i];
    if (c.parent != set) continue;
    if (c.is_set) {
      // Directly: children go straight into target, offset by the set's position and clipped to
      // the intersection with its bounds. For the set at (120, 60), 80 x 70, the right and bottom
      // limits become 199 and 129.
      if (direct) {
        DrawChildren(target, layers, static_cast<int>(i), direct, progress, ox + c.x, oy + c.y,
                     std::max(l, ox + c.x), std::max(t, oy + c.y), std::min(r, ox + c.x + c.w - 1),
                     std::min(b, oy + c.y + c.h - 1));
        continue;
      }
      // Otherwise the children are composed into a zeroed buffer of the set's size, then drawn as
      // one unmasked layer with the set's mode and opacity.
      Picture own{c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w) * c.h * 4)};
      DrawChildren(own, layers, static_cast<int>(i), direct, progress, 0, 0, 0, 0, c.w - 1,
                   c.h - 1);
      SceneLayer opaque = c;
      opaque.alpha = false;  // a set composed on its own is drawn as an opaque layer
      DrawLayer(target, opaque, own.bytes.data(), nullptr, progress, ox, oy, l, t, r, b);
      continue;
    }
    std::vector<uint8_t> src = Bytes(c.pixels);
    DrawLayer(target, c, src.data(), c.mask >= 0 ? &layers[c.mask] : nullptr, progress, ox, oy, l,
              t, r, b);
  }
}

// A nonzero render_mode is the direct mode in the model.
struct SceneCase {
  SimdLevel level;
  int32_t workers;
  int32_t render_mode;
};

class SceneTest : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneTest, ComposedPictureMatchesTheModel) {
  const SceneCase& param = GetParam();
  // Every vague and progress pair (10 frames) gets a fresh scene and engine; progress 0 and 256
  // hit the skip and unmasked paths of DrawLayer.
  const int progresses[] = {0, 64, 128, 200, 256};
  const int vagues[] = {64, 256};
  for (int vague : vagues) {
    for (int progress : progresses) {
      std::vector<SceneLayer> layers = MakeScene(vague);
      LayerScene scene(kWidth, kHeight, param.level);
      scene.gfx().render_mode = param.render_mode;
      ASSERT_EQ(StartWorkers(&scene.gfx().workers, param.workers), 0);
      BuildScene(scene, layers, progress);
      ASSERT_EQ(scene.RunFrame(), 0);

      Picture model{kWidth, kHeight, std::vector<uint8_t>(size_t{kWidth} * kHeight * 4)};
      DrawChildren(model, layers, -1, param.render_mode != 0, progress, 0, 0, 0, 0, kWidth - 1,
                   kHeight - 1);
      const LayerRecord& w0 = *LayerOf(scene.w0());
      int mismatches = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          uint32_t got = LayerScene::PixelAt(w0, x, y);
          uint32_t want;
          std::memcpy(&want, model.at(x, y), 4);
          // ++mismatches runs only when the pixels differ, so the count stays exact while messages
          // stop after three.
          if (got != want && ++mismatches <= 3) {
            ADD_FAILURE() << "progress " << progress << " vague " << vague << " at " << x << ","
                          << y << ": " << std::hex << got << " want " << want;
          }
        }
      }
      ASSERT_EQ(mismatches, 0);
    }
  }
}

// Both render modes at the scalar level, and several worker counts at the vector levels.
INSTANTIATE_TEST_SUITE_P(Levels, SceneTest,
                         ::testing::Values(SceneCase{SimdLevel::kScalar, 1, 1},
                                           SceneCase{SimdLevel::kScalar, 1, 0},
                                           SceneCase{SimdLevel::kSse2, 3, 1},
                                           SceneCase{SimdLevel::kAvx2, 2, 1},
                                           SceneCase{SimdLevel::kAvx2, 4, 0}));

}  // namespace
