// The vector kernels, written once over a vector type V and instantiated by each vector file:
// kernels_sse2.cpp and kernels_avx2.cpp define V (the instruction wrappers) and the attribute
// macros kVectorFn / kVectorInline for their instruction set, then include this file inside an
// anonymous namespace. Every result equals the scalar reference's bit for bit.
//
// Bytes are widened to 16-bit lanes with in-lane unpacks (Lo: pixels 0-1 of each 128-bit lane,
// Hi: pixels 2-3) and packed back with a saturating in-lane pack, so per-pixel values built as
// 32-bit lanes in pixel order are spread to the same layout with in-lane 32-bit unpacks.
//
// The weighting identities used throughout (all products fit 16 bits unsigned):
//   d + floor((f - d) * w / 256)  ==  (d * (256 - w) + f * w) >> 8           for 0 <= w <= 256
//   d - floor((d - s) * w / 256)  ==  (d * (256 - w) + s * w + 255) >> 8     for 0 <= w <= 256
//   floor(x / 255)                ==  mulhi_u16(x, 0x8081) >> 7              for 0 <= x < 65536
//   floor(x * w / 65536) for |x| <= 255, 0 <= w <= 65536: the signed high product of x and the
//   low 16 bits of w, plus x when w >= 32768 (those bits read as w - 65536 when signed).

using R = V::R;

constexpr int32_t kTableOnly[] = {kBlendDivide, kBlendColourDodge, kBlendColourBurn,
                                  kBlendSoftLight, kBlendVividLight};

constexpr bool IsTableOnly(int32_t mode) {
  for (int32_t m : kTableOnly) {
    if (m == mode) return true;
  }
  return false;
}

kVectorInline R Div255(R x) {
  return V::Shr16<7>(V::MulHiU16(x, V::Set16(static_cast<int16_t>(0x8081))));
}

// (d * (256 - w) + f * w) >> 8 on 16-bit lanes.
kVectorInline R Fade16(R d, R f, R w) {
  return V::Shr16<8>(V::Add16(V::Mul16(d, V::Sub16(V::Set16(256), w)), V::Mul16(f, w)));
}

// Per-pixel 32-bit values in pixel order (each at most 0xffff) spread to every channel of the
// Lo and Hi halves.
kVectorInline void Spread(R per_pixel, R* lo, R* hi) {
  R both = V::Or(per_pixel, V::Shl32<16>(per_pixel));
  *lo = V::UnpackLo32(both, both);
  *hi = V::UnpackHi32(both, both);
}

// 0xffff in the three colour lanes of each pixel, 0 in the alpha lane.
kVectorInline R ColourLanes() {
  return V::Set64(0x0000ffffffffffffLL);
}

// Overlay with d choosing the branch; hard light is the same with the operands exchanged.
kVectorInline R Overlay16(R s, R d) {
  R low = Div255(V::Shl16<1>(V::Mul16(s, d)));
  R twice = V::Shl16<1>(d);
  R high =
      V::Add16(V::Sub16(twice, V::Set16(257)), Div255(V::Mul16(s, V::Sub16(V::Set16(512), twice))));
  R below = V::GtS16(V::Set16(128), d);
  R middle = V::Eq16(d, V::Set16(128));
  return V::Select(below, low, V::Select(middle, s, high));
}

// F(s, d) on 16-bit lanes for the modes with a closed form.
template <int32_t kMode>
kVectorInline R F16(R s, R d) {
  if constexpr (kMode == kBlendNormal) {
    return s;
  } else if constexpr (kMode == kBlendAdd) {
    return V::MinS16(V::Add16(s, d), V::Set16(255));
  } else if constexpr (kMode == kBlendSubtract) {
    return V::MaxS16(V::Sub16(s, d), V::Zero());
  } else if constexpr (kMode == kBlendMultiply) {
    return Div255(V::Mul16(s, d));
  } else if constexpr (kMode == kBlendScreen) {
    return V::Sub16(V::Add16(s, d), Div255(V::Mul16(s, d)));
  } else if constexpr (kMode == kBlendLighten) {
    return V::MaxS16(s, d);
  } else if constexpr (kMode == kBlendDarken) {
    return V::MinS16(s, d);
  } else if constexpr (kMode == kBlendDifference) {
    return V::Sub16(V::MaxS16(s, d), V::MinS16(s, d));
  } else if constexpr (kMode == kBlendExclusion) {
    return V::Sub16(V::Add16(s, d), V::Shl16<1>(Div255(V::Mul16(s, d))));
  } else if constexpr (kMode == kBlendOverlay) {
    return Overlay16(s, d);
  } else if constexpr (kMode == kBlendLinearBurn) {
    return V::MaxS16(V::Sub16(V::Add16(s, d), V::Set16(255)), V::Zero());
  } else if constexpr (kMode == kBlendHardLight) {
    return Overlay16(d, s);
  } else if constexpr (kMode == kBlendLinearLight) {
    R sum = V::Sub16(V::Add16(V::Shl16<1>(s), d), V::Set16(256));
    return V::MinS16(V::MaxS16(sum, V::Zero()), V::Set16(255));
  } else {
    static_assert(kMode == kBlendPinLight);
    R twice = V::Shl16<1>(s);
    R low = V::MinS16(d, twice);
    R high = V::MaxS16(d, V::Sub16(twice, V::Set16(255)));
    return V::Select(V::GtS16(V::Set16(128), s), low, high);
  }
}

// What one kernel call keeps in registers.
struct Ctx {
  const uint8_t* table;        // the mode's F table (table-only modes)
  const MaskWeights* weights;  // M (masked kernels)
  int32_t a;                   // opacity
};

// F of a whole vector, as its Lo and Hi halves.
template <int32_t kMode>
kVectorInline void FHalves(const Ctx& c, R s, R d, R* f_lo, R* f_hi) {
  if constexpr (IsTableOnly(kMode)) {
    R f = V::GatherF(c.table, s, d);
    *f_lo = V::Lo(f);
    *f_hi = V::Hi(f);
  } else {
    *f_lo = F16<kMode>(V::Lo(s), V::Lo(d));
    *f_hi = F16<kMode>(V::Hi(s), V::Hi(d));
  }
}

// The mask weights of a vector's pixels, those of 1 or less replaced by 0 (not drawn).
kVectorInline R MaskWeightsOf(const Ctx& c, R mask) {
  R w = V::GatherWeights(c.weights->data(), mask);
  return V::And(V::GtS32(w, V::Set32(1)), w);
}

// A row: full vectors, then the last pixels through a padded copy with the same arithmetic.
template <R (*kBlock)(const Ctx&, R d, R s, R m)>
kVectorFn void RunRow(const Ctx& c, uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                      int32_t bytes) {
  int32_t i = 0;
  for (; i + V::kBytes <= bytes; i += V::kBytes) {
    R m = mask != nullptr ? V::Load(mask + i) : V::Zero();
    V::Store(dst + i, kBlock(c, V::Load(dst + i), V::Load(src + i), m));
  }
  if (i == bytes) return;
  alignas(32) uint8_t d[V::kBytes] = {};
  alignas(32) uint8_t s[V::kBytes] = {};
  alignas(32) uint8_t m[V::kBytes] = {};
  size_t rest = static_cast<size_t>(bytes - i);
  std::memcpy(d, dst + i, rest);
  std::memcpy(s, src + i, rest);
  if (mask != nullptr) std::memcpy(m, mask + i, rest);
  V::Store(d, kBlock(c, V::Load(d), V::Load(s), V::Load(m)));
  std::memcpy(dst + i, d, rest);
}

// --- the four families ---------------------------------------------------------------------

template <int32_t kMode>
kVectorFn R OpaqueFullBlock(const Ctx& c, R d, R s, R) {
  if constexpr (IsTableOnly(kMode)) {
    return V::GatherF(c.table, s, d);
  } else {
    return V::Pack(F16<kMode>(V::Lo(s), V::Lo(d)), F16<kMode>(V::Hi(s), V::Hi(d)));
  }
}

template <int32_t kMode>
kVectorInline R OpaqueFadedHalf(R d, R f, R a) {
  if constexpr (kMode == kBlendDifference) {
    // The step rounds toward zero: move by floor(|f - d| * a / 256) toward f.
    R step = V::Shr16<8>(V::Mul16(V::Sub16(V::MaxS16(f, d), V::MinS16(f, d)), a));
    return V::Select(V::GtS16(f, d), V::Add16(d, step), V::Sub16(d, step));
  } else {
    return Fade16(d, f, a);
  }
}

template <int32_t kMode>
kVectorFn R OpaqueFadedBlock(const Ctx& c, R d, R s, R) {
  R f_lo, f_hi;
  FHalves<kMode>(c, s, d, &f_lo, &f_hi);
  R a = V::Set16(static_cast<int16_t>(c.a));
  return V::Pack(OpaqueFadedHalf<kMode>(V::Lo(d), f_lo, a),
                 OpaqueFadedHalf<kMode>(V::Hi(d), f_hi, a));
}

template <int32_t kMode, bool kFull>
kVectorFn R AlphaBlock(const Ctx& c, R d, R s, R) {
  R f_lo, f_hi;
  FHalves<kMode>(c, s, d, &f_lo, &f_hi);
  R sa_lo, sa_hi;
  Spread(V::Shr32<24>(s), &sa_lo, &sa_hi);
  R w_lo, w_hi;
  if (kFull || c.a == 256) {  // (256 * sa + 256) >> 8 = sa + 1 would not fit 16 bits
    w_lo = V::Add16(sa_lo, V::Set16(1));
    w_hi = V::Add16(sa_hi, V::Set16(1));
  } else {
    R a = V::Set16(static_cast<int16_t>(c.a));
    w_lo = V::Shr16<8>(V::Add16(V::Mul16(sa_lo, a), a));
    w_hi = V::Shr16<8>(V::Add16(V::Mul16(sa_hi, a), a));
  }
  R colour = ColourLanes();
  return V::Pack(Fade16(V::Lo(d), f_lo, V::And(w_lo, colour)),
                 Fade16(V::Hi(d), f_hi, V::And(w_hi, colour)));
}

template <int32_t kMode>
kVectorFn R OpaqueMaskedBlock(const Ctx& c, R d, R s, R m) {
  R f_lo, f_hi;
  FHalves<kMode>(c, s, d, &f_lo, &f_hi);
  R w_lo, w_hi;
  Spread(MaskWeightsOf(c, m), &w_lo, &w_hi);
  R colour = ColourLanes();
  return V::Pack(Fade16(V::Lo(d), f_lo, V::And(w_lo, colour)),
                 Fade16(V::Hi(d), f_hi, V::And(w_hi, colour)));
}

// d + floor((f - d) * w / 65536) for w = weight * factor (each at most 256) on 16-bit lanes.
kVectorInline R WideFade(R d, R f, R weight, R factor) {
  R low = V::Mul16(weight, factor);
  R high = V::MulHiU16(weight, factor);  // 1 only for a product of exactly 65536
  R x = V::Sub16(f, d);
  R wrapped = V::Or(V::GtS16(V::Zero(), low), V::GtS16(high, V::Zero()));
  return V::Add16(d, V::Add16(V::MulHiS16(x, low), V::And(wrapped, x)));
}

template <int32_t kMode>
kVectorFn R AlphaMaskedBlock(const Ctx& c, R d, R s, R m) {
  R f_lo, f_hi;
  FHalves<kMode>(c, s, d, &f_lo, &f_hi);
  R w_lo, w_hi;
  Spread(MaskWeightsOf(c, m), &w_lo, &w_hi);
  R sa_lo, sa_hi;
  Spread(V::Shr32<24>(s), &sa_lo, &sa_hi);
  if constexpr (kMode != kBlendNormal) {
    sa_lo = V::Add16(sa_lo, V::Set16(1));
    sa_hi = V::Add16(sa_hi, V::Set16(1));
  }
  R colour = ColourLanes();
  return V::Pack(WideFade(V::Lo(d), f_lo, V::And(w_lo, colour), sa_lo),
                 WideFade(V::Hi(d), f_hi, V::And(w_hi, colour), sa_hi));
}

template <R (*kBlock)(const Ctx&, R, R, R)>
kVectorFn void KernelEntry(const KernelParams& p, uint8_t* dst, const uint8_t* src,
                           const uint8_t* mask, int32_t bytes) {
  Ctx c{nullptr, p.mask_weights, p.opacity};
  RunRow<kBlock>(c, dst, src, mask, bytes);
}

template <int32_t kMode, R (*kBlock)(const Ctx&, R, R, R)>
kVectorFn void TableKernelEntry(const KernelParams& p, uint8_t* dst, const uint8_t* src,
                                const uint8_t* mask, int32_t bytes) {
  Ctx c{p.tables->mode[kMode].data(), p.mask_weights, p.opacity};
  RunRow<kBlock>(c, dst, src, mask, bytes);
}

// --- primitives ---------------------------------------------------------------------------

// Every byte faded toward the source by a / 256 (a = 128: the rounding average).
kVectorFn R NormalFadedBlock(const Ctx& c, R d, R s, R) {
  if (c.a == 128) return V::AvgU8(d, s);
  R a = V::Set16(static_cast<int16_t>(c.a));
  return V::Pack(Fade16(V::Lo(d), V::Lo(s), a), Fade16(V::Hi(d), V::Hi(s), a));
}

kVectorFn void BlendNormal(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  RunRow<NormalFadedBlock>(Ctx{nullptr, nullptr, a}, dst, src, nullptr, n);
}

kVectorFn void CrossFade(uint8_t* dst, const uint8_t* first, const uint8_t* second, int32_t a,
                         int32_t n) {
  if (dst != first) std::memmove(dst, first, static_cast<size_t>(n));
  RunRow<NormalFadedBlock>(Ctx{nullptr, nullptr, a}, dst, second, nullptr, n);
}

// min(255, floor(d * (256 - w) / 256) + floor(s * (w + 1) / 256)) on one half.
kVectorInline R NormalAlphaHalf(R d, R s, R w) {
  R kept = V::Shr16<8>(V::Mul16(d, V::Sub16(V::Set16(256), w)));
  R added = V::Shr16<8>(V::Mul16(s, V::Add16(w, V::Set16(1))));
  return V::Add16(kept, added);  // the pack saturates at 255
}

// Normal over alpha. Vectors whose pixels are all clear leave the destination as it is (and are
// not written); all opaque ones are copied: both are what the arithmetic gives.
template <bool kFaded>
kVectorFn void NormalAlphaRow(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  const R opacity = V::Set16(static_cast<int16_t>(a));
  int32_t i = 0;
  alignas(32) uint8_t dt[V::kBytes] = {};
  alignas(32) uint8_t st[V::kBytes] = {};
  size_t rest = 0;
  for (;;) {
    uint8_t* d_at = dst + i;
    const uint8_t* s_at = src + i;
    if (i + V::kBytes > n) {
      if (i == n) return;
      rest = static_cast<size_t>(n - i);
      std::memcpy(dt, d_at, rest);
      std::memcpy(st, s_at, rest);
      d_at = dt;
      s_at = st;
    }
    R s = V::Load(s_at);
    uint32_t clear = static_cast<uint32_t>(V::MoveMask8(V::Eq8(s, V::Zero()))) & V::kAlphaBits;
    if (clear != V::kAlphaBits) {
      uint32_t opaque = static_cast<uint32_t>(V::MoveMask8(V::Eq8(s, V::Set8(-1)))) & V::kAlphaBits;
      if (!kFaded && opaque == V::kAlphaBits) {
        V::Store(d_at, s);
      } else {
        R d = V::Load(d_at);
        R w_lo, w_hi;
        Spread(V::Shr32<24>(s), &w_lo, &w_hi);
        if constexpr (kFaded) {
          w_lo = V::Shr16<8>(V::Mul16(w_lo, opacity));
          w_hi = V::Shr16<8>(V::Mul16(w_hi, opacity));
        }
        V::Store(d_at, V::Pack(NormalAlphaHalf(V::Lo(d), V::Lo(s), w_lo),
                               NormalAlphaHalf(V::Hi(d), V::Hi(s), w_hi)));
      }
    }
    if (rest != 0) {
      std::memcpy(dst + i, dt, rest);
      return;
    }
    i += V::kBytes;
  }
}

kVectorFn void BlendNormalAlpha(uint8_t* dst, const uint8_t* src, int32_t n) {
  NormalAlphaRow<false>(dst, src, 256, n);
}

kVectorFn void BlendNormalAlphaFaded(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  NormalAlphaRow<true>(dst, src, a, n);
}

// Hard edge: colour bytes step toward the layer by M[mask blue byte], rounding upward.
kVectorFn R NormalMaskedHardBlock(const Ctx& c, R d, R s, R m) {
  R w_lo, w_hi;
  Spread(MaskWeightsOf(c, m), &w_lo, &w_hi);
  R colour = ColourLanes();
  w_lo = V::And(w_lo, colour);
  w_hi = V::And(w_hi, colour);
  R up = V::Set16(255);
  R lo = V::Shr16<8>(V::Add16(
      V::Add16(V::Mul16(V::Lo(d), V::Sub16(V::Set16(256), w_lo)), V::Mul16(V::Lo(s), w_lo)), up));
  R hi = V::Shr16<8>(V::Add16(
      V::Add16(V::Mul16(V::Hi(d), V::Sub16(V::Set16(256), w_hi)), V::Mul16(V::Hi(s), w_hi)), up));
  return V::Pack(lo, hi);
}

// Soft edge: each byte's weight comes from the mask byte of its own channel:
// clamp(base + slope * m, 0, 255) + 1, then d + floor(s * w / 256) - floor(d * w / 256).
struct SoftMask {
  int16_t base;
  int16_t slope;
};

kVectorInline R SoftMaskedHalf(R d, R s, R m, R base, R slope) {
  R w = V::AddsS16(base, V::Mul16(m, slope));
  w = V::Add16(V::MinS16(V::MaxS16(w, V::Zero()), V::Set16(255)), V::Set16(1));
  return V::Sub16(V::Add16(d, V::Shr16<8>(V::Mul16(s, w))), V::Shr16<8>(V::Mul16(d, w)));
}

kVectorFn void BlendNormalMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask,
                                 const MaskWeights& weights, int32_t progress, int32_t vague,
                                 int32_t n) {
  if (vague == 256) {
    RunRow<NormalMaskedHardBlock>(Ctx{nullptr, &weights, 256}, dst, src, mask, n);
    return;
  }
  if (vague < 0 || vague > 255) {
    // Outside this range base + slope * m may leave 16 bits.
    BlendNormalMaskedReference(dst, src, mask, weights, progress, vague, n);
    return;
  }
  const R base = V::Set16(static_cast<int16_t>(MaskBase(progress, vague)));
  const R slope = V::Set16(static_cast<int16_t>(vague >> 1));
  int32_t i = 0;
  for (; i + V::kBytes <= n; i += V::kBytes) {
    R d = V::Load(dst + i), s = V::Load(src + i), m = V::Load(mask + i);
    V::Store(dst + i, V::Pack(SoftMaskedHalf(V::Lo(d), V::Lo(s), V::Lo(m), base, slope),
                              SoftMaskedHalf(V::Hi(d), V::Hi(s), V::Hi(m), base, slope)));
  }
  if (i < n) {
    BlendNormalMaskedReference(dst + i, src + i, mask + i, weights, progress, vague, n - i);
  }
}

kVectorFn R AddBlock(const Ctx&, R d, R s, R) {
  return V::AddsU8(d, s);
}
kVectorFn R AddFadedBlock(const Ctx& c, R d, R s, R) {
  R a = V::Set16(static_cast<int16_t>(c.a));
  return V::Pack(V::Add16(V::Lo(d), V::Shr16<8>(V::Mul16(V::Lo(s), a))),
                 V::Add16(V::Hi(d), V::Shr16<8>(V::Mul16(V::Hi(s), a))));
}
kVectorFn R SubtractBlock(const Ctx&, R d, R s, R) {
  return V::SubsU8(s, d);
}
kVectorInline R MultiplyHalf(R d, R s) {
  return V::Shr16<8>(V::Mul16(d, V::Add16(s, V::Set16(1))));
}
kVectorFn R MultiplyBlock(const Ctx&, R d, R s, R) {
  return V::Pack(MultiplyHalf(V::Lo(d), V::Lo(s)), MultiplyHalf(V::Hi(d), V::Hi(s)));
}
kVectorFn R ScreenBlock(const Ctx&, R d, R s, R) {
  return V::Pack(V::Sub16(V::Add16(V::Lo(d), V::Lo(s)), MultiplyHalf(V::Lo(d), V::Lo(s))),
                 V::Sub16(V::Add16(V::Hi(d), V::Hi(s)), MultiplyHalf(V::Hi(d), V::Hi(s))));
}
kVectorFn R LightenBlock(const Ctx&, R d, R s, R) {
  return V::MaxU8(d, s);
}
kVectorFn R DarkenBlock(const Ctx&, R d, R s, R) {
  return V::MinU8(d, s);
}
kVectorFn R LinearBurnBlock(const Ctx&, R d, R s, R) {
  return V::SubsU8(s, V::Xor(d, V::Set8(-1)));  // s - (255 - d), floored at 0
}
kVectorFn R LinearLightBlock(const Ctx&, R d, R s, R) {
  R lo = V::Sub16(V::Add16(V::Shl16<1>(V::Lo(s)), V::Lo(d)), V::Set16(256));
  R hi = V::Sub16(V::Add16(V::Shl16<1>(V::Hi(s)), V::Hi(d)), V::Set16(256));
  return V::Pack(lo, hi);  // the pack clamps to 0-255
}

template <R (*kBlock)(const Ctx&, R, R, R)>
kVectorFn void Primitive(uint8_t* dst, const uint8_t* src, int32_t n) {
  RunRow<kBlock>(Ctx{nullptr, nullptr, 256}, dst, src, nullptr, n);
}

template <R (*kBlock)(const Ctx&, R, R, R)>
kVectorFn void FadedPrimitive(uint8_t* dst, const uint8_t* src, int32_t a, int32_t n) {
  RunRow<kBlock>(Ctx{nullptr, nullptr, a}, dst, src, nullptr, n);
}

// --- installation -------------------------------------------------------------------------

template <int32_t kMode>
void InstallMode(KernelSet* set) {
  constexpr bool kOpaqueFadedPrimitive =
      kMode == kBlendNormal || kMode == kBlendAdd || kMode == kBlendScreen;
  constexpr bool kOpaqueFullPrimitive =
      kMode == kBlendNormal || kMode == kBlendAdd || kMode == kBlendSubtract ||
      kMode == kBlendMultiply || kMode == kBlendScreen || kMode == kBlendLighten ||
      kMode == kBlendDarken || kMode == kBlendLinearBurn || kMode == kBlendLinearLight;
  constexpr bool kAlphaPrimitive = kMode == kBlendNormal || kMode == kBlendAdd;
  if constexpr (!kOpaqueFadedPrimitive) {
    set->opaque[kMode * 2] = TableKernelEntry<kMode, OpaqueFadedBlock<kMode>>;
  }
  if constexpr (!kOpaqueFullPrimitive) {
    set->opaque[kMode * 2 + 1] = TableKernelEntry<kMode, OpaqueFullBlock<kMode>>;
  }
  if constexpr (!kAlphaPrimitive) {
    set->alpha[kMode * 2] = TableKernelEntry<kMode, AlphaBlock<kMode, false>>;
    set->alpha[kMode * 2 + 1] = TableKernelEntry<kMode, AlphaBlock<kMode, true>>;
  }
  set->opaque_masked[kMode * 2] = TableKernelEntry<kMode, OpaqueMaskedBlock<kMode>>;
  if constexpr (kMode != kBlendNormal) {
    set->opaque_masked[kMode * 2 + 1] = TableKernelEntry<kMode, OpaqueMaskedBlock<kMode>>;
  }
  set->alpha_masked[kMode * 2] = TableKernelEntry<kMode, AlphaMaskedBlock<kMode>>;
}

template <int32_t... kModes>
void InstallModes(KernelSet* set, std::integer_sequence<int32_t, kModes...>) {
  (InstallMode<kModes>(set), ...);
}

void InstallVectorKernels(KernelSet* set) {
  RowPrimitives& p = set->primitives;
  if (set->default_variant) {
    // The baseline variant differs in these; it keeps its reference forms.
    p.BlendNormal = BlendNormal;
    p.BlendNormalAlpha = BlendNormalAlpha;
    p.BlendNormalAlphaFaded = BlendNormalAlphaFaded;
    p.CrossFade = CrossFade;
  }
  p.BlendNormalMasked = BlendNormalMasked;
  p.BlendAdd = Primitive<AddBlock>;
  p.BlendAddFaded = FadedPrimitive<AddFadedBlock>;
  p.BlendAddAlpha = Primitive<AlphaBlock<kBlendAdd, true>>;
  p.BlendAddAlphaFaded = FadedPrimitive<AlphaBlock<kBlendAdd, false>>;
  p.BlendSubtract = Primitive<SubtractBlock>;
  p.BlendMultiply = Primitive<MultiplyBlock>;
  p.BlendScreen = Primitive<ScreenBlock>;
  p.BlendScreenFaded = FadedPrimitive<OpaqueFadedBlock<kBlendScreen>>;
  p.BlendLighten = Primitive<LightenBlock>;
  p.BlendDarken = Primitive<DarkenBlock>;
  p.BlendLinearBurn = Primitive<LinearBurnBlock>;
  p.BlendLinearLight = Primitive<LinearLightBlock>;
  InstallModes(set, std::make_integer_sequence<int32_t, kBlendModeCount>());
}
