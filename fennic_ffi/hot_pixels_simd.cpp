// SPDX-License-Identifier: GPL-3.0-or-later
// The hot-pixel repair's first sieve, compiled for every vector target and chosen at run time,
// with its scalar reference beside it: a photosite stays a candidate only when it stands above
// each of its listed same-colour neighbours by more than the least excess. Both compare the same
// float values (a 16-bit sample converts exactly; n + excess is one rounded addition), so they
// keep the same photosites, also for non-finite float samples.
//
// This file is included once per target by Highway's foreach_target and is kept out of unity
// builds.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "fennic_ffi/hot_pixels_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "fennic_ffi/hot_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace fennic {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Writes the lanes of `keep` as indexes from `first` to out; returns how many.
template <class DF> HWY_INLINE size_t storeKept(DF d, hn::Mask<DF> keep, size_t first, uint32_t* out) {
  const hn::RebindToSigned<DF> di;
  if (hn::AllFalse(d, keep)) return 0;
  return hn::CompressBlendedStore(hn::Add(hn::Iota(di, 0), hn::Set(di, int32_t(first))),
                                  hn::RebindMask(di, keep), di, reinterpret_cast<int32_t*>(out));
}

// Whether p stands above fl(top + excess), for lanes converted from 16 bits.
template <class DF, class VI> HWY_INLINE hn::Mask<DF> aboveTop(DF d, VI p, VI top, hn::Vec<DF> excess) {
  return hn::Not(hn::Le(hn::ConvertTo(d, p), hn::Add(hn::ConvertTo(d, top), excess)));
}

// 16-bit samples: n + excess rounds monotonically, so standing above the highest neighbour's sum
// is standing above every one, and the highest is found among the integers, a whole vector of
// them at a time. With a whole-number excess K (see wholeSieveExcess) the comparison stays among
// the integers too: p > t + K, the sum saturating at the largest sample.
size_t HotCandidatesU16(const uint16_t* HWY_RESTRICT at, size_t n, const ptrdiff_t* offsets, size_t count,
                        float min_excess, int32_t whole_excess, uint32_t* HWY_RESTRICT out) {
#if HWY_TARGET == HWY_SCALAR
  (void)whole_excess;
  return hotCandidatesReference(at, n, offsets, count, min_excess, out); // one lane has no halves
#else
  const hn::ScalableTag<uint16_t> du;
  const hn::Half<decltype(du)> dh;
  const hn::Repartition<int32_t, decltype(du)> di;
  const hn::Repartition<float, decltype(du)> d;
  const size_t N = hn::Lanes(du), H = hn::Lanes(d);
  const auto excess = hn::Set(d, min_excess);
  const bool whole = whole_excess >= 0;
  const auto whole_v = hn::Set(du, uint16_t(whole ? whole_excess : 0));
  size_t found = 0;
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const auto p = hn::LoadU(du, at + i);
    auto top = hn::LoadU(du, at + i + offsets[0]);
    for (size_t k = 1; k < count; ++k) top = hn::Max(top, hn::LoadU(du, at + i + offsets[k]));
    if (whole) {
      const auto keep = p > hn::SaturatedAdd(top, whole_v);
      if (hn::AllFalse(du, keep)) continue;
      uint8_t bits[(HWY_MAX_BYTES / sizeof(uint16_t) + 63) / 64 * 8] = {};
      const size_t bytes = hn::StoreMaskBits(du, keep, bits);
      for (size_t w = 0; w < bytes; w += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bits + w, sizeof word);
        for (; word != 0; word &= word - 1)
          out[found++] = uint32_t(i + w * 8 + size_t(__builtin_ctzll(word)));
      }
      continue;
    }
    const auto low = aboveTop(d, hn::PromoteTo(di, hn::LowerHalf(dh, p)),
                              hn::PromoteTo(di, hn::LowerHalf(dh, top)), excess);
    const auto high = aboveTop(d, hn::PromoteTo(di, hn::UpperHalf(dh, p)),
                               hn::PromoteTo(di, hn::UpperHalf(dh, top)), excess);
    found += storeKept(d, low, i, out + found);
    found += storeKept(d, high, i + H, out + found);
  }
  if (i < n) {
    const size_t before = found;
    found += hotCandidatesReference(at + i, n - i, offsets, count, min_excess, out + found);
    for (size_t j = before; j < found; ++j) out[j] += uint32_t(i);
  }
  return found;
#endif
}

// Float samples may hold NaNs: each neighbour is compared as the plain loop does.
size_t HotCandidatesF32(const float* HWY_RESTRICT at, size_t n, const ptrdiff_t* offsets, size_t count,
                        float min_excess, uint32_t* HWY_RESTRICT out) {
  const hn::ScalableTag<float> d;
  const size_t N = hn::Lanes(d);
  const auto excess = hn::Set(d, min_excess);
  size_t found = 0;
  size_t i = 0;
  for (; i + N <= n; i += N) {
    const auto p = hn::LoadU(d, at + i);
    auto keep = hn::Not(hn::Le(p, hn::Add(hn::LoadU(d, at + i + offsets[0]), excess)));
    for (size_t k = 1; k < count; ++k)
      keep = hn::AndNot(hn::Le(p, hn::Add(hn::LoadU(d, at + i + offsets[k]), excess)), keep);
    found += storeKept(d, keep, i, out + found);
  }
  if (i < n) {
    const size_t before = found;
    found += hotCandidatesReference(at + i, n - i, offsets, count, min_excess, out + found);
    for (size_t j = before; j < found; ++j) out[j] += uint32_t(i);
  }
  return found;
}

} // namespace HWY_NAMESPACE
} // namespace fennic
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace fennic {

HWY_EXPORT(HotCandidatesU16);
HWY_EXPORT(HotCandidatesF32);

size_t hotCandidates(const uint16_t* at, size_t n, const ptrdiff_t* offsets, size_t count, float min_excess,
                     int32_t whole_excess, uint32_t* out) {
  if (count == 0) return hotCandidatesReference(at, n, offsets, count, min_excess, out);
  return HWY_DYNAMIC_DISPATCH(HotCandidatesU16)(at, n, offsets, count, min_excess, whole_excess, out);
}

int32_t wholeSieveExcess(float min_excess) {
  if (!std::isfinite(min_excess) || min_excess < 0.0f) return -1;
  const double k = std::floor(double(min_excess)); // float(0) + excess is the excess itself
  for (uint32_t t = 1; t <= 65535; ++t)
    if (std::floor(double(float(t) + min_excess)) - double(t) != k) return -1;
  return int32_t(std::min(k, 65535.0)); // a sum past the largest sample is never exceeded
}

size_t hotCandidates(const float* at, size_t n, const ptrdiff_t* offsets, size_t count, float min_excess,
                     uint32_t* out) {
  if (count == 0) return hotCandidatesReference(at, n, offsets, count, min_excess, out);
  return HWY_DYNAMIC_DISPATCH(HotCandidatesF32)(at, n, offsets, count, min_excess, out);
}

namespace {

template <typename T>
size_t hotCandidatesScalar(const T* at, size_t n, const ptrdiff_t* offsets, size_t count, float min_excess,
                           uint32_t* out) {
  size_t found = 0;
  for (size_t i = 0; i < n; ++i) {
    const float p = float(at[i]);
    bool keep = true;
    for (size_t k = 0; k < count && keep; ++k)
      keep = !(p <= float(at[ptrdiff_t(i) + offsets[k]]) + min_excess);
    if (keep) out[found++] = uint32_t(i);
  }
  return found;
}

} // namespace

size_t hotCandidatesReference(const uint16_t* at, size_t n, const ptrdiff_t* offsets, size_t count,
                              float min_excess, uint32_t* out) {
  return hotCandidatesScalar(at, n, offsets, count, min_excess, out);
}

size_t hotCandidatesReference(const float* at, size_t n, const ptrdiff_t* offsets, size_t count,
                              float min_excess, uint32_t* out) {
  return hotCandidatesScalar(at, n, offsets, count, min_excess, out);
}

} // namespace fennic
#endif // HWY_ONCE
