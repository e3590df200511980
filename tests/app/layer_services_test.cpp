// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start fills the decode layer's colour slots with the metadata layer's readers,
// the thumbnail cache's orientation slots with the folder model's orientation service, and the
// renderer's device switch, GPU flag and chain develop.
#include "cache/background_stand_ins.h"
#include "decode/colour_services.h"
#include "decode/engine_services.h"
#include "develop/delivery.h"
#include "develop/render_args.h"
#include "develop/render_calls.h"
#include "develop/renderer.h"
#include "develop/renderer_seams.h"
#include "model/image_metadata_slot.h"
#include "model/orientation_service.h"
#include "tests/support/test_support.h"
#include "win/app/layer_services.h"
#include "xmp/sidecar_edits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class LayerServicesTest : public ::testing::Test {
protected:
  void TearDown() override { pm::decode::detail::resetColourServicesForTesting(); }
};

TEST_F(LayerServicesTest, ImageFactsComeFromTheMetadataReader) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("facts");
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:red", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", jpeg}), 0);

  // Before the wiring the stand-in answers nothing.
  EXPECT_FALSE(pm::decode::colour::readImageFacts(jpeg));
  pm::app::installLayerServices();
  const auto facts = pm::decode::colour::readImageFacts(jpeg);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 60);
  EXPECT_EQ(facts->height, 40);
  EXPECT_EQ(facts->orientation, 6);
  EXPECT_FALSE(pm::decode::colour::readImageFacts(dir + "/missing.jpg"));
}

TEST_F(LayerServicesTest, ColourDescriptionFollowsTheRecord) {
  pm::app::installLayerServices();
  pm::model::ImageMetadataRecord pq;
  pq.colorSpaceCode = 5; // PQ
  const auto hdr = pm::decode::colour::describeImageColor(pq, "/x/a.avif");
  ASSERT_TRUE(hdr);
  EXPECT_TRUE(hdr->hdrTransfer);
  // A RAW source has no raster colour description.
  EXPECT_FALSE(pm::decode::colour::describeImageColor(pq, "/x/a.cr3"));
  EXPECT_FALSE(pm::decode::colour::installedProfilePath("No Such Profile Anywhere"));
}

} // namespace

namespace {

TEST(LayerServicesModel, SortingAndFiltersReadWithTheMetadataReader) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("slot");
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "30x20", "xc:blue", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2024:05:01 10:20:30",
                           "-Model=Test Body", jpeg}),
            0);
  pm::app::installLayerServices();
  const auto record = pm::model::slotReadImageMetadata(jpeg);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pixelWidth, 30);
  EXPECT_EQ(record->tiff.model, "Test Body");
  EXPECT_TRUE(pm::model::slotParseExifDateTime("2024:05:01 10:20:30"));
  EXPECT_FALSE(pm::model::slotParseExifDateTime("not a date"));
  pm::model::setImageMetadataSlot({});
}

} // namespace

namespace {

TEST(LayerServicesOrientation, TheCacheRotatesWithTheFolderModelsOrientationService) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("exiftool"))
    GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("turns");
  const std::string jpeg = dir + "/p.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "60x40", "xc:red", jpeg}), 0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6", jpeg}), 0);
  pm::app::installOrientationServices();

  // The photo itself is turned a quarter; one more makes half a turn, one back makes it upright,
  // which differs from the photo's own and so is written as 1.
  const pm::cache::RotationPlan more = pm::cache::planRotation(jpeg, 1);
  EXPECT_EQ(more.turns, 1);
  EXPECT_EQ(more.fileOrientation, (pm::xmp::XMPOrientation{false, 1}));
  EXPECT_EQ(more.currentOrientation, more.fileOrientation);
  EXPECT_EQ(more.newOrientation, (pm::xmp::XMPOrientation{false, 2}));
  EXPECT_TRUE(more.changed);
  EXPECT_EQ(more.newExifOrientation, 3);
  const pm::cache::RotationPlan back = pm::cache::planRotation(jpeg, -1);
  EXPECT_EQ(back.turns, 3);
  EXPECT_EQ(back.newExifOrientation, 1);
  EXPECT_FALSE(pm::cache::planRotation(jpeg, 4).changed);
  EXPECT_EQ(&pm::cache::orientationWriteLock(),
            &pm::model::SidecarOrientationService::shared().orientationWriteLock());

  // The sidecar turns: none without a sidecar orientation, then the sidecar's relative to the base.
  EXPECT_EQ(pm::cache::sidecarTurnFromFile(jpeg), (pm::cache::OrientationTurn{false, 0}));
  ASSERT_EQ(pm::xmp::writeOrientation(3, jpeg).status, pm::xmp::kWriteOk);
  EXPECT_EQ(pm::cache::sidecarTurnFromFile(jpeg), (pm::cache::OrientationTurn{false, 1}));
  EXPECT_EQ(pm::cache::sidecarTurnFrom(jpeg, {false, 0}), (pm::cache::OrientationTurn{false, 2}));
  pm::cache::installOrientationTurns({});
  pm::cache::installRotationServices({});
}

} // namespace

namespace {

// The start fills the renderer's device switch and GPU flag: the preview decoder's "GPU by
// default" reaches the renderer, and the flag it reads back is the renderer's for this thread.
TEST(LayerServicesRenderer, DeviceSwitchAndGPUFlagAreTheRenderersOwn) {
  using namespace pm::develop;
  pm::decode::detail::resetEngineServicesForTesting();
  pm::app::installLayerServices();
  std::atomic<int> gpu{0}, cpu{0};
  auto develop = [](const RasterRef& image, std::vector<uint16_t>& px, int32_t* w, int32_t* h) {
    *w = image->width();
    *h = image->height();
    px.assign(size_t(*w) * size_t(*h) * 4, 0x3800);
    return true;
  };
  RendererCalls calls;
  calls.developGPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++gpu;
    return develop(image, px, w, h);
  };
  calls.developCPU = [&](const RasterRef& image, const JWAdjustValues&, bool, std::vector<uint16_t>& px,
                         int32_t* w, int32_t* h) {
    ++cpu;
    return develop(image, px, w, h);
  };
  JWInstallRendererCalls(calls);
  const JWRawDevelopRenderBase base{Raster::makeHalf(4, 2, std::vector<uint16_t>(32, 0x3800)), 0};
  const JWRawDevelopArgs args = JWChainArgs(ns::Dict()); // device 0: the process default
  std::vector<uint8_t> bytes;
  int32_t w = 0, h = 0;

  pm::decode::engine::JWRendererSetGPUByDefault(true);
  ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs("", args, "", ns::Dict(), &base, 16, bytes, w, h));
  EXPECT_EQ(gpu.load(), 1);
  EXPECT_TRUE(pm::decode::engine::JWRendererLastDevelopUsedGPU());
  bool otherThread = true;
  std::thread([&] { otherThread = pm::decode::engine::JWRendererLastDevelopUsedGPU(); }).join();
  EXPECT_FALSE(otherThread);

  pm::decode::engine::JWRendererSetGPUByDefault(false);
  ASSERT_TRUE(JWRawDevelopRenderEncodedF16WithArgs("", args, "", ns::Dict(), &base, 16, bytes, w, h));
  EXPECT_EQ(cpu.load(), 1);
  EXPECT_FALSE(pm::decode::engine::JWRendererLastDevelopUsedGPU());
  // The stand-ins' state saw none of it.
  EXPECT_FALSE(pm::decode::detail::standInState().gpuByDefault);

  JWInstallRendererCalls({});
  pm::decode::detail::resetEngineServicesForTesting();
}

} // namespace

namespace {

// The start fills the chain develop's slot with the chain runner: preview decoding's chain reaches
// the renderer with the file's orientation and device, its picture comes back delivered, and a
// request the runner refuses comes back as the runner's error.
TEST(LayerServicesRenderer, ChainDevelopIsTheChainRunner) {
  using namespace pm::develop;
  pm::decode::detail::resetEngineServicesForTesting();
  pm::app::installLayerServices();
  EXPECT_TRUE(pm::decode::engine::developRendererInstalled());
  std::vector<std::pair<int32_t, int32_t>> seen; // orientation, device of each render
  DevelopRenderCalls calls;
  calls.developImage = [&](const std::string&, const JWRawDevelopArgs& args, const std::string&,
                           const ns::Dict&, const JWRawDevelopRenderBase*, bool, int64_t) -> CGImageRef {
    seen.emplace_back(args.orientation, args.device);
    const std::vector<uint16_t> px(4 * 4, 0x3800);
    return JWRawDevelopImageFromF16(px.data(), 2, 2, true);
  };
  setDevelopRenderCalls(calls);
  pm::decode::JWDevelopError error;
  CFRef<const __CGImage> picture(
      pm::decode::engine::JWRawDevelopChainImage("/photos/a.jpg", {pm::decode::JWMakeDevelopStep(ns::Dict())},
                                                 6, 64, nullptr, pm::decode::kGpuModeCpu, error));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 2u);
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{6, 1}}));

  CGImageRef refused = pm::decode::engine::JWRawDevelopChainImage("", {}, 1, 64, nullptr, 0, error);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(error.code, 1);
  EXPECT_EQ(error.message, "invalid develop request");
  EXPECT_EQ(error.detail, "JWRawDevelopChain");
  EXPECT_EQ(seen.size(), 1u);

  setDevelopRenderCalls({});
  pm::decode::detail::resetEngineServicesForTesting();
}

} // namespace
