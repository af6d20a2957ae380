// Reference image operations, pixel by pixel from the rules (see filter_reference.h).
#include "support/filter_reference.h"

#include <algorithm>
#include <cmath>

namespace ref {
namespace {

// Reads channel c of a pixel in the 0xAARRGGBB layout: 0 blue, 1 green, 2 red, 3 alpha. For
// example, Byte(0x11223344, 2) is 0x22.
int Byte(uint32_t p, int c) {
  return int((p >> (8 * c)) & 0xff);
}

// Channels are not masked here, so each value must already be in 0..255 or it spills into the next
// byte.
uint32_t Pixel(int b, int g, int r, int a) {
  return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24;
}

int Clamp255(int64_t v) {
  return int(std::min<int64_t>(std::max<int64_t>(v, 0), 255));
}

// Rounds toward minus infinity, unlike integer division, which truncates. FloorDiv(-3, 2) is -2,
// where -3 / 2 gives -1.
int64_t FloorDiv(int64_t a, int64_t b) {
  return int64_t(std::floor(double(a) / double(b)));
}

// Every pixel starts as 0, which is transparent black. Blur and Scale rely on this: Blur ORs
// channels into it, and Scale leaves skipped pixels at 0.
Pic Blank(int w, int h, bool alpha) {
  Pic p;
  p.w = w;
  p.h = h;
  p.px.assign(size_t(w) * size_t(h), 0);
  p.alpha = alpha;
  return p;
}

// The box is inclusive, so left 2 and right 5 give a width of 4.
int Width(Box r) {
  return int(r.right - r.left + 1);
}
int Height(Box r) {
  return int(r.bottom - r.top + 1);
}

// A pixel of s, or 0 outside it.
uint32_t Get(const Pic& s, int64_t x, int64_t y) {
  return x >= 0 && y >= 0 && x < s.w && y < s.h ? s.At(x, y) : 0;
}

}  // namespace

Pic Noise(int w, int h, uint32_t seed, bool alpha) {
  Pic p = Blank(w, h, alpha);
  // The seed is mixed once before the per-pixel generator starts, so nearby seeds still give
  // unrelated pictures.
  uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The state advances once per pixel in row order, so each pixel's noise depends on its place
      // in the scan as well as on the seed.
      state = state * 1103515245u + 12345u;
      int noise = int(state >> 27);  // 0-31
      // Blue ramps from 0 at the left column to 255 at the right, plus noise, wrapped by & 255.
      // The max guards against dividing by zero when the width is 1.
      int b = (x * 255 / std::max(w - 1, 1) + noise) & 255;
      int g = (y * 255 / std::max(h - 1, 1) + 2 * noise) & 255;
      int r = ((x + y) * 37 + noise * 5) & 255;
      // Alpha takes other bits of the same state. It is 255 when the picture has no alpha.
      int a = alpha ? int((state >> 9) & 255) : 255;
      p.At(x, y) = Pixel(b, g, r, a);
    }
  }
  return p;
}

Pic Flat(int w, int h, uint32_t pixel, bool alpha) {
  Pic p = Blank(w, h, alpha);
  std::fill(p.px.begin(), p.px.end(), pixel);
  return p;
}

// Each output pixel comes from the pixel at the same offset inside r. The colour kinds keep the
// input alpha byte, while mirror and flip copy whole pixels.
Pic ColourFilter(Colour kind, const Pic& s, Box r, int64_t p) {
  Pic out = Blank(Width(r), Height(r), s.alpha);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) {
      uint32_t in = s.At(r.left + x, r.top + y);
      int c[3] = {Byte(in, 0), Byte(in, 1), Byte(in, 2)};
      int o[3] = {c[0], c[1], c[2]};
      // This is a truncated mean, so (10, 20, 31) gives 20.
      int grey = (c[0] + c[1] + c[2]) / 3;
      switch (kind) {
        case Colour::kBrightness:
          // p 128 leaves the channel unchanged, and p 200 adds 72 before clamping.
          for (int i = 0; i < 3; ++i) o[i] = Clamp255(c[i] + p - 128);
          break;
        case Colour::kTone:
          for (int i = 0; i < 3; ++i) {
            // Byte i of p sets channel i. Above 128 it moves the channel toward 255 by (k - 128) /
            // 128 of the gap; below 128 it moves toward 0. For example, c 100 with k 192 gives 100
            // + 155 * 64 / 128 = 177.
            int k = int((p >> (8 * i)) & 255);
            int hi = std::max(k - 128, 0);
            int lo = std::max(128 - k, 0);
            o[i] = c[i] + (255 - c[i]) * hi / 128 - c[i] * lo / 128;
          }
          break;
        case Colour::kSaturation:
          // Below 128 each channel moves toward grey: p 0 reaches grey and p 64 goes halfway. For
          // example, c 200 with grey 100 and p 64 gives 200 + FloorDiv(-6400, 128) = 150.
          if (p < 128) {
            for (int i = 0; i < 3; ++i) o[i] = int(c[i] + FloorDiv((grey - c[i]) * (128 - p), 128));
          } else {
            // u starts as the full gain p - 128. Any channel whose result would leave 0..255
            // lowers u to the gain that just keeps it inside, so all three channels share one
            // gain. For example, c 250, grey 200, p 255: 250 + 49 is over 255, so u = min(127,
            // trunc(128 * 5 / 50)) = 12, giving 250 + 4 = 254.
            int64_t u = p - 128;
            for (int i = 0; i < 3; ++i) {
              int64_t spread = c[i] - grey;
              int64_t result = c[i] + FloorDiv(spread * (p - 128), 128);
              if (result > 255)
                u = std::min<int64_t>(u,
                                      int64_t(std::trunc(128.0 * (255 - c[i]) / double(spread))));
              if (result < 0)
                u = std::min<int64_t>(u, int64_t(std::trunc(-128.0 * c[i] / double(spread))));
            }
            for (int i = 0; i < 3; ++i) o[i] = int(c[i] + FloorDiv(u * (c[i] - grey), 128));
          }
          break;
        case Colour::kThreshold: {
          // Compares the channel sum with 3p rather than dividing. With p 100, a sum of 300 or
          // more turns white.
          int v = c[0] + c[1] + c[2] >= 3 * p ? 255 : 0;
          o[0] = o[1] = o[2] = v;
          break;
        }
        case Colour::kNegative:
          for (int i = 0; i < 3; ++i) o[i] = 255 - c[i];
          break;
        case Colour::kSepia: {
          // The weights add up to 1024, so v / 1048576 is a weighted mean of the channels. The
          // constants then move blue and green down and red up. Blue and green need only the floor
          // at 0, and red only the cap at 255.
          double v = (117.0 * c[0] + 601.0 * c[1] + 306.0 * c[2]) * 1024;
          o[0] = int(std::max(std::trunc((v - 46347025) / 1048576), 0.0));
          o[1] = int(std::max(std::trunc((v - 287585) / 1048576), 0.0));
          o[2] = int(std::min(std::floor((v + 18748416) / 1048576), 255.0));
          break;
        }
        case Colour::kMirror:
          // Reads the column counted back from the right edge. The continue skips the repack
          // below, so alpha travels with the pixel.
          out.At(x, y) = s.At(r.right - x, r.top + y);
          continue;
        case Colour::kFlip:
          out.At(x, y) = s.At(r.left + x, r.bottom - y);
          continue;
      }
      out.At(x, y) = Pixel(o[0], o[1], o[2], Byte(in, 3));
    }
  }
  return out;
}

Pic Mosaic(const Pic& s, Box r, int64_t p) {
  // p of 0 or less acts as 1, so every block is a single pixel.
  int64_t n = std::max<int64_t>(p, 1);
  // The first grid line at or after the left (top) edge, counted back from the middle.
  auto first_line = [n](int64_t lo, int64_t hi) {
    // Starts from (hi + 1) / 2 and steps back by n while it stays at or after lo. For example, lo
    // 0, hi 9, n 4 gives 5 and then 1, so the blocks are 0, 1..4, 5..8 and 9.
    int64_t line = (hi + 1) / 2;
    while (line - n >= lo) line -= n;
    return line;
  };
  auto block = [n](int64_t v, int64_t lo, int64_t hi, int64_t line, int64_t* b0, int64_t* b1) {
    // Values before the first line share one partial block from lo. Others start at the last grid
    // line at or below v and end n - 1 later, cut at hi; in the example, v 9 gives the block 9..9.
    if (v < line) {
      *b0 = lo;
      *b1 = line - 1;
    } else {
      *b0 = line + (v - line) / n * n;
      *b1 = std::min(*b0 + n - 1, hi);
    }
  };
  int64_t lx = first_line(r.left, r.right);
  int64_t ly = first_line(r.top, r.bottom);
  Pic out = Blank(Width(r), Height(r), s.alpha);
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    for (int64_t x = r.left; x <= r.right; ++x) {
      int64_t x0, x1, y0, y1;
      block(x, r.left, r.right, lx, &x0, &x1);
      block(y, r.top, r.bottom, ly, &y0, &y1);
      int64_t sum[3] = {0, 0, 0};
      for (int64_t v = y0; v <= y1; ++v) {
        for (int64_t u = x0; u <= x1; ++u) {
          for (int c = 0; c < 3; ++c) sum[c] += Byte(s.At(u, v), c);
        }
      }
      // Each block holds at least one pixel. The mean per channel is truncated, while each pixel
      // keeps its own alpha.
      int64_t count = (x1 - x0 + 1) * (y1 - y0 + 1);
      out.At(x - r.left, y - r.top) =
          Pixel(int(sum[0] / count), int(sum[1] / count), int(sum[2] / count), Byte(s.At(x, y), 3));
    }
  }
  return out;
}

Pic Scatter(const Pic& s, Box r, int64_t p, uint32_t* random) {
  // The table holds all 24 orderings of the four cell slots. Entry i names which before-pixel's
  // colour lands in slot i.
  static const int kOrders[24][4] = {
      {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0},
      {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1},
      {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2}, {1, 0, 3, 2}, {0, 1, 3, 2},
      {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3}};
  Pic out = Blank(Width(r), Height(r), s.alpha);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) out.At(x, y) = s.At(r.left + x, r.top + y);
  }
  // A cell is the 2x2 square at (x, y). *random advances once per cell, so the caller's state
  // reflects how many cells were shuffled.
  auto shuffle = [&](int64_t x, int64_t y) {
    *random = *random * 214013u + 2531011u;
    // Bits 16-30 of the new state, taken modulo 24, pick the ordering.
    const int* order = kOrders[((*random >> 16) & 0x7fff) % 24];
    uint32_t* at[4] = {&out.At(x, y), &out.At(x + 1, y), &out.At(x, y + 1), &out.At(x + 1, y + 1)};
    uint32_t before[4] = {*at[0], *at[1], *at[2], *at[3]};
    // Colour comes from the chosen pixel, but alpha stays with its slot.
    for (int i = 0; i < 4; ++i) *at[i] = (before[order[i]] & 0xffffff) | (before[i] & 0xff000000);
  };
  // The loop runs p / 2 rounds, so p below 2 leaves a plain copy. Round i shifts the forward
  // sweep's first column right by i and the backward sweep's left by i.
  for (int64_t i = 0; i < p / 2; ++i) {
    for (int64_t y = 0; y + 1 < out.h; y += 2) {
      for (int64_t x = i; x + 1 < out.w; x += 2) shuffle(x, y);
    }
    // For odd heights this sweep pairs rows h-2/h-1, h-4/h-3 and so on, one row off from the
    // forward sweep, so the last row also gets shuffled.
    for (int64_t y = out.h - 2; y >= 0; y -= 2) {
      for (int64_t x = out.w - 2 - i; x >= 0; x -= 2) shuffle(x, y);
    }
  }
  return out;
}

// The colour is read from the point rotated about the centre by an angle of p tenths of a degree
// at the centre, falling linearly to 0 at distance m.
Pic Swirl(const Pic& s, Box r, int64_t p) {
  int w = Width(r);
  int h = Height(r);
  int cx = w / 2;
  int cy = h / 2;
  // m is just over half the diagonal, so the angle stays positive across the rectangle. A 100 x
  // 100 box gives floor(142.42 * 0.5) + 1 = 72.
  int m = int(std::floor((std::hypot(w, h) + 1) * 0.5)) + 1;
  Pic out = Blank(w, h, s.alpha);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int ring = int(std::trunc(std::hypot(std::abs(x - cx), std::abs(y - cy))));
      double degrees = double(p) / 10 * (1 - double(ring) / m);
      // cos and sin are held in 1/256 steps, truncated toward zero.
      int64_t cs = int64_t(std::cos(degrees * M_PI / 180) * 256);
      int64_t sn = int64_t(std::sin(degrees * M_PI / 180) * 256);
      int64_t sx = cx + FloorDiv((cy - y) * sn + (x - cx) * cs, 256);
      int64_t sy = cy + FloorDiv((x - cx) * sn + (y - cy) * cs, 256);
      // Source points that fall outside are pulled to the nearest edge pixel of the rectangle.
      sx = std::clamp<int64_t>(sx, 0, w - 1);
      sy = std::clamp<int64_t>(sy, 0, h - 1);
      out.At(x, y) = s.At(r.left + sx, r.top + sy);
    }
  }
  return out;
}

Pic Wave(const Pic& s, Box r, int kind, int64_t a, int64_t phase) {
  Pic out = Blank(Width(r), Height(r), s.alpha);
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    for (int64_t x = r.left; x <= r.right; ++x) {
      int64_t sx = x;
      int64_t sy = y;
      // Offsets past the rectangle all land on its edge: held at +-1e15 before they are whole.
      double across = double(a) * std::sin((double(y) + double(phase)) * M_PI / 180);
      double down = double(a) * std::cos((double(x) + double(phase)) * M_PI / 180);
      // Kind 22 skips the horizontal offset and kind 21 skips the vertical one; any other kind
      // takes both.
      if (kind != 22) sx += int64_t(std::trunc(std::clamp(across, -1e15, 1e15)));
      if (kind != 21) sy += int64_t(std::trunc(std::clamp(down, -1e15, 1e15)));
      sx = std::clamp(sx, r.left, r.right);
      sy = std::clamp(sy, r.top, r.bottom);
      out.At(x - r.left, y - r.top) = s.At(sx, sy);
    }
  }
  return out;
}

namespace {

// Soft weights: 512 in the band, halving outward one step at a time.
std::vector<int64_t> SoftWeights(int64_t r) {
  // r must be at least 1, which Blur ensures. For example, r 4 gives band 1 and weights 64, 128,
  // 256, 512, 512, 512, 256, 128, 64. With a long radius, the halving reaches 0, so far taps carry
  // no weight.
  std::vector<int64_t> w(static_cast<size_t>(2 * r + 1));
  int64_t band = 2 * r / 8;
  for (int64_t k = r - band; k <= r + band; ++k) w[size_t(k)] = 512;
  int64_t v = 512;
  for (int64_t k = r - band - 1; k >= 0; --k) {
    v /= 2;
    w[size_t(k)] = v;
    w[size_t(2 * r - k)] = v;
  }
  return w;
}

// One blur pass over channel c of the picture (values per pixel), across or down.
std::vector<int> Pass(const std::vector<int>& in, int w, int h, bool across, bool soft, int64_t r) {
  std::vector<int> out(in.size());
  std::vector<int64_t> weights = soft ? SoftWeights(r) : std::vector<int64_t>{};
  int n = across ? w : h;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int i = across ? x : y;
      int64_t sum = 0;
      int64_t total = 0;
      // The box pass skips taps past the line's ends, so edge pixels average only the taps that
      // exist. The soft pass clamps instead, repeating the edge pixel with the tap's own weight.
      for (int64_t k = -r; k <= r; ++k) {
        int64_t at = i + k;
        if (!soft && (at < 0 || at >= n)) continue;
        at = std::clamp<int64_t>(at, 0, n - 1);
        int64_t weight = soft ? weights[size_t(k + r)] : 1;
        int value = across ? in[size_t(y * w + at)] : in[size_t(at * w + x)];
        sum += weight * value;
        total += weight;
      }
      // total is always positive because the centre tap is always counted. The mean is truncated.
      out[size_t(y * w + x)] = int(sum / total);
    }
  }
  return out;
}

}  // namespace

Pic Blur(const Pic& s, Box r, int kind, int64_t p) {
  int w = Width(r);
  int h = Height(r);
  // The radius is at least 1, so p of 0 still blurs.
  int64_t radius = std::max<int64_t>(p, 1);
  bool soft = kind == 2 || kind == 6;
  bool shadow = kind == 6 || kind == 7;
  // Kind 4 blurs only down and kind 3 only across; all other kinds do both passes.
  bool across = kind != 4;
  bool down = kind != 3;
  Pic out = Blank(w, h, s.alpha);
  for (int c = 0; c < 4; ++c) {
    std::vector<int> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) plane[size_t(y * w + x)] = Byte(s.At(r.left + x, r.top + y), c);
    }
    // Shadow kinds blur only alpha and set colour to 0, leaving a black shadow of the alpha. Other
    // kinds blur alpha only when the picture has it and otherwise write 255.
    bool blurred = shadow ? c == 3 : (c < 3 || s.alpha);
    if (blurred) {
      if (across) plane = Pass(plane, w, h, true, soft, radius);
      if (down) plane = Pass(plane, w, h, false, soft, radius);
    }
    for (size_t i = 0; i < plane.size(); ++i) {
      int v = plane[i];
      if (shadow && c < 3) v = 0;
      if (!shadow && c == 3 && !s.alpha) v = 255;
      // Each value is an average of bytes and so fits in its byte, which lets the channels be ORed
      // into the zeroed output.
      out.px[i] |= uint32_t(v) << (8 * c);
    }
  }
  return out;
}

// Variants 1 to 3 fill r: 1 with p's colour made opaque, 2 with p's low byte as alpha only, 3 with
// p as it stands. Any other variant fades alpha across columns.
Pic AlphaTool(const Pic& s, Box r, int variant, int64_t p, int64_t q) {
  Pic out = s;
  bool whole = r.left == 0 && r.top == 0 && r.right == s.w - 1 && r.bottom == s.h - 1;
  uint32_t value = uint32_t(p);
  if (variant <= 3) {
    for (int64_t y = r.top; y <= r.bottom; ++y) {
      for (int64_t x = r.left; x <= r.right; ++x) {
        uint32_t& o = out.At(x, y);
        if (variant == 1) o = 0xff000000u | (value & 0xffffff);
        if (variant == 2) o = (o & 0xffffff) | (value & 0xff) << 24;
        if (variant == 3) o = value;
      }
    }
    uint32_t a = variant == 2 ? (value & 0xff) : value >> 24;
    // Variants 2 and 3 mark the picture as having alpha unless the whole picture was filled with
    // alpha 255. Variant 1 leaves the flag as it was.
    if (variant >= 2) out.alpha = a != 255 || !whole;
    return out;
  }
  // The gradient covers r's rows but every column of the picture.
  for (int64_t y = r.top; y <= r.bottom; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      uint32_t& o = out.At(x, y);
      int64_t a = o >> 24;
      if (p == q) {
        // With p equal to q the cut is hard: every column after p becomes transparent.
        if (x > p) a = 0;
      } else if (p < q) {
        if (x > q) {
          a = 0;
        } else if (x >= p) {
          // Alpha fades from full at p to none at q. For example, p 0 and q 255 at column 51 give
          // k 51, so alpha 255 becomes 204.
          int64_t k = int64_t(std::trunc((double(x) - double(p)) * 255 / (double(q) - double(p))));
          a = a * (255 - k) / 255;
        }
      } else {
        if (x < q) {
          a = 0;
        } else if (x <= p) {
          // When p is above q the fade runs the other way: nothing before q, rising to full alpha
          // at p.
          int64_t k = int64_t(std::trunc((double(x) - double(q)) * 255 / (double(p) - double(q))));
          a = a * k / 255;
        }
      }
      o = (o & 0xffffff) | uint32_t(a) << 24;
    }
  }
  // The flag is set after any gradient.
  out.alpha = true;
  return out;
}

namespace {

int Lerp(int f, int a, int b) {
  // f is a fraction in 1/256 and the result truncates, so Lerp(128, 10, 20) gives 15.
  return ((256 - f) * a + f * b) >> 8;
}

// The bilinear sample at (px, py) in 1/256 pixel; the neighbour past the last column or row is
// the edge pixel; 0 outside.
uint32_t Bilinear(const Pic& s, int64_t px, int64_t py, const int* remap) {
  if (px < 0 || py < 0 || px / 256 >= s.w || py / 256 >= s.h) return 0;
  int64_t x = px / 256;
  int64_t y = py / 256;
  // At the last column or row the fraction is 0, so the edge pixel is used on its own.
  int fx = x + 1 < s.w ? int(px % 256) : 0;
  int fy = y + 1 < s.h ? int(py % 256) : 0;
  // The remap steepens the fraction for sharpening, and is applied only where a next column or row
  // exists.
  if (remap != nullptr && x + 1 < s.w) fx = remap[fx];
  if (remap != nullptr && y + 1 < s.h) fy = remap[fy];
  int64_t x1 = std::min<int64_t>(x + 1, s.w - 1);
  int64_t y1 = std::min<int64_t>(y + 1, s.h - 1);
  int o[4];
  for (int c = 0; c < 4; ++c) {
    int top = Lerp(fx, Byte(s.At(x, y), c), Byte(s.At(x1, y), c));
    int bottom = Lerp(fx, Byte(s.At(x, y1), c), Byte(s.At(x1, y1), c));
    o[c] = Lerp(fy, top, bottom);
  }
  return Pixel(o[0], o[1], o[2], o[3]);
}

int64_t Position(int64_t numerator, int64_t extent, int64_t out_extent) {
  // Output extents are in hundredths, so dividing by (pixels - 1) * 100 maps the last output pixel
  // to the far end. A single pixel divides by 100 instead. For example, 3 outputs over a
  // 900-hundredth extent put x 2 at 512 * 900 / 200 = 2304, which is 9 pixels.
  int64_t divisor = out_extent == 100 ? 100 : out_extent - 100;
  return numerator * extent / divisor;
}

uint32_t Average(uint32_t a, uint32_t b) {
  int o[4];
  // Each channel is the mean rounded half up, so 3 and 4 give 4.
  for (int c = 0; c < 4; ++c) o[c] = (Byte(a, c) + Byte(b, c) + 1) >> 1;
  return Pixel(o[0], o[1], o[2], o[3]);
}

double CubicK(double t) {
  t = std::fabs(t);
  // The kernel is 1 at 0, falls to 0 at 1, dips negative between 1 and 2 (about -0.125 at 1.5) and
  // ends at 0 at 2.
  if (t <= 1) return 1 - 2 * t * t + t * t * t;
  if (t <= 2) return 4 - 8 * t + 5 * t * t - t * t * t;
  return 0;
}

double LanczosL(double x) {
  // This is pi rounded to single precision.
  const double pi = 3.1415927410125732;
  auto sinc = [pi](double t) { return t == 0 ? 1.0 : std::sin(pi * t) / (pi * t); };
  x = std::fabs(x);
  return x < 2 ? sinc(x) * sinc(x / 2) : 0;
}

// One Lanczos-2 pass along a line of n_in values per channel into n_out.
std::vector<uint32_t> LanczosLine(const std::vector<uint32_t>& in, int n_out) {
  int64_t n_in = int64_t(in.size());
  // s is output steps per input step. Downscaling makes sigma equal s, below 1, which widens the
  // support to 2 / sigma and scales the weights down to match. Upscaling keeps sigma at 1.
  double s = n_in == 1 ? double(n_out) : double(n_out - 1) / double(n_in - 1);
  double sigma = n_out == 1 ? 1.0 / double(n_in) : std::min(1.0, s);
  double support = 2 / sigma;
  std::vector<uint32_t> out(static_cast<size_t>(n_out));
  for (int i = 0; i < n_out; ++i) {
    // Dividing by s aligns the ends: output 0 reads input 0 and the last output reads the last
    // input. A single output reads the middle, with a kernel wide enough to span the line.
    double d = n_out == 1 ? double(n_in - 1) / 2 : i / s;
    int64_t sum[4] = {0, 0, 0, 0};
    int64_t total = 0;
    for (int64_t k = int64_t(std::floor(d - support)); k <= int64_t(std::ceil(d + support)); ++k) {
      // Weights are fixed point with 65536 as one, truncated, and can be negative.
      int64_t w = int64_t(LanczosL((d - double(k)) * sigma) * sigma * 65536);
      int64_t at = k;
      while (at < 0 || at >= n_in) at = at < 0 ? -at : 2 * n_in - at - 1;
      for (int c = 0; c < 4; ++c) sum[c] += w * Byte(in[size_t(at)], c);
      total += w;
    }
    if (total <= 0) total = 1;
    int o[4];
    for (int c = 0; c < 3; ++c) o[c] = Clamp255(sum[c] / total);
    int64_t a = sum[3] / total;
    // Alpha above 252 snaps to fully opaque.
    o[3] = a < 0 ? 0 : (a > 252 ? 255 : int(a));
    out[size_t(i)] = Pixel(o[0], o[1], o[2], o[3]);
  }
  return out;
}

}  // namespace

Pic Scale(const Pic& s, Box r, Box fine, int kind, int ow, int oh, bool sharpen) {
  Pic out = Blank(ow, oh, s.alpha);
  int64_t W = r.right - r.left + 1;
  int64_t H = r.bottom - r.top + 1;
  if (kind == 10) {
    // The step is 16.16 and x * step >> 16 floors. For example, W 10 and ow 4 give step 163840, so
    // x 3 reads column 7. Get returns 0 outside the picture.
    int64_t step_x = (int64_t(uint16_t(W)) << 16) / ow;
    int64_t step_y = (int64_t(uint16_t(H)) << 16) / oh;
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        out.At(x, y) = Get(s, r.left + ((x * step_x) >> 16), r.top + ((y * step_y) >> 16));
      }
    }
    return out;
  }
  if (kind == 21 || kind == 41) {
    int remap[256];
    // The table stretches the fraction by 1.25 about 128 and clamps it: f 0 becomes 0, f 64
    // becomes 48, and f 200 becomes 218.
    for (int f = 0; f < 256; ++f) remap[f] = Clamp255(int64_t(std::trunc((f - 128) * 1.25 + 128)));
    const int* steep = kind == 21 && sharpen ? remap : nullptr;
    int64_t ex = fine.right - fine.left;
    int64_t ey = fine.bottom - fine.top;
    // The left edge in hundredths drops to whole pixels and then to 1/256 units, so 250 becomes
    // 512.
    int64_t ox = fine.left / 100 * 256;
    int64_t oy = fine.top / 100 * 256;
    for (int y = 0; y < oh; ++y) {
      for (int x = 0; x < ow; ++x) {
        if (kind == 21) {
          out.At(x, y) = Bilinear(s, ox + Position(256 * x, ex, int64_t(ow) * 100),
                                  oy + Position(256 * y, ey, int64_t(oh) * 100), steep);
          continue;
        }
        // Supersampling takes four bilinear samples half an output step apart and averages them in
        // pairs with rounding.
        uint32_t q[2][2];
        for (int b = 0; b < 2; ++b) {
          for (int a = 0; a < 2; ++a) {
            // Samples are held at the rectangle's far end.
            int64_t sx =
                std::min(Position(256 * x + 128 * a, ex, int64_t(ow) * 100), ex * 256 / 100);
            int64_t sy =
                std::min(Position(256 * y + 128 * b, ey, int64_t(oh) * 100), ey * 256 / 100);
            q[b][a] = Bilinear(s, ox + sx, oy + sy, nullptr);
          }
        }
        out.At(x, y) = Average(Average(q[0][0], q[0][1]), Average(q[1][0], q[1][1]));
      }
    }
    return out;
  }
  if (kind == 31) {
    int K[513];
    for (int t = 0; t <= 512; ++t) K[t] = int(std::trunc(256 * CubicK(t / 256.0)));
    for (int i = 0; i < oh; ++i) {
      // Y is the source position in 1/256 pixel: the high part picks the row and the low 8 bits
      // are the fraction. For example, H 10, oh 4 and i 1 give 640, which is row 2 with fraction
      // 128.
      int64_t Y = ((int64_t(i) * 65536 / oh) * H) >> 8;
      int64_t sy = r.top + (Y >> 8);
      int64_t fy = Y & 255;
      for (int j = 0; j < ow; ++j) {
        int64_t X = ((int64_t(j) * 65536 / ow) * W) >> 8;
        int64_t sx = r.left + (X >> 8);
        int64_t fx = X & 255;
        // A source point outside the picture leaves the output pixel at 0.
        if (sx < 0 || sx >= s.w || sy < 0 || sy >= s.h) continue;
        // These are the distances in 1/256 from the sample to the taps at sx-1 through sx+2. All
        // of them lie in 0..512, inside the K table.
        const int64_t dx[4] = {256 + fx, fx, 256 - fx, 512 - fx};
        const int64_t dy[4] = {256 + fy, fy, 256 - fy, 512 - fy};
        int64_t sum[4] = {0, 0, 0, 0};
        int64_t total = 0;
        for (int b = 0; b < 4; ++b) {
          for (int a = 0; a < 4; ++a) {
            int64_t x = sx - 1 + a;
            int64_t y = sy - 1 + b;
            // Taps outside the picture are dropped, and total renormalises over the taps that
            // remain.
            if (x < 0 || y < 0 || x >= s.w || y >= s.h) continue;
            int64_t w = int64_t(K[dx[a]]) * K[dy[b]] / 256;
            for (int c = 0; c < 4; ++c) sum[c] += w * Byte(s.At(x, y), c);
            total += w;
          }
        }
        if (total == 0) total = 1;
        int o[4];
        for (int c = 0; c < 4; ++c) o[c] = Clamp255(sum[c] / total);
        out.At(j, i) = Pixel(o[0], o[1], o[2], o[3]);
      }
    }
    return out;
  }
  // Lanczos-2: rows first, then columns.
  std::vector<std::vector<uint32_t>> across(static_cast<size_t>(H));
  for (int64_t y = 0; y < H; ++y) {
    std::vector<uint32_t> line(static_cast<size_t>(W));
    for (int64_t x = 0; x < W; ++x) line[size_t(x)] = Get(s, r.left + x, r.top + y);
    // Each row is first resampled to ow pixels, so the column pass below works on ow columns of H
    // values.
    across[size_t(y)] = LanczosLine(line, ow);
  }
  for (int x = 0; x < ow; ++x) {
    std::vector<uint32_t> column(static_cast<size_t>(H));
    for (int64_t y = 0; y < H; ++y) column[size_t(y)] = across[size_t(y)][size_t(x)];
    std::vector<uint32_t> done = LanczosLine(column, oh);
    for (int y = 0; y < oh; ++y) out.At(x, y) = done[size_t(y)];
  }
  return out;
}

Pic Rotate(const Pic& s, int kind, int64_t degrees) {
  // Normalises to 0..359 even for negative input, so -90 becomes 270.
  int64_t d = ((degrees % 360) + 360) % 360;
  // cos and sin in 16.16, exact at quarter turns.
  int64_t c = int64_t(std::lround(std::cos(double(d) * M_PI / 180) * 65536));
  int64_t sn = int64_t(std::lround(std::sin(double(d) * M_PI / 180) * 65536));
  if (d % 90 == 0) {
    c = d == 0 ? 65536 : (d == 180 ? -65536 : 0);
    sn = d == 90 ? 65536 : (d == 270 ? -65536 : 0);
  }
  // Any angle that is not a multiple of 180 marks the result as having alpha.
  Pic out = Blank(s.w, s.h, d % 180 == 0 ? s.alpha : true);
  int64_t cx = s.w / 2;
  int64_t cy = s.h / 2;
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      // Each output pixel maps back to the source by rotating about (cx, cy) in 16.16.
      int64_t X = cx * 65536 + (x - cx) * c - (y - cy) * sn;
      int64_t Y = cy * 65536 + (x - cx) * sn + (y - cy) * c;
      if (kind == 13) {
        // Shifting down by 8 bits turns 16.16 into the 1/256 units Bilinear takes.
        out.At(x, y) =
            X < 0 || Y < 0 ? 0 : Bilinear(s, FloorDiv(X, 256), FloorDiv(Y, 256), nullptr);
        continue;
      }
      // Every kind other than 13 uses the nearest pixel, found by adding half before the floor.
      // Get gives 0 outside the picture.
      int64_t sx = FloorDiv(X + 32768, 65536);
      int64_t sy = FloorDiv(Y + 32768, 65536);
      out.At(x, y) = Get(s, sx, sy);
    }
  }
  return out;
}

namespace {

int Reciprocal(int c, int k) {
  // The result is 256 * k / c, truncated and narrowed to int16_t, with c 0 giving 0. For example,
  // c 255 and k 128 give 128.
  return c == 0 ? 0 : int16_t(256 * k / c);
}

uint32_t Over(int kind, uint32_t dp, uint32_t sp, int s_op, int d_op) {
  int sa = Byte(sp, 3);
  int da = Byte(dp, 3);
  int alpha = 0;
  int o[3];
  auto colour = [&](int64_t w, int64_t scale) {
    for (int c = 0; c < 3; ++c)
      o[c] = int(Byte(dp, c) + FloorDiv((Byte(sp, c) - Byte(dp, c)) * w, scale));
  };
  if (kind == 34 && s_op == 256) {
    // This is plain over. For example, da 255 and sa 128 give alpha 255, and colour moves 128/256
    // of the way toward the source.
    alpha = da + sa - da * sa / 255;
    colour(Reciprocal(alpha, sa), 256);
  } else if (kind == 34) {
    alpha = da + int(FloorDiv(int64_t(s_op) * (sa - da * sa / 255), 256));
    colour(int64_t(s_op) * Reciprocal(alpha & 255, sa), 65536);
  } else if (s_op == 256) {
    // Kind 35 first scales the destination alpha by d_op / 256.
    int cd = (d_op * da) >> 8;
    alpha = cd + sa - cd * sa / 255;
    colour(Reciprocal(alpha & 255, sa), 256);
  } else {
    int cd = (d_op * da) >> 8;
    alpha = cd + ((s_op * (sa - ((cd * (sa + 1)) >> 8))) >> 8);
    for (int c = 0; c < 3; ++c) {
      int dd = Byte(dp, c);
      o[c] =
          dd + int(std::trunc(double(FloorDiv((Byte(sp, c) - dd) * s_op, 256) * sa) / (alpha + 1)));
    }
  }
  // Each channel is cut to its low byte before packing.
  return Pixel(o[0] & 255, o[1] & 255, o[2] & 255, alpha & 255);
}

}  // namespace

Pic Paste(const Pic& s, int s_opacity, const Pic& d, int d_opacity, const Pic* s2, int kind,
          int64_t x, int64_t y, int64_t weight) {
  Pic out = d;
  // An early return gives d back unchanged, including its alpha flag. Any paste that goes ahead
  // sets the flag.
  if (kind == 34 && s_opacity == 0) return out;
  if (kind == 36 && s2 == nullptr) return out;
  out.alpha = true;
  int64_t a = std::clamp<int64_t>(weight, 0, 256);
  for (int64_t v = 0; v < s.h; ++v) {
    for (int64_t u = 0; u < s.w; ++u) {
      int64_t tx = x + u;
      int64_t ty = y + v;
      // Only the overlap of s placed at (x, y) with d is written.
      if (tx < 0 || ty < 0 || tx >= d.w || ty >= d.h) continue;
      uint32_t sp = s.At(u, v);
      uint32_t& dp = out.At(tx, ty);
      if (kind == 34 || kind == 35) {
        dp = Over(kind, dp, sp, s_opacity, d_opacity);
      } else if (kind == 36) {
        if (u >= s2->w || v >= s2->h) continue;
        uint32_t second = s2->At(u, v);
        int o[4];
        for (int c = 0; c < 4; ++c) {
          int first = Byte(sp, c);
          // Weight 128 takes the rounded mean. Otherwise the result moves from the first picture
          // toward the second by a/256, so 0 keeps the first and 256 gives the second.
          o[c] = a == 128 ? (first + Byte(second, c) + 1) >> 1
                          : first + int(FloorDiv((Byte(second, c) - first) * a, 256));
        }
        dp = Pixel(o[0], o[1], o[2], o[3]);
      } else if (kind == 38) {
        // Kind 38 clears pixels that already match and writes the source elsewhere; kind 39 keeps
        // only matching pixels. Any other kind leaves d as it is.
        dp = dp == sp ? 0 : sp;
      } else if (kind == 39) {
        dp = dp == sp ? sp : 0;
      }
    }
  }
  return out;
}

Pic Trim(const Pic& s, int64_t edges, int64_t threshold) {
  // These start as an empty box, so bottom stays -1 when no pixel's alpha is above the threshold.
  int64_t top = s.h, bottom = -1, left = s.w, right = -1;
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      if (int64_t(s.At(x, y) >> 24) <= threshold) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  // With nothing above the threshold and any edge requested, the result is a single transparent
  // pixel. With edges 0, the whole picture is kept.
  if (bottom < 0 && edges != 0) {
    Pic clear = Blank(1, 1, true);
    return clear;
  }
  // Edge bits: 1 cuts the right side, 2 the left, 4 the bottom and 8 the top. For example, edges 3
  // crops only left and right.
  Box box{(edges & 2) ? left : 0, (edges & 8) ? top : 0, (edges & 1) ? right : s.w - 1,
          (edges & 4) ? bottom : s.h - 1};
  Pic out = Blank(Width(box), Height(box), s.alpha);
  for (int y = 0; y < out.h; ++y) {
    for (int x = 0; x < out.w; ++x) out.At(x, y) = s.At(box.left + x, box.top + y);
  }
  return out;
}

Pic Canvas(const Pic& s, int64_t left, int64_t top, int64_t right, int64_t bottom) {
  int w = int(left + s.w + right);
  int h = int(top + s.h + bottom);
  // Negative margins crop: pixels that land outside are skipped. Growing any side fills the new
  // area with alpha-0 pixels and marks the picture as having alpha.
  bool grown = left > 0 || top > 0 || right > 0 || bottom > 0;
  Pic out = Flat(w, h, 0x00808080u, grown || s.alpha);
  for (int64_t y = 0; y < s.h; ++y) {
    for (int64_t x = 0; x < s.w; ++x) {
      if (x + left >= 0 && x + left < w && y + top >= 0 && y + top < h) {
        out.At(x + left, y + top) = s.At(x, y);
      }
    }
  }
  return out;
}

}  // namespace ref
