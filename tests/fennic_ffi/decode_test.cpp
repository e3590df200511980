// SPDX-License-Identifier: GPL-3.0-or-later
// Decode of synthetic DNGs: values from levels, white balance and matrix; agreement with LibRaw's
// own sample developer; highlight headroom; per-position black; half size; orientation; facts.
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using fennic_test::ImagePtr;
using fennic_test::makeDng;
using fennic_test::pixel;

// A flat grey under white balance (0.5, 1, 0.8 neutral -> multipliers 2, 1, 1.25): black 96,
// white 4096, so the balanced level is 0.3 for every colour. A non-identity matrix must still
// map camera white to sRGB white.
const std::vector<std::string> kGreyArgs = {
    "--size",    "64x48",     "--black",  "96",
    "--white",   "4096",      "--fill",   "696,1296,1056",
    "--neutral", "0.5,1,0.8", "--matrix", "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"};

TEST(FennicDecode, FlatGreyDecodesToTheLevelFromBlackWhiteBalanceAndMatrix) {
  // Every layout: 2x2 Bayer in two phases, a 6x6 pattern (pattern-driven demosaic), linear RGB.
  const std::vector<std::vector<std::string>> layouts = {
      {}, {"--cfa", "GBRG"}, {"--cfa", "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG"}, {"--linear"}};
  for (const auto& layout : layouts) {
    std::vector<std::string> args = kGreyArgs;
    args.insert(args.end(), layout.begin(), layout.end());
    const std::string dng = makeDng("grey.dng", args);
    ASSERT_FALSE(dng.empty());
    const std::string label = layout.empty() ? "RGGB" : layout.back();
    EXPECT_EQ(fennic_is_supported(dng.c_str()), 1) << label;
    ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image) << label;
    ASSERT_EQ(image->width, 64);
    ASSERT_EQ(image->height, 48);
    ASSERT_EQ(image->channels, 3);
    for (int y = 0; y < image->height; ++y)
      for (int x = 0; x < image->width; ++x)
        for (int c = 0; c < 3; ++c)
          ASSERT_NEAR(pixel(*image, x, y)[c], 0.3f, 1e-3) << label << " at " << x << "," << y << " c" << c;
    EXPECT_FLOAT_EQ(image->wb[0], 2.0f);
    EXPECT_FLOAT_EQ(image->wb[1], 1.0f);
    EXPECT_FLOAT_EQ(image->wb[2], 1.25f);
  }
}

// LibRaw's sample developer (linear 16-bit, bilinear, clipped highlights, camera white balance,
// sRGB) must agree with our float develop inside the picture, also on coloured patches.
TEST(FennicDecode, AgreesWithLibRawSampleDeveloperInsideThePicture) {
  if (!pm::test::haveProgram("dcraw_emu")) GTEST_SKIP() << "dcraw_emu (libraw-bin) not installed";
  // Coloured flat patches; later layouts move the active area (by odd numbers of photosites the
  // pattern's phase must follow), change the pattern and the black level.
  const std::vector<std::vector<std::string>> layouts = {
      {},
      {"--active", "1,3,62,44"},
      {"--active", "3,1,60,46", "--cfa", "GRBG"},
      {"--active", "2,2,60,44", "--cfa", "GBRG", "--black", "300"},
  };
  for (const auto& layout : layouts) {
    std::vector<std::string> args = kGreyArgs;
    args.insert(args.end(),
                {"--patch", "8,8,20,16,900", "--patch", "36,20,20,20,1700", "--patch", "10,30,16,12,500"});
    args.insert(args.end(), layout.begin(), layout.end());
    const std::string dng = makeDng("mixed.dng", args);
    ASSERT_FALSE(dng.empty());
    std::string out;
    ASSERT_EQ(pm::test::run({"dcraw_emu", "-4", "-T", "-q", "0", "-H", "0", "-w", "-o", "1", dng}, &out), 0)
        << out;
    const auto ref = fennic_test::readTiff(dng + ".tiff");
    ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image);
    ASSERT_EQ(ref.width, uint32_t(image->width));
    ASSERT_EQ(ref.height, uint32_t(image->height));
    ASSERT_EQ(ref.channels, 3u);
    const int ox = layout.empty() ? 0 : std::stoi(layout[1]);
    const int oy = layout.empty() ? 0 : std::stoi(layout[1].substr(layout[1].find(',') + 1));
    // Inside each flat region (two photosites away from every edge, in sensor coordinates),
    // both develops are exact.
    struct Region {
      int x0, y0, x1, y1;
    };
    const Region regions[] = {{30, 4, 34, 16}, {11, 11, 25, 21}, {39, 23, 53, 37}, {13, 33, 23, 39}};
    for (const Region& r : regions)
      for (int sy = r.y0; sy < r.y1; ++sy)
        for (int sx = r.x0; sx < r.x1; ++sx)
          for (int c = 0; c < 3; ++c) {
            const int x = sx - ox, y = sy - oy;
            const double ours = std::min(pixel(*image, x, y)[c] * 65535.0, 65535.0);
            const double theirs = ref.at(uint32_t(x), uint32_t(y), uint32_t(c));
            ASSERT_NEAR(ours, theirs, std::max(0.005 * theirs, 2.0))
                << (layout.empty() ? "plain" : layout[1]) << " at " << x << "," << y << " c" << c;
          }
  }
}

TEST(FennicDecode, ValuesAboveWhiteKeepTheirHeadroom) {
  const std::string dng = makeDng("headroom.dng", {"--size", "48x48", "--black", "0", "--white", "4000",
                                                   "--fill", "1000", "--neutral", "1,1,1", "--matrix",
                                                   "1,0,0,0,1,0,0,0,1", "--patch", "12,12,24,24,10000"});
  ASSERT_FALSE(dng.empty());
  ImagePtr image(fennic_decode_path(dng.c_str(), 0));
  ASSERT_TRUE(image);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(pixel(*image, 24, 24)[c], 2.5f, 1e-3);
    EXPECT_NEAR(pixel(*image, 3, 3)[c], 0.25f, 1e-3);
  }
}

// A picture that mkrawfixture has a camera record through its ColorMatrix (--record) decodes to
// the picture's own colours, and --peak scales the scene's light.
TEST(FennicDecode, ARecordedSceneDecodesToThePicturesColours) {
  const int kSide = 32, kBlock = 16;
  const unsigned char colours[4][3] = {{200, 70, 50}, {60, 160, 90}, {70, 90, 210}, {240, 240, 240}};
  std::string ppm = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) ppm += char(colours[(y / kBlock) * 2 + x / kBlock][c]);
  const std::string dir = pm::test::makeTempDir("recorded"), picture = dir + "/scene.ppm";
  ASSERT_TRUE(pm::test::writeFile(picture, ppm));
  auto linear = [](unsigned char v) {
    const double e = v / 255.0;
    return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
  };
  // Sony ILCE-7M3's published ColorMatrix2; the scene as it is, and lit so that its brightest
  // photosite reaches half the clip level.
  for (const char* peak : {"", "0.5"}) {
    std::vector<std::string> args = {"--size",
                                     "32x32",
                                     "--picture",
                                     picture,
                                     "--record",
                                     "--matrix",
                                     "0.7374,-0.2389,-0.0551,-0.5435,1.3162,0.2519,-0.1006,0.1795,0.6552"};
    if (*peak) args.insert(args.end(), {"--peak", peak});
    const std::string dng = makeDng("recorded.dng", args);
    ASSERT_FALSE(dng.empty());
    ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image);
    // The white block's green is the scene's brightest photosite under this camera, and the
    // decode balances green to 1.
    const double scale = *peak ? 0.5 / linear(240) : 1.0;
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(pixel(*image, (b % 2) * kBlock + 8, (b / 2) * kBlock + 8)[c],
                    scale * linear(colours[b][c]), 0.004)
            << "block " << b << " channel " << c << (*peak ? " at the peak" : "");
  }
}

TEST(FennicDecode, FourBlackLevelsAreSubtractedPerPatternPosition) {
  // Each position holds black + 0.25 * (white - black) for its own black level.
  const std::string dng =
      makeDng("blacks.dng", {"--size", "48x48", "--black", "100,200,300,400", "--white", "4100", "--fill4",
                             "1100,1175,1250,1325", "--neutral", "1,1,1", "--matrix", "1,0,0,0,1,0,0,0,1"});
  ASSERT_FALSE(dng.empty());
  ImagePtr image(fennic_decode_path(dng.c_str(), 0));
  ASSERT_TRUE(image);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x)
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(pixel(*image, x, y)[c], 0.25f, 1e-3) << x << "," << y;
}

TEST(FennicDecode, HalfSizeGivesTheHalvedActiveOrCropArea) {
  struct Case {
    std::vector<std::string> areas;
    int full_w, full_h, half_w, half_h;
  };
  const Case cases[] = {
      {{}, 64, 48, 32, 24},
      {{"--active", "2,4,60,40"}, 60, 40, 30, 20},
      {{"--active", "2,4,60,40", "--crop", "2,2,50,30"}, 50, 30, 25, 15},
      {{"--cfa", "GRBG", "--active", "2,2,58,42"}, 58, 42, 29, 21},
  };
  for (const Case& k : cases) {
    std::vector<std::string> args = kGreyArgs;
    args.insert(args.end(), k.areas.begin(), k.areas.end());
    const std::string dng = makeDng("half.dng", args);
    ASSERT_FALSE(dng.empty());
    ImagePtr full(fennic_decode_path(dng.c_str(), 0));
    ImagePtr half(fennic_decode_path(dng.c_str(), 1));
    ASSERT_TRUE(full && half);
    EXPECT_EQ(full->width, k.full_w);
    EXPECT_EQ(full->height, k.full_h);
    EXPECT_EQ(half->width, k.half_w);
    EXPECT_EQ(half->height, k.half_h);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(pixel(*half, half->width / 2, half->height / 2)[c], 0.3f, 1e-3);
  }
}

TEST(FennicDecode, OrientationComesFromExifAndTurnsThePixels) {
  struct Case {
    int code;
    int width, height;
    int marker_x, marker_y; // where the developed top-left patch lands
  };
  // A bright 20 x 10 patch in the developed top-left corner of a 600 x 400 picture.
  const Case cases[] = {{1, 600, 400, 5, 2},
                        {3, 600, 400, 594, 397},
                        {6, 400, 600, 397, 5},
                        {8, 400, 600, 2, 594},
                        {9, 600, 400, 5, 2}};
  for (const Case& k : cases) {
    const std::string dng =
        makeDng("orient.dng",
                {"--size", "600x400", "--white", "4000", "--fill", "400", "--neutral", "1,1,1", "--matrix",
                 "1,0,0,0,1,0,0,0,1", "--patch", "0,0,20,10,2000", "--orientation", std::to_string(k.code)});
    ASSERT_FALSE(dng.empty());
    ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->orientation, k.code);
    EXPECT_EQ(image->width, k.width);
    EXPECT_EQ(image->height, k.height);
    EXPECT_NEAR(pixel(*image, k.marker_x, k.marker_y)[1], 0.5f, 1e-3) << "code " << k.code;
    EXPECT_NEAR(pixel(*image, image->width / 2, image->height / 2)[1], 0.1f, 1e-3) << "code " << k.code;
  }
}

TEST(FennicDecode, ShotFactsAndCameraNamesFollowTheTextRule) {
  const std::string long_make(70, 'M');
  const std::string split_make = std::string(62, 'a') + "\xC3\xA9" + "tail";
  struct Case {
    std::string make;
    std::string expected;
  };
  const Case cases[] = {
      {long_make, std::string(63, 'M')}, {split_make, std::string(62, 'a')}, {"Short", "Short"}};
  for (const Case& k : cases) {
    const std::string dng = makeDng("facts.dng", {"--make", k.make, "--model", "Model Z", "--iso", "400",
                                                  "--exposure", "0.01", "--fnumber", "2.8", "--focal", "50"});
    ASSERT_FALSE(dng.empty());
    ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image);
    EXPECT_EQ(std::string(image->make), k.expected);
    EXPECT_EQ(std::string(image->model), "Model Z");
    EXPECT_EQ(image->make[63], '\0');
    EXPECT_FLOAT_EQ(image->iso, 400.0f);
    EXPECT_NEAR(image->exposure_time, 0.01f, 1e-6);
    EXPECT_NEAR(image->f_number, 2.8f, 1e-5);
    EXPECT_NEAR(image->focal_length, 50.0f, 1e-5);
    EXPECT_EQ(image->orientation, 1);
  }
}

} // namespace
