// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing two frames' calls to the recording back end bit for bit: kinds, paints, clips,
// geometry, triangles and shapes.
#pragma once

#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace pm::test {

// Field by field: the record's padding after `square` holds whatever the stack held.
inline bool sameShape(const vg::Shape& a, const vg::Shape& b) {
  // Bits are compared, not values: for a floating-point member 0.0 and -0.0 differ, while a NaN
  // matches an identical NaN.
  return std::memcmp(&a.cx, &b.cx, sizeof a.cx) == 0 && std::memcmp(&a.cy, &b.cy, sizeof a.cy) == 0 &&
         std::memcmp(&a.hx, &b.hx, sizeof a.hx) == 0 && std::memcmp(&a.hy, &b.hy, sizeof a.hy) == 0 &&
         std::memcmp(a.radius, b.radius, sizeof a.radius) == 0 &&
         std::memcmp(a.chords, b.chords, sizeof a.chords) == 0 && a.square == b.square;
}

// Padding inside T would be compared too, so this suits element types whose bytes are all data.
template <typename T> bool sameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  // The size check comes first so that memcmp stays within b; two empty vectors are equal without
  // handing memcmp their possibly null data pointers.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Stops at the first difference, so the message names the earliest call that departs.
inline ::testing::AssertionResult sameBackendCalls(const std::vector<vg::RecordingBackend::Call>& a,
                                                   const std::vector<vg::RecordingBackend::Call>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " calls against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const vg::RecordingBackend::Call &x = a[i], &y = b[i];
    // The path counts are compared here so that the loop below can index y.paths with x's
    // positions.
    bool same = x.kind == y.kind && x.convex == y.convex &&
                std::memcmp(x.bounds, y.bounds, sizeof x.bounds) == 0 &&
                std::memcmp(&x.paint.paint, &y.paint.paint, sizeof x.paint.paint) == 0 &&
                std::memcmp(&x.paint.scissor, &y.paint.scissor, sizeof x.paint.scissor) == 0 &&
                x.paint.fringe == y.paint.fringe && x.paint.strokeWidth == y.paint.strokeWidth &&
                x.paint.alphaTexture == y.paint.alphaTexture && sameBytes(x.triangles, y.triangles) &&
                sameShape(x.shape, y.shape) && x.paths.size() == y.paths.size();
    // Testing same first skips the paths once anything differs, including their number.
    for (size_t k = 0; same && k < x.paths.size(); ++k)
      same = sameBytes(x.paths[k].fill, y.paths[k].fill) && sameBytes(x.paths[k].fringe, y.paths[k].fringe);
    // The index counts from zero: a difference in the third of five calls reads "call 2 of 5
    // differs".
    if (!same) return ::testing::AssertionFailure() << "call " << i << " of " << a.size() << " differs";
  }
  return ::testing::AssertionSuccess();
}

} // namespace pm::test
