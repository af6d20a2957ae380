// The geometric image operations: scaling a rectangle, rotating a whole layer, pasting one
// layer into another, trimming transparent edges and resizing the canvas. Where a result may go
// into the destination's own buffer, it does so only when the destination does not share the
// source's record (reading and writing one buffer would mix old and new pixels).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/engine.h"
#include "graphics/compose.h"
#include "graphics/filters.h"
#include "graphics/layer_cmd.h"
#include "platform/platform.h"

namespace {

// b - a held within 64 bits.
int64_t DifferenceOf(int64_t a, int64_t b) {
  __int128 d = __int128{b} - a;
  return static_cast<int64_t>(std::clamp<__int128>(d, INT64_MIN, INT64_MAX));
}

bool HasPixels(const LayerRecord* record) {
  return record != nullptr && record->base_pixels.data() != nullptr && record->width > 0 &&
         record->height > 0;
}

// D's own buffer may take a result of width x height when D is not S's record.
bool SeparateRecords(const TreeNode* source, const TreeNode* dest) {
  return LayerOf(source) != LayerOf(dest) && HasPixels(LayerOf(dest));
}

// A result written into D's buffer: D is marked over its old area, takes the new size (the
// spare row and pixel cleared), has_alpha and counts as wholly changed.
void CommitInPlace(TreeNode* dest, int32_t width, int32_t height, bool texture_follows,
                   uint8_t has_alpha) {
  LayerRecord& d = *LayerOf(dest);
  MarkInParent(dest);
  d.width = width;
  d.height = height;
  if (texture_follows) {
    d.texture_width = width;
    d.texture_height = height;
  }
  std::memset(d.base_pixels.data() + 4 * size_t(width) * size_t(height), 0, 4 * size_t(width) + 4);
  d.pixels = d.base_pixels.data();
  d.adjusted_pixels.Reset();
  d.has_alpha = has_alpha;
  d.whole_changed = 1;
  MarkChangedLayer(dest);
}

// --- scaling -------------------------------------------------------------------------------

// Where the scaled picture goes: D's buffer (a destination of exactly the output size, or D
// with op_flag whose texture is larger both ways), else a new buffer.
enum class ScaleInto { kNewBuffer, kDestAsIs, kDestShrunk };

ScaleInto ScaleTargetOf(const TreeNode* source, const TreeNode* dest, const ScaleArgs& args) {
  if (!SeparateRecords(source, dest)) return ScaleInto::kNewBuffer;
  const LayerRecord& d = *LayerOf(dest);
  if (args.dest_given && d.width == args.out_width && d.height == args.out_height) {
    return ScaleInto::kDestAsIs;
  }
  if (d.op_flag == 1 && args.out_width < d.texture_width && args.out_height < d.texture_height) {
    return ScaleInto::kDestShrunk;
  }
  return ScaleInto::kNewBuffer;
}

// The bilinear extents of the rectangle in hundredths: source extents R' - L' and B' - T',
// the output size in hundredths, and the first sample at pixel (L' / 100, T' / 100).
BilinearExtent BilinearExtentOf(const ScaleArgs& args, bool sharpen) {
  const Rect64& f = args.fine_rect;
  return BilinearExtent{DifferenceOf(f.left, f.right),
                        DifferenceOf(f.top, f.bottom),
                        args.fine_out_width,
                        args.fine_out_height,
                        sharpen,
                        f.left / 100,
                        f.top / 100};
}

int RunScaler(Engine& engine, ScaleCode code, const LayerRecord& s, const ScaleArgs& args,
              uint8_t* out) {
  GfxState& gfx = engine.gfx;
  gfx.scale.level = gfx.kernels.level;
  ScaleSource source{s.base_pixels.data(), s.width, s.height};
  ScaleTarget target{out, args.out_width, args.out_height};
  switch (code) {
    case ScaleCode::kNearest: {
      // The rectangle's extents are 16-bit numbers here.
      NearestExtent extent{args.rect.left, args.rect.top,
                           static_cast<uint16_t>(SideOf(args.rect.left, args.rect.right)),
                           static_cast<uint16_t>(SideOf(args.rect.top, args.rect.bottom))};
      ScaleNearest(&gfx.scale, &gfx.workers, source, target, extent);
      return 0;
    }
    case ScaleCode::kBilinear:
      ScaleBilinear(&gfx.scale, &gfx.workers, source, target,
                    BilinearExtentOf(args, gfx.scale_sharpen));
      return 0;
    case ScaleCode::kSupersampled:
      ScaleSupersampled(&gfx.scale, &gfx.workers, source, target, BilinearExtentOf(args, false));
      return 0;
    case ScaleCode::kBicubic:
      ScaleBicubic(PixelsOf(s), args.rect, out, args.out_width, args.out_height);
      return 0;
    case ScaleCode::kLanczos:
      return ScaleLanczos(engine, PixelsOf(s), args.rect, out, args.out_width, args.out_height);
  }
  return 0;
}

// --- rotation ------------------------------------------------------------------------------

// cos and sin of a whole number of degrees 0-359 in 16.16, exact at the quarter turns.
void TurnOf(int64_t degrees, int64_t* c, int64_t* s) {
  static constexpr int64_t kQuarter[4][2] = {{65536, 0}, {0, 65536}, {-65536, 0}, {0, -65536}};
  if (degrees % 90 == 0) {
    *c = kQuarter[degrees / 90][0];
    *s = kQuarter[degrees / 90][1];
    return;
  }
  double radians = static_cast<double>(degrees) * std::numbers::pi / 180;
  *c = std::lround(std::cos(radians) * 65536);
  *s = std::lround(std::sin(radians) * 65536);
}

uint8_t Mix(uint32_t f, uint32_t p0, uint32_t p1) {
  return static_cast<uint8_t>(((256 - f) * p0 + f * p1) >> 8);
}

// The bilinear sample at (X, Y) in 16.16: the four neighbours mixed across, then down, with
// 8-bit fractions; a neighbour past the last column or row is the edge pixel.
void SmoothSample(const PixelsIn& pic, int64_t X, int64_t Y, uint8_t* out) {
  int64_t x = X >> 16;
  int64_t y = Y >> 16;
  uint32_t fx = x + 1 < pic.width ? static_cast<uint32_t>((X >> 8) & 255) : 0;
  uint32_t fy = y + 1 < pic.height ? static_cast<uint32_t>((Y >> 8) & 255) : 0;
  const uint8_t* p = pic.data + 4 * (y * pic.width + x);
  int64_t across = fx != 0 ? 4 : 0;
  int64_t down = fy != 0 ? 4 * int64_t{pic.width} : 0;
  for (int c = 0; c < 4; ++c) {
    out[c] = Mix(fy, Mix(fx, p[c], p[across + c]), Mix(fx, p[down + c], p[down + across + c]));
  }
}

// Output (x, y) takes the source at centre + the output's offset from the centre turned by the
// angle: in screen rows (downward) the picture turns counter-clockwise. Along a row the 16.16
// position steps by (cos, sin). The nearest pixel is the position rounded (the half folded into
// the start), the bilinear sample mixes the pixels at and after the position rounded down.
void Rotate(const PixelsIn& pic, RotateCode code, int64_t degrees, uint8_t* out) {
  int64_t c = 0;
  int64_t s = 0;
  TurnOf(degrees, &c, &s);
  int64_t cx = pic.width / 2;
  int64_t cy = pic.height / 2;
  bool smooth = code == RotateCode::kSmooth;
  int64_t half = smooth ? 0 : 32768;
  uint64_t w = static_cast<uint64_t>(pic.width);
  uint64_t h = static_cast<uint64_t>(pic.height);
  for (int64_t y = 0; y < pic.height; ++y) {
    int64_t dy = y - cy;
    int64_t X = (cx << 16) - cx * c - dy * s + half;
    int64_t Y = (cy << 16) - cx * s + dy * c + half;
    uint8_t* row = out + 4 * y * pic.width;
    for (int64_t x = 0; x < pic.width; ++x, X += c, Y += s) {
      uint64_t sx = static_cast<uint64_t>(X >> 16);
      uint64_t sy = static_cast<uint64_t>(Y >> 16);
      uint8_t* o = row + 4 * x;
      if (sx >= w || sy >= h) {
        if (code != RotateCode::kInsideSpans) std::memset(o, 0, 4);
      } else if (smooth) {
        SmoothSample(pic, X, Y, o);
      } else {
        std::memcpy(o, pic.data + 4 * (sy * w + sx), 4);
      }
    }
  }
}

// --- pastes --------------------------------------------------------------------------------

// One row of a paste: dst in D, src in S, second in the second source (cross-fade), n bytes.
void PasteRow(Engine& engine, PasteKind kind, const LayerRecord& s, const LayerRecord& d,
              int32_t weight, uint8_t* dst, const uint8_t* src, const uint8_t* second, int32_t n) {
  const RowPrimitives& rows = engine.gfx.kernels.primitives;
  const BlendTables& tables = *engine.gfx.kernels.tables;
  switch (kind) {
    case PasteKind::kOver:
      if (s.opacity == 256) {
        rows.OverAlpha(tables, dst, src, n);
      } else {
        rows.OverAlphaFaded(tables, dst, src, s.opacity, n);
      }
      return;
    case PasteKind::kOverBoth:
      if (s.opacity == 256) {
        rows.OverAlphaFadeDest(tables, dst, src, d.opacity, n);
      } else {
        rows.OverAlphaTwoWeights(dst, src, d.opacity, s.opacity, n);
      }
      return;
    case PasteKind::kCrossFade:
      rows.CrossFade(dst, src, second, weight, n);
      return;
    case PasteKind::kDifference:
    case PasteKind::kCommon:
      for (int32_t i = 0; i < n; i += 4) {
        bool same = std::memcmp(dst + i, src + i, 4) == 0;
        if (same == (kind == PasteKind::kDifference)) {
          std::memset(dst + i, 0, 4);
        } else {
          std::memcpy(dst + i, src + i, 4);
        }
      }
      return;
    case PasteKind::kNothing:
      return;
  }
}

// The pixels of record, copied when record is also the one being written.
const uint8_t* ReadablePixels(const LayerRecord& record, const LayerRecord& written,
                              std::vector<uint8_t>* copy) {
  if (&record != &written) return record.base_pixels.data();
  copy->assign(record.base_pixels.data(),
               record.base_pixels.data() + 4 * size_t(record.width) * size_t(record.height));
  return copy->data();
}

// --- trim ----------------------------------------------------------------------------------

// The box of pixels whose alpha exceeds threshold; false when there are none.
bool OpaqueBox(const LayerRecord& s, int64_t threshold, Rect64* box) {
  *box = Rect64{s.width, s.height, -1, -1};
  const uint8_t* p = s.base_pixels.data();
  for (int64_t y = 0; y < s.height; ++y) {
    for (int64_t x = 0; x < s.width; ++x) {
      if (p[4 * (y * s.width + x) + 3] <= threshold) continue;
      box->left = std::min(box->left, x);
      box->right = std::max(box->right, x);
      box->top = std::min(box->top, y);
      box->bottom = std::max(box->bottom, y);
    }
  }
  return box->right >= 0;
}

void CopyBox(const LayerRecord& s, const Rect64& box, uint8_t* out) {
  int64_t width = box.right - box.left + 1;
  for (int64_t y = box.top; y <= box.bottom; ++y) {
    std::memcpy(out + 4 * (y - box.top) * width,
                s.base_pixels.data() + 4 * (y * s.width + box.left),
                static_cast<size_t>(4 * width));
  }
}

constexpr const char* kCanvasSizeMessage = "リサイズ後のサイズが不正です。";

}  // namespace

int ScaleRectangle(Engine& engine, ScaleCode code, TreeNode* source, TreeNode* dest,
                   const ScaleArgs& args) {
  const LayerRecord& s = *LayerOf(source);
  if (!HasPixels(&s) || SideOf(args.rect.left, args.rect.right) <= 0 ||
      SideOf(args.rect.top, args.rect.bottom) <= 0) {
    return 0;
  }
  ScaleInto into = ScaleTargetOf(source, dest, args);
  if (into != ScaleInto::kNewBuffer) {
    if (RunScaler(engine, code, s, args, LayerOf(dest)->base_pixels.data()) != 0) return -1;
    CommitInPlace(dest, args.out_width, args.out_height, into == ScaleInto::kDestShrunk,
                  s.has_alpha);
    return 0;
  }
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, args.out_width, args.out_height, &buffer,
                          BufferFill::kSpareOnly) != 0 ||
      RunScaler(engine, code, s, args, buffer.data()) != 0) {
    return -1;
  }
  CommitResult(dest, buffer, args.out_width, args.out_height, s.has_alpha);
  return 0;
}

int RotateLayer(Engine& engine, RotateCode code, TreeNode* source, TreeNode* dest, bool dest_given,
                int64_t angle) {
  const LayerRecord& s = *LayerOf(source);
  if (!HasPixels(&s)) return 0;
  int64_t degrees = (angle % 360 + 360) % 360;
  uint8_t has_alpha = degrees % 180 == 0 ? s.has_alpha : 1;
  const LayerRecord& d = *LayerOf(dest);
  if (dest_given && SeparateRecords(source, dest) && d.width == s.width && d.height == s.height) {
    Rotate(PixelsOf(s), code, degrees, d.base_pixels.data());
    CommitInPlace(dest, s.width, s.height, false, has_alpha);
    return 0;
  }
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, s.width, s.height, &buffer) != 0) return -1;
  Rotate(PixelsOf(s), code, degrees, buffer.data());
  CommitResult(dest, buffer, s.width, s.height, has_alpha);
  return 0;
}

int PasteLayer(Engine& engine, PasteKind kind, TreeNode* source, TreeNode* dest, TreeNode* source2,
               int64_t x, int64_t y, int64_t weight) {
  const LayerRecord& s = *LayerOf(source);
  LayerRecord& d = *LayerOf(dest);
  const LayerRecord* s2 = LayerOf(source2);
  if (!HasPixels(&s) || !HasPixels(&d) || kind == PasteKind::kNothing) return 0;
  if (kind == PasteKind::kOver && s.opacity == 0) return 0;
  if (kind == PasteKind::kCrossFade && !HasPixels(s2)) return 0;
  ClippedSpan sx = ClipSpan(x, s.width, 0, d.width);
  ClippedSpan sy = ClipSpan(y, s.height, 0, d.height);
  if (kind == PasteKind::kCrossFade) {
    // The second source is read at the same places as the first.
    sx.length = std::min(sx.length, s2->width - sx.source_offset);
    sy.length = std::min(sy.length, s2->height - sy.source_offset);
  }
  if (sx.length < 1 || sy.length < 1) return 0;
  std::vector<uint8_t> copy;
  std::vector<uint8_t> copy2;
  const uint8_t* from = ReadablePixels(s, d, &copy);
  const uint8_t* from2 = kind == PasteKind::kCrossFade ? ReadablePixels(*s2, d, &copy2) : nullptr;
  int32_t fade = static_cast<int32_t>(std::clamp<int64_t>(weight, 0, 256));
  for (int64_t j = 0; j < sy.length; ++j) {
    int64_t row = sy.source_offset + j;
    uint8_t* dst = d.base_pixels.data() + 4 * ((sy.destination + j) * d.width + sx.destination);
    const uint8_t* src = from + 4 * (row * s.width + sx.source_offset);
    const uint8_t* second =
        from2 != nullptr ? from2 + 4 * (row * s2->width + sx.source_offset) : nullptr;
    PasteRow(engine, kind, s, d, fade, dst, src, second, static_cast<int32_t>(4 * sx.length));
  }
  d.has_alpha = 1;
  d.adjusted_pixels.Reset();
  d.pixels = d.base_pixels.data();
  MarkChangedLayer(dest);
  return 0;
}

int TrimLayer(Engine& engine, TreeNode* source, TreeNode* dest, int64_t edges, int64_t threshold) {
  const LayerRecord& s = *LayerOf(source);
  if (!HasPixels(&s)) return 0;
  Rect64 found;
  Rect64 box{0, 0, s.width - 1, s.height - 1};
  bool any = OpaqueBox(s, threshold, &found);
  if (!any && (edges & 15) != 0) {
    // Nothing to keep: one clear pixel.
    PixelBuffer buffer;
    if (AllocatePixelBuffer(engine, 1, 1, &buffer) != 0) return -1;
    CommitResult(dest, buffer, 1, 1, 1);
    return 0;
  }
  if (any) {
    if (edges & 8) box.top = found.top;
    if (edges & 4) box.bottom = found.bottom;
    if (edges & 2) box.left = found.left;
    if (edges & 1) box.right = found.right;
  }
  int32_t width = static_cast<int32_t>(box.right - box.left + 1);
  int32_t height = static_cast<int32_t>(box.bottom - box.top + 1);
  const LayerRecord& d = *LayerOf(dest);
  if (SeparateRecords(source, dest) && d.width == width && d.height == height) {
    CopyBox(s, box, d.base_pixels.data());
    CommitInPlace(dest, width, height, false, s.has_alpha);
    return 0;
  }
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, width, height, &buffer, BufferFill::kSpareOnly) != 0) return -1;
  CopyBox(s, box, buffer.data());
  CommitResult(dest, buffer, width, height, s.has_alpha);
  return 0;
}

int ResizeCanvas(Engine& engine, TreeNode* source, TreeNode* dest, const Rect64& margins) {
  const LayerRecord& s = *LayerOf(source);
  if (!HasPixels(&s)) return 0;
  __int128 width = __int128{margins.left} + s.width + margins.right;
  __int128 height = __int128{margins.top} + s.height + margins.bottom;
  if (width <= 0 || height <= 0) {
    ShowStartupMessage(engine, "", Utf8ToSjis(kCanvasSizeMessage));
    return -1;
  }
  if (width <= kMaxLayerWidth && height > INT32_MAX) {
    ReportNoMemory(engine, static_cast<int64_t>(width),
                   static_cast<int64_t>(std::min<__int128>(height, INT64_MAX)));
    return -1;
  }
  int32_t w = static_cast<int32_t>(std::min<__int128>(width, INT32_MAX));
  int32_t h = static_cast<int32_t>(std::min<__int128>(height, INT32_MAX));
  PixelBuffer buffer;
  if (AllocatePixelBuffer(engine, w, h, &buffer, BufferFill::kSpareOnly) != 0) return -1;
  engine.gfx.kernels.primitives.FillPixels(buffer.data(), 0x00808080u, 4 * size_t(w) * size_t(h));
  ClippedSpan sx = ClipSpan(margins.left, s.width, 0, w);
  ClippedSpan sy = ClipSpan(margins.top, s.height, 0, h);
  for (int64_t j = 0; j < sy.length && sx.length > 0; ++j) {
    std::memcpy(buffer.data() + 4 * ((sy.destination + j) * w + sx.destination),
                s.base_pixels.data() + 4 * ((sy.source_offset + j) * s.width + sx.source_offset),
                static_cast<size_t>(4 * sx.length));
  }
  bool grown = margins.left > 0 || margins.top > 0 || margins.right > 0 || margins.bottom > 0;
  CommitResult(dest, buffer, w, h, grown ? 1 : s.has_alpha);
  return 0;
}
