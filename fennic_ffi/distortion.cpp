// SPDX-License-Identifier: GPL-3.0-or-later
// Radial distortion correction: the polynomial is inverted once per call into a table, then
// each output pixel costs one square root, one table lookup and one bilinear sample.
#include "fennic_ffi/distortion.h"

#include "fennic_ffi/internal.h"
#include "fennic_ffi/parallel_rows.h"
#include "fennic_ffi/worker_pool.h"

#include <algorithm>
#include <cmath>

namespace fennic {
namespace {

// Newton steps per table entry, and the smallest usable derivative.
constexpr int kNewtonSteps = 8;
// Newton divides by the derivative, so a step is taken only while its magnitude is above this
// bound; otherwise the entry keeps the estimate reached so far.
constexpr float kMinDerivative = 1e-6f;

} // namespace

// For each radius c, solves h * (1 + k1*h^2 + k2*h^4 + k3*h^6) = c for h and stores h / c. With
// all three coefficients zero every entry is 1. With k1 = 0.1 and c = 1, the first step goes from
// 1 to 1 - 0.1 / 1.3, about 0.923.
std::array<float, kRadialTableSteps + 1> buildRadialScaleTable(float k1, float k2, float k3) {
  std::array<float, kRadialTableSteps + 1> t;
  t.fill(1.0f);
  for (int i = 1; i <= kRadialTableSteps; ++i) {
    const float c = float(i) * kRadialTableMaxRadius * (1.0f / 4096.0f);
    float h = c;
    for (int step = 0; step < kNewtonSteps; ++step) {
      const float h2 = h * h;
      const float deriv = 1 + 3 * k1 * h2 + 5 * k2 * h2 * h2 + 7 * k3 * h2 * h2 * h2;
      // The negated comparison also stops on a NaN derivative, which a plain "less than or equal"
      // test would let through.
      if (!(std::fabs(deriv) > kMinDerivative)) break;
      h = h - (h * (1 + k1 * h2 + k2 * h2 * h2 + k3 * h2 * h2 * h2) - c) / deriv;
    }
    // A root that is negative, zero or not finite falls back to 1, which leaves pixels at that
    // radius where they are.
    t[size_t(i)] = h > 0 && std::isfinite(h) ? h / c : 1.0f;
  }
  // Radius 0 would divide by zero above, so the centre borrows its neighbour's factor and
  // interpolation stays smooth there.
  t[0] = t[1];
  return t;
}

namespace {

// Output rows [y0, y1) of the corrected picture.
void correctDistortedRows(const float* in, size_t W, size_t H,
                          const std::array<float, kRadialTableSteps + 1>& table, float* out, size_t y0,
                          size_t y1) {
  const float cx = float(W - 1) / 2, cy = float(H - 1) / 2;
  // The floor of 1 keeps a 1 x 1 picture, whose half diagonal is 0, from dividing by zero.
  const float half_diagonal = std::max(std::sqrt(cx * cx + cy * cy), 1.0f);
  const float maxx = float(W - 1), maxy = float(H - 1);
  for (size_t y = y0; y < y1; ++y)
    for (size_t x = 0; x < W; ++x) {
      const float dx = float(x) - cx, dy = float(y) - cy;
      // Radius in table steps. A corner has normalised radius 1 and lands at 4096 / 1.5, about
      // 2730.7; the clamp keeps the index inside the table.
      const float a =
          std::min(std::sqrt(dx * dx + dy * dy) / half_diagonal / kRadialTableMaxRadius * 4096.0f, 4096.0f);
      const size_t i0 = size_t(a), i1 = std::min<size_t>(i0 + 1, kRadialTableSteps);
      const float s = table[i0] + (table[i1] - table[i0]) * (a - float(i0));
      // Positions outside the picture are clamped to its edge, so border pixels repeat there and
      // the casts to size_t never see a negative number.
      const float sx = std::min(std::max(cx + s * dx, 0.0f), maxx);
      const float sy = std::min(std::max(cy + s * dy, 0.0f), maxy);
      const size_t x0 = size_t(sx), y0i = size_t(sy);
      const size_t x1 = std::min(x0 + 1, W - 1), y1i = std::min(y0i + 1, H - 1);
      const float fx = sx - float(x0), fy = sy - float(y0i);
      for (size_t c = 0; c < 3; ++c) {
        const float p00 = in[(y0i * W + x0) * 3 + c], p01 = in[(y0i * W + x1) * 3 + c];
        const float p10 = in[(y1i * W + x0) * 3 + c], p11 = in[(y1i * W + x1) * 3 + c];
        const float top = p00 + (p01 - p00) * fx, bottom = p10 + (p11 - p10) * fx;
        out[(y * W + x) * 3 + c] = top + (bottom - top) * fy;
      }
    }
}

} // namespace

std::vector<float> correctRadialDistortion(const std::vector<float>& in, size_t W, size_t H, float k1,
                                           float k2, float k3) {
  if (W == 0 || H == 0 || in.size() < W * H * 3) return in;
  const auto table = buildRadialScaleTable(k1, k2, k3);
  std::vector<float> out(W * H * 3, 0.0f);
  const size_t threads = workerThreadCount();
  // One band per thread, rounded up so no row is left over: 100 rows on 8 threads give bands of
  // 13. Bands write separate rows and share the table read-only.
  const bool ok = parallelRows(H, (H + threads - 1) / threads, threads, [&](size_t y0, size_t y1) {
    correctDistortedRows(in.data(), W, H, table, out.data(), y0, y1);
  });
  return ok ? out : in; // an incomplete correction leaves the picture as it was
}

bool correctRadialDistortionInto(const float* in, size_t W, size_t H, float k1, float k2, float k3,
                                 float* out, WorkerPool& pool) {
  if (W == 0 || H == 0) return false;
  const auto table = buildRadialScaleTable(k1, k2, k3);
  constexpr size_t kRowsPerTask = 64;
  // Tasks cover 64 rows and the last is cut at H: 100 rows make two tasks, rows 0 to 63 and 64 to
  // 99.
  return pool.forEach((H + kRowsPerTask - 1) / kRowsPerTask, [&](size_t task, unsigned) {
    correctDistortedRows(in, W, H, table, out, task * kRowsPerTask, std::min(H, (task + 1) * kRowsPerTask));
  });
}

} // namespace fennic
