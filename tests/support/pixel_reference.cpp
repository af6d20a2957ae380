// Reference arithmetic for the pixel tests.
#include "support/pixel_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

double Floor(double x) {
  return std::floor(x);
}

}  // namespace

// Each mode is worked in double with its floor written out. s and d are channel values 0..255, and
// any mode outside 0..18 yields -1.
int ReferenceF(int mode, int s, int d) {
  double S = s, D = d;
  switch (mode) {
    case 0:
      return s;
    case 1:
      return std::min(s + d, 255);
    case 2:
      return std::max(s - d, 0);
    case 3:
      // For example, s=200 and d=100 give floor(20000/255) = floor(78.43) = 78.
      return static_cast<int>(Floor(S * D / 255));
    case 4:
      // d=0 is taken apart so there is no division by zero. Otherwise, for example, s=100 and
      // d=200 give floor(25500/200) = 127.
      return d == 0 ? (s == 0 ? 0 : 255) : static_cast<int>(std::min(Floor(255 * S / D), 255.0));
    case 5:
      return static_cast<int>(S + D - Floor(S * D / 255));
    case 6:
      return std::max(s, d);
    case 7:
      return std::min(s, d);
    case 8:
      return std::abs(s - d);
    case 9:
      return static_cast<int>(S + D - 2 * Floor(S * D / 255));
    case 10:
      if (d < 128) return static_cast<int>(Floor(2 * S * D / 255));
      if (d == 128) return s;
      // d=128 returns s as it is. For example, s=100 and d=200 give 400 - 257 + floor(11200/255) =
      // 143 + 43 = 186.
      return static_cast<int>(2 * D - 257 + Floor(S * (512 - 2 * D) / 255));
    case 11:
      // Because s is at most 255, the divisor 256 - S is at least 1. At s=255 the result is
      // min(256 x D, 255).
      return static_cast<int>(std::min(Floor(256 * D / (256 - S)), 255.0));
    case 12:
      return static_cast<int>(std::max(255 - Floor(256 * (255 - D) / (S + 1)), 0.0));
    case 13:
      return std::max(s + d - 255, 0);
    case 14:
      if (s < 128) return static_cast<int>(Floor(2 * S * D / 255));
      if (s == 128) return d;
      return static_cast<int>(2 * S - 257 + Floor(D * (512 - 2 * S) / 255));
    case 15: {
      double q, divisor;
      if (s < 128) {
        q = std::trunc(16384.0 - std::sqrt(256 - D));
        divisor = 32768;
      } else if (d <= 32) {
        q = std::trunc(16384.0 - (768 - 8 * D) * std::sqrt(256 - D));
        divisor = 32768;
      } else {
        q = std::trunc(16384.0 - std::sqrt(256 - D));
        divisor = 65536;
      }
      // Whatever branch picked q and divisor, s=128 leaves d unchanged because S - 128 is 0.
      return static_cast<int>(std::clamp(D + Floor((S - 128) * q / divisor), 0.0, 255.0));
    }
    case 16:
      if (s == 0) return 0;
      if (s < 128)
        return static_cast<int>(std::max(std::trunc((255 * (2 * S + D) - 65025) / (2 * S)), 0.0));
      // For example, s=200 and d=100 give floor(25500/110) = 231.
      if (s < 255) return static_cast<int>(std::min(Floor(255 * D / (510 - 2 * S)), 255.0));
      return 255;
    case 17:
      return std::clamp(2 * s + d - 256, 0, 255);
    case 18:
      return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
  }
  return -1;
}

namespace {

uint8_t Fade(int d, int f, double w, double scale) {
  // Moves d toward f by w/scale, using floor. A negative step therefore rounds down: d=100, f=51,
  // w=128, scale=256 gives 100 + floor(-24.5) = 75.
  return static_cast<uint8_t>(d + Floor((f - d) * w / scale));
}

}  // namespace

// The expected pixel of the default variant's kernel entry (family, mode, opacity).
void ReferencePixel(Family family, int mode, int a, const MaskWeights& m, int vague, int progress,
                    uint8_t* d, const uint8_t* s, const uint8_t* mask) {
  bool full = a == 256;
  int sa = s[3];
  switch (family) {
    case Family::kOpaque:
      for (int c = 0; c < 4; ++c) {
        int f = ReferenceF(mode, s[c], d[c]);
        // The branch order decides the formula. The special cases for modes 0, 1, 3 and 5 are
        // checked before the generic full and fade paths.
        if (mode == 0 && !full && a == 128) {
          // At opacity 128, mode 0 averages and rounds up. For example, d=10 and s=21 give
          // floor(32/2) = 16.
          d[c] = static_cast<uint8_t>(Floor((d[c] + s[c] + 1) / 2.0));
        } else if (mode == 1 && !full) {
          d[c] = static_cast<uint8_t>(std::min(d[c] + Floor(s[c] * a / 256.0), 255.0));
        } else if (mode == 3 && full) {
          // At full opacity, mode 3 uses (s + 1)/256 rather than /255. For example, d=200 and
          // s=100 give floor(20200/256) = 78.
          d[c] = static_cast<uint8_t>(Floor(d[c] * (s[c] + 1) / 256.0));
        } else if (mode == 5 && full) {
          d[c] =
              static_cast<uint8_t>(std::min(d[c] + s[c] - Floor(d[c] * (s[c] + 1) / 256.0), 255.0));
        } else if (full) {
          d[c] = static_cast<uint8_t>(f);
        } else if (mode == 8) {
          // Mode 8 truncates toward zero, whereas Fade takes the floor.
          d[c] = static_cast<uint8_t>(d[c] + std::trunc((f - d[c]) * a / 256.0));
        } else {
          d[c] = Fade(d[c], f, a, 256);
        }
      }
      return;
    case Family::kAlpha: {
      if (mode == 0) {
        // The weight is the source alpha, scaled by a when not full: sa=200 and a=128 give 100.
        // All four channels, alpha included, are mixed.
        int w = full ? sa : static_cast<int>(Floor(sa * a / 256.0));
        for (int c = 0; c < 4; ++c) {
          double v = Floor(d[c] * (256 - w) / 256.0) + Floor(s[c] * (w + 1) / 256.0);
          d[c] = static_cast<uint8_t>(std::min(255.0, v));
        }
        return;
      }
      // The other alpha modes weigh by sa + 1 at full opacity and change only R, G and B, so d's
      // alpha keeps its value.
      double w = full ? sa + 1 : Floor((a * sa + a) / 256.0);
      for (int c = 0; c < 3; ++c) d[c] = Fade(d[c], ReferenceF(mode, s[c], d[c]), w, 256);
      return;
    }
    case Family::kOpaqueMasked: {
      // This case works out each channel's weight from that channel's own mask byte rather than
      // from m. The weight is clamped to 0..255 and then has 1 added, so it lands in 1..256.
      if (mode == 0 && full && vague != 256) {
        for (int c = 0; c < 4; ++c) {
          int w =
              std::clamp((vague >> 1) * progress - 128 * vague + progress + (vague >> 1) * mask[c],
                         0, 255) +
              1;
          d[c] = static_cast<uint8_t>(d[c] + Floor(s[c] * w / 256.0) - Floor(d[c] * w / 256.0));
        }
        return;
      }
      // Every other masked case takes its one weight from the table entry of the first mask byte.
      int w = m[mask[0]];
      if (mode == 0 && full) {
        for (int c = 0; c < 3; ++c)
          d[c] = static_cast<uint8_t>(d[c] - Floor((d[c] - s[c]) * w / 256.0));
        return;
      }
      // Weights of 0 or 1 leave the destination untouched.
      if (w <= 1) return;
      for (int c = 0; c < 3; ++c) d[c] = Fade(d[c], ReferenceF(mode, s[c], d[c]), w, 256);
      return;
    }
    case Family::kAlphaMasked: {
      int w = m[mask[0]];
      if (w <= 1) return;
      // The table weight times the alpha weight is out of 65536; mode 0 uses sa and the other
      // modes sa + 1.
      double weight = double(w) * (mode == 0 ? sa : sa + 1);
      for (int c = 0; c < 3; ++c) d[c] = Fade(d[c], ReferenceF(mode, s[c], d[c]), weight, 65536);
      return;
    }
  }
}

MaskWeights ReferenceMaskWeights(int opacity, int progress, int vague) {
  MaskWeights m;
  for (int i = 0; i < 256; ++i) {
    double w;
    if (vague == 256) {
      // A hard edge: mask values at or above 256 - progress get 256 and the rest get 0. Progress 0
      // selects none, and progress 256 selects all.
      w = i >= 256 - progress ? 256 : 0;
    } else {
      double base = Floor(vague / 2.0) * progress - 128.0 * vague + progress;
      // The ramp is capped at 255 and then has 1 added, so it lies in 1..256 before it is scaled
      // by floor(opacity x w / 256).
      w = std::min(Floor(i * vague / 2.0) + base, 255.0) + 1;
    }
    m[i] = static_cast<int32_t>(Floor(opacity * w / 256));
  }
  return m;
}
