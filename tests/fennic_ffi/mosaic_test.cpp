// SPDX-License-Identifier: GPL-3.0-or-later
// Sensor mosaics: the normalised samples de-normalise to exactly what LibRaw's unprocessed_raw
// writes, the description carries per-position levels and areas, and non-Bayer files are refused.
#include "tests/fennic_ffi/fixture_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Reads fennic_cli's grey float TIFF of normalised samples and its JSON description.
struct CliMosaic {
  fennic_test::TiffPixels samples;
  std::string json;
};

TEST(FennicMosaic, CliSamplesDenormaliseToUnprocessedRawExactly) {
  if (!pm::test::haveProgram("unprocessed_raw")) GTEST_SKIP() << "unprocessed_raw (libraw-bin) not installed";
  struct Case {
    std::vector<std::string> args;
    float black[4];
  };
  // The first case gives each position of the 2x2 tile its own black level, so a swapped index
  // shows. Its planted 20 lies below even the lowest black, 100, which makes the round trip cover
  // a negative normalised sample.
  const Case cases[] = {
      {{"--size", "40x30", "--black", "100,200,300,400", "--white", "4000", "--fill", "500,1000,1500",
        "--noise", "60", "--active", "2,4,36,24", "--pixel", "5,5,3900", "--pixel", "6,7,20"},
       {100, 200, 300, 400}},
      {{"--size", "48x32", "--cfa", "GBRG", "--black", "512", "--white", "16383", "--fill", "700,9000,16000",
        "--noise", "300"},
       {512, 512, 512, 512}},
  };
  for (const Case& k : cases) {
    const std::string dng = fennic_test::makeDng("mosaic.dng", k.args);
    ASSERT_FALSE(dng.empty());
    std::string out;
    ASSERT_EQ(pm::test::run({"unprocessed_raw", "-T", dng}, &out), 0) << out;
    // unprocessed_raw takes no output path here; it writes its TIFF beside the input, as
    // mosaic.dng.tiff.
    const auto reference = fennic_test::readTiff(dng + ".tiff");
    const std::string ours = dng + ".mosaic.tif";
    std::string json;
    ASSERT_EQ(pm::test::run({pm::test::binPath("fennic_cli"), "mosaic", dng, "--out", ours}, &json), 0)
        << json;
    const auto samples = fennic_test::readTiff(ours);
    ASSERT_EQ(samples.width, reference.width);
    ASSERT_EQ(samples.height, reference.height);
    // A failed readTiff gives zero dimensions, so two failed reads would pass the equality checks
    // above; this one catches them.
    ASSERT_GT(samples.width, 0u);
    // The description printed by the tool carries the levels used for normalising.
    std::ostringstream black;
    // The search is for exact text: whole levels print without decimals, giving
    // "black":[100,200,300,400] with no spaces.
    black << "\"black\":[" << k.black[0] << "," << k.black[1] << "," << k.black[2] << "," << k.black[3]
          << "]";
    EXPECT_NE(json.find(black.str()), std::string::npos) << json;
    FennicMosaicInfo info{};
    int32_t error = -1;
    // The library is opened only for its levels; the samples compared below come from the tool's
    // TIFF.
    FennicMosaic* m = fennic_mosaic_open(dng.c_str(), &info, &error);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(error, 0);
    for (uint32_t y = 0; y < samples.height; ++y)
      for (uint32_t x = 0; x < samples.width; ++x) {
        // The tile position is row parity times two plus column parity: x=5, y=6 gives 1, whose
        // black in the first case is 200.
        const int p = int(2 * (y % 2) + (x % 2));
        // This inverts (raw - black) / (white - black). With black 200 and white 4000, a raw 1000
        // is stored as about 0.2105, and 0.2105 * 3800 + 200 leads back to 1000.
        const double v = samples.at(x, y) * (double(info.white[p]) - info.black[p]) + info.black[p];
        ASSERT_EQ(std::lround(v), std::lround(reference.at(x, y))) << x << "," << y;
        // Rounding alone would accept an error of nearly half a level. The tighter bound still
        // leaves room for float precision, which near 1.0 costs about 0.001 of a level over a
        // range of 15871.
        ASSERT_NEAR(v, reference.at(x, y), 0.01);
      }
    fennic_mosaic_free(m);
  }
}

TEST(FennicMosaic, DescriptionCarriesPatternLevelsAreaAndFacts) {
  const std::string dng =
      fennic_test::makeDng("info.dng", {"--size",    "40x30",     "--cfa", "GRBG",    "--black",
                                        "512",       "--white",   "16383", "--fill4", "512,16383,400,600",
                                        "--active",  "2,4,36,24", "--iso", "800",     "--neutral",
                                        "0.5,1,0.8", "--make",    "Maker", "--model", "Body"});
  ASSERT_FALSE(dng.empty());
  FennicMosaicInfo info{};
  int32_t error = -1;
  FennicMosaic* m = fennic_mosaic_open(dng.c_str(), &info, &error);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(info.width, 40);
  EXPECT_EQ(info.height, 30);
  // Colour codes are 0 red, 1 green and 2 blue, so GRBG reads row by row as 1, 0, 2, 1.
  const int32_t cfa[4] = {1, 0, 2, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.cfa[i], cfa[i]);
    EXPECT_FLOAT_EQ(info.black[i], 512.0f);
    EXPECT_FLOAT_EQ(info.white[i], 16383.0f);
  }
  // The active area is reported separately and does not shrink width and height, which stay at the
  // full 40x30.
  EXPECT_EQ(info.active_x, 2);
  EXPECT_EQ(info.active_y, 4);
  EXPECT_EQ(info.active_width, 36);
  EXPECT_EQ(info.active_height, 24);
  EXPECT_FLOAT_EQ(info.iso, 800.0f);
  // The multipliers are the reciprocals of the neutral: 1 / 0.5 = 2 for red and 1 / 0.8 = 1.25 for
  // blue.
  EXPECT_FLOAT_EQ(info.wb[0], 2.0f);
  EXPECT_FLOAT_EQ(info.wb[2], 1.25f);
  EXPECT_EQ(std::string(info.make), "Maker");
  EXPECT_EQ(std::string(info.model), "Body");
  // Black gives 0, white gives 1, below black stays negative (not clamped).
  const float* s = fennic_mosaic_pixels(m);
  ASSERT_NE(s, nullptr);
  EXPECT_FLOAT_EQ(s[0], 0.0f);
  EXPECT_FLOAT_EQ(s[1], 1.0f);
  // Index 40 is the first sample of the second row, filled with 400: (400 - 512) / (16383 - 512)
  // is about -0.007.
  EXPECT_LT(s[40], 0.0f);
  // A second call must hand back the same buffer, not a new one.
  EXPECT_EQ(fennic_mosaic_pixels(m), s);
  fennic_mosaic_free(m);
}

TEST(FennicMosaic, NonBayerFilesAreRefusedWithErrorTwo) {
  const std::string xtrans = "GGRGGBGGBGGRBRGRBGGGBGGRGGRGGBRBGBRG";
  const std::vector<std::vector<std::string>> cases = {
      {"--size", "48x48", "--cfa", xtrans},
      {"--size", "48x48", "--linear"},
  };
  for (const auto& args : cases) {
    const std::string dng = fennic_test::makeDng("notbayer.dng", args);
    ASSERT_FALSE(dng.empty());
    FennicMosaicInfo info;
    // The struct starts as nonzero garbage, so the zero width checked below proves that a refused
    // open clears it.
    std::memset(&info, 0x5A, sizeof info);
    int32_t error = -1;
    EXPECT_EQ(fennic_mosaic_open(dng.c_str(), &info, &error), nullptr) << args[3];
    EXPECT_EQ(error, 2) << args[3];
    EXPECT_EQ(info.width, 0);
    // The decode still develops such files, through the pattern-driven demosaic.
    fennic_test::ImagePtr image(fennic_decode_path(dng.c_str(), 0));
    ASSERT_TRUE(image) << args[3];
    EXPECT_EQ(image->width, 48);
  }
}

} // namespace

// The bench fixture maker's --picture: each photosite holds its colour's linear light from the
// PPM (8 or 16 bits a sample), scaled to the white level and by the neutral's share of that
// colour; a PPM of another size than the sensor's is refused.
TEST(FennicMosaic, APictureGivesEachPhotositeItsColoursLinearLight) {
  // These must match the "40x30" passed to --size, since both the PPM and the mosaic are indexed
  // with kW.
  constexpr uint32_t kW = 40, kH = 30;
  // This is the sRGB decoding curve, linear near black and a power above: 10/255 gives about
  // 0.003, 188/255 about 0.503.
  auto srgbToLinear = [](double e) { return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4); };
  for (const uint32_t maxval : {255u, 65535u}) {
    // Every pixel a different colour, with the ends of the range among them.
    std::string ppm =
        "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n" + std::to_string(maxval) + "\n";
    std::vector<uint32_t> codes;
    for (uint32_t i = 0; i < kW * kH * 3; ++i) {
      // 7919 is odd and maxval + 1 is a power of two, so the product steps through every code
      // before one repeats.
      const uint32_t code = i == 0 ? 0 : i == 1 ? maxval : (i * 7919u) % (maxval + 1);
      codes.push_back(code);
      // PPM stores samples above 255 in two bytes, high byte first; at maxval 255 only the low
      // byte is written.
      if (maxval > 255) ppm.push_back(char(code >> 8));
      ppm.push_back(char(code & 0xFF));
    }
    const std::string dir = pm::test::makeTempDir("picture");
    ASSERT_TRUE(pm::test::writeFile(dir + "/in.ppm", ppm));
    const std::string dng =
        fennic_test::makeDng("picture.dng", {"--size", "40x30", "--black", "512", "--white", "16383",
                                             "--neutral", "0.5,1,0.8", "--picture", dir + "/in.ppm"});
    ASSERT_FALSE(dng.empty()) << maxval;
    FennicMosaicInfo info{};
    int32_t error = -1;
    FennicMosaic* m = fennic_mosaic_open(dng.c_str(), &info, &error);
    ASSERT_NE(m, nullptr);
    const float* s = fennic_mosaic_pixels(m);
    ASSERT_NE(s, nullptr);
    const double gain[3] = {0.5, 1.0, 0.8};
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) {
        const int c = info.cfa[(y % 2) * 2 + (x % 2)]; // 0 red, 1 green, 2 blue
        // The code comes from the library and indexes gain and the PPM's channels, so its range is
        // checked first.
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 2);
        // Each photosite takes just its own channel of the pixel. A green one at x=1, y=0 reads
        // codes[4], which is 188 at maxval 255, and expects about 0.503 * 1.0.
        const double want = gain[c] * srgbToLinear(double(codes[(y * kW + x) * 3 + uint32_t(c)]) / maxval);
        // One step of the 14-bit range.
        EXPECT_NEAR(s[y * kW + x], want, 1.0 / (16383 - 512)) << maxval << " at " << x << "," << y;
      }
    fennic_mosaic_free(m);
  }
  const std::string dir = pm::test::makeTempDir("picture");
  // Twelve bytes are exactly 2 * 2 * 3 samples, so the picture is complete and differs from the
  // 6x4 sensor only in size.
  ASSERT_TRUE(pm::test::writeFile(dir + "/small.ppm", "P6\n2 2\n255\n" + std::string(12, '\x80')));
  EXPECT_TRUE(fennic_test::makeDng("wrong.dng", {"--size", "6x4", "--picture", dir + "/small.ppm"}).empty());
}
