// SPDX-License-Identifier: GPL-3.0-or-later
// Local-adjustment maps through a counting fake mask reader: what the cache key captures, when the
// list is parsed, the cache's eviction, the maps' form, the pixel source and the text tests.
#include "develop/colour_math.h"
#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/local_maps.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using namespace mask_test_records;

// Builds an opaque raster of one colour. Each call makes a new image, so two calls with equal
// arguments give equal pixels but different unique ids, which the pixel source test relies on.
RasterRef flatImage(int32_t w, int32_t h, float r, float g, float b) {
  std::vector<float> px;
  for (int32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, 1});
  return Raster::makeFloat(RasterFormat::kRGBAFloat, w, h, std::move(px));
}

// A cache key starts with the mask text followed by a bar. Searching with rfind from position 0
// matches only at the start, and the bar keeps a text from matching a longer one that begins with
// it.
bool cacheHasText(const std::string& text) {
  for (const std::string& k : JWLocalMapCacheKeys())
    if (k.rfind(text + "|", 0) == 0) return true;
  return false;
}

JWAdjustValues adjustWith(const std::string& text) {
  JWAdjustValues a;
  a.masksJson = text;
  return a;
}

TEST(LocalMaps, EmptyTextTouchesNoCache) {
  FakeMaskModel model;
  model.install();
  const auto before = JWLocalMapCacheKeys();
  // The first slot is filled beforehand so that the test can tell a cleared output from one that
  // was never written.
  RasterRef maps[3] = {flatImage(1, 1, 0, 0, 0), nullptr, nullptr};
  EXPECT_FALSE(JWLocalMapsFor(JWAdjustValues{}, 100, 100, maps));
  EXPECT_EQ(maps[0], nullptr);
  EXPECT_EQ(model.reads.load(), 0);
  EXPECT_EQ(JWLocalMapCacheKeys(), before);
}

// Two ways to have no effect: a layer switched off although its exposure is 1, and a layer
// switched on whose exposure is 0. The false answer is itself cached, so such a list is not parsed
// again on the next request.
TEST(LocalMaps, LayersThatPushNothingAreCachedAsFalse) {
  FakeMaskModel model;
  model.install();
  JWMaskLayer off = layerOf({rasterComponent(constantMap(1))}, 100, 1);
  off.on = false;
  const JWMaskLayer still = layerOf({rasterComponent(constantMap(1))}, 100, 0);
  model.add("[\"off\"]", {off});
  model.add("[\"still\"]", {still});
  for (const char* text : {"[\"off\"]", "[\"still\"]"}) {
    // The counter runs on across both texts, so each pass measures from its own starting value.
    const int reads = model.reads;
    RasterRef maps[3];
    EXPECT_FALSE(JWLocalMapsFor(adjustWith(text), 200, 100, maps));
    EXPECT_EQ(model.reads - reads, 1);
    EXPECT_TRUE(cacheHasText(text));
    EXPECT_FALSE(JWLocalMapsFor(adjustWith(text), 200, 100, maps));
    EXPECT_EQ(model.reads - reads, 1) << text; // the second call is answered from the cache
    EXPECT_EQ(maps[0], nullptr);
  }
}

TEST(LocalMaps, MapsAreOpaqueHalfRastersOverTheCrop) {
  FakeMaskModel model;
  model.install();
  const std::string text = "[{\"c\":[{\"t\":\"radial\"}],\"exp\":1,\"maps-form\":1}]";
  model.add(text, {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 0)}, 100, 1.0f)});
  RasterRef maps[3];
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(text), 3000, 2000, maps));
  for (const RasterRef& m : maps) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->format(), RasterFormat::kRGBAHalf);
    // The 3000x2000 request is fitted to a long side of 1024: 2000 * 1024 / 3000 = 682.67, rounded
    // to 683.
    EXPECT_EQ(m->width(), 1024);
    EXPECT_EQ(m->height(), 683);
    const auto px = m->halfPixels();
    // 0x3C00 is 1.0 as a half float. Starting at 3 and stepping by 4 visits the alpha of each
    // pixel.
    for (size_t i = 3; i < px.size(); i += 4) ASSERT_EQ(px[i], 0x3C00);
  }
  EXPECT_EQ(maps[0]->valueAt(512, 341, 0), 1.0f); // exposure +1 inside the radial
  EXPECT_EQ(maps[0]->valueAt(2, 2, 0), 0.0f);
  // A second caller shares the cached images.
  RasterRef again[3];
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(text), 3000, 2000, again));
  // Comparing the references checks for the same raster object, not merely equal pixels.
  EXPECT_EQ(again[0], maps[0]);
}

// Both lists are cached first, then the generation is raised again. The radial list must still
// hit, while the raster list must be read once more under a key that ends in the new generation.
TEST(LocalMaps, RasterGenerationMissesOnlyListsWithRasterComponents) {
  FakeMaskModel model;
  model.install();
  const std::string withRaster = "[{\"c\":[{\"t\":\"raster\",\"h\":\"gen\"}]}]";
  const std::string without = "[{\"c\":[{\"t\":\"radial\"}],\"gen\":1}]";
  model.add(withRaster, {layerOf({rasterComponent(constantMap(0.5f))}, 100, 1)});
  model.add(without, {layerOf({radialComponent(0.5f, 0.5f, 0.2f, 0.2f, 50)}, 100, 1)});
  RasterRef maps[3];
  model.raiseGeneration();
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(withRaster), 64, 64, maps));
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(without), 64, 64, maps));
  const int reads = model.reads;
  const uint64_t generation = model.raiseGeneration();
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(without), 64, 64, maps));
  EXPECT_EQ(model.reads, reads);
  ASSERT_TRUE(JWLocalMapsFor(adjustWith(withRaster), 64, 64, maps));
  EXPECT_EQ(model.reads, reads + 1);
  bool keyed = false;
  // The whole key is spelled out, so a change to its layout or number format fails here. The
  // square 64x64 request appears as 1024x1024, the fitted size rather than the requested one.
  for (const std::string& k : JWLocalMapCacheKeys())
    keyed = keyed || k == withRaster + "|0.000000,0.000000,1.000000,1.000000|1.000000|1024x1024|rg" +
                              std::to_string(generation);
  EXPECT_TRUE(keyed);
}

// The fake returns a radial layer for all three texts, so any difference in cache behaviour comes
// from the text alone and not from the parsed components.
TEST(LocalMaps, NewPixelSourceImageMissesOnlyColourAndLuminanceLists) {
  FakeMaskModel model;
  model.install();
  const std::string colour = "[{\"c\":[{\"t\":\"color\"}],\"px\":1}]";
  const std::string lum = "[{\"c\":[{\"t\":\"lum\"}],\"px\":1}]";
  const std::string radial = "[{\"c\":[{\"t\":\"radial\"}],\"px\":1}]";
  for (const std::string& t : {colour, lum, radial})
    model.add(t, {layerOf({radialComponent(0.5f, 0.5f, 0.2f, 0.2f, 50)}, 100, 1)});
  JWAdjustValues a;
  RasterRef maps[3];
  for (const std::string& t : {colour, lum, radial}) {
    a.masksJson = t;
    a.maskPixelSource = flatImage(8, 8, 0.2f, 0.2f, 0.2f);
    ASSERT_TRUE(JWLocalMapsFor(a, 32, 32, maps));
    const int reads = model.reads;
    a.maskPixelSource = flatImage(8, 8, 0.2f, 0.2f, 0.2f); // same pixels, a new decode
    ASSERT_TRUE(JWLocalMapsFor(a, 32, 32, maps));
    // A new image id costs the colour and luminance lists one more read; the radial list is
    // answered from the cache.
    EXPECT_EQ(model.reads - reads, t == radial ? 0 : 1) << t;
  }
  EXPECT_EQ(JWMaskPixelKey(colour, a.maskPixelSource), "|px" + std::to_string(a.maskPixelSource->uniqueId()));
  // A list that needs pixels keeps its key part even without an image, as px0. A list that needs
  // none gets an empty part even when an image is given.
  EXPECT_EQ(JWMaskPixelKey(lum, nullptr), "|px0");
  EXPECT_EQ(JWMaskPixelKey(radial, a.maskPixelSource), "");
}

// These texts are not registered with the fake and the return values are ignored, since only the
// cache entries matter. Thirty-two insertions also push out whatever earlier tests left behind.
// Using text 0 again makes text 1 the oldest, so inserting text 32 drops text 1.
TEST(LocalMaps, TheThirtyThirdInsertionDropsTheLeastRecentlyUsed) {
  FakeMaskModel model;
  model.install();
  auto text = [](int i) { return "[\"lru" + std::to_string(i) + "\"]"; };
  RasterRef maps[3];
  for (int i = 0; i < 32; ++i) JWLocalMapsFor(adjustWith(text(i)), 16, 16, maps);
  JWLocalMapsFor(adjustWith(text(0)), 16, 16, maps); // used again: now the most recent
  EXPECT_EQ(JWLocalMapCacheKeys().size(), 32u);
  JWLocalMapsFor(adjustWith(text(32)), 16, 16, maps);
  EXPECT_EQ(JWLocalMapCacheKeys().size(), 32u);
  EXPECT_TRUE(cacheHasText(text(0)));
  EXPECT_FALSE(cacheHasText(text(1)));
  for (int i = 2; i <= 32; ++i) EXPECT_TRUE(cacheHasText(text(i))) << i;
}

TEST(MaskPixelSource, KeyedByImageAndSizeSixKept) {
  const RasterRef image = flatImage(64, 48, 0.25f, 0.5f, 0.125f);
  EXPECT_EQ(JWMaskPixelSourceKey(image, 512, 341), std::to_string(image->uniqueId()) + "|512x341");
  EXPECT_EQ(JWMaskPixelSourceFor(nullptr, 4, 4), nullptr);
  // Like a null image, a zero width gives a null result.
  EXPECT_EQ(JWMaskPixelSourceFor(image, 0, 4), nullptr);

  const auto first = JWMaskPixelSourceFor(image, 8, 6);
  ASSERT_NE(first, nullptr);
  // The second request for the same image and size must return the same object, not an equal copy.
  EXPECT_EQ(JWMaskPixelSourceFor(image, 8, 6), first);
  const auto lab = pm::develop::JWOklabFromLinearSRGB(0.25, 0.5, 0.125);
  ASSERT_EQ(first->lab.size(), 8u * 6 * 3);
  // Scaling a flat image leaves its colour unchanged, so all 48 pixels must match the direct Oklab
  // conversion, stored as three values per pixel.
  for (size_t p = 0; p < 48; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_NEAR(first->lab[p * 3 + c], lab[c], 1e-5);
  // Widths 9 to 14 add six sizes after 8x6, making seven. The 8x6 entry is the oldest and drops
  // out, and the newest, 14x6, stands at the front of the key list.
  for (int32_t w = 9; w < 15; ++w) ASSERT_NE(JWMaskPixelSourceFor(image, w, 6), nullptr);
  const auto keys = JWMaskPixelSourceCacheKeys();
  EXPECT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys.front(), JWMaskPixelSourceKey(image, 14, 6));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), JWMaskPixelSourceKey(image, 8, 6)), 0);
}

TEST(MaskPixelSource, HalvesThenSamplesAStep) {
  // Left half dark, right half bright: the scaled source keeps the step at the middle.
  std::vector<float> px;
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x)
      px.insert(px.end(), {x < 32 ? 0.0f : 1.0f, x < 32 ? 0.0f : 1.0f, x < 32 ? 0.0f : 1.0f, 1});
  const RasterRef image = Raster::makeFloat(RasterFormat::kRGBAFloat, 64, 64, std::move(px));
  const auto source = JWMaskPixelSourceFor(image, 8, 8);
  ASSERT_NE(source, nullptr);
  // The index (y * 8 + x) * 3 picks Oklab lightness, 0 for black and 1 for white. The step at
  // column 32 of 64 lands between columns 3 and 4 of 8. Only their order is checked, which leaves
  // room for blending at the edge, while the outer columns must keep the pure values.
  for (int32_t y = 0; y < 8; ++y) {
    EXPECT_NEAR(source->lab[(y * 8 + 0) * 3], 0.0f, 1e-5f);
    EXPECT_NEAR(source->lab[(y * 8 + 7) * 3], 1.0f, 1e-4f);
    EXPECT_LT(source->lab[(y * 8 + 3) * 3], source->lab[(y * 8 + 4) * 3]);
  }
}

TEST(MaskTextTests, Table) {
  FakeMaskModel model;
  model.install();
  JWMaskLayer off = layerOf({radialComponent(0.5f, 0.5f, 0.2f, 0.2f, 50)});
  off.on = false;
  const std::string active = "[{\"c\":[{\"t\":\"raster\"},{\"t\":\"lum\"}]}]";
  const std::string inactive = "[{\"on\":false,\"c\":[{\"t\":\"color\"}]}]";
  const std::string empty = "[{\"c\":[]}]";
  model.add(active, {layerOf({rasterComponent(nullptr)}, 0)}); // amount and sliders not looked at
  model.add(inactive, {off});
  // This layer is on but has no components, which is not enough to count as active.
  model.add(empty, {layerOf({})});
  struct Case {
    std::string text;
    bool pixels, raster, activeLayer;
  };
  // The pixel and raster answers come from the text alone: the switched-off list still needs
  // pixels, and a text that is no mask list still reports a raster. The active-layer answer
  // depends on the parsed layers, so both of those give false there.
  const Case cases[] = {
      {active, true, true, true},
      {inactive, true, false, false},
      {empty, false, false, false},
      {"not a mask list \"t\":\"raster\"", false, true, false},
      {"{\"t\": \"color\"}", false, false, false}, // a plain substring test: spacing matters
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JWMasksNeedPixels(c.text), c.pixels) << c.text;
    EXPECT_EQ(JWMasksHaveRaster(c.text), c.raster) << c.text;
    EXPECT_EQ(JWMasksHaveActiveLayer(c.text), c.activeLayer) << c.text;
  }

  struct Work {
    std::string masks;
    uint8_t localOn;
    int32_t bypass;
    std::string limits;
    bool expected;
  };
  // Local work needs localOn to be set, whatever else is present. With it set, either an active
  // layer or a non-empty limits text is enough, so the node rows pass even with no masks or only
  // an inactive layer. Bypassing the masks section cancels an active list, while bypassing the
  // basic section does not.
  const Work works[] = {
      {active, 1, 0, "", true},
      {active, 0, 0, "", false},
      {active, 1, pm::develop::kBypassMasks, "", false},
      {active, 1, pm::develop::kBypassBasic, "", true},
      {inactive, 1, 0, "", false},
      {"", 1, 0, "", false},
      {"", 1, 0, "node", true},
      {inactive, 1, 0, "node", true},
      {"", 0, 0, "node", false},
  };
  for (const Work& w : works) {
    JWAdjustValues a;
    a.masksJson = w.masks;
    a.localAdjustments = w.localOn;
    a.sectionsBypassed = w.bypass;
    a.maskLimitsNodeText = w.limits;
    EXPECT_EQ(JWDevelopHasLocalWork(a), w.expected) << w.masks << " " << int(w.localOn) << " " << w.bypass;
  }
}

} // namespace
