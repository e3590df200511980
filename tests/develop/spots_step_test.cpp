// SPDX-License-Identifier: GPL-3.0-or-later
// The spots develop step over a fake spot reader returning spots built here: when it gives none,
// the result cache (keys, frames, least-recently-used eviction), the painted pixels against the
// spot engine on the same buffer, the timing line, and the frame mapping's table.
#include "develop/spots_step.h"

#include "develop/develop_preparation.h"
#include "develop/develop_step_log.h"
#include "develop/float_half.h"
#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "foundation/log.h"
#include "tests/develop/develop_step_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::develop::spots_step_test {

using develop_step_test_support::StepTimingScope;

// The fake spot reader: texts map to spot lists; anything else does not read.
struct FakeSpots {
  std::map<std::string, std::vector<JWSpot>> lists;
  // Counts every call, including those for unknown texts, so a test can tell a cache hit (no read)
  // from a miss.
  std::atomic<int> reads{0};
  void install() {
    MaskServices s;
    // The lambda keeps a pointer to this object and looks the text up at call time. The object
    // must therefore stay alive and in place while installed, but lists may still change after
    // install().
    s.readSpotList = [this](const std::string& text, std::vector<JWSpot>& spots) {
      ++reads;
      const auto it = lists.find(text);
      if (it == lists.end()) return false;
      spots = it->second;
      return true;
    };
    JWInstallMaskServices(std::move(s));
  }
};

// Positions and size are fractions of the photo, not pixels. Feather 0 gives a hard edge, and the
// given source means no search takes place, so the painted pixels depend only on these numbers.
JWSpot cloneSpot(double x, double y, double size, double sx, double sy) {
  JWSpot s;
  s.mode = 2;
  s.points = {x, y};
  s.size = size;
  s.feather = 0;
  s.hasSource = true;
  s.sourceX = sx;
  s.sourceY = sy;
  return s;
}

// Each call builds a new raster. Two calls with the same size give equal pixels but different
// uniqueId values, which the cache tests rely on to get separate entries. Colours are n/31 with n
// from 0 to 30, and alpha is 1.
RasterRef patternRaster(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        px[(size_t(y) * w + x) * 4 + c] =
            floatToHalf(c == 3 ? 1.0f : float((x * 7 + y * 3 + c * 5) % 31) / 31.0f);
  return Raster::makeHalf(w, h, std::move(px));
}

// The result cache and the installed mask services outlive a single test, so both are reset around
// each one. Otherwise entries or a reader left by one test would change the counts seen by the
// next.
class SpotsStep : public ::testing::Test {
protected:
  void SetUp() override {
    JWSpotsResultCacheClearForTesting();
    fake.lists["two"] = {cloneSpot(0.25, 0.5, 0.08, 0.6, 0.5), cloneSpot(0.8, 0.3, 0.05, 0.4, 0.7)};
    fake.lists["one"] = {cloneSpot(0.5, 0.5, 0.1, 0.2, 0.2)};
    fake.lists["[]"] = {};
    fake.install();
  }
  void TearDown() override {
    // Replaces the reader before the fake is destroyed, since the installed lambda points into it.
    JWInstallMaskServices({});
    JWSpotsResultCacheClearForTesting();
  }
  static JWAdjustValues withSpots(const char* text) {
    JWAdjustValues v;
    v.spotsJson = text;
    return v;
  }
  StepTimingScope timing{400000}; // 40 ms a reading
  FakeSpots fake;
};

TEST_F(SpotsStep, NoneWhenThereIsNothingToPaint) {
  const RasterRef img = patternRaster(8, 6);
  JWAdjustValues bypassed = withSpots("two");
  bypassed.sectionsBypassed = kBypassMasks;
  struct Case {
    const char* what;
    RasterRef source;
    JWAdjustValues values;
  };
  const Case cases[] = {
      {"no source", nullptr, withSpots("two")}, {"no spot list", img, withSpots("")},
      {"empty list", img, withSpots("[]")},     {"malformed text", img, withSpots("{not json")},
      {"masks bypassed", img, bypassed},
  };
  for (const Case& c : cases) EXPECT_FALSE(JWDevelopStepSpots(c.source, c.values)) << c.what;
  // Leaving early must also leave no trace: neither a cached result nor a timing line for any of
  // these cases.
  EXPECT_TRUE(JWSpotsResultCacheEntries().empty());
  EXPECT_TRUE(timing.lines().empty());
}

TEST_F(SpotsStep, PixelsEqualTheSpotEngineOnTheSameBuffer) {
  const int32_t w = 48, h = 32;
  const RasterRef img = patternRaster(w, h);
  JWAdjustValues v = withSpots("two");
  // The frame is 0.8 of the photo each way, so the full photo would be about 48 / 0.8 = 60 by 32 /
  // 0.8 = 40 pixels. The first spot's centre (0.25, 0.5) then lands at ((0.25 - 0.1) * 60, 0.5 *
  // 40) = (9, 20), with radius 0.08 * 60 = 4.8.
  v.maskFrame = {0.1f, 0.0f, 0.9f, 0.8f};
  const RasterRef out = JWDevelopStepSpots(img, v);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->isHalf());
  // Works on a copy, because healing writes in place and img is still needed unchanged for the
  // comparison below.
  std::vector<uint16_t> want(img->halfPixels().begin(), img->halfPixels().end());
  JWHealSpots({want.data(), w, h, size_t(w) * 4}, fake.lists["two"],
              JWSpotGeometryFromMapping(makeSpotFrameMapping(w, h, 0.1f, 0.0f, 0.9f, 0.8f)));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out->halfPixels().begin()));
  EXPECT_FALSE(std::equal(want.begin(), want.end(), img->halfPixels().begin())); // something was painted
  const std::vector<std::string> lines = timing.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "develop step spots 40 ms (cpu, 48x32, 2 spots)");
}

TEST_F(SpotsStep, FloatSourcesArePaintedAsHalves) {
  std::vector<float> f(size_t(16) * 12 * 4);
  for (size_t i = 0; i < f.size(); ++i) f[i] = i % 4 == 3 ? 1.0f : float(i % 13) / 13.0f;
  const RasterRef asFloat = Raster::makeFloat(RasterFormat::kRGBAFloat, 16, 12, f);
  std::vector<uint16_t> halves(f.size());
  // Converts with the same floatToHalf beforehand, so both sources should start healing from
  // identical half values and the results can be compared bit for bit.
  for (size_t i = 0; i < f.size(); ++i) halves[i] = floatToHalf(f[i]);
  const RasterRef asHalf = Raster::makeHalf(16, 12, std::move(halves));
  const RasterRef a = JWDevelopStepSpots(asFloat, withSpots("one"));
  const RasterRef b = JWDevelopStepSpots(asHalf, withSpots("one"));
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::equal(a->halfPixels().begin(), a->halfPixels().end(), b->halfPixels().begin()));
}

TEST_F(SpotsStep, CacheKeysOnSourceSpotsFrameAndSize) {
  const RasterRef img = patternRaster(8, 6);
  const RasterRef first = JWDevelopStepSpots(img, withSpots("one"));
  ASSERT_TRUE(first);
  // The key joins the spot text, the frame with six decimals and the size. The source is not part
  // of this text: its id is the entry's other half.
  EXPECT_EQ(JWSpotsResultCacheEntries().front().second, "one|0.000000,0.000000,1.000000,1.000000|8x6");
  const int reads = fake.reads;
  // Compares references, so a hit must return the very same raster and not merely equal pixels.
  EXPECT_EQ(JWDevelopStepSpots(img, withSpots("one")), first);
  // A frame narrower than 0.001 keys as the whole frame: still a hit.
  JWAdjustValues narrow = withSpots("one");
  // The width is 0.5005 - 0.5 = 0.0005. The top and bottom edges are dropped from the key too,
  // although that side is 0.7 high.
  narrow.maskFrame = {0.5f, 0.2f, 0.5005f, 0.9f};
  EXPECT_EQ(JWSpotsCacheKey(narrow, 8, 6), "one|0.000000,0.000000,1.000000,1.000000|8x6");
  EXPECT_EQ(JWDevelopStepSpots(img, narrow), first);
  EXPECT_EQ(fake.reads, reads);
  // Another frame, another picture or other spots miss.
  JWAdjustValues framed = withSpots("one");
  framed.maskFrame = {0.0f, 0.0f, 0.5f, 1.0f};
  EXPECT_NE(JWDevelopStepSpots(img, framed), first);
  const RasterRef other = patternRaster(8, 6);
  EXPECT_NE(JWDevelopStepSpots(other, withSpots("one")), first);
  EXPECT_NE(JWDevelopStepSpots(img, withSpots("two")), first);
  // Three misses read the list once each. With the first result that makes four entries, just
  // within what the cache holds, so nothing has been evicted yet.
  EXPECT_EQ(fake.reads, reads + 3);
  EXPECT_EQ(JWSpotsResultCacheEntries().size(), 4u);
}

TEST_F(SpotsStep, FifthResultEvictsTheLeastRecentlyUsed) {
  std::vector<RasterRef> sources;
  // The vector keeps all five sources alive, so an entry can only go through eviction and not
  // because its source is gone.
  for (int i = 0; i < 5; ++i) sources.push_back(patternRaster(8, 6));
  std::vector<RasterRef> results;
  for (int i = 0; i < 4; ++i) results.push_back(JWDevelopStepSpots(sources[size_t(i)], withSpots("one")));
  EXPECT_EQ(JWDevelopStepSpots(sources[0], withSpots("one")), results[0]); // now the most recent
  ASSERT_TRUE(JWDevelopStepSpots(sources[4], withSpots("one")));
  const auto entries = JWSpotsResultCacheEntries();
  ASSERT_EQ(entries.size(), 4u);
  // Entries run from least to most recently used. Four paintings give 0, 1, 2, 3; the hit on 0
  // makes it 1, 2, 3, 0; adding 4 drops 1 and leaves 2, 3, 0, 4.
  const uint64_t want[4] = {sources[2]->uniqueId(), sources[3]->uniqueId(), sources[0]->uniqueId(),
                            sources[4]->uniqueId()};
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(entries[i].first, want[i]) << i;
  // results[1] still holds the old raster, so a new one cannot reuse its address and the
  // comparison is sound.
  EXPECT_NE(JWDevelopStepSpots(sources[1], withSpots("one")), results[1]); // painted again
}

TEST_F(SpotsStep, AResultGoesWithItsSource) {
  RasterRef gone = patternRaster(8, 6);
  const RasterRef kept = patternRaster(8, 6);
  // Only a weak reference is kept here, so the cache is what keeps this result alive until the
  // drop below.
  std::weak_ptr<const Raster> goneResult = JWDevelopStepSpots(gone, withSpots("one"));
  const RasterRef keptResult = JWDevelopStepSpots(kept, withSpots("one"));
  ASSERT_FALSE(goneResult.expired());
  gone.reset();
  JWSpotsResultCacheDropOrphans();
  EXPECT_TRUE(goneResult.expired());
  const auto entries = JWSpotsResultCacheEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries.front().first, kept->uniqueId());
  EXPECT_EQ(JWDevelopStepSpots(kept, withSpots("one")), keptResult);
}

TEST_F(SpotsStep, WithoutPerfLogOnlySlowStepsAreLogged) {
  JWSetDevelopPerfLog(nullptr);
  struct Case {
    int64_t ticks;
    bool logged;
  };
  // Ticks are 1/10000 ms, so these are 240 ms and 260 ms, one on each side of the limit for
  // logging without a perf log.
  const Case cases[] = {{2400000, false}, {2600000, true}};
  for (const Case& c : cases) {
    timing.setStep(c.ticks);
    // A fresh raster each time forces a miss; a cached result would not exercise the timed
    // painting.
    ASSERT_TRUE(JWDevelopStepSpots(patternRaster(8, 6), withSpots("one")));
    const std::string want = "[cameraraw] [VX-MAC-171] develop step spots " +
                             std::to_string(c.ticks / 10000) + " ms (cpu, 8x6, 1 spots)";
    EXPECT_EQ(pm::test::readFile(pm::log::filePath()).find(want) != std::string::npos, c.logged) << want;
  }
}

TEST_F(SpotsStep, TheDevelopBindsItsSourceThroughBothSteps) {
  JWInstallDevelopPreparationServices({});
  JWSetSeparateNoiseReductionStep(true);
  const RasterRef img = patternRaster(24, 16);
  JWAdjustValues v = withSpots("one");
  v.nodeInput = img;
  v.slots[60] = 25; // ColorNoiseReduction
  DevelopEffectBuilder builder;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  JWBindDevelopSource(builder, img, v, ChildTiling::decal, ChildSampling::linear, identity);
  // The key has no part for slots, so the noise reduction value set on v does not matter and this
  // finds the result that the bind stored.
  const RasterRef healed = JWDevelopStepSpots(img, withSpots("one")); // from the cache
  ASSERT_TRUE(healed);
  EXPECT_EQ(v.nodeInput, healed);
  EXPECT_EQ(v.spotsApplied, 1);
  EXPECT_EQ(v.noiseReductionApplied, 1);
  // The raw child gets the healed picture before noise reduction, the other child the one after
  // it, which shows that healing runs first.
  EXPECT_EQ(builder.inputs().child(DevelopChildSlot::srcRaw).image, healed);
  const RasterRef denoised = builder.inputs().child(DevelopChildSlot::src).image;
  ASSERT_TRUE(denoised);
  EXPECT_NE(denoised, healed);
  EXPECT_EQ(denoised->width(), 24);
}

TEST(SpotFrameMapping, MapsFramesToRasterPixels) {
  struct Case {
    const char* what;
    int32_t w, h;
    float l, t, r, b;
    double x, y;   // a photo point
    double px, py; // where it lands
    double scale;
  };
  // Scale is the larger of the two axis factors: the second case gives 200 / 0.5 = 400 across and
  // 100 / 0.5 = 200 down, so 400. A frame that is too narrow is replaced on both axes: in the
  // third case y 0.5 lands at 50, not at (0.5 - 0.2) / 0.7 * 100, about 43.
  const Case cases[] = {
      {"whole photo", 4000, 3000, 0, 0, 1, 1, 0.5, 0.5, 2000, 1500, 4000},
      {"a frame", 200, 100, 0.25f, 0.5f, 0.75f, 1.0f, 0.5, 0.75, 100, 50, 400},
      {"right edge on the left", 200, 100, 0.3f, 0.2f, 0.3f, 0.9f, 0.5, 0.5, 100, 50, 200},
      {"narrower than 0.001", 200, 100, 0.3f, 0.2f, 0.3009f, 0.9f, 0.25, 1.0, 50, 100, 200},
      {"edges limited to 0..1", 200, 100, -0.5f, -1.0f, 2.0f, 1.5f, 1.0, 0.5, 200, 50, 200},
      {"sizes below 2 count as 1", 1, 0, 0, 0, 0.5f, 0.25f, 0.5, 0.25, 1, 1, 4},
  };
  for (const Case& c : cases) {
    const SpotFrameMapping m = makeSpotFrameMapping(c.w, c.h, c.l, c.t, c.r, c.b);
    double px = 0, py = 0, bx = 0, by = 0;
    spotMapPoint(m.toPixels, c.x, c.y, &px, &py);
    EXPECT_NEAR(px, c.px, 1e-9) << c.what;
    EXPECT_NEAR(py, c.py, 1e-9) << c.what;
    EXPECT_NEAR(m.scale, c.scale, 1e-9) << c.what;
    // Mapping the pixel back must return the starting photo point, which checks that toPhoto is
    // the inverse of toPixels.
    spotMapPoint(m.toPhoto, px, py, &bx, &by);
    EXPECT_NEAR(bx, c.x, 1e-9) << c.what;
    EXPECT_NEAR(by, c.y, 1e-9) << c.what;
    const JWSpotGeometry g = JWSpotGeometryFromMapping(m);
    // Entries 0 and 3 are the x and y factors, 4 and 5 the offsets. Exact equality is right here
    // because the values are carried over, not computed again.
    EXPECT_EQ(g.a, m.toPixels[0]);
    EXPECT_EQ(g.d, m.toPixels[3]);
    EXPECT_EQ(g.tx, m.toPixels[4]);
    EXPECT_EQ(g.ty, m.toPixels[5]);
    EXPECT_EQ(g.scale, m.scale);
  }
}

} // namespace pm::develop::spots_step_test
