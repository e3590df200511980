// SPDX-License-Identifier: GPL-3.0-or-later
// Develop settings end to end, with the slots the program's start fills: an ordinary JPEG whose
// embedded XMP asks for a stop more thumbnails (through the cache's level generator) one stop
// brighter in linear light than the plain photo, and a temperature and saturation change keeps
// the picture (never a uniform one); a mid-grey DNG whose sidecar asks one stop comes out of
// `pmtool preview --develop` twice as bright.
#include "cache/level_files.h"
#include "decode/engine_services.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/path.h"
#include "tests/cache/service_test_support.h"
#include "tests/support/test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace develop_end_to_end_test {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

// The sRGB curve is undone because a stop doubles light, not stored values: a stored 0.5 is about
// 0.214 in linear light, and twice that is not stored as 1.0.
float srgbDecode(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Linear light of each pixel (the mean of R, G, B), 8- or 16-bit images.
std::vector<double> linearPixels(const vxlib::imageio::Image& image) {
  std::vector<double> out;
  const bool wide = image.format == vxlib::imageio::PixelFormat::rgba16;
  for (int32_t y = 0; y < image.height; ++y) {
    // Rows are found by rowBytes rather than by the width, so padding at the end of a row is never
    // read as pixels.
    const uint8_t* row = image.pixels.data() + size_t(y) * image.rowBytes;
    for (int32_t x = 0; x < image.width; ++x) {
      double sum = 0;
      for (int c = 0; c < 3; ++c) {
        float v;
        if (wide) {
          uint16_t s;
          // Pixels have four channels and the fourth is skipped. With two bytes per channel, x = 2
          // and c = 1 give offset (8 + 1) * 2 = 18. The memcpy reads the sample without an
          // aligned-pointer cast.
          std::memcpy(&s, row + (size_t(x) * 4 + size_t(c)) * 2, 2);
          v = float(s) / 65535.0f;
        } else {
          v = float(row[size_t(x) * 4 + size_t(c)]) / 255.0f;
        }
        // Each channel is decoded before averaging; a mean of stored values would not double with
        // the light.
        sum += srgbDecode(v);
      }
      out.push_back(sum / 3);
    }
  }
  return out;
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return v.empty() ? 0 : s / double(v.size());
}

// Pearson correlation ignores gain and offset, so a brighter copy still scores 1: {1,2,3} against
// {2,4,6} gives 4 / sqrt(2 * 8) = 1. A flat picture has no variance and scores 0, which is how the
// caller catches a uniform result.
double correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double ma = mean(a), mb = mean(b);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The engine service slots are shared by the whole process, so they are emptied before and after
// each test. The cache is created only by the test that needs it.
class DevelopEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    pm::decode::detail::resetEngineServicesForTesting();
    folder = pm::test::makeTempDir("develop-e2e");
  }
  void TearDown() override {
    // The cache stays null in a skipped test and in the pmtool test. It is stopped before the
    // slots are emptied, so that it does not outlive the services it was started with.
    if (impl) impl->stop();
    pm::decode::detail::resetEngineServicesForTesting();
  }
  // Makes the 256 level directly and reads the picture back from the written level file. The cache
  // must be started first. A failure is recorded here and returned as null, so callers assert on
  // the result before using it.
  std::shared_ptr<const vxlib::imageio::Image> thumbnail(const std::string& path) {
    const auto state = impl->currentTransformState(path);
    pm::cache::CacheError error;
    const auto made = impl->generateLevels(path, {Resolution::r256}, state, nullptr, error, false);
    EXPECT_TRUE(made) << path << ": " << error.message;
    if (!made) return nullptr;
    return pm::cache::readLevelFile(made->at(Resolution::r256));
  }

  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(DevelopEndToEnd, EmbeddedDevelopSettingsOfAJpegReachItsThumbnail) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick or exiftool is missing";
  // A photo-like picture that leaves room for a stop: fractal structure, darkened.
  const std::string plain = pm::path::join(folder, "plain.jpg");
  // The fixed seed gives the same picture on each run. Multiplying by 0.45 caps stored values near
  // 0.45, about 0.17 in linear light, so a doubling reaches about 0.34 and does not clip.
  ASSERT_EQ(pm::test::run({"convert", "-seed", "11", "-size", "600x400", "plasma:fractal", "-blur", "0x2",
                           "-evaluate", "multiply", "0.45", "-quality", "92", plain}),
            0);
  struct Case {
    std::string name;
    std::vector<std::string> tags;
    double ratio; // of the mean linear light; 0: only the structure is checked
  };
  // The second case has no ratio because temperature and saturation also move the mean; only its
  // structure is compared.
  const Case cases[] = {
      {"stop.jpg", {"-XMP-crs:Exposure2012=+1"}, 2.0},
      {"warm.jpg", {"-XMP-crs:Exposure2012=+1", "-XMP-crs:Temperature=5300", "-XMP-crs:Saturation=-19"}, 0},
  };
  std::vector<std::string> edited;
  for (const Case& c : cases) {
    const std::string path = pm::path::join(folder, c.name);
    // Both edited files start as byte copies of the plain photo, so the metadata written next is
    // the only difference.
    ASSERT_EQ(pm::test::run({"cp", plain, path}), 0);
    std::vector<std::string> command = {"exiftool", "-q", "-overwrite_original"};
    command.insert(command.end(), c.tags.begin(), c.tags.end());
    command.push_back(path);
    ASSERT_EQ(pm::test::run(command), 0);
    edited.push_back(path);
  }

  // SetUp emptied the slots, so they are filled here, before the cache starts and makes its first
  // level.
  pm::app::installLayerServices();
  impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
  // This has to be set before start(). Without background workers, the levels come from the direct
  // calls below.
  impl->startWorkers = false;
  impl->start();
  const auto base = thumbnail(plain);
  ASSERT_TRUE(base);
  const std::vector<double> baseLight = linearPixels(*base);
  for (size_t i = 0; i < edited.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto picture = thumbnail(edited[i]);
    ASSERT_TRUE(picture);
    // Equal sizes are required because the correlation pairs pixels by index.
    ASSERT_EQ(picture->width, base->width);
    ASSERT_EQ(picture->height, base->height);
    const std::vector<double> light = linearPixels(*picture);
    if (cases[i].ratio > 0) {
      // For a ratio of 2.0 the tolerance is 0.2, so 1.8 to 2.2 passes.
      EXPECT_NEAR(mean(light) / mean(baseLight), cases[i].ratio, cases[i].ratio * 0.10);
    }
    // The photo itself, developed: never a flat picture.
    EXPECT_GT(correlation(light, baseLight), 0.9);
  }
}

// Both files are made with the same fill and neutral, and both go through --develop, so the
// sidecar is the only difference. The work runs in the pmtool process, which is why this test
// installs no services itself.
TEST_F(DevelopEndToEnd, PmtoolPreviewOfADngWithASidecarAskingOneStop) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  const std::string plain = pm::path::join(folder, "plain.dng"),
                    lifted = pm::path::join(folder, "lifted.dng");
  for (const std::string& path : {plain, lifted})
    ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", path, "--size", "96x64", "--fill",
                             "2000", "--neutral", "1,1,1"}),
              0);
  // exiftool creates the sidecar from nothing; it shares the stem of lifted.dng, while plain.dng
  // has none.
  ASSERT_EQ(
      pm::test::run({"exiftool", "-q", "-XMP-crs:Exposure2012=1", pm::path::join(folder, "lifted.xmp")}), 0);
  std::vector<double> means;
  for (const std::string& path : {plain, lifted}) {
    const std::string png = path + ".png";
    std::string log;
    ASSERT_EQ(
        pm::test::run({pm::test::binPath("pmtool"), "preview", path, "--size", "96", "--develop", "-o", png},
                      &log),
        0)
        << log;
    vxlib::imageio::Image image;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::decodeFile(png, {}, image, &error)) << error;
    means.push_back(mean(linearPixels(image)));
  }
  // A nearly black result would make the ratio below meaningless, so it stops the test first. The
  // ratio may then lie between 1.9 and 2.1.
  ASSERT_GT(means[0], 0.02);
  EXPECT_NEAR(means[1] / means[0], 2.0, 2.0 * 0.05) << means[0] << " " << means[1];
}

} // namespace develop_end_to_end_test
