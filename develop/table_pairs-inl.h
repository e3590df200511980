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
// gather, half the elements of two 32-bit gathers, and are then split into lo and hi.
template <class DF, class VI>
HWY_INLINE void TableEntryPairs(DF df, const float* HWY_RESTRICT table, VI i, hwy::HWY_NAMESPACE::Vec<DF>& lo,
                                hwy::HWY_NAMESPACE::Vec<DF>& hi) {
  namespace hn = hwy::HWY_NAMESPACE;
  const hn::RebindToSigned<DF> di;
#if HWY_TARGET == HWY_SCALAR
  lo = hn::GatherIndex(df, table, i);
  hi = hn::GatherIndex(df, table, hn::Add(i, hn::Set(di, 1)));
#else
  const hn::Repartition<int64_t, DF> d64;
  const hn::Half<decltype(di)> dih;
  const auto* pairs = reinterpret_cast<const int64_t*>(table);
  const auto below = hn::GatherOffset(d64, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::LowerHalf(dih, i))));
  const auto above = hn::GatherOffset(d64, pairs, hn::ShiftLeft<2>(hn::PromoteTo(d64, hn::UpperHalf(dih, i))));
  lo = hn::ConcatEven(df, hn::BitCast(df, above), hn::BitCast(df, below));
  hi = hn::ConcatOdd(df, hn::BitCast(df, above), hn::BitCast(df, below));
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif // PM_DEVELOP_TABLE_PAIRS_INL_H_
