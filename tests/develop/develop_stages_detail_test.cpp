// SPDX-License-Identifier: GPL-3.0-or-later
// The detail signals: their formulas over a textured source against a double-precision reference,
// and a flat picture that sharpening, texture and clarity leave as it is, borders included.
#include "develop/develop_stages_detail.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "develop/develop_kernel.h"
#include "develop/float_half.h"
#include "develop_reference.h"

namespace {

using pm::develop::DevelopChild;
using pm::develop::DevelopEffectBuilder;
using pm::develop::Raster;
using pm::develop::Vec2f;

// In the clarity cases below, 0.012 * kW / perCanvas comes to 0.48 and 0.24, so the ring radius
// there is the floor of 1.0. A much wider picture would leave that floor untested.
constexpr int kW = 40, kH = 30;

struct Source {
  // Filled from the stored halves, not the floats drawn, so half rounding never shows up as an
  // error of the kernel.
  std::vector<double> rgba; // the half values as read back
  DevelopEffectBuilder builder;
};

// The fixed seed repeats the same texture on each run. Alpha is 1 at every pixel, so an
// interpolated alpha below 1 can only come from outside the picture.
Source makeSource(bool flat) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> v(0.02f, 0.9f);
  std::vector<uint16_t> bits(std::size_t(kW) * kH * 4);
  Source s;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    float value = (i % 4 == 3) ? 1.0f : (flat ? 0.3f : v(rng));
    bits[i] = pm::develop::floatToHalf(value);
    s.rgba.push_back(pm::develop::halfToFloat(bits[i]));
  }
  s.builder.inputs().u = pm::develop::restDevelopUniforms();
  DevelopChild src;
  src.image = Raster::makeHalf(kW, kH, std::move(bits));
  s.builder.setChild("src", src);
  float size[2] = {float(kW), float(kH)};
  s.builder.setUniform("uSrcSize", size);
  float wb[3] = {1.6f, 1.0f, 1.3f};
  s.builder.setUniform("uWB", wb);
  return s;
}

// Bilinear decal sampling and the tap, in double.
struct Reference {
  const Source& s;
  // Outside the picture all four channels read 0, alpha included; tap relies on that to notice the
  // border.
  double channel(int x, int y, int c) const {
    if (x < 0 || y < 0 || x >= kW || y >= kH) return 0;
    return s.rgba[(std::size_t(y) * kW + x) * 4 + c];
  }
  // Texel centres lie at +0.5, hence the shift. At qx = 0.25, fx is -0.25, x0 is -1 and tx is
  // 0.75, so alpha blends to 0.75 and the tap gives ec.
  double tap(double qx, double qy, double ec) const {
    double fx = qx - 0.5, fy = qy - 0.5;
    int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    double tx = fx - x0, ty = fy - y0;
    double px[4];
    for (int c = 0; c < 4; ++c) {
      double top = channel(x0, y0, c) + (channel(x0 + 1, y0, c) - channel(x0, y0, c)) * tx;
      double bottom = channel(x0, y0 + 1, c) + (channel(x0 + 1, y0 + 1, c) - channel(x0, y0 + 1, c)) * tx;
      px[c] = top + (bottom - top) * ty;
    }
    // A tap that touches the outside returns the caller's centre value, so it adds no difference
    // and the border makes no false edge.
    if (px[3] < 0.999) return ec;
    double lum = 0.2126 * px[0] * 1.6 + 0.7152 * px[1] + 0.0722 * px[2] * 1.3;
    return std::pow(std::max(lum, 0.0), 1 / 2.2);
  }
  // Averages eight taps at rc into mA and eight at 2 * rc, turned by 22.5°, into mB.
  void rings(double x, double y, double rc, double ec, double& mA, double& mB) const {
    mA = mB = 0;
    for (int k = 0; k < 8; ++k) {
      double a = k * M_PI / 4, b = a + M_PI / 8;
      mA += tap(x + rc * std::cos(a), y + rc * std::sin(a), ec) / 8;
      mB += tap(x + 2 * rc * std::cos(b), y + 2 * rc * std::sin(b), ec) / 8;
    }
  }
};

TEST(DevelopDetail, SignalsAgainstTheirFormulas) {
  Source s = makeSource(false);
  Reference ref{s};
  struct Case {
    float amount, radius, detail, masking, texture, clarity, perCanvas;
  };
  const Case cases[] = {{1.0f, 1.0f, 0.25f, 0.0f, 0, 0, 1},
                        {1.5f, 1.7f, 0.8f, 0.5f, 0, 0, 1},
                        {0.4f, 1.0f, 0.0f, 0.2f, 0.6f, 0, 0.5f},
                        {0, 1, 0, 0, -0.7f, 0.9f, 1},
                        {0, 1, 0, 0, 0, -0.5f, 2}};
  for (const Case& k : cases) {
    // A fresh copy per case, so no uniform carries over from the case before.
    DevelopEffectBuilder b = s.builder;
    b.setUniform("uSharpAmount", k.amount);
    b.setUniform("uSharpRadius", k.radius);
    b.setUniform("uSharpDetail", k.detail);
    b.setUniform("uSharpMasking", k.masking);
    b.setUniform("uTexture", k.texture);
    b.setUniform("uClarity", k.clarity);
    b.setUniform("uTextureRadius", 0.8f);
    b.setUniform("uSrcPerCanvas", k.perCanvas);
    // The last two points sit near the left and right borders, where ring taps fall outside and
    // take the fallback.
    for (Vec2f p : {Vec2f{20.5f, 15.5f}, Vec2f{7.5f, 9.5f}, Vec2f{1.5f, 1.5f}, Vec2f{39.5f, 12.5f}}) {
      double sx = 0, sy = 0;
      if (k.amount > 0) {
        double rc = k.radius / k.perCanvas;
        double ec = ref.tap(p.x, p.y, 0), mA, mB;
        ref.rings(p.x, p.y, rc, ec, mA, mB);
        // The weights 0.25, 0.45 and 0.30 add up to 1, so a flat surround gives exactly no
        // difference apart from rounding.
        double dWide = ec - (0.25 * ec + 0.45 * mA + 0.30 * mB), dFine = ec - mA;
        // Soft limit: the result stays under 0.04 in size. A dWide of 0.04 is halved to 0.02.
        double dSoft = dWide / (1 + std::fabs(dWide) / 0.04);
        // Detail 0 gives the limited difference, detail 1 the unlimited one plus 0.6 of the fine
        // one.
        double d = dSoft + (dWide + 0.6 * dFine - dSoft) * k.detail;
        double m = 1;
        if (k.masking > 0.001) {
          double gx = ref.tap(p.x + rc, p.y, ec) - ref.tap(p.x - rc, p.y, ec);
          double gy = ref.tap(p.x, p.y + rc, ec) - ref.tap(p.x, p.y - rc, ec);
          // Masking 0.5 gives th = 0.06, so the edge ramp runs from 0.03 to 0.094.
          double th = k.masking * 0.12;
          m = develop_ref::smooth(0.5 * th, 1.5 * th + 0.004, std::sqrt(gx * gx + gy * gy));
        }
        sx = k.amount * m * d;
        sy = ec;
      }
      if (std::fabs(k.texture) > 0.001 || std::fabs(k.clarity) > 0.001) {
        // Sharpening has already taken the centre tap when its amount is positive; otherwise it is
        // taken here.
        double ec = (sy > 0 || k.amount > 0) ? sy : ref.tap(p.x, p.y, 0), corr = 0, mA, mB;
        if (std::fabs(k.texture) > 0.001) {
          ref.rings(p.x, p.y, std::max(0.8 / k.perCanvas, 0.5), ec, mA, mB);
          double d = ec - (0.25 * ec + 0.45 * mA + 0.30 * mB);
          corr += k.texture * 0.9 * d / (1 + std::fabs(d) / 0.06);
        }
        if (std::fabs(k.clarity) > 0.001) {
          ref.rings(p.x, p.y, std::max(0.012 * kW / k.perCanvas, 1.0), ec, mA, mB);
          double d = ec - (0.25 * ec + 0.45 * mA + 0.30 * mB);
          // Clarity favours midtones: the weight is 1 at ec = 0.5 and 0 at ec = 0 or 1.
          corr += k.clarity * 0.6 * std::pow(std::max(1 - std::fabs(2 * ec - 1), 0.0), 1.5) * d;
        }
        sx += corr;
        sy = ec;
      }
      Vec2f got = pm::develop::detailSignal(b.inputs(), p);
      EXPECT_NEAR(got.x, sx, 2e-5) << "amount " << k.amount << " at " << p.x << "," << p.y;
      EXPECT_NEAR(got.y, sy, 2e-6) << "amount " << k.amount << " at " << p.x << "," << p.y;
    }
  }
}

TEST(DevelopDetail, FlatPictureStaysFlatUpToItsBorders) {
  Source s = makeSource(true);
  std::vector<float> rest(std::size_t(kW) * kH * 4), sharpened(rest.size());
  // The unsharpened render is the baseline, so whatever else the kernel does to the flat colour
  // cancels out.
  pm::develop::developRowsScalar(s.builder.inputs(), kW, 0, kH, rest.data());
  DevelopEffectBuilder b = s.builder;
  b.setUniform("uSharpAmount", 1.5f);
  b.setUniform("uSharpRadius", 2.5f);
  b.setUniform("uSharpDetail", 1.0f);
  b.setUniform("uSharpMasking", 0.3f);
  b.setUniform("uTexture", 1.0f);
  b.setUniform("uClarity", 1.0f);
  pm::develop::developRowsScalar(b.inputs(), kW, 0, kH, sharpened.data());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    ASSERT_NEAR(sharpened[i], rest[i], 1e-6) << "pixel " << (i / 4) % kW << "," << i / 4 / kW;
  }
}

} // namespace
