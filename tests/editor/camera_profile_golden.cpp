// SPDX-License-Identifier: GPL-3.0-or-later
// Golden image of the camera-profile stage applied through the develop's profile pass: the test
// card under a DCP whose hue/saturation map turns and desaturates some hues, and a look preset
// (written by Python's zlib) whose RGB cube warms the highlights and cools the shadows.
#include "develop/develop_effect_inputs.h"
#include "develop/source_prepasses.h"
#include "editor/camera_profile_stage.h"
#include "tests/develop/develop_test_card.h"
#include "tests/editor/camera_profile_test_support.h"
#include "tests/support/png_io.h"

#include <algorithm>
#include <cmath>

namespace pm::editor {
namespace {

// A 6 × 2 × 1 map (hue every 60°): reds turn by 12°, greens lose a fifth of their saturation.
std::vector<double> cardMap() {
  std::vector<double> d;
  for (int h = 0; h < 6; ++h)
    for (int s = 0; s < 2; ++s) {
      d.push_back(h == 0 ? 12.0 : 0.0);
      d.push_back(h == 2 && s == 1 ? 0.8 : 1.0);
      d.push_back(h == 4 ? 0.92 : 1.0);
    }
  return d;
}

// A 5-division RGB table with deltas that push red up and blue down with brightness.
std::vector<uint8_t> warmCube() {
  const uint32_t n = 5;
  std::vector<uint8_t> b;
  test::put32(b, 1), test::put32(b, 1), test::put32(b, 3), test::put32(b, n);
  for (uint32_t r = 0; r < n; ++r)
    for (uint32_t g = 0; g < n; ++g)
      for (uint32_t bl = 0; bl < n; ++bl) {
        const double l = double(r + g + bl) / double(3 * (n - 1));
        const int deltas[3] = {int(2500 * (l - 0.4)), int(600 * l), int(-2500 * (l - 0.4))};
        for (int d : deltas) {
          const uint16_t v = uint16_t(int16_t(d));
          b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
        }
      }
  test::put32(b, 0); // sRGB primaries
  test::put32(b, 1); // sRGB transfer
  return b;
}

class ProfileStageGolden : public test::CameraProfileTest {
protected:
  void TearDown() override {
    pm::develop::JWInstallCameraProfileStageHook({});
    pm::develop::JWCameraProfileTextureCacheClear();
    CameraProfileTest::TearDown();
  }
};

TEST_F(ProfileStageGolden, DcpMapAndLookCubeOnTheCard) {
  pm::test::dcp::Profile p;
  p.profileName = "Card profile";
  p.mapDims = {6, 2, 1};
  p.mapData1 = cardMap();
  const std::string dcp = file("card.dcp");
  ASSERT_TRUE(test::writeDcp(dcp, p));
  test::Preset look;
  look.attrs["RGBTable"] = "W";
  look.attrs["RGBTableAmount"] = "0.9";
  look.tables["W"] = warmCube();
  look.lists["Name"] = {"Warm cube"};
  ASSERT_TRUE(test::writePreset(file("warm.xmp"), look));
  const std::string lookPath = file("warm.xmp");
  JWInstallCameraProfileLookHook(
      [lookPath](const char*, const char*) { return JWCameraProfileLookDataLoad(lookPath); });
  pm::develop::JWInstallCameraProfileStageHook([](const std::string& choice, const std::string& photo) {
    return JWCameraProfileStageFor(choice, photo);
  });

  const pm::develop::RasterRef card = pm::test::makeDevelopCard();
  pm::develop::DevelopEffectBuilder b;
  pm::develop::DevelopChild src;
  src.image = card;
  src.tiling = pm::develop::ChildTiling::decal;
  src.sampling = pm::develop::ChildSampling::nearest;
  b.setChild("src", src);
  pm::develop::JWCameraProfilePass(b, dcp + '\x1F' + "warm", "/card.cr2");
  const pm::develop::DevelopChild& out = b.inputs().child(pm::develop::DevelopChildSlot::src);
  ASSERT_TRUE(out.bound());
  ASSERT_NE(out.image, card) << "the pass ran";
  ASSERT_EQ(out.image->width(), pm::test::kCardW);
  ASSERT_EQ(out.image->height(), pm::test::kCardH);
  // The map and the cube both show: the card moves well beyond the golden tolerance.
  EXPECT_GT(pm::test::compareImages(pm::test::encodedRaster(*card), pm::test::encodedRaster(*out.image))
                .maxDifference,
            20);
  EXPECT_TRUE(pm::test::matchesGolden("editor/profile_stage_card", pm::test::kCardW, pm::test::kCardH,
                                      pm::test::encodedRaster(*out.image)));
}

} // namespace
} // namespace pm::editor
