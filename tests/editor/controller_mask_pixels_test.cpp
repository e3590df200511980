// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's mask pixels: the key of the range picture and what changes it, one picture
// job per key however often it is asked for, the colour pick before and after the picture is
// there (up to five samples kept), the decoder the develop names, and the failures.
#include "develop/raw_engine_switches.h"
#include "editor/develop_sidecar.h"
#include "editor/mask_list_json.h"
#include "foundation/crypto.h"
#include "tests/editor/controller_spots_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using namespace spots_test;

std::vector<float> samplesOf(const std::string& masks) {
  std::vector<pm::develop::JWMaskLayer> layers;
  if (!pm::editor::readMaskList(masks, layers) || layers.empty()) return {};
  for (const auto& component : layers[0].components)
    if (!component.samples.empty()) return component.samples;
  return {};
}

using MaskPixels = SpotsTest;

TEST_F(MaskPixels, TheKeyNamesPhotoDevelopOutsideTheChainAndCrop) {
  EXPECT_EQ(controller->maskPixelKey(), "") << "no photo";
  openWith("[{\"p\":[0.5,0.5],\"s\":0.02}]", kA, controller_test::developOf({{"cr.adj.1", 0.5}}));
  ns::Dict outside = controller->develop;
  outside.erase("pm.chain");
  const std::string digest = pm::crypto::sha256Hex(pm::editor::developToJSON(outside)).substr(0, 16);
  const std::string key = controller->maskPixelKey();
  EXPECT_EQ(key, kA + "|" + digest + "|0.000000,0.000000,1.000000,1.000000");

  // A layer's spots and masks live in the chain: the key stays.
  spotStage->selectedSpot = 0;
  ASSERT_TRUE(controller->runSpotAction(layerEntry(spotLayer), "spot.size:60"));
  EXPECT_EQ(controller->maskPixelKey(), key);
  // The develop outside the chain and the crop change it.
  edit("cr.adj.1", 0.7);
  const std::string exposed = controller->maskPixelKey();
  EXPECT_NE(exposed.substr(0, exposed.rfind('|')), key.substr(0, key.rfind('|')));
  controller->writeUndoName_change("Crop", [](ns::Dict& d) {
    d.set("cr.cropL", ns::Any(0.1));
    d.set("cr.cropR", ns::Any(0.9));
    d.set("cr.cropB", ns::Any(0.75));
  });
  const std::string cropped = controller->maskPixelKey();
  EXPECT_EQ(cropped.substr(cropped.rfind('|')), "|0.100000,0.000000,0.800000,0.750000");
}

TEST_F(MaskPixels, APickBeforeThePictureAsksForItOnceAndAPickAfterItSamples) {
  pictures.hold();
  openWith("[]"); // the snapshot of a chain with a colour range asks for the picture
  ASSERT_TRUE(pictures.waitForCalls(1));
  const int snapshots = spotStage->snapshots;
  controller->editorMaskColorPick_u_v_adding(colorLayer, 0.5f, 0.5f, true);
  controller->editorMaskColorPick_u_v_adding(colorLayer, 0.5f, 0.5f, true);
  controller->prepareMaskPixels(); // the mask panel's refresh: under way already
  EXPECT_EQ(std::count(spotStage->messages.begin(), spotStage->messages.end(),
                       "Reading the photo's colours — click again in a moment"),
            2);
  EXPECT_EQ(spotStage->snapshots, snapshots + 2);
  EXPECT_EQ(controller->pendingMaskPixelKey, controller->maskPixelKey());
  pictures.release();
  drain();
  EXPECT_EQ(pictures.count(), 1u);
  EXPECT_EQ(pictures.calls()[0].size, 1024);
  EXPECT_EQ(controller->pendingMaskPixelKey, "");
  EXPECT_EQ(pme::maskPixelSourceKey(), controller->maskPixelKey());
  EXPECT_EQ(logCount("MASKS: a.jpg — range masks' stand-in in "), 1u);
  EXPECT_EQ(undoCount(), 0u) << "the early picks are not kept";

  // Installed: a pick samples the picture (the fake's colour, linear), adding up to five.
  controller->editorMaskColorPick_u_v_adding(colorLayer, 0.1f, 0.2f, false);
  EXPECT_EQ(undoName(), "Color Range Sample");
  std::vector<float> samples = samplesOf(layerEntry(colorLayer).masks);
  ASSERT_EQ(samples.size(), 5u);
  EXPECT_NEAR(samples[0], 0.578f, 0.002f); // sRGB 200
  EXPECT_NEAR(samples[2], 0.032f, 0.002f); // sRGB 50
  EXPECT_FLOAT_EQ(samples[3], 0.1f);
  for (int i = 1; i <= 5; ++i)
    controller->editorMaskColorPick_u_v_adding(colorLayer, 0.1f * float(i + 1), 0.5f, true);
  samples = samplesOf(layerEntry(colorLayer).masks);
  ASSERT_EQ(samples.size(), 25u);
  EXPECT_FLOAT_EQ(samples[3], 0.2f) << "the sixth sample dropped the first";
  EXPECT_FLOAT_EQ(samples[23], 0.6f);
  EXPECT_EQ(pictures.count(), 1u);

  // Removing a sample; an index that is not there changes nothing.
  const size_t steps = undoCount();
  controller->editorMaskColorRemove_sample(colorLayer, 0);
  EXPECT_EQ(samplesOf(layerEntry(colorLayer).masks).size(), 20u);
  for (int64_t index : {int64_t(-1), int64_t(4), INT64_MAX})
    controller->editorMaskColorRemove_sample(colorLayer, index);
  EXPECT_EQ(undoCount(), steps + 1);
  EXPECT_EQ(undoName(), "Color Range Sample");
}

TEST_F(MaskPixels, AnEditOutsideTheChainAsksForANewPictureAChainEditDoesNot) {
  openWith("[]");
  controller->prepareMaskPixels();
  drain();
  ASSERT_EQ(pictures.count(), 1u);
  // The amount of a layer's mask is in the chain.
  controller->writeMasks(colorLayer, "Amount",
                         [](const std::string& masks) { return pm::editor::setMaskListAmount(masks, 40); });
  controller->editorMaskColorPick_u_v_adding(colorLayer, 0.5f, 0.5f, true);
  drain();
  EXPECT_EQ(pictures.count(), 1u);
  EXPECT_EQ(undoName(), "Color Range Sample");
  edit("cr.adj.1", 1.0);
  controller->editorMaskColorPick_u_v_adding(colorLayer, 0.5f, 0.5f, true);
  EXPECT_EQ(spotStage->messages.back(), "Reading the photo's colours — click again in a moment");
  drain();
  EXPECT_EQ(pictures.count(), 2u);
  EXPECT_EQ(pictures.calls()[1].develop.get("cr.adj.1").doubleValue(), 1.0);
}

TEST_F(MaskPixels, ThePictureIsDevelopedWithTheDecoderTheDevelopNames) {
  struct Case {
    const char* source;
    int32_t engine;
  };
  const Case cases[] = {{"fennic", 0}, {"FENNIC", 0}, {"Apple", 1}, {"classic", -1}, {"", -1}};
  for (const Case& c : cases) {
    ns::Dict develop;
    develop.set("cr.source", ns::Any(std::string(c.source)));
    const size_t calls = pictures.count();
    int32_t after = 99;
    pm::editor::detail::masksQueue().post([&] {
      pm::editor::detail::maskPicture(pictures.function(), kA, develop, 1024);
      after = pm::develop::JWRawThreadDecoderEngine();
    });
    pm::editor::detail::masksQueue().waitUntilIdle();
    ASSERT_EQ(pictures.count(), calls + 1);
    EXPECT_EQ(pictures.calls().back().engine, c.engine) << c.source;
    EXPECT_EQ(after, -1) << c.source << ": the override is cleared again";
  }
  // A develop function that throws gives no picture and leaves the override cleared.
  int32_t after = 99;
  bool none = false;
  pm::editor::detail::masksQueue().post([&] {
    ns::Dict develop;
    develop.set("cr.source", ns::Any(std::string("fennic")));
    none = !pm::editor::detail::maskPicture([](const std::string&, const ns::Dict&, int64_t,
                                               ns::Error*) -> CGImageRef { throw std::runtime_error("x"); },
                                            kA, develop, 1024);
    after = pm::develop::JWRawThreadDecoderEngine();
  });
  pm::editor::detail::masksQueue().waitUntilIdle();
  EXPECT_TRUE(none);
  EXPECT_EQ(after, -1);
}

TEST_F(MaskPixels, NoPictureAndAnotherPhoto) {
  pictures.answer(host_test::FakeRenderer::Answer::none);
  openWith("[]"); // the snapshot of a chain with a colour range asks for the picture
  drain();
  // Each failure is logged; a snapshot after one asks again.
  const size_t failed = pictures.count();
  EXPECT_GE(failed, 1u);
  EXPECT_EQ(logCount("MASKS: a.jpg — no stand-in for the range masks"), failed);
  EXPECT_EQ(pme::maskPixelSourceKey(), "");
  EXPECT_EQ(controller->pendingMaskPixelKey, "");
  // The next request tries again.
  pictures.answer(host_test::FakeRenderer::Answer::image);
  pictures.hold();
  controller->prepareMaskPixels();
  ASSERT_TRUE(pictures.waitForCalls(failed + 1));
  controller->openPhoto(kB);
  settle();
  pictures.release();
  drain();
  EXPECT_EQ(pme::maskPixelSourceKey(), "") << "not installed for another photo";
  EXPECT_EQ(logCount("range masks' stand-in in"), 0u);
}

} // namespace
