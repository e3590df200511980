// SPDX-License-Identifier: GPL-3.0-or-later
// Camera colour query and the decode's colour set-up: matrices ordered by illuminant, white
// balance, DNG detection, and when a colour model can or cannot be built.
#include "fennic_ffi/colour_setup.h"
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

const std::string kMatrixA = "1.1,-0.3,-0.1,-0.4,1.3,0.1,-0.1,0.3,0.5";
const std::string kMatrixB = "0.8,-0.2,-0.05,-0.3,1.1,0.2,-0.02,0.1,0.7";

TEST(FennicCameraColor, MatricesAreOrderedByIlluminantPriority) {
  struct Case {
    std::string illuminant1, illuminant2;
    int count;
    uint16_t first, second;
    const std::string* first_matrix;
  };
  const Case cases[] = {
      {"21", "17", 2, 17, 21, &kMatrixB}, // A before D65
      {"23", "21", 2, 21, 23, &kMatrixB}, // D65 before D50
      {"20", "", 1, 20, 0, &kMatrixA},    // a single D55 matrix
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = {"--matrix",    kMatrixA,    "--illuminant",
                                     k.illuminant1, "--neutral", "0.5,1,0.8"};
    if (!k.illuminant2.empty())
      args.insert(args.end(), {"--matrix2", kMatrixB, "--illuminant2", k.illuminant2});
    const std::string dng = fennic_test::makeDng("colour.dng", args);
    ASSERT_FALSE(dng.empty());
    FennicCameraColor c{};
    ASSERT_EQ(fennic_camera_color(dng.c_str(), &c), 0);
    EXPECT_EQ(c.count, k.count) << k.illuminant1;
    EXPECT_EQ(c.illuminant[0], k.first);
    EXPECT_EQ(c.illuminant[1], k.second);
    std::vector<double> expected;
    for (size_t pos = 0; pos < k.first_matrix->size();) {
      const size_t comma = k.first_matrix->find(',', pos);
      expected.push_back(std::stod(k.first_matrix->substr(pos, comma - pos)));
      pos = comma == std::string::npos ? k.first_matrix->size() : comma + 1;
    }
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(c.matrix[0][i], expected[size_t(i)], 1e-5) << i;
    if (k.count == 1) {
      for (double v : c.matrix[1]) EXPECT_EQ(v, 0.0);
    }
    EXPECT_EQ(c.is_dng, 1);
    EXPECT_DOUBLE_EQ(c.wb[0], 2.0);
    EXPECT_DOUBLE_EQ(c.wb[1], 1.0);
    EXPECT_DOUBLE_EQ(c.wb[2], 1.25);
    EXPECT_EQ(std::string(c.make), "Plovermark");
  }
}

TEST(FennicCameraColor, MissingWhiteBalanceGivesOnes) {
  const std::string dng = fennic_test::makeDng("nowb.dng", {"--matrix", kMatrixA});
  ASSERT_FALSE(dng.empty());
  FennicCameraColor c{};
  ASSERT_EQ(fennic_camera_color(dng.c_str(), &c), 0);
  for (double w : c.wb) EXPECT_EQ(w, 1.0);
}

fennic::RawImage rgbMosaic() {
  fennic::RawImage raw;
  raw.width = raw.height = 8;
  fennic::CfaPattern cfa;
  cfa.width = cfa.height = 2;
  cfa.letters = "RGGB";
  cfa.colour = {0, 1, 1, 2};
  cfa.planes = 3;
  raw.cfa = cfa;
  raw.wb[0] = 2.0f;
  raw.wb[1] = 1.0f;
  raw.wb[2] = 1.5f;
  return raw;
}

TEST(FennicColourSetup, ModelIsBuiltOnlyFromUsableData) {
  const std::vector<float> m9 = {0.9f, -0.2f, -0.1f, -0.3f, 1.2f, 0.1f, -0.05f, 0.2f, 0.6f};
  const std::vector<float> m12(12, 0.3f);
  struct Case {
    const char* label;
    fennic::RawImage raw;
    bool built;
  };
  std::vector<Case> cases;
  {
    fennic::RawImage r = rgbMosaic();
    r.wb[0] = std::nanf("");
    r.colour_matrices[21] = m9;
    cases.push_back({"no white balance means gains 1", r, true});
  }
  for (float bad : {0.0f, -1.0f, 0.0000005f}) {
    fennic::RawImage r = rgbMosaic();
    r.wb[2] = bad;
    cases.push_back({"unusable gain", r, false});
  }
  {
    fennic::RawImage r = rgbMosaic();
    r.colour_matrices[21] = m12;
    r.colour_matrices[17] = m9;
    cases.push_back({"four-colour D65 matrix decides", r, false});
  }
  {
    fennic::RawImage r = rgbMosaic();
    r.colour_matrices[24] = m9;
    cases.push_back({"unknown light source gives the identity camera matrix", r, true});
  }
  {
    fennic::RawImage r = rgbMosaic();
    r.cfa->letters = "CYGM";
    r.cfa->colour = {0, 1, 2, 3};
    r.cfa->planes = 4;
    cases.push_back({"four-colour mosaic", r, false});
  }
  {
    fennic::RawImage r = rgbMosaic();
    r.cfa.reset();
    r.components = 3;
    r.colour_matrices[17] = m9;
    cases.push_back({"linear raw", r, true});
  }
  {
    fennic::RawImage r = rgbMosaic();
    r.colour_matrices[21] = {1, 1, 1, 1, 1, 1, 0, 0, 1};
    cases.push_back({"singular matrix", r, false});
  }
  for (const Case& c : cases) {
    const auto model = fennic::buildProxyColourModel(c.raw, 0.0f, 16383.0f, "dng");
    EXPECT_EQ(model.has_value(), c.built) << c.label;
    if (!model) continue;
    // Whatever the matrix, camera white maps to sRGB white.
    for (int r = 0; r < 3; ++r)
      EXPECT_NEAR(model->matrix[r * 3] + model->matrix[r * 3 + 1] + model->matrix[r * 3 + 2], 1.0f, 1e-4)
          << c.label;
    EXPECT_FLOAT_EQ(model->reference_level, 1.0f);
  }
}

TEST(FennicColourSetup, HasselbladFilesGetAReferenceLevel) {
  fennic::RawImage r = rgbMosaic();
  const auto model = fennic::buildProxyColourModel(r, 4096.0f, 60000.0f - 4096.0f, "3FR");
  ASSERT_TRUE(model);
  EXPECT_NEAR(model->reference_level, (65535.0f - 4096.0f) / 55904.0f, 1e-5);
  const auto plain = fennic::buildProxyColourModel(r, 0.0f, 65535.0f, "fff");
  ASSERT_TRUE(plain);
  EXPECT_FLOAT_EQ(plain->reference_level, 1.0f);
}

TEST(FennicColourSetup, BradfordKeepsD65AndMapsIlluminantAWhiteToD65White) {
  const auto same = fennic::bradfordToD65(21);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(same[size_t(i)], i % 4 == 0 ? 1.0f : 0.0f, 1e-6);
  const auto a = fennic::bradfordToD65(17);
  const double white_a[3] = {0.44757 / 0.40745, 1.0, (1 - 0.44757 - 0.40745) / 0.40745};
  const double white_d65[3] = {0.31271 / 0.32902, 1.0, (1 - 0.31271 - 0.32902) / 0.32902};
  for (int r = 0; r < 3; ++r) {
    const double v =
        a[size_t(r) * 3] * white_a[0] + a[size_t(r) * 3 + 1] * white_a[1] + a[size_t(r) * 3 + 2] * white_a[2];
    EXPECT_NEAR(v, white_d65[r], 1e-4);
  }
}

} // namespace
