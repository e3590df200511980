// SPDX-License-Identifier: GPL-3.0-or-later
// Two neighbouring entries of a float table per lane, for the develop's interpolated table reads,
// included once per Highway target by the *_simd.cpp files after <hwy/highway.h>.

// Per-target include guard (Highway's toggle): this header is read again for each target.
#if defined(PM_DEVELOP_TABLE_PAIRS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PM_DEVELOP_TABLE_PAIRS_INL_H_
#undef PM_DEVELOP_TABLE_PAIRS_INL_H_
#else
#define PM_DEVELOP_TABLE_PAIRS_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {

// Entries i and i + 1 of `table` for each lane's index i (int32 lanes, one per float lane of
// df); the table holds an entry past the largest index. Both entries of a lane come in one 64-bit
// read, half the elements of two 32-bit gathers, and are then split into lo and hi.
template <class DF, class VI>
HWY_INLINE void TableEntryPairs(DF df, const float* HWY_RESTRICT table, VI i, hwy::HWY_NAMESPACE::Vec<DF>& lo,
                                hwy::HWY_NAMESPACE::Vec<DF>& hi) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::RebindToSigned<DF> di;
#if HWY_TARGET == HWY_SCALAR
  lo = hn::GatherIndex(df, table, i);
  hi = hn::GatherIndex(df, table, hn::Add(i, hn::Set(di, 1)));
#else
#if HWY_TARGET == HWY_AVX2
  // Eight 64-bit loads paired into two vectors: on AMD's Zen 2 the two gathers take about twice
  // as long as the loads.
  if constexpr (hn::MaxLanes(df) == 8) {
    alignas(32) int32_t at[8];
    hn::Store(i, di, at);
    // The entries of two lanes: the first's by a load that takes any alignment, the second's
    // into the high half (an instruction whose pointer needs none).
    auto pair = [&](int k) {
      const __m128d first = _mm_castsi128_pd(_mm_loadu_si64(table + at[k]));
      return _mm_castpd_ps(_mm_loadh_pd(first, reinterpret_cast<const double*>(table + at[k + 1])));
    };
    // a: the entries of lanes 0, 1 | 4, 5; b: of lanes 2, 3 | 6, 7; each lane's two side by side.
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(0)), pair(4), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(pair(2)), pair(6), 1);
    lo = hn::Vec<DF>{_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))};
    hi = hn::Vec<DF>{_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))};
    return;
  }
#endif
  const hn::Repartition<int64_t, DF> d64;
  const hn::Half<decltype(di)> dih;
  const auto* pairs = reinterpret_cast<const int64_t*>(table);
  const auto below =
      hn::GatherOffset(d64, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::LowerHalf(dih, i))));
  const auto above =
      hn::GatherOffset(d64, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::UpperHalf(dih, i))));
  lo = hn::ConcatEven(df, hn::BitCast(df, above), hn::BitCast(df, below));
  hi = hn::ConcatOdd(df, hn::BitCast(df, above), hn::BitCast(df, below));
#endif
}

// Each lane truncated to int32, for lanes known to be neither NaN nor outside int32's range (a
// table's index, an exponent): on x86 the conversion instruction alone, without the fix-up that
// ConvertTo gives overflowing lanes, which costs four more instructions.
template <class DI, class V> HWY_INLINE hwy::HWY_NAMESPACE::Vec<DI> TruncateInRange(DI di, V v) {
  namespace hn = hwy::HWY_NAMESPACE;
#if HWY_TARGET == HWY_AVX2
  if constexpr (hn::MaxLanes(di) == 8) return hn::Vec<DI>{_mm256_cvttps_epi32(v.raw)};
#endif
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4
  if constexpr (hn::MaxLanes(di) == 4) return hn::Vec<DI>{_mm_cvttps_epi32(v.raw)};
#endif
  return hn::ConvertTo(di, v);
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // PM_DEVELOP_TABLE_PAIRS_INL_H_
