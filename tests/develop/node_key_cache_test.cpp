// SPDX-License-Identifier: GPL-3.0-or-later
// The node key cache over a fake mask reader: key texts, the key's geometry from AI rasters, float
// and 8-bit keys, the cache's entry and byte limits, the zero-entry rule and sampling.
#include "develop/node_key_cache.h"

#include "develop/develop_preparation.h"
#include "develop/float_half.h"
#include "develop/local_maps.h"
#include "foundation/log.h"
#include "tests/develop/mask_test_records.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace pm::develop::node_key_cache_test {

using mask_test_records::FakeMaskModel;
using mask_test_records::layerOf;
using mask_test_records::radialComponent;
using mask_test_records::rasterComponent;
using mask_test_records::squareGeometry;

// Runs the node key cache against a fake mask reader: each test registers layer lists under short
// texts, requests entries by text and geometry, and checks keys, storage, order or samples. The
// cache and the charge hook outlive a single test, so both are reset before and after each one; a
// leftover entry would turn an expected build into a hit or change the key order. Other tests
// check the key text, key geometry, sampling and the zero-entry rule directly, without going
// through the cache.
class NodeKeyCache : public ::testing::Test {
protected:
  void SetUp() override {
    JWNodeKeyCacheClearForTesting();
    JWSetNodeKeyChargeForTesting(nullptr);
    model.install();
  }
  void TearDown() override {
    JWNodeKeyCacheClearForTesting();
    JWSetNodeKeyChargeForTesting(nullptr);
  }
  // The installed reader captures this object's address, so the model has to live as long as the
  // services. As a fixture member it is destroyed after TearDown, and its destructor then
  // uninstalls the reader.
  FakeMaskModel model;
};

// Fills all four channels with v, then overwrites every fourth half, starting at index 3, so alpha
// is 1 whatever the grey value.
RasterRef greyRaster(int32_t w, int32_t h, float v) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, floatToHalf(v));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = floatToHalf(1.0f);
  return Raster::makeHalf(w, h, std::move(px));
}

// Counts over the whole log file, which may already hold matching lines from earlier work. Callers
// therefore take a count first and compare the difference.
int countInLog(const std::string& needle) {
  const std::string log = pm::test::readFile(pm::log::filePath());
  int n = 0;
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(NodeKeyCache, KeyTextCarriesGeometryGenerationAndPictureId) {
  // Raised before any key is built, so the raster case is compared with a generation that is
  // current and is not the rg0 of the other lists.
  const std::string rg = "rg" + std::to_string(model.raiseGeneration());
  const RasterRef picture = greyRaster(4, 4, 0.5f);
  const std::string id = std::to_string(picture->uniqueId());
  JWMaskGeometry g = squareGeometry(40, 30);
  // The aspect is deliberately not 40/30: the key must print the geometry's own aspect with six
  // decimals, not one derived from its size.
  g.left = 0.25f;
  g.aspect = 1.5f;
  const std::string geo = "|0.250000,0.000000,1.000000,1.000000|1.500000|40x30|";
  struct Case {
    std::string json;
    RasterRef source;
    std::string want;
  };
  // The mask types in the text decide the suffix. A raster brings in the store generation, while
  // color and lum append the picture's id, with px0 for no picture. The radial case is given a
  // picture too, yet its key must not mention it.
  const Case cases[] = {
      {R"([{"t":"radial"}])", picture, "K|[{\"t\":\"radial\"}]" + geo + "rg0"},
      {R"([{"t":"raster"}])", picture, "K|[{\"t\":\"raster\"}]" + geo + rg},
      {R"([{"t":"color"}])", picture, "K|[{\"t\":\"color\"}]" + geo + "rg0|px" + id},
      {R"([{"t":"lum"}])", picture, "K|[{\"t\":\"lum\"}]" + geo + "rg0|px" + id},
      {R"([{"t":"lum"}])", nullptr, "K|[{\"t\":\"lum\"}]" + geo + "rg0|px0"},
  };
  for (const Case& c : cases) EXPECT_EQ(JWNodeKeyText(c.json, g, c.source), c.want) << c.json;
  // A new AI raster changes only the keys of lists that hold one.
  model.raiseGeneration();
  EXPECT_EQ(JWNodeKeyText(cases[0].json, g, picture), cases[0].want);
  EXPECT_NE(JWNodeKeyText(cases[1].json, g, picture), cases[1].want);
}

TEST_F(NodeKeyCache, GeometryFollowsTheLargestNonDepthAIRaster) {
  struct Case {
    const char* what;
    int32_t rasterW, rasterH;
    const char* kind;
    int32_t decodedW, decodedH;
    float frameRight, frameBottom;
    int32_t wantLonger;
  };
  // The wanted longer side is the raster's longer side times the frame's share, capped at twice
  // the decoded side and at 16384, and never below 1024. The first row gives 6000 x 0.5 = 3000,
  // the third 6000 cut to 2 x 1000, the fourth 40000 cut to 16384 because 2 x 12000 is larger
  // still.
  const Case cases[] = {
      {"half frame of a 6000 x 4000 raster", 6000, 4000, "subject", 4000, 2667, 0.5f, 0.5f, 3000},
      {"a depth raster counts for nothing", 6000, 4000, "depth", 4000, 2667, 0.5f, 0.5f, 1024},
      {"at most twice the decoded side", 6000, 4000, "sky", 1000, 667, 1.0f, 1.0f, 2000},
      {"at most 16384", 40000, 30000, "person", 12000, 9000, 1.0f, 1.0f, 16384},
      {"a small raster keeps 1024", 800, 600, "subject", 4000, 3000, 1.0f, 1.0f, 1024},
  };
  for (const Case& c : cases) {
    const std::string json = std::string(R"([{"t":"raster","k":")") + c.kind + "\"}]";
    // Only the recorded size is read: no values needed.
    auto map = std::make_shared<JWMaskRasterMap>();
    map->width = c.rasterW;
    map->height = c.rasterH;
    auto component = rasterComponent(map);
    component.rasterKind = c.kind;
    // "subject" occurs in two rows and so yields the same text twice; the later add replaces the
    // earlier list, which lets the last row see its 800 x 600 raster.
    model.add(json, {layerOf({component})});
    JWAdjustValues v;
    v.maskFrame = {0, 0, c.frameRight, c.frameBottom};
    const JWMaskGeometry g = JWNodeKeyGeometryFor(json, v, c.decodedW, c.decodedH);
    EXPECT_EQ(std::max(g.width, g.height), c.wantLonger) << c.what;
    // Both sides are whole pixels, so the decoded aspect is only met within rounding.
    EXPECT_NEAR(double(g.width) / g.height, double(c.decodedW) / c.decodedH, 0.01) << c.what;
  }
  // No raster text: the list is not even read.
  const int reads = model.reads;
  JWNodeKeyGeometryFor(R"([{"t":"radial"}])", JWAdjustValues(), 4000, 3000);
  EXPECT_EQ(model.reads, reads);
}

TEST_F(NodeKeyCache, SmallKeysHoldFloatsLargeOnesBytesWithOneLogLine) {
  const std::string json = "radial-both";
  model.add(json, {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)})});
  const int before = countInLog("[ai-full-res] node key 1025x3 (8-bit) in ");

  // A longer side of 1024 is the last size kept as floats; 1025 below is the first kept as bytes.
  // The charge falls from 12 bytes a pixel to one, 36864 against 3075.
  const JWNodeKeyEntry small = JWNodeKeyEntryFor(json, squareGeometry(1024, 3), nullptr);
  ASSERT_TRUE(small.image);
  ASSERT_TRUE(small.values);
  EXPECT_EQ(small.bytes, nullptr);
  EXPECT_EQ(small.byteCount, 1024 * 3 * 12);
  EXPECT_EQ(small.image->width(), 1024);
  // Red is the value, green and blue 0, alpha 1.
  EXPECT_NEAR(small.image->valueAt(512, 1, 0), (*small.values)[1024 + 512], 1e-3);
  EXPECT_EQ(small.image->valueAt(512, 1, 1), 0.0f);
  EXPECT_EQ(small.image->valueAt(512, 1, 3), 1.0f);
  // Index 1024 + 512 is column 512 of the middle row, practically the radial's centre, so coverage
  // there is high. Pixel (0, 0) lies outside the 0.3 radius and gives 0.
  EXPECT_GT((*small.values)[1024 + 512], 0.5f);

  const JWNodeKeyEntry large = JWNodeKeyEntryFor(json, squareGeometry(1025, 3), nullptr);
  EXPECT_FALSE(large.values);
  ASSERT_NE(large.bytes, nullptr);
  EXPECT_EQ(large.byteCount, 1025 * 3);
  EXPECT_EQ(large.width, 1025);
  EXPECT_EQ(countInLog("[ai-full-res] node key 1025x3 (8-bit) in "), before + 1);
  // The bytes are the same coverage quantised.
  EXPECT_NEAR(JWNodeKeySample(large, 512, 1, 1025, 3), (*small.values)[1024 + 512], 2.0f / 255.0f);
  EXPECT_EQ(JWNodeKeySample(large, 0, 0, 1025, 3), 0.0f);

  // A hit neither recomputes nor logs; copies keep their bytes after the cache lets go.
  const int reads = model.reads;
  const JWNodeKeyEntry again = JWNodeKeyEntryFor(json, squareGeometry(1025, 3), nullptr);
  // The same address proves that the hit shares the stored buffer instead of building an equal
  // one.
  EXPECT_EQ(again.bytes, large.bytes);
  EXPECT_EQ(model.reads, reads);
  EXPECT_EQ(countInLog("[ai-full-res] node key 1025x3 (8-bit) in "), before + 1);
  JWNodeKeyCacheClearForTesting();
  EXPECT_NEAR(JWNodeKeySample(again, 512, 1, 1025, 3), (*small.values)[1024 + 512], 2.0f / 255.0f);
}

TEST_F(NodeKeyCache, ListsWithoutContentAreCachedWithoutImage) {
  model.add("all-off", {[] {
              auto l = layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)});
              l.on = false;
              return l;
            }()});
  model.add("no-components", {layerOf({})});
  // The last text was never registered, so the reader returns false for it; it still gets a key
  // and a cache slot like the two lists that select nothing.
  for (const char* json : {"all-off", "no-components", "not a list"}) {
    const JWNodeKeyEntry e = JWNodeKeyEntryFor(json, squareGeometry(8, 8), nullptr);
    EXPECT_FALSE(e.image) << json;
    EXPECT_FALSE(e.hasCpuData()) << json;
    EXPECT_EQ(e.key.rfind("K|", 0), 0u) << json;
  }
  EXPECT_EQ(JWNodeKeyCacheKeys().size(), 3u);
  // Nothing to key: an empty entry, nothing cached.
  EXPECT_TRUE(JWNodeKeyEntryFor("", squareGeometry(8, 8), nullptr).key.empty());
  EXPECT_TRUE(JWNodeKeyEntryFor("all-off", squareGeometry(0, 8), nullptr).key.empty());
  EXPECT_EQ(JWNodeKeyCacheKeys().size(), 3u);
}

TEST_F(NodeKeyCache, ColourMasksWithoutAPictureGetNoImage) {
  mask_test_records::FakeMaskModel& m = model;
  JWMaskComponent colour;
  colour.kind = kMaskColor;
  colour.samples = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  m.add(R"([{"t":"color"}])", {layerOf({colour})});
  EXPECT_FALSE(JWNodeKeyEntryFor(R"([{"t":"color"}])", squareGeometry(8, 8), nullptr).image);
  // The picture's id replaces px0 in the key, so this request cannot hit the imageless entry
  // cached just above.
  const JWNodeKeyEntry withPicture =
      JWNodeKeyEntryFor(R"([{"t":"color"}])", squareGeometry(8, 8), greyRaster(16, 16, 0.5f));
  EXPECT_TRUE(withPicture.image);
}

TEST_F(NodeKeyCache, ThirtyThirdEntryDropsTheLeastRecentlyUsed) {
  model.add("m", {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)})});
  std::vector<std::string> keys;
  // Heights 1 to 32 give 32 distinct keys from one text, filling the cache exactly. keys[0] is the
  // oldest.
  for (int i = 0; i < 32; ++i) keys.push_back(JWNodeKeyEntryFor("m", squareGeometry(4, 1 + i), nullptr).key);
  ASSERT_EQ(JWNodeKeyCacheKeys().size(), 32u);
  // A hit moves the oldest to the front, so the 33rd insertion drops the second oldest.
  EXPECT_EQ(JWNodeKeyEntryFor("m", squareGeometry(4, 1), nullptr).key, keys[0]);
  EXPECT_EQ(JWNodeKeyCacheKeys().front(), keys[0]);
  const std::string newest = JWNodeKeyEntryFor("m", squareGeometry(4, 40), nullptr).key;
  const std::vector<std::string> now = JWNodeKeyCacheKeys();
  ASSERT_EQ(now.size(), 32u);
  EXPECT_EQ(now.front(), newest);
  EXPECT_EQ(now[1], keys[0]);
  EXPECT_EQ(std::find(now.begin(), now.end(), keys[1]), now.end());
}

TEST_F(NodeKeyCache, ByteBudgetKeepsTheNewestPrefixAndAlwaysTheFirst) {
  model.add("m", {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)})});
  // Entries 8 pixels high are charged 300 MiB, 9 high 600 MiB, others as computed.
  JWSetNodeKeyChargeForTesting([](const JWNodeKeyEntry& e, int64_t computed) -> int64_t {
    if (e.height == 8) return int64_t(300) << 20;
    if (e.height == 9) return int64_t(600) << 20;
    return computed;
  });
  const std::string small = JWNodeKeyEntryFor("m", squareGeometry(4, 4), nullptr).key;
  const std::string a = JWNodeKeyEntryFor("m", squareGeometry(4, 8), nullptr).key;
  // The newest key comes first. 300 MiB plus the 192 bytes of the 4 x 4 entry stay within the
  // budget.
  EXPECT_EQ(JWNodeKeyCacheKeys(), (std::vector<std::string>{a, small}));
  // Width 5 makes a new key at the same 300 MiB charge. Keeping stops at the first entry that does
  // not fit, so the tiny one behind it goes as well, although it would have fitted.
  const std::string b = JWNodeKeyEntryFor("m", squareGeometry(5, 8), nullptr).key;
  EXPECT_EQ(JWNodeKeyCacheKeys(), (std::vector<std::string>{b})); // 600 MiB would not fit
  const std::string huge = JWNodeKeyEntryFor("m", squareGeometry(4, 9), nullptr).key;
  EXPECT_EQ(JWNodeKeyCacheKeys(), (std::vector<std::string>{huge})); // alone, over the budget
  // The 600 MiB entry survived only as the newest; once it is second, its charge counts against
  // the budget and it is dropped.
  const std::string next = JWNodeKeyEntryFor("m", squareGeometry(4, 5), nullptr).key;
  EXPECT_EQ(JWNodeKeyCacheKeys(), (std::vector<std::string>{next}));
}

TEST_F(NodeKeyCache, SamplingTwoByTwoForFourByFour) {
  JWNodeKeyEntry floats;
  floats.width = floats.height = 2;
  floats.values = std::make_shared<const std::vector<float>>(std::vector<float>{0.0f, 1.0f, 0.5f, 0.25f});
  EXPECT_EQ(JWNodeKeySample(floats, 0, 0, 4, 4), 0.0f);
  // Pixel 1 of 4 maps to (1 + 0.5) x 2/4 - 0.5 = 0.25 on each axis. The rows mix to 0.25 and
  // 0.4375, and 0.75 x 0.25 + 0.25 x 0.4375 = 0.296875. Pixels 0 and 3 map to -0.25 and 1.25 and
  // clamp to the edge samples.
  EXPECT_FLOAT_EQ(JWNodeKeySample(floats, 1, 1, 4, 4), 0.296875f); // all four mixed
  EXPECT_EQ(JWNodeKeySample(floats, 3, 0, 4, 4), 1.0f);
  EXPECT_EQ(JWNodeKeySample(floats, 3, 3, 4, 4), 0.25f);

  // The entry holds a plain pointer to these bytes, so the array must outlive it.
  static const uint8_t kBytes[4] = {0, 255, 128, 64};
  JWNodeKeyEntry bytes;
  bytes.width = bytes.height = 2;
  bytes.bytes = kBytes;
  EXPECT_EQ(JWNodeKeySample(bytes, 3, 0, 4, 4), 1.0f);
  EXPECT_NEAR(JWNodeKeySample(bytes, 1, 1, 4, 4), 0.296875f, 1.0f / 255.0f);
  EXPECT_EQ(JWNodeKeySample(JWNodeKeyEntry(), 0, 0, 4, 4), 0.0f);
}

TEST_F(NodeKeyCache, ZeroEntryRuleAndTheSharedEntry) {
  model.add("active", {layerOf({radialComponent(0.5f, 0.5f, 0.3f, 0.3f, 50)})});
  model.add("idle", {layerOf({})});
  struct Case {
    bool limits;
    const char* spots;
    int32_t bypass;
    const char* masks;
    bool want;
  };
  // The zero entry is used only when the limit is on, spots exist, masks are not bypassed and the
  // list has no content. Each false row breaks exactly one of these conditions.
  const Case cases[] = {
      {true, "[{}]", 0, "idle", true},    {true, "[{}]", 0, "", true},
      {true, "[{}]", 0, "active", false}, {false, "[{}]", 0, "idle", false},
      {true, "", 0, "idle", false},       {true, "[{}]", kBypassMasks, "idle", false},
  };
  for (const Case& c : cases) {
    JWAdjustValues v;
    v.maskLimitsNode = c.limits;
    v.spotsJson = c.spots;
    v.sectionsBypassed = c.bypass;
    v.masksJson = c.masks;
    EXPECT_EQ(JWNodeKeyUsesZeroEntry(v), c.want) << c.masks << " " << c.limits << " " << c.bypass;
  }
  const JWNodeKeyEntry& zero = JWNodeKeyZeroEntry();
  EXPECT_EQ(&zero, &JWNodeKeyZeroEntry());
  EXPECT_EQ(zero.key, "K|zero");
  EXPECT_EQ(zero.byteCount, 12);
  EXPECT_EQ(zero.width, 1);
  ASSERT_TRUE(zero.image);
  // Alpha stays 1 although the coverage is zero, as in the built key images.
  EXPECT_EQ(zero.image->valueAt(0, 0, 3), 1.0f);
}

} // namespace pm::develop::node_key_cache_test
