// SPDX-License-Identifier: GPL-3.0-or-later
// The Lab-curve loops' vector part on every compiled target against the scalar loops.
#include "develop/lab_curves.h"

#include "develop/float_half.h"
#include "tests/develop/develop_simd_targets.h"
#include "tests/develop/half_compare.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <vector>

namespace pm::develop::lab_curves_numeric_test {

TEST(LabCurvesVectors, EveryTargetKeepsToTheScalarLoops) {
  JWLabCurves curves;
  const std::vector<float> l = {0, 0.02f, 0.3f, 0.4f, 0.7f, 0.75f, 1, 0.97f}, a = {0, 0, 0.5f, 0.56f, 1, 1},
                           b = {0, 0.1f, 0.5f, 0.45f, 1, 1};
  ASSERT_TRUE(JWLabCurvesBuild(l, a, b, false, curves));
  const size_t count = 2000 + 7; // vectors and a tail everywhere
  std::vector<uint16_t> linearInput(count * 4);
  uint32_t s = 99;
  for (size_t i = 0; i < linearInput.size(); ++i) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const uint32_t kind = s >> 28;
    float v = float(s & 0xFFFF) / 65535.0f;      // 0..1: shadows, mid-tones, highlights
    if (kind >= 11) v *= 8.0f;                   // brighter than white
    if (kind == 14) v = -v * 0.1f;               // slightly negative
    if (kind == 15) v = float(s & 0xFF) * 1e-6f; // deep shadows, the linear pieces
    linearInput[i] = i % 4 == 3 ? uint16_t(s) : floatToHalfSigned(v);
  }
  // Encoded buffers hold display values of at most 1: above it the decoded light is large and the
  // matrices' sums cancel, so the last bits of a power would show in a dark result channel.
  std::vector<uint16_t> display = linearInput;
  for (size_t i = 0; i < display.size(); ++i)
    if (i % 4 != 3 && halfToFloat(display[i]) > 1.0f)
      display[i] = floatToHalf(halfToFloat(display[i]) / 8.0f);
  for (bool encoded : {false, true}) {
    const std::vector<uint16_t>& px = encoded ? display : linearInput;
    std::vector<uint16_t> ref = px;
    if (encoded)
      lab_scalar::encoded(curves, ref.data(), 0, count);
    else
      lab_scalar::linear(curves, ref.data(), 0, count);
    const int targets = develop_simd::forEachTarget([&](int64_t target) {
      for (size_t first : {size_t(0), size_t(5)}) {
        std::vector<uint16_t> out = px;
        const size_t done = labCurvesVectorRange(curves, out.data(), first, count, encoded);
        EXPECT_LE(done, count);
        if (encoded)
          lab_scalar::encoded(curves, out.data(), done, count);
        else
          lab_scalar::linear(curves, out.data(), done, count);
        std::vector<uint16_t> want = ref;
        std::copy(px.begin(), px.begin() + long(first) * 4, want.begin()); // before `first`: untouched
        size_t unequal = 0;
        EXPECT_TRUE(half_compare::withinOneStep(out, want, unequal))
            << hwy::TargetName(target) << " " << encoded;
        EXPECT_LE(unequal, out.size() / 50) << hwy::TargetName(target);
      }
    });
    EXPECT_GE(targets, 2);
  }
}

} // namespace pm::develop::lab_curves_numeric_test
