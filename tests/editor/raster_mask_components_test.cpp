// SPDX-License-Identifier: GPL-3.0-or-later
// AI raster components over a counting provider in the process's mask store: how each kind is
// shaped, the blur and its radius, the centroid, the timing line, what the second read of a list
// loads and shapes (nothing), the failed ids and the raster key. Each test uses ids of its own,
// since the store lives as long as the process.
#include "editor/mask_list_json.h"
#include "editor/raster_mask_components.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;
using masks_test::CountingProvider;
using masks_test::maskBitmap;
using masks_test::maskBitmapOf;
using masks_test::StoreLog;

JWMaskComponent raster(const std::string& kind, const std::string& id, float feather) {
  JWMaskComponent c;
  c.kind = pm::develop::kMaskRaster;
  c.rasterKind = kind;
  c.bitmapId = id;
  c.feather = feather;
  return c;
}

JWMaskComponent depth(const std::string& id, float nearLimit, float farLimit, float feather) {
  JWMaskComponent c = raster("depth", id, feather);
  c.nearLimit = nearLimit;
  c.farLimit = farLimit;
  return c;
}

// The depth shaping written out independently, in doubles.
double expectedDepth(int byte, double feather, double nearLimit, double farLimit) {
  const double v = 100.0 * byte / 255.0;
  const double s = std::max(25.0 * std::min(std::max(feather / 100.0, 0.0), 1.0), 0.5);
  const double lo = std::min(nearLimit, farLimit), hi = std::max(nearLimit, farLimit);
  const double a = lo > 0 && v < lo ? std::max(0.0, 1.0 - (lo - v) / s) : 1.0;
  const double c = hi < 100 && v > hi ? std::max(0.0, 1.0 - (v - hi) / s) : 1.0;
  const double t = a * c;
  return t * t * (3 - 2 * t);
}

// A uniform bitmap stays uniform through any blur, so its one value is the shaping alone.
TEST(RasterMaskComponents, DepthRangesShapeEachLevel) {
  struct Case {
    float nearLimit, farLimit, feather;
  };
  const Case cases[] = {{0, 40, 100}, {20, 40, 100}, {40, 20, 100}, {0, 40, 0}, {20, 60, 40}, {0, 100, 50}};
  for (const Case& c : cases) {
    for (const int byte : {0, 20, 40, 51, 90, 102, 110, 120, 134, 150, 166, 200, 255}) {
      // The key does not hold the pixels: each bitmap has an id of its own, as stored ones do.
      const std::string id = "depth-level-" + std::to_string(byte);
      const JWMaskRasterMapRef r =
          buildMaskRaster(depth(id, c.nearLimit, c.farLimit, c.feather), maskBitmap(6, 5, uint8_t(byte)));
      ASSERT_TRUE(r);
      ASSERT_EQ(r->values.size(), 30u);
      EXPECT_NEAR(r->values[17], expectedDepth(byte, c.feather, c.nearLimit, c.farLimit), 2e-5)
          << c.nearLimit << ".." << c.farLimit << " f " << c.feather << " byte " << byte;
    }
  }
  // The cases the shaping is made for: up to far fully in, falling to 0 over 25 × feather / 100
  // points above it; with a near limit it falls below that too; swapped limits shape the same.
  const auto at = [](float n, float f, float feather, int byte) {
    return buildMaskRaster(depth("depth-at-" + std::to_string(byte), n, f, feather),
                           maskBitmap(4, 4, uint8_t(byte)))
        ->values[5];
  };
  EXPECT_FLOAT_EQ(at(0, 40, 100, 102), 1);     // 40 %
  EXPECT_FLOAT_EQ(at(0, 40, 100, 166), 0);     // 65 %: 25 points above
  EXPECT_NEAR(at(0, 40, 100, 134), 0.5, 0.02); // about half way
  EXPECT_FLOAT_EQ(at(0, 40, 100, 10), 1);
  EXPECT_LT(at(20, 40, 100, 10), 0.5f); // 3.9 %: 16 points below the near limit
  EXPECT_GT(at(20, 40, 100, 10), 0.0f);
  EXPECT_EQ(at(20, 40, 100, 10), at(40, 20, 100, 10));
  EXPECT_FLOAT_EQ(at(0, 40, 0, 104), 0); // feather 0: a softness of half a point (40.8 %)
  EXPECT_GT(at(0, 40, 0, 102), 0.99f);
}

TEST(RasterMaskComponents, BlurRadiiFollowTheFeatherAndTheLongerSide) {
  // A step from 0 to 255 along a row: unblurred, it stays a step.
  std::vector<uint8_t> step(40, 0);
  std::fill(step.begin() + 20, step.end(), 255);
  const JWMaskRasterMapRef sharp =
      buildMaskRaster(raster("subject", "blur-step", 0), maskBitmapOf(40, 1, step));
  ASSERT_TRUE(sharp);
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(sharp->values[i], i < 20 ? 0.0f : 1.0f) << i;
  // Background is the inverse, also unblurred at feather 0.
  const JWMaskRasterMapRef inverse =
      buildMaskRaster(raster("background", "blur-step", 0), maskBitmapOf(40, 1, step));
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(inverse->values[i], i < 20 ? 1.0f : 0.0f) << i;
  // Depth blurs at least by 1 whatever the feather: the step softens next to the edge.
  const JWMaskRasterMapRef soft = buildMaskRaster(depth("blur-step", 0, 40, 0), maskBitmapOf(40, 1, step));
  EXPECT_FLOAT_EQ(soft->values[0], 1);
  EXPECT_GT(soft->values[19], 0.0f);
  EXPECT_LT(soft->values[19], 1.0f);
  EXPECT_FLOAT_EQ(soft->values[39], 0);
  // A feather blurs the same as three box passes of radius feather / 100 × 0.02 × 40 = 0.8 → 1.
  const JWMaskRasterMapRef feathered =
      buildMaskRaster(raster("sky", "blur-step", 100), maskBitmapOf(40, 1, step));
  std::vector<float> want(40);
  for (size_t i = 0; i < 40; ++i) want[i] = step[i] / 255.0f;
  blurMaskRaster(want, 40, 1, 1);
  EXPECT_EQ(feathered->values, want);
}

TEST(RasterMaskComponents, BlurIsThreeBoxPassesWithRepeatedEdges) {
  const int32_t w = 70, h = 21; // wider than one strip of columns
  std::vector<float> values(size_t(w) * h, 0.0f);
  values[size_t(10) * w + 35] = 1;
  std::vector<float> blurred = values;
  blurMaskRaster(blurred, w, h, 2);
  // Mass is kept away from the edges and spreads symmetrically.
  double sum = 0;
  for (float v : blurred) sum += v;
  EXPECT_NEAR(sum, 1.0, 1e-5);
  EXPECT_NEAR(blurred[size_t(10) * w + 33], blurred[size_t(10) * w + 37], 1e-7);
  EXPECT_NEAR(blurred[size_t(8) * w + 35], blurred[size_t(12) * w + 35], 1e-7);
  EXPECT_GT(blurred[size_t(8) * w + 35], 0.0f);
  // One box pass by hand, horizontal then vertical, three times, gives the same.
  auto box = [](std::vector<float>& v, int32_t n, int32_t stride, int32_t count, int32_t step, int32_t r) {
    for (int32_t line = 0; line < count; ++line) {
      std::vector<double> in(static_cast<size_t>(n));
      for (int32_t i = 0; i < n; ++i)
        in[size_t(i)] = v[size_t(line) * size_t(step) + size_t(i) * size_t(stride)];
      for (int32_t i = 0; i < n; ++i) {
        double s = 0;
        for (int32_t k = -r; k <= r; ++k) s += in[size_t(std::clamp(i + k, 0, n - 1))];
        v[size_t(line) * size_t(step) + size_t(i) * size_t(stride)] = float(s / (2 * r + 1));
      }
    }
  };
  std::vector<float> byHand = values;
  for (int pass = 0; pass < 3; ++pass) {
    box(byHand, w, 1, h, w, 2);
    box(byHand, h, w, w, 1, 2);
  }
  for (size_t i = 0; i < byHand.size(); ++i) ASSERT_NEAR(blurred[i], byHand[i], 1e-6) << i;
  // Nothing happens for a radius of 0, a side of 0 or too few values.
  std::vector<float> same = values;
  blurMaskRaster(same, w, h, 0);
  blurMaskRaster(same, 0, h, 2);
  std::vector<float> shorter(values.begin(), values.end() - 1);
  blurMaskRaster(shorter, w, h, 2);
  EXPECT_EQ(same, values);
  EXPECT_EQ(shorter, std::vector<float>(values.begin(), values.end() - 1));
}

TEST(RasterMaskComponents, CentroidAndTheTimingLine) {
  // All zeros keep the centre; a bright right half moves it right.
  const JWMaskRasterMapRef dark = buildMaskRaster(raster("sky", "centroid-dark", 0), maskBitmap(8, 4, 0));
  EXPECT_EQ(dark->centroidX, 0.5f);
  EXPECT_EQ(dark->centroidY, 0.5f);
  std::vector<uint8_t> half(32, 0);
  for (size_t y = 0; y < 4; ++y)
    for (size_t x = 4; x < 8; ++x) half[y * 8 + x] = 255;
  const JWMaskRasterMapRef right =
      buildMaskRaster(raster("sky", "centroid-right", 0), maskBitmapOf(8, 4, half));
  EXPECT_FLOAT_EQ(right->centroidX, 0.75f);
  EXPECT_FLOAT_EQ(right->centroidY, 0.5f);

  StoreLog log;
  buildMaskRaster(raster("subject", "timing-small", 100), maskBitmap(1024, 2, 9)); // not above 1024
  ASSERT_TRUE(buildMaskRaster(raster("subject", "timing-wide", 100), maskBitmap(1100, 10, 9)));
  ASSERT_EQ(StoreLog::lines.size(), 1u);
  const std::string& line = StoreLog::lines[0];
  const std::string head = "[ai-full-res] subject mask shaped 1100x10 (blur r 22) in ";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
  EXPECT_NE(line.find_first_of("0123456789", head.size()), std::string::npos) << line;
}

TEST(RasterMaskComponents, TheRasterKeyHoldsEverySettingThatShapes) {
  const JWMaskBitmapRef bitmap = maskBitmap(30, 20, 1);
  JWMaskComponent d = depth("key-id", 12.5f, 60, 30);
  EXPECT_EQ(maskRasterKey(d, *bitmap), "key-id|depth|30.000|12.500|60.000|30x20");
  JWMaskComponent sky = raster("sky", "key-id", 10.25f);
  sky.nearLimit = 5; // not part of a non-depth key
  EXPECT_EQ(maskRasterKey(sky, *bitmap), "key-id|sky|10.250|0.000|0.000|30x20");
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_EQ(maskRasterKey(sky, *bitmap), "key-id|sky|10.250|0.000|0.000|30x20");
    std::setlocale(LC_NUMERIC, before.c_str());
  }
}

TEST(RasterMaskComponents, ASecondReadLoadsAndShapesNothing) {
  CountingProvider provider;
  provider.store("second-read", maskBitmap(16, 8, 200));
  const std::string text =
      "{\"v\":1,\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"background\",\"h\":\"second-read\",\"mv\":\"m7\","
      "\"sd\":1.5,\"f\":0},{\"t\":\"radial\"}]}]}";
  std::vector<JWMaskLayer> first, second;
  ASSERT_TRUE(readMaskList(text, first));
  ASSERT_EQ(provider.loads, 1);
  EXPECT_EQ(provider.computations, 0);
  // The load's request: the normalised kind, the id, the model text and the angle, no photo.
  const JWMaskRasterRequest& asked = provider.requests.at(0);
  EXPECT_EQ(asked.kind, "subject");
  EXPECT_EQ(asked.bitmapId, "second-read");
  EXPECT_EQ(asked.modelTag, "m7");
  EXPECT_EQ(asked.straightenAngle, 1.5f);
  EXPECT_EQ(asked.photoPath, "");
  EXPECT_EQ(asked.box, (std::array<float, 4>{0, 0, 1, 1}));
  const JWMaskRasterMapRef shaped = first[0].components[0].raster;
  ASSERT_TRUE(shaped);
  EXPECT_FLOAT_EQ(shaped->values[0], 1 - 200 / 255.0f);
  EXPECT_EQ(first[0].components[1].raster, nullptr);
  EXPECT_EQ(JWMaskBitmapRegistry::shared().bitmapIds().front(), "second-read");

  ASSERT_TRUE(readMaskList(text, second));
  EXPECT_EQ(provider.calls(), 1);
  EXPECT_EQ(second[0].components[0].raster, shaped); // the cached raster, not a new one

  // Only the feather changes: a new key and raster over the cached bitmap.
  std::vector<JWMaskLayer> softer = first;
  softer[0].components[0].feather = 50;
  ASSERT_TRUE(readMaskList(writeMaskList(softer), second));
  EXPECT_EQ(provider.calls(), 1);
  ASSERT_TRUE(second[0].components[0].raster);
  EXPECT_NE(second[0].components[0].raster, shaped);
  const std::vector<std::string> keys = JWMaskBitmapRegistry::shared().rasterKeys();
  EXPECT_EQ(keys.at(0), "second-read|background|50.000|0.000|0.000|16x8");
  EXPECT_EQ(keys.at(1), "second-read|background|0.000|0.000|0.000|16x8");
}

TEST(RasterMaskComponents, BitmapsThatAreNotMasksAndTheFailedIds) {
  CountingProvider provider;
  provider.store("four-channels", maskBitmap(4, 4, 9, 4));
  JWMaskComponent c = raster("subject", "four-channels", 10);
  EXPECT_EQ(fetchMaskBitmap(c), nullptr);
  EXPECT_EQ(buildMaskRaster(c, maskBitmap(4, 4, 9, 4)), nullptr);
  EXPECT_EQ(buildMaskRaster(c, nullptr), nullptr);
  EXPECT_EQ(fetchMaskBitmap(c), nullptr); // remembered: not asked again
  EXPECT_EQ(provider.loads, 1);
  c.bitmapId = "";
  EXPECT_EQ(fetchMaskBitmap(c), nullptr);
  EXPECT_EQ(provider.loads, 1);

  // 65 further failures push the first id out of the list, so it is asked for again.
  c.bitmapId = "first-failure";
  EXPECT_EQ(fetchMaskBitmap(c), nullptr);
  for (int i = 0; i < 64; ++i) {
    c.bitmapId = "failure-" + std::to_string(i);
    fetchMaskBitmap(c);
  }
  const int loads = provider.loads;
  c.bitmapId = "failure-63";
  fetchMaskBitmap(c);
  EXPECT_EQ(provider.loads, loads);
  c.bitmapId = "first-failure";
  fetchMaskBitmap(c);
  EXPECT_EQ(provider.loads, loads + 1);
  // A stored bitmap (any id) empties the list: every failed id is tried again.
  JWMaskBitmapRegistry::shared().put("someone-else", maskBitmap(2, 2, 1));
  c.bitmapId = "failure-63";
  fetchMaskBitmap(c);
  EXPECT_EQ(provider.loads, loads + 2);
  // A bitmap that loads later is kept and then served from the cache.
  provider.store("failure-10", maskBitmap(3, 3, 50));
  c.bitmapId = "failure-10";
  ASSERT_TRUE(fetchMaskBitmap(c));
  ASSERT_TRUE(fetchMaskBitmap(c));
  EXPECT_EQ(provider.loads, loads + 3);
}

TEST(RasterMaskComponents, WithoutAProviderAComponentKeepsNoRaster) {
  JWMaskBitmapRegistry::shared().setProvider({});
  std::vector<JWMaskLayer> layers;
  const std::string text = "{\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"sky\",\"h\":\"nobody-has-it\"}]}]}";
  ASSERT_TRUE(readMaskList(text, layers));
  EXPECT_EQ(layers[0].components[0].raster, nullptr);
  EXPECT_EQ(writeMaskList(layers),
            "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[{\"t\":\"raster\","
            "\"op\":\"add\",\"inv\":0,\"k\":\"sky\",\"h\":\"nobody-has-it\",\"mv\":\"\",\"f\":10,"
            "\"sd\":0}]}]}");
}

} // namespace
