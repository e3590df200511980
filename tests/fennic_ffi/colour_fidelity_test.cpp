// SPDX-License-Identifier: GPL-3.0-or-later
// Colour fidelity of the decode: chart DNGs whose mosaic is what a camera records of each patch
// under its published ColorMatrix, at exposures from half the clip level to just below it,
// developed to 8-bit sRGB and judged patch by patch against the chart: colours inside sRGB within
// CIEDE2000 1 (2 at 0.98 of the clip level), colours past sRGB with their hue kept, clipped whites
// neutral.
#include "tests/fennic_ffi/colour_chart.h"
#include "tests/fennic_ffi/dng_test_support.h"
#include "tests/fennic_ffi/fixture_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace fennic_test::chart;

constexpr uint32_t kPatch = 16;   // photosites a side
constexpr uint32_t kMeasured = 8; // the centre measured, clear of the demosaic's reach at the edges
constexpr uint32_t kColumns = 16; // 256 photosites: LibRaw reads the writer's tiles in pictures that wide
constexpr uint32_t kBlack = 512, kWhite = 16383;
// Whites whose brightest channel the light takes this far past the clip level: the first clips
// green only under every camera here, the second every channel.
constexpr double kClippedWhites[] = {1.25, 3.0};

struct Shot {
  std::string path;
  std::vector<Vec3> expected; // XYZ of each chart patch in a faithful picture
  size_t patches = 0;         // chart patches; the clipped whites follow
};

// The chart under `camera` at `exposure`, written into dir: each patch's photosites hold what the
// camera records of it (ColorMatrix × XYZ), scaled so that the chart's brightest photosite reaches
// `exposure` of the clip level; then the clipped whites. As Shot white is the camera's response to
// D65.
Shot shoot(const std::string& dir, const Camera& camera, double exposure) {
  const std::vector<Patch> chart = patches();
  const Vec3 neutral = times(camera.colorMatrix, times(kSrgbToXyz, {1, 1, 1}));
  const Mat3 fromCamera = inverse(camera.colorMatrix);
  Shot shot;
  shot.patches = chart.size();
  std::vector<Vec3> recorded; // in units of the clip level
  double top = 0;
  for (const Patch& p : chart) {
    // A sensor records no negative light: where the matrix answers below zero for a colour at the
    // spectrum's edge, the patch is the colour the camera records of it.
    Vec3 response = times(camera.colorMatrix, p.xyz);
    for (double& v : response) v = std::max(v, 0.0);
    recorded.push_back(response);
    shot.expected.push_back(times(fromCamera, response));
    top = std::max({top, response[0], response[1], response[2]});
  }
  // The decode balances green to 1 and maps the camera's white to sRGB white.
  for (size_t i = 0; i < chart.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      recorded[i][size_t(c)] *= exposure / top;
      shot.expected[i][size_t(c)] *= exposure / top * neutral[1];
    }
  const double brightest = std::max({neutral[0], neutral[1], neutral[2]});
  for (const double lit : kClippedWhites)
    recorded.push_back(
        {neutral[0] * lit / brightest, neutral[1] * lit / brightest, neutral[2] * lit / brightest});

  const uint32_t count = uint32_t(recorded.size()), rows = (count + kColumns - 1) / kColumns;
  fennic::DngRawImage img;
  img.width = kColumns * kPatch;
  img.height = rows * kPatch;
  img.cpp = 1;
  img.bits = 14;
  img.photometric = fennic::DngPhotometric::Cfa;
  img.cfaRows = img.cfaCols = 2;
  img.cfaPattern = {0, 1, 1, 2};
  img.planeColours = {0, 1, 2};
  img.whiteLevels = {kWhite};
  img.blackLevels = {{kBlack, 1}};
  img.samples.assign(size_t(img.width) * img.height, uint16_t(kBlack));
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint32_t index = (y / kPatch) * kColumns + x / kPatch;
      if (index >= count) continue;
      const int colour = img.cfaPattern[(y % 2) * 2 + x % 2];
      const double level = std::min(1.0, recorded[index][size_t(colour)]);
      img.samples[size_t(y) * img.width + x] = uint16_t(std::lround(kBlack + level * (kWhite - kBlack)));
    }
  for (int c = 0; c < 3; ++c) img.wb[c] = float(neutral[1] / neutral[size_t(c)]);
  img.colourMatrices = {{21, std::vector<float>(camera.colorMatrix.begin(), camera.colorMatrix.end())}};
  img.make = "Plover";
  img.model = camera.name;
  char name[64];
  std::snprintf(name, sizeof name, "/chart-%.2f-%zu.dng", exposure, size_t(&camera - cameras().data()));
  shot.path = dir + name;
  if (!fennic::testing::writeMosaicFile(shot.path, img)) shot.path.clear();
  return shot;
}

// The 8-bit sRGB of a patch's centre in the decoded picture.
std::array<int, 3> developed(const FennicImage& image, size_t index) {
  const int x0 = int((index % kColumns) * kPatch + (kPatch - kMeasured) / 2);
  const int y0 = int((index / kColumns) * kPatch + (kPatch - kMeasured) / 2);
  double sum[3] = {0, 0, 0};
  for (int y = y0; y < y0 + int(kMeasured); ++y)
    for (int x = x0; x < x0 + int(kMeasured); ++x)
      for (int c = 0; c < 3; ++c) sum[c] += fennic_test::pixel(image, x, y)[c];
  std::array<int, 3> out{};
  for (int c = 0; c < 3; ++c)
    out[size_t(c)] = int(std::lround(255 * srgbEncode(sum[c] / (kMeasured * kMeasured))));
  return out;
}

std::string levels(const std::array<int, 3>& v) {
  return std::to_string(v[0]) + "/" + std::to_string(v[1]) + "/" + std::to_string(v[2]);
}

// How the patches of one camera fared, for the log.
struct Tally {
  double sum = 0, worst = 0, worstTurn = 0;
  size_t count = 0;
  void add(double difference) {
    sum += difference;
    worst = std::max(worst, difference);
    ++count;
  }
};

TEST(ColourFidelity, ChartPatchesKeepTheirColourUnderPublishedCameraMatrices) {
  const std::string dir = pm::test::makeTempDir("chart");
  const Mat3 toSrgb = inverse(kSrgbToXyz);
  for (const Camera& camera : cameras()) {
    Tally inside, past, nearClip;
    for (const double exposure : {0.5, 0.7, 0.8, 0.9, 0.94, 0.98}) {
      const Shot shot = shoot(dir, camera, exposure);
      ASSERT_FALSE(shot.path.empty()) << camera.name;
      fennic_test::ImagePtr image(fennic_decode_path(shot.path.c_str(), 0));
      ASSERT_TRUE(image) << camera.name << " at " << exposure;
      const std::vector<Patch> chart = patches();
      for (size_t i = 0; i < shot.patches; ++i) {
        const std::array<int, 3> got = developed(*image, i);
        const Vec3 want = times(toSrgb, shot.expected[i]);
        const bool within =
            std::all_of(want.begin(), want.end(), [](double v) { return v > -1e-6 && v < 1 + 1e-6; });
        const Lab wantLab = labOf(shot.expected[i]);
        const Lab gotLab = labOf(xyzOfSrgb8(got[0], got[1], got[2]));
        const double difference = ciede2000(wantLab, gotLab), turn = std::fabs(hueTurn(wantLab, gotLab));
        std::array<int, 3> wanted{};
        for (int c = 0; c < 3; ++c) wanted[size_t(c)] = int(std::lround(255 * srgbEncode(want[size_t(c)])));
        const std::string what = std::string(camera.name) + " at " + std::to_string(exposure) + " of clip, " +
                                 chart[i].name + ": " + levels(got) + " for " + levels(wanted);
        if (within) {
          (exposure < 0.95 ? inside : nearClip).add(difference);
          EXPECT_LE(difference, exposure < 0.95 ? 1.0 : 2.0) << what;
        } else {
          past.add(difference);
          past.worstTurn = std::max(past.worstTurn, turn);
          // Where even the chart's colour clipped into sRGB turns further (the Rec.2020 primaries,
          // at the spectrum's edge), nothing short of a different colour does better than it.
          const double clippedTurn =
              std::fabs(hueTurn(wantLab, labOf(xyzOfSrgb8(wanted[0], wanted[1], wanted[2]))));
          if (clippedTurn <= 7.0) {
            EXPECT_LE(turn, 7.0) << what;
          } else {
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[size_t(c)], wanted[size_t(c)], 1) << what;
          }
        }
      }
      for (size_t k = 0; k < std::size(kClippedWhites); ++k) {
        const std::array<int, 3> got = developed(*image, shot.patches + k);
        EXPECT_LE(*std::max_element(got.begin(), got.end()) - *std::min_element(got.begin(), got.end()), 2)
            << camera.name << " at " << exposure << ": a white lit " << kClippedWhites[k]
            << " times the clip level comes out " << levels(got);
      }
    }
    std::printf(
        "%s, CIEDE2000 inside sRGB: mean %.2f max %.2f (%zu), at 0.98 of clip mean %.2f max %.2f (%zu); "
        "past sRGB mean %.2f max %.2f, hue turned at most %.1f degrees (%zu)\n",
        camera.name, inside.sum / double(inside.count), inside.worst, inside.count,
        nearClip.sum / double(nearClip.count), nearClip.worst, nearClip.count, past.sum / double(past.count),
        past.worst, past.worstTurn, past.count);
  }
}

} // namespace
