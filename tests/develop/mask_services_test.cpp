// SPDX-License-Identifier: GPL-3.0-or-later
// The mask services' stand-ins: each answers no, logs its name once, and leaves the evaluation as
// the contracts say (brush and polygon select nothing, luminance is skipped).
#include "develop/mask_evaluation.h"
#include "tests/develop/develop_test_log.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

namespace {

using namespace mask_test_records;

TEST(MaskServiceStandIns, AnswerNoAndLogOnce) {
  JWInstallMaskServices({});
  std::vector<JWMaskLayer> layers(2);
  std::vector<JWSpot> spots(1);
  const int before = develop_test_log::logCount("[app] stand-in: readMaskList");
  EXPECT_FALSE(JWReadMaskList("[]", layers));
  EXPECT_FALSE(JWReadMaskList("[]", layers));
  EXPECT_TRUE(layers.empty());
  EXPECT_LE(develop_test_log::logCount("[app] stand-in: readMaskList") - before, 1);
  EXPECT_GE(develop_test_log::logCount("[app] stand-in: readMaskList"), 1);
  EXPECT_FALSE(JWReadSpotList("[]", spots));
  EXPECT_TRUE(spots.empty());
  EXPECT_EQ(JWNormalizeMaskKind("background"), "subject");
  EXPECT_EQ(JWNormalizeMaskKind("depth"), "depth");
}

TEST(MaskServiceStandIns, EvaluatorsSelectNothingOrAreSkipped) {
  JWInstallMaskServices({});
  const JWMaskGeometry g = squareGeometry(4, 3);
  JWMaskComponent brush, polygon, lum;
  brush.kind = kMaskBrush;
  polygon.kind = kMaskPolygon;
  lum.kind = kMaskLuminance;
  lum.invert = true; // evaluated as nothing it would select everything
  for (const JWMaskComponent& c : {brush, polygon}) {
    JWMaskComponent inverted = c;
    inverted.invert = true;
    std::vector<float> out(12, 5);
    JWMaskScratch scratch;
    JWMaskLayerCoverage(layerOf({c}), g, 0, 3, out.data(), scratch, nullptr);
    for (float v : out) EXPECT_EQ(v, 0.0f);
    JWMaskLayerCoverage(layerOf({inverted}), g, 0, 3, out.data(), scratch, nullptr);
    for (float v : out) EXPECT_EQ(v, 1.0f); // the band was zeroed, so the inversion selects all
  }
  std::vector<float> out(12, 5);
  JWMaskScratch scratch;
  JWMaskLayerCoverage(layerOf({rasterComponent(constantMap(0.25f)), lum}), g, 0, 3, out.data(), scratch,
                      nullptr);
  for (float v : out) EXPECT_FLOAT_EQ(v, 0.25f);
}

} // namespace
