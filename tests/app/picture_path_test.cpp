// SPDX-License-Identifier: GPL-3.0-or-later
// The picture path as the program wires it, with the real RAW bridge beside the tests and the
// develop renderer: DNGs written by mkrawfixture (orientation 6, with and without an embedded
// preview) give portrait pictures of themselves through the preview decode front, the cache's
// level generation and pmtool, and a JPEG whose embedded XMP carries a develop gives its own
// picture, never a flat stand-in.
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "decode/engine_services.h"
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_engine.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "tests/support/image_stats.h"
#include "tests/support/test_support.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

// The sensor: 600 × 400 photosites of a dim field with one bright patch near its right edge,
// stored landscape with orientation 6 (turned a quarter clockwise to be shown).
constexpr int kSensorWidth = 600, kSensorHeight = 400;

class PicturePathTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    pm::app::installLayerServices();
    pm::decode::startRawEngines({"", "", "", false});
    std::string status;
    ASSERT_TRUE(pm::decode::engine::fennicBridgeStatus(&status)) << status;
    dir = pm::test::makeTempDir("pictures");
  }
  void TearDown() override {
    if (impl) impl->stop();
  }

  std::string dng(const std::string& name, bool withPreview) {
    const std::string path = pm::path::join(dir, name);
    std::vector<std::string> argv{pm::test::binPath("mkrawfixture"),
                                  "--out",
                                  path,
                                  "--size",
                                  std::to_string(kSensorWidth) + "x" + std::to_string(kSensorHeight),
                                  "--fill",
                                  "1500",
                                  "--patch",
                                  "300,50,150,200,9000",
                                  "--noise",
                                  "20",
                                  "--orientation",
                                  "6"};
    if (withPreview) {
      const std::string preview = pm::path::join(dir, name + ".preview.jpg");
      EXPECT_EQ(pm::test::run({"convert", "-size", "300x200", "-seed", "7", "plasma:", preview}), 0);
      argv.insert(argv.end(), {"--preview", preview});
    }
    std::string out;
    EXPECT_EQ(pm::test::run(argv, &out), 0) << out;
    return path;
  }

  // The picture of the sensor shown upright at a long edge of `longEdge`: the patch
  // (photosites x 300 to 450, y 50 to 250) lands at x 150 to 350 and y 300 to 450 of the
  // 400 × 600 upright frame. Checks a portrait picture with the patch there, brighter than the
  // field above it.
  static void expectUprightSensor(const vxlib::imageio::Image& picture, int32_t longEdge) {
    // Developed pictures may come 16 bits deep; the means are taken over 8-bit sRGB.
    const vxlib::imageio::Image image = picture.format == vxlib::imageio::PixelFormat::rgba8
                                            ? picture
                                            : vxlib::imageio::displayableCopy(picture, false);
    ASSERT_EQ(image.height, longEdge);
    EXPECT_NEAR(image.width, longEdge * 2 / 3.0, 1.0);
    const double scale = double(longEdge) / kSensorWidth;
    const double patch = pm::test::meanValue(image, int32_t(180 * scale), int32_t(330 * scale),
                                             int32_t(320 * scale), int32_t(420 * scale));
    const double field = pm::test::meanValue(image, int32_t(30 * scale), int32_t(30 * scale),
                                             int32_t(370 * scale), int32_t(250 * scale));
    EXPECT_GT(patch, field + 40) << "patch " << patch << ", field " << field;
  }

  std::string dir;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(PicturePathTest, ARawFileDecodesToAPortraitPictureOfItself) {
  for (const bool withPreview : {false, true}) {
    SCOPED_TRACE(withPreview ? "with a preview" : "without a preview");
    const std::string raw = dng(withPreview ? "previewed.dng" : "bare.dng", withPreview);
    pm::decode::PreviewRequest request;
    request.path = raw;
    request.size = 256;
    pm::decode::PreviewResult result;
    ASSERT_TRUE(pm::decode::decodeForPreview(request, result)) << result.message;
    EXPECT_EQ(result.route, pm::decode::kRouteDevelop);
    EXPECT_EQ(result.engine, "fennic");
    EXPECT_EQ(result.sourceOrientation, 6u);
    EXPECT_EQ(result.sourceWidth, uint32_t(kSensorWidth));
    // The develop renderer's picture, not the develop core's own rendering that stands in for it.
    EXPECT_TRUE(result.developed);
    EXPECT_EQ(result.message.find("own rendering at rest"), std::string::npos) << result.message;
    expectUprightSensor(result.image, 256);

    // The embedded preview, as the grid and the viewer ask for it first.
    request.rawMode = 1;
    request.size = 512;
    const bool previewed = pm::decode::decodeForPreview(request, result);
    EXPECT_EQ(previewed, withPreview) << result.message;
    if (!previewed) continue;
    EXPECT_EQ(result.route, pm::decode::kRouteEmbeddedPreview);
    EXPECT_EQ(result.sourceOrientation, 6u);
    EXPECT_EQ(result.image.width, 200); // the 300 × 200 preview, stood up
    EXPECT_EQ(result.image.height, 300);
    EXPECT_GT(pm::test::channelStdDev(result.image), 10.0);
  }
}

TEST_F(PicturePathTest, TheCacheMakesPortraitLevelsThatWaitForTheDevelop) {
  MultiResolutionCache::Config config;
  config.rootPath = pm::path::join(dir, "Cache");
  config.minimumCachedBytes = [] { return int64_t{0}; };
  impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
  impl->startWorkers = false;
  impl->start();
  for (const bool withPreview : {false, true}) {
    SCOPED_TRACE(withPreview ? "with a preview" : "without a preview");
    const std::string raw = dng(withPreview ? "previewed.dng" : "bare.dng", withPreview);
    const pm::cache::XMPTransformState state = impl->currentTransformState(raw);
    // The levels are the renderer's develops, kept under its key.
    EXPECT_EQ(state.developEngine, pm::decode::engine::developRendererKey());
    EXPECT_NE(state.developEngine, pm::cache::kFallbackDevelopEngine);
    pm::cache::CacheError error;
    const auto made =
        impl->generateLevels(raw, {Resolution::r256, Resolution::r512}, state, nullptr, error, false);
    ASSERT_TRUE(made) << error.message;
    for (Resolution level : {Resolution::r256, Resolution::r512}) {
      SCOPED_TRACE(pm::cache::pixelsOf(level));
      const auto image = pm::cache::readLevelFile(made->at(level));
      ASSERT_TRUE(image);
      expectUprightSensor(*image, pm::cache::pixelsOf(level));
    }
    const auto facts = impl->storedSourceFacts(raw, state);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->orientation, 6);
    EXPECT_TRUE(impl->hasUsableLevel(raw, Resolution::r256, state));
  }
}

TEST_F(PicturePathTest, PmtoolShowsTheRawFileAndTheEditedJpegAsPictures) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  const std::string raw = dng("shot.dng", false);
  const std::string jpeg = pm::path::join(dir, "edited.jpg");
  ASSERT_EQ(pm::test::run({"convert", "-size", "900x600", "-seed", "3", "plasma:", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=+1.0",
                           "-XMP-crs:HasSettings=True", jpeg}),
            0);
  struct Case {
    std::string path;
    std::vector<std::string> options;
    int route;
    int width, height;
    std::string message;
  };
  const Case cases[] = {
      {raw, {"--size", "256"}, 2, 171, 256, ""},
      {jpeg, {"--size", "512", "--develop"}, 2, 512, 341, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string png = c.path + ".png";
    std::vector<std::string> argv{pm::test::binPath("pmtool"), "preview", c.path};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), {"-o", png, "--json"});
    std::string out;
    ASSERT_EQ(pm::test::run(argv, &out), 0) << out;
    vxjson::JsonValue json;
    ASSERT_TRUE(vxjson::parse(out, &json)) << out;
    EXPECT_EQ(json.find("route")->number, c.route);
    EXPECT_EQ(json.find("width")->number, c.width);
    EXPECT_EQ(json.find("height")->number, c.height);
    EXPECT_EQ(json.find("message")->string, c.message);
    EXPECT_TRUE(json.find("developed")->boolean);
    std::string spread;
    ASSERT_EQ(pm::test::run({"convert", png, "-format", "%[fx:standard_deviation]", "info:"}, &spread), 0);
    EXPECT_GT(std::stod(spread), 0.03) << "a flat picture";
  }
}

} // namespace
