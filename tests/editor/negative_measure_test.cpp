// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of film picture measuring: size and clip rules, inside and edge band, share means, and the
// colour-negative guess on pictures written by ImageMagick.
#include "editor/negative_measure.h"

#include "foundation/imageio/image_decoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <numeric>

namespace pm::negative {
namespace {

struct Picture {
  int width, height;
  std::vector<uint8_t> px;
  Picture(int w, int h, std::array<uint8_t, 3> fill) : width(w), height(h), px(size_t(w) * size_t(h) * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) set(x, y, fill);
  }
  void set(int x, int y, std::array<uint8_t, 3> c) {
    uint8_t* p = &px[(size_t(y) * size_t(width) + size_t(x)) * 4];
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
  }
  MeasureResult measure(double border) const {
    return pm::negative::measure(px.data(), width, height, border);
  }
};

uint64_t total(const std::vector<uint64_t>& h) {
  return std::accumulate(h.begin(), h.end(), uint64_t{0});
}

TEST(NegativeMeasure, SizeLimits) {
  const auto ok = Picture(8, 8, {100, 90, 80}).measure(5);
  ASSERT_TRUE(ok.analysis) << ok.error;
  EXPECT_TRUE(ok.error.empty());
  EXPECT_EQ(ok.analysis->brightMeans.size(), 11u);
  EXPECT_EQ(ok.analysis->darkMeans.size(), 11u);

  const auto small = Picture(7, 100, {100, 90, 80}).measure(5);
  EXPECT_FALSE(small.analysis);
  EXPECT_EQ(small.error, "picture too small (7\u00d7100)");
  EXPECT_EQ(measure(nullptr, 100, 100, 5).error, "picture too small (100\u00d7100)");
}

TEST(NegativeMeasure, ClippedOnlyFailsWithCount) {
  Picture p(10, 10, {255, 255, 255});
  for (int x = 0; x < 10; ++x) p.set(x, 4, {0, 0, 0});
  const auto r = p.measure(5);
  EXPECT_FALSE(r.analysis);
  EXPECT_EQ(r.error, "no film in the picture: every pixel white or black in all channels (100 px)");

  // Inside all clipped while the band holds film still fails.
  Picture q(20, 20, {0, 0, 0});
  for (int i = 0; i < 20; ++i) q.set(i, 0, {120, 80, 40});
  const auto rq = q.measure(25);
  EXPECT_FALSE(rq.analysis);
  EXPECT_EQ(rq.error, "no film in the picture: every pixel white or black in all channels (380 px)");
}

TEST(NegativeMeasure, ClipRule) {
  struct Case {
    std::array<uint8_t, 3> rgb;
    bool clipped;
  } cases[] = {{{250, 250, 247}, false}, {{1, 1, 1}, true},       {{0, 0, 2}, false},
               {{248, 248, 248}, true},  {{255, 255, 255}, true}, {{1, 200, 1}, false}};
  for (const Case& c : cases) {
    Picture p(10, 10, {100, 100, 100});
    p.set(5, 5, c.rgb);
    const auto r = p.measure(0);
    ASSERT_TRUE(r.analysis);
    EXPECT_EQ(r.analysis->clippedCount, c.clipped ? 1u : 0u)
        << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_EQ(r.analysis->innerCount, c.clipped ? 99u : 100u);
    if (!c.clipped) {
      EXPECT_EQ(r.analysis->innerB[c.rgb[2]], c.rgb[2] == 100 ? 100u : 1u);
    }
  }
}

TEST(NegativeMeasure, InsideFollowsBorder) {
  // 20 x 20: border 0 takes all 400; 10 % leaves 2 on each side (16 x 16); 40 % acts as 25 % (10 x 10).
  const Picture p(20, 20, {100, 110, 120});
  for (auto [border, inside] :
       {std::pair{0.0, 400u}, {10.0, 256u}, {25.0, 100u}, {40.0, 100u}, {-5.0, 400u}}) {
    const auto r = p.measure(border);
    ASSERT_TRUE(r.analysis);
    EXPECT_EQ(r.analysis->innerCount, inside) << border;
    EXPECT_EQ(total(r.analysis->innerG), inside) << border;
  }
  // The inside is what the histograms see: a dark frame edge outside it does not count.
  Picture q(20, 20, {100, 110, 120});
  for (int i = 0; i < 20; ++i) q.set(i, 0, {30, 30, 30}), q.set(0, i, {30, 30, 30});
  const auto r = q.measure(10);
  ASSERT_TRUE(r.analysis);
  EXPECT_EQ(r.analysis->innerR[30], 0u);
  EXPECT_EQ(r.analysis->innerR[100], 256u);
}

TEST(NegativeMeasure, EdgeBandOf100By50) {
  // The band is 2 columns wide left and right and 1 row high top and bottom, whatever the border.
  Picture p(100, 50, {100, 100, 100});
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      if (y < 1 || y >= 49 || x < 2 || x >= 98) p.set(x, y, {200, 150, 60});
  for (double border : {0.0, 5.0, 25.0}) {
    const auto r = p.measure(border);
    ASSERT_TRUE(r.analysis);
    const Analysis& a = *r.analysis;
    EXPECT_TRUE(a.hasBorder);
    EXPECT_EQ(total(a.borderR), 2u * 100 + 2u * 2 * 48) << border;
    EXPECT_EQ(a.borderR[200], total(a.borderR)) << border;
    EXPECT_EQ(a.borderB[60], total(a.borderB)) << border;
  }
  // A band that is all clipped leaves no border histograms.
  Picture q(100, 50, {100, 100, 100});
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x)
      if (y < 1 || y >= 49 || x < 2 || x >= 98) q.set(x, y, {0, 0, 0});
  const auto rq = q.measure(5);
  ASSERT_TRUE(rq.analysis);
  EXPECT_FALSE(rq.analysis->hasBorder);
  EXPECT_TRUE(rq.analysis->borderR.empty() && rq.analysis->borderG.empty() && rq.analysis->borderB.empty());
}

TEST(NegativeMeasure, ShareMeans) {
  // An inside of 10 x 10 = 100 pixels: the first target 0.5 is raised to one pixel, taken evenly from
  // the two pixels sharing the highest sum; the darkest pixel alone is entry 0 of the dark means.
  Picture p(10, 10, {100, 100, 100});
  p.set(1, 1, {250, 100, 0}); // sum 350
  p.set(2, 2, {0, 100, 250}); // sum 350
  p.set(3, 3, {20, 10, 30});  // sum 60, the darkest
  const auto r = p.measure(0);
  ASSERT_TRUE(r.analysis);
  const Analysis& a = *r.analysis;
  EXPECT_NEAR(a.brightMeans[0][0], 125 / 255.0, 1e-12);
  EXPECT_NEAR(a.brightMeans[0][1], 100 / 255.0, 1e-12);
  EXPECT_NEAR(a.brightMeans[0][2], 125 / 255.0, 1e-12);
  EXPECT_NEAR(a.darkMeans[0][0], 20 / 255.0, 1e-12);
  EXPECT_NEAR(a.darkMeans[0][2], 30 / 255.0, 1e-12);
  // Entry 10 is the brightest 5.5 %: both bright pixels and 3.5 grey ones.
  EXPECT_NEAR(a.brightMeans[10][0], (250 + 0 + 3.5 * 100) / 255.0 / 5.5, 1e-12);
  EXPECT_NEAR(a.darkMeans[10][1], (10 + 4.5 * 100) / 255.0 / 5.5, 1e-12);
}

TEST(NegativeMeasure, ExtremeMeansWithoutPixels) {
  std::vector<double> zero(kSumEntries, 0);
  std::vector<Rgb> bright, dark;
  extremeMeans(zero, zero, zero, zero, 0, bright, dark);
  ASSERT_EQ(bright.size(), 11u);
  EXPECT_EQ(bright[3], (Rgb{1, 1, 1}));
  EXPECT_EQ(dark[3], (Rgb{0, 0, 0}));
}

TEST(NegativeMeasure, CentroidAndTopBin) {
  EXPECT_EQ(histogramCentroid({}), 0.5);
  EXPECT_EQ(histogramCentroid({5}), 0.5);
  EXPECT_EQ(histogramCentroid({0, 0, 0}), 0.5);
  EXPECT_EQ(histogramCentroid({1, 0, 1}), 0.5);
  EXPECT_EQ(histogramCentroid({0, 0, 0, 4}), 1.0);
  EXPECT_NEAR(histogramCentroid({3, 0, 1}), 0.25, 1e-15);

  Picture p(10, 10, {100, 100, 100});
  for (int x = 0; x < 10; ++x) p.set(x, 0, {255, 10, 10});
  for (int x = 0; x < 3; ++x) p.set(x, 1, {10, 255, 10});
  const auto r = p.measure(0);
  ASSERT_TRUE(r.analysis);
  EXPECT_DOUBLE_EQ(topBinShare(*r.analysis), 0.1);
  EXPECT_EQ(topBinShare(Analysis()), 0);
}

// A picture written by ImageMagick and read by the program's decoder.
Analysis measureMagick(const std::string& colour) {
  const std::string path = pm::test::makeTempDir("film") + "/frame.png";
  std::string out;
  EXPECT_EQ(pm::test::run({"convert", "-size", "64x64", "xc:" + colour, path}, &out), 0) << out;
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, {}, image, &error)) << error;
  EXPECT_EQ(image.rowBytes, 64u * 4);
  const auto r = measure(image.pixels.data(), image.width, image.height, 5);
  EXPECT_TRUE(r.analysis) << r.error;
  return r.analysis.value_or(Analysis());
}

TEST(NegativeMeasure, DetectFilmOnImageMagickPictures) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const FilmGuess orange = detectFilm(measureMagick("rgb(204,128,77)"));
  EXPECT_EQ(orange.kind, 0);
  EXPECT_NEAR(orange.meanR, 0.8, 1e-9);
  EXPECT_NEAR(orange.meanG, 128 / 255.0, 1e-9);
  EXPECT_NEAR(orange.hue, 60 * (51 / 127.0), 1e-9);
  EXPECT_NEAR(orange.saturation, 127 / 204.0, 1e-9);
  EXPECT_EQ(orange.text, "mean R 80 % G 50 % B 30 %, hue 24\u00b0, sat 0.62");

  const FilmGuess grey = detectFilm(measureMagick("rgb(128,128,128)"));
  EXPECT_EQ(grey.kind, 2);
  EXPECT_EQ(grey.hue, 0);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_EQ(grey.text, "mean R 50 % G 50 % B 50 %, hue 0\u00b0, sat 0.00");
}

TEST(NegativeMeasure, DetectFilmRules) {
  // From the means alone (histograms with all counts in one bin each).
  struct Case {
    int r, g, b, kind;
  } cases[] = {
      {204, 128, 77, 0},  // orange mask
      {204, 204, 77, 0},  // hue 60 is still in, and R may equal G
      {204, 210, 77, 2},  // G above R: hue past 60
      {204, 40, 30, 2},   // hue about 3: too red
      {128, 110, 100, 0}, // a weak cast still passes (saturation 0.22, R - B 0.11)
      {128, 118, 112, 2}, // saturation below 0.15
      {77, 128, 204, 2},  // blue
  };
  for (const Case& c : cases) {
    Analysis a;
    a.innerR.assign(256, 0), a.innerG.assign(256, 0), a.innerB.assign(256, 0);
    a.innerR[c.r] = a.innerG[c.g] = a.innerB[c.b] = 10;
    a.innerCount = 10;
    EXPECT_EQ(detectFilm(a).kind, c.kind) << c.r << "," << c.g << "," << c.b << " " << detectFilm(a).text;
  }
  // Without counts the means stay 0.5 and the guess is a positive.
  const FilmGuess none = detectFilm(Analysis());
  EXPECT_EQ(none.kind, 2);
  EXPECT_EQ(none.meanR, 0.5);
}

} // namespace
} // namespace pm::negative
