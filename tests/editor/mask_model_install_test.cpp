// SPDX-License-Identifier: GPL-3.0-or-later
// The develop reading real mask and spot list texts through installMaskModel: its spots step
// paints what the spot list says, its local maps follow radial and AI raster masks (the raster
// from a bitmap in the mask store), and no stand-in of the masks model is called on the way.
#include "develop/float_half.h"
#include "develop/local_maps.h"
#include "develop/spot_frame_mapping.h"
#include "develop/spot_healing.h"
#include "develop/spots_step.h"
#include "editor/mask_list_json.h"
#include "editor/mask_model_install.h"
#include "editor/spot_list_json.h"
#include "foundation/stand_ins.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;

RasterRef patternRaster(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        px[(size_t(y) * size_t(w) + size_t(x)) * 4 + size_t(c)] =
            floatToHalf(c == 3 ? 1.0f : float((x * 7 + y * 3 + c * 5) % 31) / 31.0f);
  return Raster::makeHalf(w, h, std::move(px));
}

class InstalledMaskModel : public ::testing::Test {
protected:
  void SetUp() override {
    pm::standin::forgetAnnouncedForTesting();
    installMaskModel();
    JWSpotsResultCacheClearForTesting();
  }
  void TearDown() override {
    // Nothing of the masks model stood in.
    for (const std::string& name : pm::standin::announced())
      EXPECT_TRUE(name != "readMaskList" && name != "readSpotList") << name;
    EXPECT_TRUE(pm::standin::announced().empty());
    JWInstallMaskServices({});
    JWSpotsResultCacheClearForTesting();
  }
};

TEST_F(InstalledMaskModel, TheSpotsStepPaintsTheSpotListText) {
  const int32_t w = 48, h = 32;
  const RasterRef img = patternRaster(w, h);
  JWAdjustValues v;
  v.spotsJson = "[{\"m\":\"clone\",\"p\":[[0.25,0.5]],\"s\":0.08,\"f\":0,\"o\":100,\"src\":[0.35,0]},"
                "{\"m\":\"heal\",\"p\":[0.8,0.3,0.7,0.4],\"s\":0.05,\"src\":[-0.4,0.4]}]";
  v.maskFrame = {0.1f, 0.0f, 0.9f, 0.8f};
  const RasterRef out = JWDevelopStepSpots(img, v);
  ASSERT_TRUE(out);
  std::vector<JWSpot> spots;
  ASSERT_TRUE(readSpotList(v.spotsJson, spots));
  ASSERT_EQ(spots.size(), 2u);
  std::vector<uint16_t> want(img->halfPixels().begin(), img->halfPixels().end());
  JWHealSpots({want.data(), w, h, size_t(w) * 4}, spots,
              JWSpotGeometryFromMapping(makeSpotFrameMapping(w, h, 0.1f, 0.0f, 0.9f, 0.8f)));
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out->halfPixels().begin()));
  EXPECT_FALSE(std::equal(want.begin(), want.end(), img->halfPixels().begin())); // something was painted
  // A text that does not read, or reads as no spots, paints nothing.
  for (const char* text : {"[{\"m\":\"clone\"", "[]", "{\"p\":[0.5,0.5]}"}) {
    v.spotsJson = text;
    EXPECT_FALSE(JWDevelopStepSpots(img, v)) << text;
  }
}

TEST_F(InstalledMaskModel, LocalMapsFollowRadialAndRasterMasks) {
  // A radial mask with exposure +1: the map carries it inside the ellipse only.
  JWAdjustValues radial;
  radial.masksJson =
      "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{\"exp\":1},\"c\":[{\"t\":\"radial\","
      "\"op\":\"add\",\"inv\":0,\"cx\":0.5,\"cy\":0.5,\"rx\":0.3,\"ry\":0.3,\"ang\":0,\"f\":0}]}]}";
  RasterRef maps[3];
  ASSERT_TRUE(JWLocalMapsFor(radial, 3000, 2000, maps));
  ASSERT_TRUE(maps[0]);
  EXPECT_EQ(maps[0]->width(), 1024);
  EXPECT_EQ(maps[0]->valueAt(512, 341, 0), 1.0f);
  EXPECT_EQ(maps[0]->valueAt(2, 2, 0), 0.0f);

  // An AI subject mask whose bitmap is stored: its left half selected.
  std::vector<uint8_t> bytes(size_t(64) * 32, 0);
  for (size_t y = 0; y < 32; ++y)
    for (size_t x = 0; x < 32; ++x) bytes[y * 64 + x] = 255;
  JWMaskBitmapRegistry::shared().put("install-left-half", masks_test::maskBitmapOf(64, 32, bytes));
  JWAdjustValues raster;
  raster.masksJson =
      "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{\"exp\":2},\"c\":[{\"t\":\"raster\","
      "\"op\":\"add\",\"inv\":0,\"k\":\"subject\",\"h\":\"install-left-half\",\"mv\":\"\",\"f\":0,"
      "\"sd\":0}]}]}";
  ASSERT_TRUE(JWLocalMapsFor(raster, 2000, 1000, maps));
  ASSERT_TRUE(maps[0]);
  EXPECT_NEAR(maps[0]->valueAt(100, 250, 0), 2.0f, 1e-3);
  EXPECT_NEAR(maps[0]->valueAt(900, 250, 0), 0.0f, 1e-3);
  // The same list as background: the other half.
  std::string inverse = raster.masksJson;
  inverse.replace(inverse.find("subject"), 7, "background");
  raster.masksJson = inverse;
  ASSERT_TRUE(JWLocalMapsFor(raster, 2000, 1000, maps));
  EXPECT_NEAR(maps[0]->valueAt(100, 250, 0), 0.0f, 1e-3);
  EXPECT_NEAR(maps[0]->valueAt(900, 250, 0), 2.0f, 1e-3);
  EXPECT_TRUE(JWMasksHaveActiveLayer(inverse));
  EXPECT_FALSE(JWMasksHaveActiveLayer("{\"m\":[{\"on\":0,\"c\":[{}]}]}"));
}

TEST_F(InstalledMaskModel, TheDevelopReadsWhatTheWriterWrote) {
  JWMaskLayer layer;
  layer.exposure = 0.5f;
  JWMaskComponent linear;
  linear.kind = kMaskLinear;
  layer.components = {linear};
  const std::string text = writeMaskList({layer});
  std::vector<JWMaskLayer> read;
  ASSERT_TRUE(JWReadMaskList(text, read));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].exposure, 0.5f);
  EXPECT_EQ(read[0].components[0].kind, kMaskLinear);
  EXPECT_FALSE(JWReadMaskList(text + "x", read));
  EXPECT_TRUE(read.empty());
  std::vector<JWSpot> spots;
  EXPECT_TRUE(JWReadSpotList("[{\"p\":[0.5,0.5]}]", spots));
  EXPECT_EQ(spots.size(), 1u);
}

} // namespace
