// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the negative conversion: points from a measurement, the channel curves, and the curve
// primitives.
#include "editor/negative_curves.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pm::negative {
namespace {

using Triple = std::array<double, 3>;

Points points(Triple black, Triple white, std::vector<double> means = {}) {
  return {{black.begin(), black.end()}, {white.begin(), white.end()}, std::move(means)};
}

Settings flat(int film) {
  Settings s;
  s.film = film;
  s.tone = 1; // "linear_flat"
  s.wb = 5;   // "custom"
  return s;
}

const std::vector<double>& channel(const Curves& c, size_t i) {
  return i == 0 ? c.red : i == 1 ? c.green : c.blue;
}

// The curve a straight inversion (or, for a positive, a straight stretch) between the points gives.
void expectLinear(const Curves& c, Triple black, Triple white, bool positive, const char* what) {
  for (size_t ch = 0; ch < 3; ++ch) {
    const auto& list = channel(c, ch);
    ASSERT_EQ(list.size(), 130u) << what;
    for (int j = 0; j < 65; ++j) {
      const double x = j / 64.0;
      double v = std::clamp((x - black[ch]) / (white[ch] - black[ch]), 0.0, 1.0);
      if (!positive) v = 1 - v;
      EXPECT_EQ(list[2 * j], x) << what;
      EXPECT_NEAR(list[2 * j + 1], v, 1e-12) << what << " channel " << ch << " x " << x;
    }
  }
}

TEST(NegativeCurves, InversionStretchAndMono) {
  const Points p = points({0.1, 0.1, 0.1}, {0.9, 0.9, 0.9});
  const Curves neg = buildCurves(p, flat(kColorNegative));
  expectLinear(neg, {0.1, 0.1, 0.1}, {0.9, 0.9, 0.9}, false, "negative");
  EXPECT_EQ(neg.red.front(), 0);
  EXPECT_EQ(neg.red[1], 1);
  EXPECT_EQ(neg.red[128], 1);
  EXPECT_EQ(neg.red[129], 0);
  EXPECT_EQ(neg.saturation, 0);
  // y = 1 up to x = 0.1 (bins 0..6), 0 from 0.9 (bins 58..64).
  for (int j = 0; j <= 6; ++j) EXPECT_EQ(neg.green[2 * j + 1], 1) << j;
  for (int j = 58; j <= 64; ++j) EXPECT_EQ(neg.green[2 * j + 1], 0) << j;

  const Curves pos = buildCurves(p, flat(kPositive));
  expectLinear(pos, {0.1, 0.1, 0.1}, {0.9, 0.9, 0.9}, true, "positive");
  EXPECT_LT(pos.blue[1], pos.blue[129]);

  // Black and white: each point becomes its luminance in every channel; saturation -100.
  const Curves mono = buildCurves(points({0.1, 0.2, 0.3}, {0.7, 0.8, 0.9}), flat(kBwNegative));
  EXPECT_EQ(mono.red, mono.green);
  EXPECT_EQ(mono.green, mono.blue);
  EXPECT_EQ(mono.saturation, -100);
  const double lb = 0.2126 * 0.1 + 0.7152 * 0.2 + 0.0722 * 0.3,
               lw = 0.2126 * 0.7 + 0.7152 * 0.8 + 0.0722 * 0.9;
  expectLinear(mono, {lb, lb, lb}, {lw, lw, lw}, false, "mono");
}

TEST(NegativeCurves, PointsAdjustments) {
  // The 0.02 minimum span: white 0.51 becomes 0.52.
  expectLinear(buildCurves(points({0.5, 0.5, 0.5}, {0.51, 0.51, 0.51}), flat(kColorNegative)),
               {0.5, 0.5, 0.5}, {0.52, 0.52, 0.52}, false, "span");
  // Missing points count as 0 and 1.
  expectLinear(buildCurves(Points{}, flat(kColorNegative)), {0, 0, 0}, {1, 1, 1}, false, "no points");

  // Whites and blacks of 100 move by a tenth of the span: a negative's black up by whites, white by blacks.
  Settings s = flat(kColorNegative);
  s.whites = 100;
  s.blacks = -100;
  expectLinear(buildCurves(points({0.1, 0.2, 0.1}, {0.9, 0.6, 0.9}), s), {0.18, 0.24, 0.18},
               {0.82, 0.56, 0.82}, false, "whites/blacks negative");
  s.film = kPositive;
  s.whites = 100;
  s.blacks = 100;
  expectLinear(buildCurves(points({0.1, 0.2, 0.1}, {0.9, 0.6, 0.9}), s), {0.02, 0.16, 0.02},
               {0.82, 0.56, 0.82}, true, "whites/blacks positive");

  // A white-balance preset scales the points per channel: "kodak" is T + 8, N + 6.
  s = flat(kColorNegative);
  s.wb = 3;
  const double r = 1 + 0.008 + 0.003, g = 1 - 0.006, b = 1 - 0.008 + 0.003;
  expectLinear(buildCurves(points({0.1, 0.1, 0.1}, {0.9, 0.9, 0.9}), s), {0.1 * r, 0.1 * g, 0.1 * b},
               {0.9 * r, 0.9 * g, 0.9 * b}, false, "kodak");
}

TEST(NegativeCurves, AutomaticBalanceGammas) {
  Settings s = flat(kColorNegative);
  s.wb = 0; // "auto_neutral"
  const Curves c = buildCurves(points({0, 0, 0}, {1, 1, 1}, {0.3, 0.5, 0.7}), s);
  // m = 1 - means = 0.7, 0.5, 0.3; gamma = ln(0.5) / ln(m), clamped to 0.5..2.
  const double gr = std::log(0.5) / std::log(0.7), gb = std::clamp(std::log(0.5) / std::log(0.3), 0.5, 2.0);
  EXPECT_NEAR(c.red[2 * 16 + 1], std::pow(0.75, gr), 1e-12);
  EXPECT_NEAR(c.green[2 * 16 + 1], 0.75, 1e-12);
  EXPECT_NEAR(c.blue[2 * 16 + 1], std::pow(0.75, gb), 1e-12);
  // Without means the automatic balance does nothing.
  expectLinear(buildCurves(points({0, 0, 0}, {1, 1, 1}), s), {0, 0, 0}, {1, 1, 1}, false, "no means");
}

TEST(NegativeCurves, Contrast) {
  const Points p = points({0, 0, 0}, {1, 1, 1});
  Settings s = flat(kColorNegative);
  const Curves plain = buildCurves(p, s);
  s.contrast = 0.4;
  EXPECT_EQ(buildCurves(p, s).red, plain.red);

  const double k = sigmoidStrengthForSlope(std::pow(2.0, 0.5));
  EXPECT_NEAR((k / 4) / std::tanh(k / 4), std::sqrt(2.0), 1e-9);
  s.contrast = 50;
  const Curves up = buildCurves(p, s);
  s.contrast = -50;
  const Curves down = buildCurves(p, s);
  for (int j = 0; j < 65; ++j) {
    const double v = 1 - j / 64.0;
    EXPECT_NEAR(up.red[2 * j + 1], sigmoid(v, k), 1e-12) << j;
    EXPECT_NEAR(down.red[2 * j + 1], inverseSigmoid(v, k), 1e-12) << j;
  }
  EXPECT_GT(up.red[2 * 16 + 1], 0.75);   // steeper: the light side lifts
  EXPECT_LT(down.red[2 * 16 + 1], 0.75); // flatter
}

TEST(NegativeCurves, Primitives) {
  for (int tone : {1, 12, -1, 99})
    for (double x : {0.0, 0.2, 0.5, 1.0}) EXPECT_EQ(toneCurve(tone, x), x) << tone;
  EXPECT_DOUBLE_EQ(toneCurve(3, 0.5), 0.5375);
  EXPECT_EQ(toneCurve(1, 1.5), 1);
  for (int tone = 0; tone < 12; ++tone) {
    EXPECT_NEAR(toneCurve(tone, 0), 0, 1e-9) << tone;
    EXPECT_NEAR(toneCurve(tone, 1), 1, 1e-9) << tone;
    EXPECT_LE(toneCurve(tone, 0.3), toneCurve(tone, 0.6)) << tone;
  }

  for (double slope : {1.15, 1.25, 1.6, 2.0, 4.0}) {
    const double k = sigmoidStrengthForSlope(slope);
    EXPECT_NEAR((k / 4) / std::tanh(k / 4), slope, 1e-9);
    EXPECT_NEAR(sigmoid(0, k), 0, 1e-15);
    EXPECT_NEAR(sigmoid(1, k), 1, 1e-15);
    const double h = 1e-6;
    EXPECT_NEAR((sigmoid(0.5 + h, k) - sigmoid(0.5 - h, k)) / (2 * h), (k / 4) / std::tanh(k / 4), 1e-6);
    for (double x : {0.0, 0.01, 0.25, 0.5, 0.8, 1.0})
      EXPECT_NEAR(inverseSigmoid(sigmoid(x, k), k), x, 1e-9) << k;
  }
  EXPECT_EQ(sigmoidStrengthForSlope(1.0001), 0);
  EXPECT_EQ(sigmoidStrengthForSlope(0.5), 0);
  EXPECT_EQ(sigmoid(0.3, 0), 0.3);
  EXPECT_EQ(inverseSigmoid(0.3, 1e-7), 0.3);

  EXPECT_NEAR(filmicCurve(0, 2), 0, 1e-12);
  EXPECT_NEAR(filmicCurve(1, 2), 1, 1e-12);
  EXPECT_GT(filmicCurve(0.5, 3), filmicCurve(0.5, 1.4)); // more exposure, brighter mid-tones
}

TEST(NegativeCurves, PercentileAndPeak) {
  EXPECT_EQ(histogramPercentile({}, 0.5), 1);
  EXPECT_EQ(histogramPercentile({4}, 0.2), 0);
  EXPECT_EQ(histogramPercentile({0, 0}, 0.7), 1);
  // Two bins of 2: the median is reached inside bin 0.
  EXPECT_DOUBLE_EQ(histogramPercentile({2, 2}, 0.5), 1.0);
  EXPECT_DOUBLE_EQ(histogramPercentile({2, 0, 2}, 0.25), 0.25);
  EXPECT_DOUBLE_EQ(histogramPercentile({2, 0, 2}, 0.75), 1.0); // (2 + 0.5) / 2, clamped
  EXPECT_DOUBLE_EQ(histogramPercentile({2, 0, 2}, 2.0), 1.0);
  EXPECT_DOUBLE_EQ(histogramPercentile({2, 0, 2}, -1), 0.0);

  EXPECT_FALSE(findPeak({5}, 5, true).found);
  EXPECT_FALSE(findPeak({1, 2, 3}, 0, true).found);
  // The high end: the picture's mass low, the film base at bins 9 and 10; the search starts at the
  // 95th percentile (bin 1) and the edge walks up while a bin holds 0.3 of the peak.
  std::vector<uint64_t> h = {1000, 0, 0, 0, 0, 0, 0, 0, 0, 30, 20};
  Peak p = findPeak(h, 1050, true);
  ASSERT_TRUE(p.found);
  EXPECT_DOUBLE_EQ(p.peak, 0.9);
  EXPECT_DOUBLE_EQ(p.edge, 1.0);
  EXPECT_DOUBLE_EQ(p.share, 30 / 1050.0);
  // The low end: the search stops at the 5th percentile (bin 1); the edge walks down to bin 0.
  h = {30, 40, 10, 0, 0, 0, 0, 0, 0, 0, 900};
  p = findPeak(h, 980, false);
  ASSERT_TRUE(p.found);
  EXPECT_DOUBLE_EQ(p.peak, 0.1);
  EXPECT_DOUBLE_EQ(p.edge, 0.0);
  EXPECT_DOUBLE_EQ(p.share, 40 / 980.0);
  // A peak below 0.3 % of the total is no peak.
  EXPECT_FALSE(findPeak({0, 0, 0, 1}, 1000, true).found);
}

Analysis flatAnalysis(Triple dark, Triple bright) {
  Analysis a;
  a.innerR.assign(256, 0), a.innerG.assign(256, 0), a.innerB.assign(256, 0);
  a.innerR[100] = a.innerG[100] = a.innerB[100] = 100;
  a.innerCount = 100;
  a.brightMeans.assign(11, bright);
  a.darkMeans.assign(11, dark);
  return a;
}

TEST(NegativeCurves, PointsFromMeasure) {
  Analysis a = flatAnalysis({0.1, 0.2, 0.4}, {0.8, 0.9, 0.43});
  a.brightMeans[3] = {0.7, 0.7, 0.7};
  a.darkMeans[2] = {0.05, 0.05, 0.05};
  Settings s;
  Points p = pointsFromMeasure(a, s);
  EXPECT_EQ(p.black, (std::vector<double>{0.1, 0.2, 0})); // blue: lo and hi within 0.05 give 0 and 1
  EXPECT_EQ(p.white, (std::vector<double>{0.8, 0.9, 1}));
  EXPECT_NEAR(p.means[0], 100 / 255.0, 1e-12);

  // Clip settings pick the share entries (rounded, clamped to 0..10).
  s.whiteClip = 2.6;
  s.blackClip = 1.5;
  p = pointsFromMeasure(a, s);
  EXPECT_EQ(p.white, (std::vector<double>{0.7, 0.7, 0.7}));
  EXPECT_EQ(p.black, (std::vector<double>{0.05, 0.05, 0.05}));

  // Manual base: a negative's white, a positive's black, clamped.
  s = Settings();
  s.baseMode = kBaseManual;
  s.base = {0.75, 1.5, 0.6};
  a = flatAnalysis({0.1, 0.1, 0.1}, {0.9, 0.9, 0.9});
  p = pointsFromMeasure(a, s);
  EXPECT_EQ(p.white, (std::vector<double>{0.75, 1, 0.6}));
  EXPECT_EQ(baseFromPoints(p, kColorNegative), p.white);
  s.film = kPositive;
  s.base = {0.05, -1, 0.3};
  p = pointsFromMeasure(a, s);
  EXPECT_EQ(p.black, (std::vector<double>{0.05, 0, 0.3}));
  EXPECT_EQ(p.white, (std::vector<double>{0.9, 0.9, 0.9}));
  EXPECT_EQ(baseFromPoints(p, kPositive), p.black);
  // Manual without three values changes nothing.
  s.base.clear();
  EXPECT_EQ(pointsFromMeasure(a, s).black, (std::vector<double>{0.1, 0.1, 0.1}));
}

TEST(NegativeCurves, PointsFromBorderAndMeans) {
  Analysis a = flatAnalysis({0.01, 0.01, 0.01}, {0.9, 0.9, 0.9});
  // The middle half (marks 25 and 75 of 100) holds bin 51's 25 pixels and 25 of bin 255's 50.
  a.innerR.assign(256, 0);
  a.innerR[0] = 25, a.innerR[51] = 25, a.innerR[255] = 50;
  a.hasBorder = true;
  a.borderR.assign(256, 0), a.borderG.assign(256, 0), a.borderB.assign(256, 0);
  // Red: the frame's mass below bin 100 and a film-base peak at 250 falling off after 251.
  for (int i = 0; i < 100; ++i) a.borderR[i] = 10;
  a.borderR[250] = 30, a.borderR[251] = 20;
  // Green: no peak above the 95th percentile worth 0.3 % of the band: the 70th percentile instead.
  for (int i = 100; i < 110; ++i) a.borderG[i] = 1000;
  a.borderG[250] = 1;
  a.borderB = a.borderR;
  Settings s;
  s.baseMode = kBaseBorder;
  const Points p = pointsFromMeasure(a, s);
  EXPECT_NEAR(p.means[0], (51 / 255.0 * 25 + 1.0 * 25) / 50, 1e-12);
  EXPECT_NEAR(p.means[1], 100 / 255.0, 1e-12);
  EXPECT_DOUBLE_EQ(p.white[0], 251 / 255.0);
  EXPECT_NEAR(p.white[1], 107.0007 / 255, 1e-12);
  EXPECT_EQ(p.black, (std::vector<double>{0.01, 0.01, 0.01}));
  // A positive takes its black point from the band's low end instead.
  s.film = kPositive;
  const Points q = pointsFromMeasure(a, s);
  EXPECT_EQ(q.white, (std::vector<double>{0.9, 0.9, 0.9}));
  EXPECT_DOUBLE_EQ(q.black[1], 100 / 255.0); // the low end of green's mass
  EXPECT_EQ(q.black[0], findPeak(a.borderR, 1050, false).edge);
  // Without a band the border mode changes nothing.
  a.hasBorder = false;
  s.film = kColorNegative;
  EXPECT_EQ(pointsFromMeasure(a, s).white, (std::vector<double>{0.9, 0.9, 0.9}));
}

} // namespace
} // namespace pm::negative
