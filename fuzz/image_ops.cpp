// Fuzzes every image operation: layers of 0-17 pixels a side with random pixels, an optional
// destination (sometimes sharing the source's record) and second source, and random 64-bit
// rectangles, parameters and margins, within the ranges the command checks before it calls them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/engine.h"
#include "graphics/filters.h"
#include "platform/headless/headless.h"

namespace {

// Reads the input front to back; past its end every read is 0.
struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() { return size == 0 ? 0 : (--size, *data++); }
  int64_t Int() {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | Byte();
    return static_cast<int64_t>(v);
  }
  // A small number, or now and then a wild 64-bit one.
  int64_t Value() {
    uint8_t kind = Byte();
    return kind < 200 ? static_cast<int64_t>(Byte()) - 64 : Int();
  }
};

TreeNode* AddLayer(Engine& engine, const char* path, Input& in) {
  TreeNode* node = CreateNode(engine, engine.gfx.layers.root, path, false, 1);
  if (node == nullptr) return nullptr;
  LayerRecord* record = AttachNewRecord(engine, node);
  int32_t w = in.Byte() % 18;
  int32_t h = in.Byte() % 18;
  if (record == nullptr || ResizeLayerBuffer(engine, *record, w, h) != 0) return nullptr;
  for (int32_t i = 0; i < w * h * 4; ++i) record->base_pixels.data()[i] = in.Byte();
  record->has_alpha = in.Byte() & 1;
  record->opacity = static_cast<int16_t>(in.Byte() % 3 == 0 ? 256 : in.Byte());
  record->op_flag = in.Byte() & 1;
  return node;
}

// The rectangle as the command clamps it for operations that are not geometric.
Rect64 Clamped(Rect64 r, const LayerRecord& s) {
  if (s.width < 1 || s.height < 1) return Rect64{0, 0, -1, -1};
  r.left = std::clamp<int64_t>(r.left, 0, s.width - 1);
  r.top = std::clamp<int64_t>(r.top, 0, s.height - 1);
  r.right = std::clamp<int64_t>(r.right, 0, s.width - 1);
  r.bottom = std::clamp<int64_t>(r.bottom, 0, s.height - 1);
  return r;
}

constexpr FilterCode kFilters[] = {
    FilterCode::kBrightness,  FilterCode::kSoftBlur,      FilterCode::kBoxBlurAcross,
    FilterCode::kBoxBlurDown, FilterCode::kBoxBlur,       FilterCode::kSoftShadow,
    FilterCode::kBoxShadow,   FilterCode::kScatter,       FilterCode::kMirror,
    FilterCode::kTone,        FilterCode::kThreshold,     FilterCode::kMosaic,
    FilterCode::kWaveAcross,  FilterCode::kWaveDown,      FilterCode::kWave,
    FilterCode::kAlphaTool,   FilterCode::kAlphaGradient, FilterCode::kNegative,
    FilterCode::kSaturation,  FilterCode::kFlip,          FilterCode::kSepia,
    FilterCode::kSwirl,
};
constexpr ScaleCode kScalers[] = {ScaleCode::kNearest, ScaleCode::kBilinear, ScaleCode::kBicubic,
                                  ScaleCode::kSupersampled, ScaleCode::kLanczos};

void RunOne(Engine& engine, Input& in, TreeNode* s, TreeNode* d, TreeNode* s2, bool dest_given) {
  Rect64 rect{in.Value(), in.Value(), in.Value(), in.Value()};
  int64_t p = in.Value();
  int64_t q = in.Value();
  const LayerRecord& sr = *LayerOf(s);
  switch (in.Byte() % 6) {
    case 0: {
      FilterCode code = kFilters[in.Byte() % std::size(kFilters)];
      // The limited parameters arrive within their limits.
      int64_t limited = static_cast<int64_t>(static_cast<uint64_t>(p) % 257);
      bool free = code == FilterCode::kWaveAcross || code == FilterCode::kWaveDown ||
                  code == FilterCode::kWave || code == FilterCode::kSwirl ||
                  code == FilterCode::kAlphaTool || code == FilterCode::kAlphaGradient;
      FilterArgs args{Clamped(rect, sr), free ? p : limited, q, 1 + in.Byte() % 3};
      RunImageOperation(engine, code, s, d, args);
      return;
    }
    case 1: {
      int32_t w = 1 + in.Byte() % 40;
      int32_t h = 1 + in.Byte() % 40;
      Rect64 fine{in.Value(), in.Value(), in.Value(), in.Value()};
      ScaleArgs args{rect,
                     fine,
                     w,
                     h,
                     int64_t{w} * 100 + in.Byte() % 100,
                     int64_t{h} * 100 + in.Byte() % 100,
                     dest_given};
      ScaleRectangle(engine, kScalers[in.Byte() % std::size(kScalers)], s, d, args);
      return;
    }
    case 2: {
      RotateCode code = static_cast<RotateCode>(11 + in.Byte() % 3);
      RotateLayer(engine, code, s, d, dest_given, p);
      return;
    }
    case 3:
      PasteLayer(engine, static_cast<PasteKind>(in.Byte() % 6), s, d, s2, rect.left, rect.top, p);
      return;
    case 4:
      TrimLayer(engine, s, d, static_cast<int64_t>(static_cast<uint64_t>(p) % 16), q);
      return;
    default: {
      // Growing margins stay small (a huge canvas is a memory error the unit tests cover);
      // cutting ones may be anything.
      auto margin = [](int64_t v) { return v > 64 ? v % 65 : v; };
      Rect64 margins{margin(rect.left), margin(rect.top), margin(rect.right), margin(rect.bottom)};
      ResizeCanvas(engine, s, d, margins);
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HeadlessPlatform platform;
  Engine engine(platform);
  engine.gfx.kernels.tables = &BlendTablesInstance();
  SelectKernels(&engine.gfx.kernels, true, static_cast<SimdLevel>(size % 3));
  if (CreateLayerRoot(engine, 16, 16) == nullptr) return 0;
  Input in{data, size};
  TreeNode* s = AddLayer(engine, "W0/s", in);
  TreeNode* s2 = AddLayer(engine, "W0/t", in);
  if (s == nullptr || s2 == nullptr) return 0;
  TreeNode* d = s;
  bool dest_given = false;
  switch (in.Byte() % 3) {
    case 1:
      d = AddLayer(engine, "W0/d", in);
      dest_given = true;
      break;
    case 2:
      // A destination node that shares the source's record.
      d = CreateNode(engine, engine.gfx.layers.root, "W0/d", false, 1);
      if (d != nullptr) ShareRecord(d, LayerOf(s));
      dest_given = true;
      break;
    default:
      break;
  }
  if (d == nullptr) return 0;
  for (int i = 0; i < 3 && in.size > 0; ++i) RunOne(engine, in, s, d, s2, dest_given);
  return 0;
}
