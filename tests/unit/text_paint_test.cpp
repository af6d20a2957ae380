// The stamp painter against its rules written out here: a fixed one-bit pattern painted with
// every gradient, direction, plain and smooth painting and both background forms; the refusals
// of stamps that do not fit; the division-free blend over all of its inputs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/text.h"
#include "support/layer_fixture.h"

namespace {

constexpr int32_t kLayerSide = 40;
constexpr int32_t kColourA = 0x10F080;
constexpr int32_t kColourB = 0xE02050;

// A fixed pattern of n x n bits (a clear bit is ink), from a small linear congruential generator.
std::vector<uint8_t> Pattern(int32_t n) {
  std::vector<uint8_t> bits(static_cast<size_t>(n) * n / 8);
  uint32_t state = 12345;
  for (uint8_t& b : bits) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return bits;
}

bool BitIsInk(const std::vector<uint8_t>& bits, int32_t n, int32_t row, int32_t column) {
  return ((bits[static_cast<size_t>(row) * (n / 8) + column / 8] >> (7 - column % 8)) & 1) == 0;
}

uint32_t Background(int32_t x, int32_t y) {
  uint32_t alpha = static_cast<uint32_t>((x * 37 + y * 11) & 0xff);
  return alpha << 24 | static_cast<uint32_t>((x * 53 + y * 7) & 0xffffff);
}

// The layer pixel a cell pixel (i, j) lands on, as each direction turns the cell.
void Place(int32_t direction, int32_t size, int32_t height, int32_t i, int32_t j, int64_t* px,
           int64_t* py) {
  switch (direction) {
    case 1:
      *px = height - 1 - i, *py = j;
      return;
    case 2:
      *px = size - 1 - j, *py = height - 1 - i;
      return;
    case 3:
      *px = i, *py = size - 1 - j;
      return;
    default:
      *px = j, *py = i;
  }
}

int32_t Channel(int32_t colour, int k) {
  return (colour >> (8 * k)) & 0xff;
}

// One channel of the ink of cell pixel (i, j): the screen corners by gradient, each cell corner
// taking the colour of the screen corner it lands on, then the two interpolations.
int32_t InkChannel(const StampStyle& s, int32_t direction, int32_t i, int32_t j, int k) {
  int32_t a = Channel(s.colour_1, k);
  int32_t b = Channel(s.colour_2 == -1 ? s.colour_1 : s.colour_2, k);
  int32_t m = a + (b - a) / 2;
  // top-left, top-right, bottom-left, bottom-right of the region on screen
  const int32_t screen[9][4] = {{a, a, a, a}, {a, a, b, b}, {b, b, a, a},
                                {a, b, a, b}, {b, a, b, a}, {a, m, m, b},
                                {m, a, b, m}, {b, m, m, a}, {m, b, a, m}};
  int32_t w = (direction & 1) ? s.cell_height : s.size;
  int32_t h = (direction & 1) ? s.size : s.cell_height;
  auto corner_colour = [&](int32_t ci, int32_t cj) {
    int64_t px = 0;
    int64_t py = 0;
    Place(direction, s.size, s.cell_height, ci, cj, &px, &py);
    int corner = (px == w - 1 ? 1 : 0) + (py == h - 1 ? 2 : 0);
    return screen[s.gradient][corner];
  };
  int32_t tl = corner_colour(0, 0);
  int32_t tr = corner_colour(0, s.size - 1);
  int32_t bl = corner_colour(s.cell_height - 1, 0);
  int32_t br = corner_colour(s.cell_height - 1, s.size - 1);
  int32_t left = (tl + (bl - tl) * i / (s.cell_height - 1)) & 0xff;
  int32_t right = (tr + (br - tr) * i / (s.cell_height - 1)) & 0xff;
  return (left + (right - left) * j / (s.size - 1)) & 0xff;
}

// The layer after one stamp at (x, y), by the rules.
std::vector<uint32_t> Expected(const StampStyle& s, const std::vector<uint8_t>& bits, int32_t n,
                               int32_t x, int32_t y) {
  std::vector<uint32_t> out;
  for (int32_t py = 0; py < kLayerSide; ++py) {
    for (int32_t px = 0; px < kLayerSide; ++px) out.push_back(Background(px, py));
  }
  int32_t direction = s.direction <= 3 ? s.direction : 0;
  int32_t ratio = 100 * s.cell_height / s.size;
  for (int32_t i = 0; i < s.cell_height; ++i) {
    for (int32_t j = 0; j < s.size; ++j) {
      int64_t px = 0;
      int64_t py = 0;
      Place(direction, s.size, s.cell_height, i, j, &px, &py);
      uint32_t& pixel = out[static_cast<size_t>((y + py) * kLayerSide + x + px)];
      uint32_t ink = 0;
      for (int k = 0; k < 3; ++k) {
        ink |= static_cast<uint32_t>(InkChannel(s, direction, i, j, k)) << (8 * k);
      }
      if (s.smooth != 1) {
        int32_t row = 100 * i / ratio;
        if (row >= n) continue;
        if (BitIsInk(bits, n, row, j)) {
          pixel = 0xff000000u | ink;
        } else if (s.keep_background == 0) {
          pixel = 0xff000000u;
        }
        continue;
      }
      int32_t first = 400 * i / ratio;
      if (first + 3 >= n) continue;
      int32_t count = 0;
      for (int32_t r = first; r < first + 4; ++r) {
        for (int32_t c = 4 * j; c < 4 * j + 4; ++c) count += BitIsInk(bits, n, r, c) ? 1 : 0;
      }
      int32_t alpha = std::min(18 * count, 255);
      if (s.keep_background == 0) {
        pixel = static_cast<uint32_t>(alpha) << 24 | ink;
        continue;
      }
      int32_t w = alpha + 1;
      int32_t d = static_cast<int32_t>(pixel >> 24);
      int32_t d2 = (d + w - d * w / 256 - 1) & 0xff;
      uint32_t blended = static_cast<uint32_t>(d2) << 24;
      for (int k = 0; k < 3; ++k) {
        int32_t was = Channel(static_cast<int32_t>(pixel), k);
        int32_t now = was + (Channel(static_cast<int32_t>(ink), k) - was) * w / (d2 + 1);
        blended |= static_cast<uint32_t>(now & 0xff) << (8 * k);
      }
      pixel = blended;
    }
  }
  return out;
}

// The painted layer with the background pattern again.
LayerRecord* FreshLayer(LayerScene& scene) {
  TreeNode* node = FindNode(scene.engine().gfx.layers.root, "W0/t", NodeKind::kPlain);
  LayerRecord* layer =
      node != nullptr ? LayerOf(node) : scene.AddLayer("W0/t", kLayerSide, kLayerSide, 0, 0, 0);
  for (int32_t y = 0; y < kLayerSide; ++y) {
    for (int32_t x = 0; x < kLayerSide; ++x) LayerScene::SetPixel(*layer, x, y, Background(x, y));
  }
  return layer;
}

std::vector<uint32_t> Pixels(const LayerRecord& layer) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < kLayerSide; ++y) {
    for (int32_t x = 0; x < kLayerSide; ++x) out.push_back(LayerScene::PixelAt(layer, x, y));
  }
  return out;
}

TEST(TextPainter, EveryGradientDirectionAndPaintingFollowsTheRules) {
  // Stretched rows (13 from 10), repeated rows (6 from 9), the smallest cell, and a colour_2 of
  // -1 standing for colour_1; direction 6 paints as 0.
  struct Shape {
    int32_t size;
    int32_t cell_height;
    int32_t colour_2;
    int32_t direction_limit;
  };
  const Shape shapes[] = {{10, 13, kColourB, 3},
                          {9, 6, kColourB, 3},
                          {2, 2, kColourB, 3},
                          {7, 7, -1, 3},
                          {5, 8, kColourB, 6}};
  LayerScene scene(64, 64);
  for (const Shape& shape : shapes) {
    int32_t n = CellSide(shape.size);
    std::vector<uint8_t> bits = Pattern(n);
    for (int32_t gradient = 0; gradient <= 8; ++gradient) {
      for (int32_t direction = 0; direction <= shape.direction_limit; ++direction) {
        if (shape.direction_limit > 3 && direction > 0 && direction < 4) continue;
        for (int32_t smooth : {0, 1}) {
          for (int32_t keep : {0, 1}) {
            StampStyle style{shape.size, shape.cell_height, kColourA, shape.colour_2,
                             gradient,   direction,         smooth,   keep};
            SCOPED_TRACE(testing::Message()
                         << "size " << shape.size << "x" << shape.cell_height << " gradient "
                         << gradient << " direction " << direction << " smooth " << smooth
                         << " keep " << keep);
            LayerRecord* layer = FreshLayer(scene);
            ASSERT_TRUE(PaintStamp(*layer, bits.data(), n, style, 3, 5));
            ASSERT_EQ(Pixels(*layer), Expected(style, bits, n, 3, 5));
          }
        }
      }
    }
  }
}

TEST(TextPainter, StampsThatDoNotFitOrHaveNoCellPaintNothing) {
  struct Case {
    const char* what;
    int32_t size;
    int32_t cell_height;
    int32_t direction;
    int64_t x;
    int64_t y;
    bool paints;
  };
  const Case cases[] = {
      {"touching the right and bottom edges", 10, 12, 0, 30, 28, true},
      {"one past the right edge", 10, 12, 0, 31, 0, false},
      {"one past the bottom edge", 10, 12, 0, 0, 29, false},
      {"turned: the region is cell_height wide", 10, 12, 1, 29, 30, false},
      {"turned, fitting", 10, 12, 3, 28, 30, true},
      {"left of the layer", 10, 12, 0, -1, 0, false},
      {"above the layer", 10, 12, 0, 0, -1, false},
      {"far outside", 10, 12, 0, INT64_MAX - 3, 0, false},
      {"size 1", 1, 12, 0, 0, 0, false},
      {"cell_height 1", 10, 1, 0, 0, 0, false},
      {"a ratio of 0", 256, 2, 0, 0, 0, false},
  };
  LayerScene scene(64, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t n = CellSide(c.size);
    std::vector<uint8_t> bits(static_cast<size_t>(n) * n / 8, 0);  // all ink
    LayerRecord* layer = FreshLayer(scene);
    std::vector<uint32_t> before = Pixels(*layer);
    StampStyle style{c.size, c.cell_height, kColourA, kColourB, 1, c.direction, 0, 0};
    EXPECT_EQ(PaintStamp(*layer, bits.data(), n, style, c.x, c.y), c.paints);
    EXPECT_EQ(Pixels(*layer) != before, c.paints);
  }
}

TEST(TextPainter, TheBlendOverAKeptBackgroundDividesExactlyForEveryInput) {
  // The result depends on the difference ink - x, the weight and the new alpha; every
  // combination is checked against the truncating division.
  int64_t wrong = 0;
  for (int32_t diff = -255; diff <= 255; ++diff) {
    auto x = static_cast<uint8_t>(diff < 0 ? -diff : 0);
    auto ink = static_cast<uint8_t>(x + diff);
    for (int32_t w = 1; w <= 256; ++w) {
      for (int32_t d = 0; d <= 255; ++d) {
        if (BlendOverKept(x, ink, w, d) != static_cast<uint8_t>(x + diff * w / (d + 1))) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
