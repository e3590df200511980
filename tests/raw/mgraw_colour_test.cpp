// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's colour maths: matrices, whites, hue/saturation maps, tone curves, hooks.
#include "raw/mgraw_colour.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <limits>

namespace {

// Checks the colour maths on inputs small enough to work out by hand, comparing each result with
// an identity, a known white point or a traced number. Values that must survive a round trip get a
// tolerance, while clamped and defaulted ones are compared exactly. The colour tests build their
// own inputs and share nothing. The codec test differs: it installs hooks through a setter that
// outlives the call, so it clears them before its first check and again at its end.
void expectMatrixNear(const mgraw::Matrix3& a, const mgraw::Matrix3& b, double tolerance) {
  for (size_t i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

TEST(ClassicColourMatrices, InverseSingularAndSpaceToSpace) {
  const mgraw::Matrix3 a = {0.7, -0.2, 0.1, 0.3, 1.4, -0.5, 0.05, 0.2, 0.9};
  const mgraw::InvertedMatrix inv = mgraw::invertMatrix(a);
  ASSERT_TRUE(inv.valid);
  expectMatrixNear(mgraw::multiplyMatrices(inv.matrix, a), mgraw::kIdentity3, 1e-12);
  // The second row is twice the first, so the determinant is 0 and no inverse exists.
  EXPECT_FALSE(mgraw::invertMatrix({1, 2, 3, 2, 4, 6, 0, 1, 1}).valid);
  // The determinant is about 1e-303, which a double still holds as a nonzero number. Comparing it
  // with 0 would let this matrix through, so the refusal has to come from a threshold.
  EXPECT_FALSE(mgraw::invertMatrix({1e-101, 0, 0, 0, 1e-101, 0, 0, 0, 1e-101}).valid);

  expectMatrixNear(mgraw::rgbToRgbMatrix(mgraw::kSrgbSpace, mgraw::kSrgbSpace), mgraw::kIdentity3, 1e-12);
  // sRGB's white is D65: its RGB to XYZ matrix maps (1, 1, 1) onto D65 with Y = 1.
  const mgraw::Vec3 white = mgraw::multiply(mgraw::rgbToXyzMatrix(mgraw::kSrgbSpace), {1, 1, 1});
  // x = X / (X + Y + Z) does not change when the white is scaled, so Y is checked separately.
  EXPECT_NEAR(white[0] / (white[0] + white[1] + white[2]), 0.3127, 1e-9);
  EXPECT_NEAR(white[1], 1.0, 1e-12);
  expectMatrixNear(mgraw::multiplyMatrices(mgraw::xyzToRgbMatrix(mgraw::kProPhotoSpace),
                                           mgraw::rgbToXyzMatrix(mgraw::kProPhotoSpace)),
                   mgraw::kIdentity3, 1e-12);
  // A tolerance of 0 demands the exact identity: equal whites may not pick up even a rounding
  // error.
  expectMatrixNear(mgraw::bradfordMatrix(mgraw::kD65, mgraw::kD65), mgraw::kIdentity3, 0);
  // Adapting D50 to D65 moves D50's XYZ onto D65's.
  const mgraw::Vec3 d50 = {0.3457 / 0.3585, 1, (1 - 0.3457 - 0.3585) / 0.3585};
  // d50 is the chromaticity turned into XYZ with Y = 1: X = x / y, about 0.9643, and Z = (1 - x -
  // y) / y, about 0.8251.
  const mgraw::Vec3 moved = mgraw::multiply(mgraw::bradfordMatrix(mgraw::kD50, mgraw::kD65), d50);
  EXPECT_NEAR(moved[0] / (moved[0] + moved[1] + moved[2]), 0.3127, 1e-9);
}

TEST(ClassicColourWhites, TemperatureNeutralAndIlluminantWeight) {
  for (double kelvin : {2856.0, 5003.0, 6504.0}) {
    for (double tint : {0.0, 10.0, -25.0}) {
      const mgraw::TemperatureTint back = mgraw::temperatureFromXY(mgraw::xyFromTemperature(kelvin, tint));
      // The temperature error is relative, about 2.9 K at 2856 and 6.5 K at 6504. The tint error
      // below is absolute, because tint may be 0.
      EXPECT_NEAR(back.kelvin, kelvin, kelvin * 1e-3) << kelvin << " " << tint;
      EXPECT_NEAR(back.tint, tint, 0.05) << kelvin << " " << tint;
    }
  }

  mgraw::DngColorRecord record;
  record.colorMatrix1 = mgraw::Matrix3{0.9, -0.3, -0.1, -0.4, 1.2, 0.2, -0.05, 0.15, 0.6};
  record.illuminant1 = 21;
  // The camera's response to D65 white gives D65 back.
  const mgraw::Vec3 d65 = {0.3127 / 0.3290, 1, (1 - 0.3127 - 0.3290) / 0.3290};
  const mgraw::Vec3 neutral = mgraw::multiply(*record.colorMatrix1, d65);
  // The neutral is about (0.4465, 1.0376, 0.7559). The function gets only this and the record, and
  // has to come back to the white that produced it.
  const mgraw::XY found = mgraw::xyFromNeutral(record, neutral);
  EXPECT_NEAR(found.x, 0.3127, 1e-4);
  EXPECT_NEAR(found.y, 0.3290, 1e-4);

  // Code 17 is light A, near 2856 K, and 21 is D65. The weight is the first light's share: 1 at
  // its temperature, 0 at the second's, and held at 0 beyond that, as at 20000 K.
  record.illuminant1 = 17;
  record.illuminant2 = 21;
  EXPECT_NEAR(mgraw::illuminantWeight(record, mgraw::xyFromTemperature(2856, 0)), 1.0, 0.01);
  EXPECT_NEAR(mgraw::illuminantWeight(record, mgraw::xyFromTemperature(6504, 0)), 0.0, 0.01);
  EXPECT_EQ(mgraw::illuminantWeight(record, mgraw::xyFromTemperature(20000, 0)), 0.0);
  // Two lights of one temperature leave no span to interpolate over, and dividing by their
  // difference would divide by 0. The first light then gets the whole weight.
  record.illuminant2 = 17;
  EXPECT_EQ(mgraw::illuminantWeight(record, mgraw::kD65), 1.0);
  record.illuminant1 = 0; // unknown: 2856 K, within 1 K of light A
  EXPECT_EQ(mgraw::illuminantWeight(record, mgraw::kD65), 1.0);

  EXPECT_TRUE(mgraw::hasColorMatrix(record));
  EXPECT_FALSE(mgraw::hasColorMatrix(mgraw::DngColorRecord{}));
}

TEST(ClassicHueSatMap, RefusalsAndClamps) {
  using D = mgraw::HueSatMap::Dimensions;
  struct Case {
    const char* what;
    D dims;
    uint64_t values;
    bool accepted;
  };
  // The value count must be exactly three times hue × saturation × value divisions. 4096 cubed is
  // 2^36, whose low 32 bits are 0, so a 32-bit product would agree with the empty list given
  // there.
  const Case cases[] = {
      {"smallest", {1, 2, 1}, 6, true},
      {"no hue divisions", {0, 2, 1}, 0, false},
      {"one saturation division", {1, 1, 1}, 3, false},
      {"no value divisions", {1, 2, 0}, 0, false},
      {"a side above 4096", {4097, 2, 1}, 3 * 4097 * 2, false},
      {"4096 cubed does not wrap", {4096, 4096, 4096}, 0, false},
      {"more than 1048576 entries", {1024, 1025, 1}, 3ull * 1024 * 1025, false},
      {"exactly 1048576 entries", {1024, 1024, 1}, 3ull * 1024 * 1024, true},
      {"one value short", {2, 2, 1}, 11, false},
      {"one value over", {2, 2, 1}, 13, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mgraw::HueSatMap::make(c.dims, std::vector<double>(c.values, 0.5), 1).has_value(), c.accepted);
  }
  // Of each triple the first number may keep any sign or size here, while the second and third are
  // raised to 0 when negative: (5, -1, -2) becomes (5, 0, 0).
  const auto map = mgraw::HueSatMap::make({1, 2, 2}, {5, -1, -2, 6, 2, 3, 0, 1, 1, 0, 1, 1}, 1);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->entries[0], 5.0f);
  EXPECT_EQ(map->entries[1], 0.0f);
  EXPECT_EQ(map->entries[2], 0.0f);
  EXPECT_TRUE(map->srgbEncoded);
  // The encoding argument is 1 again, but with a single value division there is no value axis for
  // it to act on, so the flag stays false.
  EXPECT_FALSE(mgraw::HueSatMap::make({1, 2, 1}, std::vector<double>(6, 1), 1)->srgbEncoded);

  const auto other = mgraw::HueSatMap::make({1, 2, 2}, std::vector<double>(12, 1.0), 0);
  const auto mixed = mgraw::interpolateHueSatMaps(map, other, 0.25);
  ASSERT_TRUE(mixed);
  EXPECT_FLOAT_EQ(mixed->entries[0], 0.25f * 5 + 0.75f);
  // The weight is clamped to 1. Used as it stands, 7 would give 7 × 5 - 6 × 1 = 29.
  EXPECT_FLOAT_EQ(mgraw::interpolateHueSatMaps(map, other, 7)->entries[0], 5.0f);
  EXPECT_EQ(mgraw::interpolateHueSatMaps(std::nullopt, other, 0.5)->entries, other->entries);
  EXPECT_FALSE(mgraw::interpolateHueSatMaps(std::nullopt, std::nullopt, 0.5));
  const auto small = mgraw::HueSatMap::make({1, 2, 1}, std::vector<double>(6, 1), 0);
  // The maps have two and one value divisions, so their entries do not pair up and no blend is
  // returned.
  EXPECT_FALSE(mgraw::interpolateHueSatMaps(map, small, 0.5));
}

TEST(ClassicToneCurve, RefusalsAndEvaluation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Points are flat x, y pairs. The lists break one rule each, in order: an odd count, a single
  // point, a NaN, a y above 1, a repeated x, an x below 0 and an x that goes backwards.
  const std::vector<std::vector<double>> refused = {
      {0, 0, 1},
      {0, 0},
      {0, 0, 0.5, nan, 1, 1},
      {0, 0, 0.5, 1.5, 1, 1},
      {0, 0, 0.5, 0.5, 0.5, 0.6, 1, 1},
      {-0.1, 0, 1, 1},
      {0, 0, 0.6, 0.5, 0.4, 0.7, 1, 1},
  };
  for (const auto& points : refused) EXPECT_FALSE(mgraw::ToneCurve::make(points));
  EXPECT_FALSE(mgraw::ToneCurve::make(std::vector<double>(131074, 0.5)));

  const auto identity = mgraw::ToneCurve::make({0, 0, 1, 1});
  ASSERT_TRUE(identity);
  EXPECT_NEAR(identity->evaluate(0.3f), 0.3f, 1e-6);
  EXPECT_EQ(identity->evaluate(-2.0f), 0.0f);
  EXPECT_EQ(identity->evaluate(3.0f), 1.0f);
  const auto curve = mgraw::ToneCurve::make({0.1, 0.2, 0.5, 0.7, 0.9, 0.95});
  ASSERT_TRUE(curve);
  EXPECT_FLOAT_EQ(curve->evaluate(0.0f), 0.2f); // clamped to the first point
  EXPECT_FLOAT_EQ(curve->evaluate(0.5f), 0.7f); // through the points
  // 0.3 lies between the points at 0.1 and 0.5. The checks only hold the result between their
  // heights, so they do not depend on the kind of interpolation.
  EXPECT_GT(curve->evaluate(0.3f), 0.2f);
  EXPECT_LT(curve->evaluate(0.3f), 0.7f);
}

TEST(ClassicCodecHooks, InflateNeedsAnInflaterAndGoodData) {
  std::vector<uint8_t> out;
  std::string error;
  mgraw::setCompressionHooks(nullptr, nullptr);
  const uint8_t junk[] = {1, 2, 3, 4};
  EXPECT_FALSE(mgraw::CodecHooks::inflate(junk, 4, 16, out, error));
  EXPECT_EQ(error, "no codec");

  mgraw::setCompressionHooks(&mgraw::zlibInflate, nullptr);
  EXPECT_FALSE(mgraw::CodecHooks::inflate(junk, 4, 16, out, error));
  EXPECT_EQ(error, "inflate failed");

  const std::string text(1000, 'q');
  // compress() needs the buffer's capacity here and overwrites it with the packed length. Later
  // calls pass packedSize, not packed.size(), because the vector keeps its larger size.
  uLongf packedSize = compressBound(uLong(text.size()));
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(
      compress(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())),
      Z_OK);
  ASSERT_TRUE(mgraw::CodecHooks::inflate(packed.data(), packedSize, 4096, out, error)) << error;
  EXPECT_EQ(std::string(out.begin(), out.end()), text); // shrunk to the bytes produced
  // Filling the output before the stream ends counts as success, whereas a stream that stops
  // before its own end, as below, is a failure.
  ASSERT_TRUE(mgraw::CodecHooks::inflate(packed.data(), packedSize, 10, out, error));
  EXPECT_EQ(out.size(), 10u); // at most the expected size
  EXPECT_FALSE(mgraw::CodecHooks::inflate(packed.data(), packedSize / 2, 4096, out, error)); // cut stream
  mgraw::setCompressionHooks(nullptr, nullptr);
}

} // namespace
