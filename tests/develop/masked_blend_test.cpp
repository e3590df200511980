// SPDX-License-Identifier: GPL-3.0-or-later
// The masked output blend of the (spotted) source into the encoded output, mixed in linear light:
// masks of all 1s and all 0s, the zero entry of a forced blend, per-pixel coverage, clamping.
#include "develop/develop_preparation.h"

#include "develop/float_half.h"
#include "develop/node_key_entry.h"

#include "tests/develop/develop_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace masked_blend_test {

namespace dv = pm::develop;

double encodeD(double v) {
  v = std::max(v, 0.0);
  const double e = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return std::clamp(e, 0.0, 1.0);
}
double decodeD(double v) {
  v = std::clamp(v, 0.0, 1.0);
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Source values along x, the sign and the range past 1 included.
const float kSource[] = {-0.3f, 0.0f, 0.002f, 0.0031308f, 0.18f, 0.25f, 0.5f, 1.0f, 1.5f, 64.0f};
constexpr int kW = int(std::size(kSource));
constexpr int kH = 3;

dv::RasterRef source() {
  std::vector<uint16_t> px;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const float v = kSource[x];
      for (float c : {v, v * 0.5f, 1.0f - v}) px.push_back(dv::floatToHalfSigned(c));
      px.push_back(dv::floatToHalf(1.0f));
    }
  return dv::Raster::makeHalf(kW, kH, std::move(px));
}

// An encoded output: a fixed value per channel, alpha 0.75 so a changed alpha shows.
std::vector<uint16_t> output() {
  std::vector<uint16_t> out;
  for (int i = 0; i < kW * kH; ++i) {
    for (float c : {0.6f, 0.2f, 0.9f}) out.push_back(dv::floatToHalf(c));
    out.push_back(dv::floatToHalf(0.75f));
  }
  return out;
}

dv::JWNodeKeyEntry entry(const std::function<float(int, int)>& m) {
  auto values = std::make_shared<std::vector<float>>();
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) values->push_back(m(x, y));
  dv::JWNodeKeyEntry e;
  e.key = "K|test";
  e.values = values;
  e.width = kW;
  e.height = kH;
  e.byteCount = int64_t(kW) * kH * 12;
  return e;
}

class MaskedBlend : public ::testing::Test {
protected:
  // An active mask list whose entry is `e`, no spots.
  void installMask(dv::JWNodeKeyEntry e) {
    dv::DevelopPreparationServices sv;
    sv.spotsStep = [](const dv::RasterRef&, const dv::JWAdjustValues&) { return dv::RasterRef(); };
    sv.masksHaveContent = [](const std::string& json) { return json == "[active]"; };
    sv.nodeKeyEntryFor = [e](const std::string&, const dv::JWMaskGeometry&, const dv::RasterRef&) {
      return e;
    };
    dv::JWInstallDevelopPreparationServices(sv);
  }
  void TearDown() override { dv::JWInstallDevelopPreparationServices({}); }
  static dv::JWAdjustValues settings(bool active, bool force) {
    dv::JWAdjustValues s;
    s.maskLimitsNode = 1;
    s.maskBlendForce = force ? 1 : 0;
    s.masksJson = active ? "[active]" : "[idle]";
    return s;
  }
  // What the blend gives for coverage m at source column x, channel c.
  static double expected(int x, int c, double m, const std::vector<uint16_t>& before) {
    const double s = dv::halfToFloat(source()->halfRow(0)[x * 4 + c]);
    const double o = dv::halfToFloat(before[size_t(x) * 4 + size_t(c)]);
    if (m >= 1) return o;
    const double e = encodeD(s);
    if (m <= 0) return e;
    return encodeD(decodeD(e) + (decodeD(o) - decodeD(e)) * m);
  }
  static void expectBlend(const std::vector<uint16_t>& out, const std::vector<uint16_t>& before,
                          const std::function<float(int, int)>& m, const char* what) {
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const size_t p = (size_t(y) * kW + size_t(x)) * 4;
        for (int c = 0; c < 3; ++c) {
          const double want = expected(x, c, m(x, y), before);
          EXPECT_NEAR(dv::halfToFloat(out[p + size_t(c)]), want, develop_ref::halfStep(want))
              << what << " x " << x << " y " << y << " c " << c;
        }
        EXPECT_EQ(out[p + 3], before[p + 3]) << what << ": alpha is never changed";
      }
  }
};

TEST_F(MaskedBlend, AMaskOfAllOnesLeavesTheOutputBitForBit) {
  installMask(entry([](int, int) { return 1.0f; }));
  std::vector<uint16_t> out = output();
  const std::vector<uint16_t> before = out;
  ASSERT_TRUE(dv::JWBlendMaskedSource(source(), settings(true, false), out.data(), kW, kH));
  EXPECT_EQ(out, before);
}

// Zero coverage, from the forced blend's zero entry or from a mask that selects nothing, puts the
// encoded, clamped source everywhere: -0.3 gives 0, 1.5 and 64 give 1.
TEST_F(MaskedBlend, ZeroCoverageReplacesEveryPixelByTheEncodedClampedSource) {
  struct Case {
    const char* what;
    bool active, force;
  } cases[] = {{"forced, zero entry", false, true}, {"active mask selecting nothing", true, false}};
  for (const Case& c : cases) {
    installMask(entry([](int, int) { return 0.0f; }));
    std::vector<uint16_t> out = output();
    const std::vector<uint16_t> before = out;
    ASSERT_TRUE(dv::JWBlendMaskedSource(source(), settings(c.active, c.force), out.data(), kW, kH)) << c.what;
    expectBlend(
        out, before, [](int, int) { return 0.0f; }, c.what);
    EXPECT_EQ(dv::halfToFloat(out[0]), 0.0f) << c.what;                      // -0.3
    EXPECT_EQ(dv::halfToFloat(out[size_t(kW - 2) * 4]), 1.0f) << c.what;     // 1.5
    EXPECT_EQ(dv::halfToFloat(out[size_t(kW - 1) * 4 + 2]), 0.0f) << c.what; // 1 - 64
  }
}

TEST_F(MaskedBlend, PartialCoverageMixesInLinearLightPixelByPixel) {
  const auto m = [](int x, int y) { return float((x + y) % 3) * 0.5f; }; // 0, 0.5, 1 in turn
  installMask(entry(m));
  std::vector<uint16_t> out = output();
  const std::vector<uint16_t> before = out;
  ASSERT_TRUE(dv::JWBlendMaskedSource(source(), settings(true, false), out.data(), kW, kH));
  expectBlend(out, before, m, "checker of thirds");
  // A source of 1.5 contributes 1.0: at half coverage the mix is that of 1.0 and the output.
  const int x = kW - 2, y = 2; // the 1.5 column, where (x + y) % 3 gives coverage 0.5
  ASSERT_EQ(m(x, y), 0.5f);
  const double want = encodeD((1.0 + decodeD(0.6)) * 0.5);
  EXPECT_NEAR(dv::halfToFloat(out[(size_t(y) * kW + size_t(x)) * 4]), want, develop_ref::halfStep(want));
}

TEST_F(MaskedBlend, AnEntryWithoutCpuDataBlendsNothing) {
  dv::JWNodeKeyEntry empty;
  empty.key = "K|gpu-only";
  empty.width = kW;
  empty.height = kH;
  installMask(empty);
  std::vector<uint16_t> out = output();
  const std::vector<uint16_t> before = out;
  EXPECT_TRUE(dv::JWBlendMaskedSource(source(), settings(true, false), out.data(), kW, kH));
  EXPECT_EQ(out, before);
}

} // namespace masked_blend_test
