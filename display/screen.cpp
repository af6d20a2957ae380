// Screen modes of the main window: displayed size, offset, presentation buffer and size limits.
#include "display/screen.h"

#include <algorithm>
#include <cmath>

#include "core/engine.h"

namespace {

// Width over height as a double, with 1 for a height of 0 or less so callers never divide by zero;
// 640 x 480 gives 1.333.
double Aspect(PictureSize logical) {
  return logical.height <= 0 ? 1.0 : double(logical.width) / double(logical.height);
}

// Clamps to the int32 range before the cast, so a huge double still converts to a defined value;
// the fraction is dropped toward zero, so 1439.9 becomes 1439.
int32_t Truncate(double v) {
  return static_cast<int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// Rounds halves upward through floor(v + 0.5): 2.5 becomes 3 and -2.5 becomes -2, then clamps like
// Truncate.
int32_t Round(double v) {
  return static_cast<int32_t>(
      std::clamp(std::floor(v + 0.5), double(INT32_MIN), double(INT32_MAX)));
}

// a x b / c in 64 bits; 0 for c = 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  // The product is taken in 64 bits, so 8192 x 8192 cannot overflow; the quotient truncates toward
  // zero and is clamped to int32.
  if (c == 0) return 0;
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{a} * b / c, INT32_MIN, INT32_MAX));
}

}  // namespace

PictureSize ShownSizeFor(int32_t mode, PictureSize logical, PictureSize target, PictureSize screen,
                         PictureSize previous) {
  int32_t w = logical.width;
  int32_t h = logical.height;
  int32_t tw = target.width;
  int32_t th = target.height;
  // Whether the target is relatively wider than the picture: fitting then follows its height.
  bool height_limits = int64_t{th} <= int64_t{h} * tw / std::max(w, 1);
  PictureSize shown;
  // Example: logical 640 x 480 and target 1920 x 1080 make height_limits true, since 1080 <= 480 x
  // 1920 / 640 = 1440. Fit then gives 1440 x 1080, and Fill gives 1920 x 1440, which overflows the
  // target's height and is cropped.
  switch (mode) {
    case kScaleNone:
      shown = logical;
      break;
    case kScaleFit:
      shown = height_limits ? PictureSize{MulDiv(w, th, h), th} : PictureSize{tw, MulDiv(h, tw, w)};
      break;
    case kScaleFill:
      shown = height_limits ? PictureSize{tw, MulDiv(h, tw, w)} : PictureSize{MulDiv(w, th, h), th};
      break;
    case kScaleStretch:
      shown = target;
      break;
    // An unknown mode keeps previous as it is and skips the screen check below.
    default:
      return previous;
  }
  // Fill is meant to overflow its target, so only the other modes fall back. The fallback ignores
  // the aspect: a 1920 x 1080 screen gives 960 x 540.
  if (mode != kScaleFill && (shown.width > screen.width || shown.height > screen.height)) {
    shown = PictureSize{screen.width / 2, screen.height / 2};
  }
  return shown;
}

// Example: logical 640 x 480 on a 1920 x 1080 screen gives a = 1.333 and m = 120, so the smallest
// client is 160 x 120. The largest height is min(1080, 1920 / 1.333 = 1440) = 1080, so the largest
// client is 1440 x 1080.
ClientLimits ClientLimitsFor(PictureSize logical, PictureSize screen) {
  double a = Aspect(logical);
  int32_t m = std::min(logical.width, logical.height) / 4;
  double largest = std::min(double(screen.height), double(screen.width) / a);
  return ClientLimits{PictureSize{Truncate(a * m), m},
                      PictureSize{Truncate(a * largest), Truncate(largest)}};
}

// Example with logical 640 x 480: going from 640 x 480 to 800 x 500 changes both sides. The width
// proposal is 800 x 600 and the height proposal 667 x 500, so the wider one, 800 x 600, wins.
PictureSize AspectKeptSize(PictureSize logical, PictureSize before, PictureSize after) {
  double a = Aspect(logical);
  PictureSize by_width{after.width, Round(after.width / a)};
  PictureSize by_height{Round(after.height * a), after.height};
  bool width_changed = after.width != before.width;
  bool height_changed = after.height != before.height;
  if (width_changed && !height_changed) return by_width;
  if (height_changed && !width_changed) return by_height;
  if (!width_changed) return after;
  return by_width.width >= by_height.width ? by_width : by_height;
}

// The other side is truncated by MulDiv and becomes 0 when the logical side it divides by is 0.
PictureSize ClientSizeForShownWidth(PictureSize logical, int32_t width, PictureSize screen) {
  width = std::min(width, screen.width);
  return PictureSize{width, MulDiv(width, logical.height, logical.width)};
}

PictureSize ClientSizeForShownHeight(PictureSize logical, int32_t height, PictureSize screen) {
  height = std::min(height, screen.height);
  return PictureSize{MulDiv(height, logical.width, logical.height), height};
}

// A width above kMaxLayerWidth never reuses the buffer, so AllocatePixelBuffer always sees that
// size.
int SizePresentBuffer(Engine& engine, PictureSize size) {
  PixelBuffer& buffer = engine.display.screen.present_buffer;
  // A buffer grown for the largest client size serves every smaller picture as it is.
  if (size.width <= kMaxLayerWidth && buffer.data() != nullptr &&
      buffer.size() >= PresentBufferBytes(size)) {
    return 0;
  }
  return AllocatePixelBuffer(engine, size.width, size.height, &buffer);
}

size_t PresentBufferBytes(PictureSize size) {
  if (size.width <= 0 || size.height <= 0) return 0;
  // 4 bytes a pixel, plus one spare row and 4 spare bytes; 640 x 480 needs 1231364 bytes.
  return size_t{4} * size_t(size.width) * (size_t(size.height) + 1) + 4;
}

int UpdateShownSize(Engine& engine, PictureSize target) {
  DisplayState& display = engine.display;
  ScreenState& screen = display.screen;
  const GameWindow& main = display.windows[0];
  PictureSize logical{main.width, main.height};
  // A maximised window always fits the picture inside, whatever the mode.
  int32_t mode =
      screen.maximised && !screen.full_screen ? int32_t{kScaleFit} : display.settings.scaling_mode;
  PictureSize shown =
      ShownSizeFor(mode, logical, target, PictureSize{screen.width, screen.height}, screen.shown);
  bool centred = screen.full_screen || screen.maximised;
  // Centring halves the spare space: shown 1440 x 1080 in a 1920 x 1080 target gives offsets (240,
  // 0). Fill can make an offset negative: 1920 x 1440 gives an offset_y of -180.
  screen.offset_x = centred ? (target.width - shown.width) / 2 : 0;
  screen.offset_y = centred ? (target.height - shown.height) / 2 : 0;
  if (centred) screen.client = target;
  bool changed = shown != screen.shown;
  screen.shown = shown;
  // The buffer is touched only when the displayed size changed; otherwise the result is 0.
  return changed ? SizePresentBuffer(engine, shown) : 0;
}
