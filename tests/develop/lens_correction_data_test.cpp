// SPDX-License-Identifier: GPL-3.0-or-later
// Lens profiles from the lens database drive the lens-correction pass unchanged: a grid of dots
// lands where a double-precision reference of the correction, with the record's coefficients,
// amounts and radius scale, puts each dot in each colour channel.
#include "develop/lens_correction.h"

#include "develop/float_half.h"
#include "raw/lens_matching.h"
#include "tests/raw/lens_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace lens_correction_data_test {

namespace dv = pm::develop;

constexpr int kW = 480, kH = 320;
constexpr int kSpacing = 40;
constexpr double kSigma = 1.5;

// Gaussian dots of height 1 in every channel, centred on pixel centres of a 40-pixel grid.
dv::RasterRef dotGrid(std::vector<std::pair<double, double>>* centres) {
  std::vector<float> v(size_t(kW) * kH, 0.0f);
  for (int gy = kSpacing / 2; gy < kH; gy += kSpacing)
    for (int gx = kSpacing / 2; gx < kW; gx += kSpacing) {
      centres->push_back({gx + 0.5, gy + 0.5});
      for (int y = gy - 7; y <= gy + 7; ++y)
        for (int x = gx - 7; x <= gx + 7; ++x) {
          if (x < 0 || y < 0 || x >= kW || y >= kH) continue;
          const double r2 = double(x - gx) * (x - gx) + double(y - gy) * (y - gy);
          v[size_t(y) * kW + size_t(x)] = float(std::exp(-r2 / (2 * kSigma * kSigma)));
        }
    }
  std::vector<uint16_t> px(size_t(kW) * kH * 4);
  for (size_t i = 0; i < v.size(); ++i) {
    for (int c = 0; c < 3; ++c) px[i * 4 + size_t(c)] = dv::floatToHalf(v[i]);
    px[i * 4 + 3] = dv::floatToHalf(1.0f);
  }
  return dv::Raster::makeHalf(kW, kH, std::move(px));
}

// The correction in double precision, written from the model formulas.
struct Reference {
  const JWLensProfile& p;
  double cx = kW / 2.0, cy = kH / 2.0;
  double half = std::sqrt(cx * cx + cy * cy);
  double rs = p.radiusScale > 0.01f ? p.radiusScale : 1.0;

  double scale(double u) const {
    if (u <= 1e-6) return 1;
    const double k1 = p.distortion[0], k2 = p.distortion[1], k3 = p.distortion[2], u2 = u * u;
    switch (p.distortionModel) {
    case JWLensDistortionModel::poly3:
      return 1 - k1 + k1 * u2;
    case JWLensDistortionModel::poly5:
      return 1 + k1 * u2 + k2 * u2 * u2;
    case JWLensDistortionModel::ptlens:
      return k1 * u * u2 + k2 * u2 + k3 * u + (1 - k1 - k2 - k3);
    }
    return 1;
  }
  double amountScale(double u) const { return p.hasDistortion ? 1 + (scale(u) - 1) * p.distortionAmount : 1; }
  double fill() const {
    if (!p.hasDistortion || p.distortionAmount <= 0.0005f) return 1;
    const double pts[8][2] = {{0, 0}, {kW, 0}, {0, kH}, {kW, kH}, {cx, 0}, {cx, kH}, {0, cy}, {kW, cy}};
    double need = 1;
    for (const auto& pt : pts) {
      const double dx = pt[0] - cx, dy = pt[1] - cy, r = std::hypot(dx, dy);
      const double s = amountScale(r / half * rs);
      need = std::max({need, std::fabs(s * dx) / cx, std::fabs(s * dy) / cy});
    }
    return need > 1 ? need * 1.002 : 1;
  }
  // The channel's radial factor (1 for green).
  double tca(int ch, double un) const {
    if (ch == 1 || !p.hasTca) return 1;
    const float* t = ch == 0 ? p.tcaRed : p.tcaBlue;
    const double f = t[2] * un * un + t[1] * un + t[0];
    return 1 + (f - 1) * p.tcaAmount;
  }
  double vignettingGain(double un, double s) const {
    if (!p.hasVignetting) return 1;
    const double r2 = (un * s) * (un * s);
    const double v = 1 + p.vignetting[0] * r2 + p.vignetting[1] * r2 * r2 + p.vignetting[2] * r2 * r2 * r2;
    return v > 1e-3 ? 1 + (1 / v - 1) * p.vignettingAmount : 1;
  }
  // Channel ch of the output pixel centred at (x, y): the source read with clamped edges and
  // bilinear weights where the correction sends it, times the vignetting gain.
  double pixel(const dv::Raster& src, double fill, double x, double y, int ch) const {
    const double dx = (x - cx) / fill, dy = (y - cy) / fill;
    const double un = std::hypot(dx, dy) * rs / half;
    const double f = amountScale(un) * tca(ch, un);
    const double sx = cx + dx * f - 0.5, sy = cy + dy * f - 0.5;
    const double x0 = std::floor(sx), y0 = std::floor(sy), tx = sx - x0, ty = sy - y0;
    auto at = [&](double ix, double iy) {
      return double(src.valueAt(std::clamp(int(ix), 0, kW - 1), std::clamp(int(iy), 0, kH - 1), ch));
    };
    const double top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
    const double bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
    return (top * (1 - ty) + bottom * ty) * vignettingGain(un, amountScale(un));
  }
  // Where a source point shows in the output, for channel ch: the output radius rp whose sample
  // lands on the source radius rq, found by bisection.
  std::pair<double, double> outputOf(double qx, double qy, int ch, double fill) const {
    const double dx = qx - cx, dy = qy - cy, rq = std::hypot(dx, dy);
    auto sampled = [&](double rp) {
      const double d = rp / fill, un = d * rs / half;
      return d * amountScale(un) * tca(ch, un);
    };
    double lo = 0, hi = 3 * rq * fill + 2;
    for (int i = 0; i < 200; ++i) {
      const double mid = (lo + hi) / 2;
      (sampled(mid) < rq ? lo : hi) = mid;
    }
    const double rp = (lo + hi) / 2;
    return {cx + dx / rq * rp, cy + dy / rq * rp};
  }
};

// The intensity centroid in a window of pixels around (x, y) of what value(px, py) gives.
template <class Value> std::pair<double, double> centroid(double x, double y, Value value) {
  double sw = 0, sx = 0, sy = 0;
  for (int py = int(std::floor(y)) - 7; py <= int(std::floor(y)) + 7; ++py)
    for (int px = int(std::floor(x)) - 7; px <= int(std::floor(x)) + 7; ++px) {
      const double v = value(px, py);
      sw += v, sx += v * (px + 0.5), sy += v * (py + 0.5);
    }
  return {sx / sw, sy / sw};
}

// Runs the pass on the dot grid and checks every dot that lands away from the border, in each
// channel: its centroid against the centroid of the same dot in the double-precision reference's
// picture (0.05 px), and against the point the reference maps the dot's centre to (0.1 px: a
// dot's centroid moves a little off that point where the distortion and the bilinear reading
// change the dot's shape).
void checkDots(const JWLensProfile& p, const std::string& what) {
  std::vector<std::pair<double, double>> centres;
  const dv::RasterRef src = dotGrid(&centres);
  const dv::RasterRef out = dv::JWLensCorrectImage(src, p, nullptr);
  ASSERT_TRUE(out) << what;
  ASSERT_NE(out, src) << what;
  const Reference ref{p};
  const double fill = ref.fill();
  EXPECT_NEAR(dv::JWLensFill(p, kW, kH), fill, 1e-5) << what;
  double worst = 0, worstMapped = 0, moved = 0;
  int checked = 0;
  for (const auto& [qx, qy] : centres) {
    if (std::hypot(qx - ref.cx, qy - ref.cy) < 1) continue;
    for (int ch = 0; ch < 3; ++ch) {
      const auto [ox, oy] = ref.outputOf(qx, qy, ch, fill);
      if (ox < 10 || oy < 10 || ox > kW - 10 || oy > kH - 10) continue;
      const auto [mx, my] =
          centroid(ox, oy, [&](int px, int py) { return double(out->valueAt(px, py, ch)); });
      const auto [rx, ry] =
          centroid(ox, oy, [&](int px, int py) { return ref.pixel(*src, fill, px + 0.5, py + 0.5, ch); });
      const double miss = std::hypot(mx - rx, my - ry);
      const double mappedMiss = std::hypot(mx - ox, my - oy);
      worst = std::max(worst, miss);
      worstMapped = std::max(worstMapped, mappedMiss);
      moved = std::max(moved, std::hypot(ox - qx, oy - qy));
      EXPECT_LT(miss, 0.05) << what << ": dot (" << qx << ", " << qy << ") channel " << ch << " expected at ("
                            << rx << ", " << ry << "), found at (" << mx << ", " << my << ")";
      EXPECT_LT(mappedMiss, 0.1) << what << ": dot (" << qx << ", " << qy << ") channel " << ch
                                 << " mapped to (" << ox << ", " << oy << "), found at (" << mx << ", " << my
                                 << ")";
      ++checked;
    }
  }
  EXPECT_GT(checked, 150) << what;
  EXPECT_GT(moved, 1.0) << what << ": the correction should move dots visibly";
  std::printf("%s: %d dots, worst miss %.4f px (%.4f px from the mapped centre), largest move %.2f px\n",
              what.c_str(), checked, worst, worstMapped, moved);
}

const char* kTestLenses = R"(
<lens><maker>Testco</maker><model>Testco Poly3 35mm</model><cropfactor>1.5</cropfactor><calibration>
  <distortion model="poly3" focal="35" k1="-0.06"/>
  <tca model="poly3" focal="35" vr="1.004" vb="0.997" cr="0.001" cb="-0.002" br="0.002" bb="0.001"/>
  <vignetting model="pa" focal="35" aperture="4" distance="1000" k1="-0.4" k2="0.1" k3="-0.05"/>
</calibration></lens>
<lens><maker>Testco</maker><model>Testco Poly5 50mm</model><cropfactor>1</cropfactor><calibration>
  <distortion model="poly5" focal="50" k1="0.05" k2="-0.02"/>
  <tca model="poly3" focal="50" vr="0.998" vb="1.003"/>
  <vignetting model="pa" focal="50" aperture="4" distance="1000" k1="-0.2"/>
</calibration></lens>
<lens><maker>Testco</maker><model>Testco PTLens 18mm</model><cropfactor>1.6</cropfactor><calibration>
  <distortion model="ptlens" focal="18" a="0.02" b="-0.07" c="0.03"/>
  <tca model="poly3" focal="18" vr="1.002" vb="0.999" br="0.003"/>
</calibration></lens>
)";

TEST(LensCorrectionData, TestDatabaseLensesOfEachModel) {
  pm::test::lens::useDatabase(kTestLenses);
  struct Case {
    const char* name;
    float focal, fNumber, cameraCrop, distortion, vignetting, tca;
    JWLensDistortionModel model;
  };
  const Case cases[] = {
      {"Testco Poly3 35mm", 35, 4, 1.2f, 1.0f, 1.0f, 1.0f, JWLensDistortionModel::poly3},
      {"Testco Poly5 50mm", 50, 4, 1.5f, 0.8f, 0.5f, 0.6f, JWLensDistortionModel::poly5},
      {"Testco PTLens 18mm", 18, 0, 1.0f, 1.0f, 1.0f, 1.0f, JWLensDistortionModel::ptlens},
  };
  for (const Case& c : cases) {
    const JWLensProfile p =
        JWLensDBProfile(c.name, c.focal, c.fNumber, c.cameraCrop, c.distortion, c.vignetting, c.tca);
    ASSERT_TRUE(p.hasDistortion) << c.name;
    ASSERT_EQ(p.distortionModel, c.model) << c.name;
    ASSERT_TRUE(p.hasTca) << c.name;
    checkDots(p, c.name);
  }
}

TEST(LensCorrectionData, APoly3LensOfTheDebianFiles) {
  const std::string file = std::string(PM_BIN_DIR) + "/Resources/LensDB/lensfun-mil-sony.xml";
  ASSERT_TRUE(std::filesystem::exists(file)) << "the build copies the lens-database package's files";
  JWLensDBSetFiles({file});
  // An APS-C body under a full-frame lens: radius scale 1/1.5.
  const JWLensProfile p = JWLensDBProfile("Sony FE 28mm f/2", 28, 4, 1.5f, 1, 1, 1);
  ASSERT_TRUE(p.hasDistortion);
  ASSERT_EQ(p.distortionModel, JWLensDistortionModel::poly3);
  ASSERT_TRUE(p.hasVignetting);
  EXPECT_NEAR(p.radiusScale, 1 / 1.5f, 1e-6f);
  checkDots(p, "Sony FE 28mm f/2");
}

} // namespace lens_correction_data_test
