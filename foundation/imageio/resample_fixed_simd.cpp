// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-point resample's row kernels with Highway's run-time dispatch. This file includes
// itself once per target, so it stays out of unity batches.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "foundation/imageio/resample_fixed_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "foundation/imageio/resample_fixed.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace vxlib::imageio::resample_fixed::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// The vertical pass, two rows a step: their bytes are widened and put side by side, sample by
// sample, so one widening multiply-add takes both. kPairs > 0 fixes the count of pairs, so the
// rows and weights stay in registers.
template <int kPairs>
size_t verticalRowFor(const uint8_t* const* HWY_RESTRICT rows, const uint32_t* HWY_RESTRICT pairWeights,
                      int taps, size_t count, int16_t* HWY_RESTRICT out) {
  const hn::ScalableTag<int16_t> d16;
  const hn::Repartition<int32_t, decltype(d16)> d32;
  const hn::Rebind<uint8_t, decltype(d16)> du8;
  const size_t n = hn::Lanes(d16);
  const auto half = hn::Set(d32, 1 << (kWeightBits - kLineBits - 1));
  const auto zero = hn::Zero(d32);
  constexpr int kMaxPairs = kPairs > 0 ? kPairs : 1;
  const int pairs = kPairs > 0 ? kPairs : (taps + 1) / 2;
  // An odd last tap pairs with itself under a zero weight.
  auto oddRow = [&](int k) { return 2 * k + 1 < taps ? rows[2 * k + 1] : rows[2 * k]; };
  const uint8_t* even[kMaxPairs];
  const uint8_t* odd[kMaxPairs];
  for (int k = 0; k < kMaxPairs && kPairs > 0; ++k) {
    even[k] = rows[2 * k];
    odd[k] = oddRow(k);
  }
  size_t i = 0;
  for (; i + n <= count; i += n) {
    auto lo0 = half, lo1 = zero, hi0 = half, hi1 = zero;
    for (int k = 0; k < pairs; ++k) {
      const uint8_t* e = kPairs > 0 ? even[k] : rows[2 * k];
      const uint8_t* o = kPairs > 0 ? odd[k] : oddRow(k);
      const auto a = hn::PromoteTo(d16, hn::LoadU(du8, e + i));
      const auto b = hn::PromoteTo(d16, hn::LoadU(du8, o + i));
      const auto w = hn::BitCast(d16, hn::Set(d32, static_cast<int32_t>(pairWeights[k])));
      lo0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, a, b), w, lo0, lo1);
      hi0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, a, b), w, hi0, hi1);
    }
    const auto lo = hn::ShiftRight<kWeightBits - kLineBits>(hn::RearrangeToOddPlusEven(lo0, lo1));
    const auto hi = hn::ShiftRight<kWeightBits - kLineBits>(hn::RearrangeToOddPlusEven(hi0, hi1));
    // Interleaving works within 128-bit blocks, and so does this narrowing: each block's samples
    // come back in their order.
    hn::StoreU(hn::ReorderDemote2To(d16, lo, hi), d16, out + i);
  }
  return i;
}
#endif

// Samples done; the caller makes the rest with the scalar reference.
size_t VerticalRowSimd(const uint8_t* const* HWY_RESTRICT rows, const uint32_t* HWY_RESTRICT pairWeights,
                       int taps, size_t count, int16_t* HWY_RESTRICT out) {
#if HWY_TARGET == HWY_SCALAR
  (void)rows, (void)pairWeights, (void)taps, (void)count, (void)out;
  return 0;
#else
  // The windows of the cache's levels (a reduction by up to 2: five to eight taps) unrolled.
  switch ((taps + 1) / 2) {
  case 3:
    return verticalRowFor<3>(rows, pairWeights, taps, count, out);
  case 4:
    return verticalRowFor<4>(rows, pairWeights, taps, count, out);
  default:
    return verticalRowFor<0>(rows, pairWeights, taps, count, out);
  }
#endif
}

#if HWY_TARGET != HWY_SCALAR
// The sums of one destination pixel of the horizontal pass, its four channels in a 128-bit
// vector. Each block takes a pair of taps: their two pixels' samples put side by side, channel
// by channel, so that one widening multiply-add makes both taps of all four channels. With
// 256-bit vectors one load takes four pixels, two pairs.
template <int kPairs, class D16>
HWY_INLINE hn::Vec<hn::Full128<int32_t>> horizontalSums(D16 d16, const int16_t* HWY_RESTRICT line,
                                                        const int32_t* HWY_RESTRICT first,
                                                        const uint32_t* HWY_RESTRICT wide, int pairs, int x) {
  const hn::Repartition<int32_t, D16> d32;
  const hn::Repartition<uint8_t, D16> d8;
  const hn::Full128<int32_t> b32;
  constexpr size_t kBlocks = sizeof(hn::Vec<D16>) / 16;
  const int count = kPairs > 0 ? kPairs : pairs;
  const int steps = (count + static_cast<int>(kBlocks) - 1) / static_cast<int>(kBlocks);
  const int stride = 2 * ((count + 1) / 2); // pairs of weights a pixel keeps in `wide`
  // The same byte moves in every 128-bit block.
  alignas(16) static constexpr uint8_t kPairUp[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
  const auto pairUp = hn::LoadDup128(d8, kPairUp);
  const int16_t* p = line + static_cast<size_t>(first[x]) * 4;
  const int16_t* w = reinterpret_cast<const int16_t*>(wide + static_cast<size_t>(x) * stride * 4);
  auto sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
  for (int k = 0; k < steps; ++k) {
    const auto two =
        hn::BitCast(d16, hn::TableLookupBytes(hn::BitCast(d8, hn::LoadU(d16, p + 8 * kBlocks * k)), pairUp));
    sum0 = hn::ReorderWidenMulAccumulate(d32, two, hn::LoadU(d16, w + 8 * kBlocks * k), sum0, sum1);
  }
  const auto sum = hn::RearrangeToOddPlusEven(sum0, sum1);
  if constexpr (kBlocks == 1)
    return sum;
  else
    return hn::Add(hn::LowerHalf(b32, sum), hn::UpperHalf(b32, sum));
}

// Rounded to bytes; narrowing saturates, which is the clamping to [0, 255].
template <class D32> HWY_INLINE auto roundToBytes(D32 d32, hn::Vec<D32> sums) {
  constexpr int kShift = kWeightBits + kLineBits;
  const hn::Rebind<uint8_t, D32> d8;
  return hn::DemoteTo(d8, hn::ShiftRight<kShift>(hn::Add(sums, hn::Set(d32, 1 << (kShift - 1)))));
}

template <int kPairs>
int horizontalRowFor(const int16_t* HWY_RESTRICT line, const int32_t* HWY_RESTRICT first,
                     const uint32_t* HWY_RESTRICT wide, int pairs, int dstWidth, uint8_t* HWY_RESTRICT out) {
  const hn::Full128<int32_t> b32;
  const hn::Rebind<uint8_t, decltype(b32)> b8;
  int x = 0;
#if HWY_TARGET <= HWY_AVX2
  // Two pixels' sums rounded together.
  const hn::Full256<int16_t> d16;
  const hn::Full256<int32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8;
  for (; x + 2 <= dstWidth; x += 2) {
    const auto two = hn::Combine(d32, horizontalSums<kPairs>(d16, line, first, wide, pairs, x + 1),
                                 horizontalSums<kPairs>(d16, line, first, wide, pairs, x));
    hn::StoreU(roundToBytes(d32, two), d8, out + static_cast<size_t>(x) * 4);
  }
#else
  const hn::Full128<int16_t> d16;
#endif
  for (; x < dstWidth; ++x)
    hn::StoreU(roundToBytes(b32, horizontalSums<kPairs>(d16, line, first, wide, pairs, x)), b8,
               out + static_cast<size_t>(x) * 4);
  return dstWidth;
}
#endif

// Pixels done; the caller makes the rest with the scalar reference.
int HorizontalRowSimd(const int16_t* HWY_RESTRICT line, const int32_t* HWY_RESTRICT first,
                      const uint32_t* HWY_RESTRICT wideWeights, int pairs, int dstWidth,
                      uint8_t* HWY_RESTRICT out) {
#if HWY_TARGET == HWY_SCALAR
  (void)line, (void)first, (void)wideWeights, (void)pairs, (void)dstWidth, (void)out;
  return 0;
#else
  // The windows of the cache's levels (a reduction by up to 1.5: five or six taps) unrolled.
  if (pairs == 3) return horizontalRowFor<3>(line, first, wideWeights, pairs, dstWidth, out);
  if (pairs == 4) return horizontalRowFor<4>(line, first, wideWeights, pairs, dstWidth, out);
  return horizontalRowFor<0>(line, first, wideWeights, pairs, dstWidth, out);
#endif
}

} // namespace vxlib::imageio::resample_fixed::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vxlib::imageio::resample_fixed {

HWY_EXPORT(VerticalRowSimd);
HWY_EXPORT(HorizontalRowSimd);

void verticalRowScalar(const uint8_t* const* rows, const int32_t* weights, int taps, size_t begin,
                       size_t count, int16_t* out) {
  for (size_t i = begin; i < count; ++i) {
    int32_t sum = 1 << (kWeightBits - kLineBits - 1);
    for (int t = 0; t < taps; ++t) sum += weights[t] * rows[t][i];
    out[i] = static_cast<int16_t>(sum >> (kWeightBits - kLineBits));
  }
}

void horizontalRowScalar(const int16_t* line, const int32_t* first, const uint32_t* pairWeights, int pairs,
                         int begin, int dstWidth, uint8_t* out) {
  constexpr int kShift = kWeightBits + kLineBits;
  for (int x = begin; x < dstWidth; ++x) {
    const int16_t* p = line + static_cast<size_t>(first[x]) * 4;
    const uint32_t* w = pairWeights + static_cast<size_t>(x) * pairs;
    int32_t sum[4] = {1 << (kShift - 1), 1 << (kShift - 1), 1 << (kShift - 1), 1 << (kShift - 1)};
    for (int k = 0; k < pairs; ++k, p += 8) {
      const auto even = static_cast<int16_t>(w[k] & 0xFFFFu);
      const auto odd = static_cast<int16_t>(w[k] >> 16);
      for (int c = 0; c < 4; ++c) sum[c] += even * p[c] + odd * p[4 + c];
    }
    for (int c = 0; c < 4; ++c) {
      const int32_t v = sum[c] >> kShift;
      out[static_cast<size_t>(x) * 4 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}

void verticalRow(const uint8_t* const* rows, const int32_t* weights, const uint32_t* pairWeights, int taps,
                 size_t count, int16_t* out) {
  const size_t done = HWY_DYNAMIC_DISPATCH(VerticalRowSimd)(rows, pairWeights, taps, count, out);
  verticalRowScalar(rows, weights, taps, done, count, out);
}

void horizontalRow(const int16_t* line, const int32_t* first, const uint32_t* pairWeights,
                   const uint32_t* wideWeights, int pairs, int dstWidth, uint8_t* out) {
  const int done = HWY_DYNAMIC_DISPATCH(HorizontalRowSimd)(line, first, wideWeights, pairs, dstWidth, out);
  horizontalRowScalar(line, first, pairWeights, pairs, done, dstWidth, out);
}

} // namespace vxlib::imageio::resample_fixed
#endif
