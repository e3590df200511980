// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelet noise reduction's rows: scalar references and the dispatch to the vector kernels.
#include "develop/nr_rows.h"

#include "develop/nr_tiles.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace pm::develop {

namespace nr_rows_detail {

std::atomic<bool>& scalarOnly() {
  static std::atomic<bool> flag{false};
  return flag;
}

bool vectors() {
  return !scalarOnly().load(std::memory_order_relaxed);
}

constexpr float kRowYR = 0.2126f, kRowYG = 0.7152f, kRowYB = 0.0722f;
constexpr float kRowInvYG = 1.3982103f; // 1 / 0.7152

inline float rowTap(const float* row, int32_t length, int32_t p) {
  return row[std::clamp(p, 0, length - 1)];
}

// The widest vector holds this many floats: a stretch at least this long goes to the vector
// kernel whole.
constexpr int32_t kWidestVector = 16;
// Room for a stretch of edge positions and the taps' reach on both sides of it.
constexpr int32_t kEdgeLine = 512;

// Positions [begin, end) of the horizontal taps, where some reach past an end of the row: the
// values they reach are copied into a line with the row's end values repeated (what the clamped
// index reads), so the vector kernel takes them as it takes the inside of the row. A stretch
// shorter than a vector starts early enough to fill one: the positions before `begin` it writes
// again come out the same.
void edgeTaps(const float* row, int32_t length, int32_t first, int32_t begin, int32_t end, int32_t s,
              float* out) {
  if (end <= begin) return;
  const int32_t stretch = s <= kEdgeLine / 4 ? kEdgeLine - 4 * s : 0;
  if (stretch < kWidestVector || end < kWidestVector) {
    JWNRHorizontalRowScalar(row, length, first + begin, end - begin, s, out + begin);
    return;
  }
  float line[kEdgeLine];
  for (int32_t at = begin; at < end;) {
    const int32_t from = std::max(0, std::min(at, end - kWidestVector));
    const int32_t count = std::min(stretch, end - from);
    // line[j] = row[clamp(reach + j, 0, length − 1)]: the end values, then the row's own run.
    const int32_t reach = first + from - 2 * s, size = count + 4 * s;
    const int32_t inFrom = std::clamp(-reach, 0, size), inTo = std::clamp(length - reach, inFrom, size);
    std::fill(line, line + inFrom, row[0]);
    std::copy(row + (reach + inFrom), row + (reach + inTo), line + inFrom);
    std::fill(line + inTo, line + size, row[length - 1]);
    const int32_t done = nrHorizontalRowVectors(line, 2 * s, count, s, out + from);
    JWNRHorizontalRowScalar(row, length, first + from + done, count - done, s, out + from + done);
    at = from + count;
  }
}

} // namespace nr_rows_detail

void JWNRSetScalarRowsForTesting(bool scalarOnly) {
  nr_rows_detail::scalarOnly().store(scalarOnly);
}

void JWNRSplitRowScalar(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise) {
  JWSplitYCbCr(pixels, y, cb, cr, size_t(std::max(n, 0)), quantise);
}

void JWNRHorizontalRowScalar(const float* row, int32_t length, int32_t first, int32_t n, int32_t step,
                             float* out) {
  using nr_rows_detail::rowTap;
  const int32_t s = std::max(step, 1);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t p = first + i;
    out[i] = 0.0625f * rowTap(row, length, p - 2 * s) + 0.25f * rowTap(row, length, p - s) +
             0.375f * rowTap(row, length, p) + 0.25f * rowTap(row, length, p + s) +
             0.0625f * rowTap(row, length, p + 2 * s);
  }
}

void JWNRVerticalRowScalar(const float* const rows[5], int32_t n, bool quantise, float* out) {
  const float *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4];
  for (int32_t i = 0; i < n; ++i) {
    const float v = 0.0625f * r0[i] + 0.25f * r1[i] + 0.375f * r2[i] + 0.25f * r3[i] + 0.0625f * r4[i];
    out[i] = quantise ? JWQuantiseHalf(v) : v;
  }
}

void JWNRShrinkRowScalar(const float* cur, const float* next, const float* coarseY, const float* sum,
                         float* out, int32_t n, const JWNRShrinkRowParams& p, bool last) {
  for (int32_t i = 0; i < n; ++i) {
    const float t = p.k * std::sqrt(std::max(p.a * std::max(coarseY[i], 0.0f) + p.b, 0.0f));
    const float nx = next[i];
    const float kept = JWShrinkDetail(cur[i] - nx, t, p.shape) + (sum ? sum[i] : 0.0f);
    out[i] = last ? kept + nx : JWQuantiseHalf(kept);
  }
}

void JWNROutputRowScalar(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n) {
  using namespace nr_rows_detail;
  using vxlib::imageio::pixel::halfFromFloat;
  const uint16_t one = halfFromFloat(1.0f);
  for (int32_t i = 0; i < n; ++i) {
    const float Y = y[i];
    const float R = Y + cr[i], B = Y + cb[i];
    const float G = (Y - kRowYR * R - kRowYB * B) * kRowInvYG;
    uint16_t* out = pixels + size_t(i) * 4;
    out[0] = halfFromFloat(R);
    out[1] = halfFromFloat(G);
    out[2] = halfFromFloat(B);
    out[3] = one;
  }
}

void JWNRSplitRow(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise) {
  const int32_t done = nr_rows_detail::vectors() ? nrSplitRowVectors(pixels, y, cb, cr, n, quantise) : 0;
  JWNRSplitRowScalar(pixels + size_t(done) * 4, y + done, cb + done, cr + done, n - done, quantise);
}

void JWNRHorizontalRow(const float* row, int32_t length, int32_t first, int32_t n, int32_t step, float* out) {
  if (n < 1 || length < 1) return;
  const int32_t s = std::max(step, 1);
  // Positions whose five taps all lie inside the row: first + i − 2s ≥ 0 and first + i + 2s < length.
  const int32_t lo = std::clamp(2 * s - first, 0, n);
  const int32_t hi = std::clamp(length - 2 * s - first, lo, n);
  if (!nr_rows_detail::vectors()) {
    JWNRHorizontalRowScalar(row, length, first, n, s, out);
    return;
  }
  // The left edge, as one vector at least (the inside positions it takes come out the same).
  const int32_t left = lo > 0 ? std::min(n, std::max(lo, nr_rows_detail::kWidestVector)) : 0;
  nr_rows_detail::edgeTaps(row, length, first, 0, left, s, out);
  const int32_t inside = hi > left ? nrHorizontalRowVectors(row, first + left, hi - left, s, out + left) : 0;
  nr_rows_detail::edgeTaps(row, length, first, left + inside, n, s, out);
}

void JWNRVerticalRow(const float* const rows[5], int32_t n, bool quantise, float* out) {
  const int32_t done = nr_rows_detail::vectors() ? nrVerticalRowVectors(rows, n, quantise, out) : 0;
  if (done >= n) return;
  const float* rest[5] = {rows[0] + done, rows[1] + done, rows[2] + done, rows[3] + done, rows[4] + done};
  JWNRVerticalRowScalar(rest, n - done, quantise, out + done);
}

void JWNRShrinkRow(const float* cur, const float* next, const float* coarseY, const float* sum, float* out,
                   int32_t n, const JWNRShrinkRowParams& params, bool last) {
  const int32_t done =
      nr_rows_detail::vectors() ? nrShrinkRowVectors(cur, next, coarseY, sum, out, n, params, last) : 0;
  JWNRShrinkRowScalar(cur + done, next + done, coarseY + done, sum ? sum + done : nullptr, out + done,
                      n - done, params, last);
}

void JWNROutputRow(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n) {
  const int32_t done = nr_rows_detail::vectors() ? nrOutputRowVectors(y, cb, cr, pixels, n) : 0;
  JWNROutputRowScalar(y + done, cb + done, cr + done, pixels + size_t(done) * 4, n - done);
}

} // namespace pm::develop
