// SPDX-License-Identifier: GPL-3.0-or-later
// The dither row kernel with Highway's run-time dispatch: every RGBA channel of one or more pixels
// per vector, widened from halves, clamped, offset by its threshold cell, floored and narrowed to
// bytes. Multiplies and adds stay apart (see CMakeLists.txt), as in the scalar conversion, so the
// bytes are the same. This file includes itself once per target, so it stays out of unity batches.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "develop/dither_rows_simd.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep

#include <hwy/highway.h>

#include "develop/half_bits-inl.h"

#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace pm::develop::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

int32_t DitherRowSimd(const uint16_t* HWY_RESTRICT halves, int32_t count, const float* HWY_RESTRICT cells,
                      uint8_t* HWY_RESTRICT out) {
#if HWY_TARGET == HWY_SCALAR
  (void)halves, (void)count, (void)cells, (void)out;
  return 0;
#else
  const hn::ScalableTag<float> df;
  const hn::RebindToSigned<decltype(df)> di;
  const hn::Rebind<uint16_t, decltype(df)> du16;
  const hn::Rebind<uint8_t, decltype(df)> du8;
  // Whole pixels per vector, a divisor of the table's 64 columns: a vector never wraps round it.
  const int32_t pixels = int32_t(hn::Lanes(df) / 4);
  const auto one = hn::Set(df, 1.0f), full = hn::Set(df, 255.0f);
  int32_t x = 0;
  for (; x + pixels <= count; x += pixels) {
    const auto v = widenHalves(df, hn::LoadU(du16, halves + size_t(x) * 4));
    // Not-a-number fails the comparison and becomes 0, as below 0 does.
    const auto unit = hn::IfThenElseZero(hn::Gt(v, hn::Zero(df)), hn::Min(v, one));
    const auto level = hn::Floor(hn::Add(hn::LoadU(df, cells + size_t(x & 63) * 4), hn::Mul(full, unit)));
    hn::StoreU(hn::DemoteTo(du8, hn::ConvertTo(di, hn::Min(level, full))), du8, out + size_t(x) * 4);
  }
  return x;
#endif
}

} // namespace pm::develop::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "develop/dither_rows.h"

namespace pm::develop {

HWY_EXPORT(DitherRowSimd);

int32_t ditherRowVectors(const uint16_t* halves, int32_t count, const float* cells, uint8_t* out) {
  return HWY_DYNAMIC_DISPATCH(DitherRowSimd)(halves, count, cells, out);
}

} // namespace pm::develop
#endif
