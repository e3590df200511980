// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool render: a mid-grey DNG (mkrawfixture) whose sidecar (exiftool) asks one stop comes out
// twice as bright in linear light, and without a sidecar as with one that changes nothing; a develop map
// reaches the renderer, a chain the chain runner; the output depths and formats as ImageMagick reads them;
// and the errors for bad input.
#include "develop/delivery_kernels.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pmtool_render_test {

std::string pmtool() {
  return pm::test::binPath("pmtool");
}

// The mean linear light of the RGB of an output file (8- or 16-bit, sRGB-encoded).
double linearMean(const std::string& path) {
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, {}, image, &error)) << path << ": " << error;
  if (image.width < 1 || image.height < 1) return 0;
  const bool wide = image.format == vxlib::imageio::PixelFormat::rgba16;
  double sum = 0;
  size_t n = 0;
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* row = image.pixels.data() + size_t(y) * image.rowBytes;
    for (int32_t x = 0; x < image.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        float v;
        if (wide) {
          uint16_t s;
          std::memcpy(&s, row + (size_t(x) * 4 + size_t(c)) * 2, 2);
          v = float(s) / 65535.0f;
        } else {
          v = float(row[size_t(x) * 4 + size_t(c)]) / 255.0f;
        }
        sum += pm::develop::JWSRGBDecode(v);
        ++n;
      }
    }
  }
  return n ? sum / double(n) : 0;
}

std::string identify(const std::string& format, const std::string& path) {
  std::string out;
  EXPECT_EQ(pm::test::run({"identify", "-format", format, path}, &out), 0) << path;
  return out;
}

// A mid-grey DNG rendered twice into dir: without a sidecar into *bare, and with one asking
// `exposure` stops (exiftool writes it) into *edited.
void renderGreyWithAndWithoutSidecar(const std::string& dir, const std::string& exposure, std::string* bare,
                                     std::string* edited) {
  const std::string dng = dir + "/grey.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "96x64", "--fill",
                           "2000", "--neutral", "1,1,1"}),
            0);
  const std::string sidecar = dir + "/grey.xmp";
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-XMP-crs:Exposure2012=" + exposure, sidecar}), 0);
  *bare = dir + "/bare.tif", *edited = dir + "/edited.tif";
  std::string log;
  ASSERT_EQ(pm::test::run({pmtool(), "render", dng, *bare, "--size", "1024"}, &log), 0) << log;
  ASSERT_EQ(pm::test::run({pmtool(), "render", dng, *edited, "--sidecar", sidecar, "--size", "1024"}, &log),
            0)
      << log;
}

TEST(PmtoolRender, ASidecarAskingOneStopDoublesTheLinearLight) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  std::string plain, brighter;
  ASSERT_NO_FATAL_FAILURE(
      renderGreyWithAndWithoutSidecar(pm::test::makeTempDir("render-dng"), "1", &plain, &brighter));
  const double base = linearMean(plain), lifted = linearMean(brighter);
  ASSERT_GT(base, 0.02);
  ASSERT_LT(base, 0.4); // room for a stop without clipping
  EXPECT_NEAR(lifted / base, 2.0, 2.0 * 0.05) << base << " " << lifted;
}

// A photo rendered without a sidecar is the program's picture of it without one: the same as with a
// sidecar whose settings change nothing, to the last bit.
TEST(PmtoolRender, WithoutASidecarThePhotoDevelopsAsWithOneThatChangesNothing) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is missing";
  std::string bare, settled;
  ASSERT_NO_FATAL_FAILURE(
      renderGreyWithAndWithoutSidecar(pm::test::makeTempDir("render-nosidecar"), "0", &bare, &settled));
  vxlib::imageio::Image a, b;
  std::string error;
  ASSERT_TRUE(vxlib::imageio::decodeFile(bare, {}, a, &error)) << error;
  ASSERT_TRUE(vxlib::imageio::decodeFile(settled, {}, b, &error)) << error;
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_TRUE(a.pixels == b.pixels);
}

TEST(PmtoolRender, DepthsAndFormatsOfTheOutput) {
  if (!pm::test::haveProgram("convert") || !pm::test::haveProgram("identify"))
    GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = pm::test::makeTempDir("render-formats");
  const std::string jpeg = dir + "/in.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "120x80", "gradient:#203040-#a08060", "-quality", "95", jpeg}),
            0);
  const std::string hdrMap = dir + "/hdr.json", sdrMap = dir + "/sdr.json";
  ASSERT_TRUE(pm::test::writeFile(hdrMap, R"({"cr.hdr": true})"));
  // A develop map without the output space's keys takes the SDR develop, 8-bit below 1024 pixels.
  ASSERT_TRUE(pm::test::writeFile(sdrMap, "{}"));
  struct Case {
    std::vector<std::string> extra;
    std::string out;
    std::string want; // identify's "%m %wx%h %z"
  };
  const Case cases[] = {
      {{"--size", "100"}, "small.png", "PNG 100x67 16"},
      {{"--size", "100", "--map", sdrMap}, "sdr.png", "PNG 100x67 8"},
      {{"--size", "1024"}, "wide.tif", "TIFF 120x80 16"},
      {{"--size", "1024"}, "wide.png", "PNG 120x80 16"},
      {{"--size", "60"}, "small.jpg", "JPEG 60x40 8"},
      {{"--map", hdrMap}, "hdr.tif", "TIFF 120x80 16"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {pmtool(), "render", jpeg, dir + "/" + c.out};
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    std::string log;
    ASSERT_EQ(pm::test::run(command, &log), 0) << c.out << ": " << log;
    EXPECT_EQ(identify("%m %wx%h %z", dir + "/" + c.out), c.want) << c.out;
  }
  // The HDR develop's TIFF keeps the renderer's half floats.
  EXPECT_EQ(identify("%[quantum:format]", dir + "/hdr.tif"), "floating-point");
}

TEST(PmtoolRender, ADevelopMapReachesTheRenderer) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = pm::test::makeTempDir("render-map");
  const std::string jpeg = dir + "/in.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "plasma:fractal", "-seed", "7", "-evaluate",
                           "multiply", "0.5", "-quality", "95", jpeg}),
            0);
  const std::string map = dir + "/stop.json";
  ASSERT_TRUE(pm::test::writeFile(map, R"({"cr.adj.n": 1, "cr.adj.0": 1})"));
  std::string log;
  ASSERT_EQ(pm::test::run({pmtool(), "render", jpeg, dir + "/plain.png", "--size", "1024"}, &log), 0) << log;
  ASSERT_EQ(
      pm::test::run({pmtool(), "render", jpeg, dir + "/stop.png", "--map", map, "--size", "1024"}, &log), 0)
      << log;
  EXPECT_GT(linearMean(dir + "/stop.png"), linearMean(dir + "/plain.png") * 1.5);
}

TEST(PmtoolRender, AChainGoesThroughTheChainRunner) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
  const std::string dir = pm::test::makeTempDir("render-chain");
  const std::string jpeg = dir + "/in.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "64x48", "plasma:fractal", "-seed", "5", "-evaluate",
                           "multiply", "0.3", "-quality", "95", jpeg}),
            0);
  const std::string one = dir + "/one.json", two = dir + "/two.json", map = dir + "/map.json";
  ASSERT_TRUE(pm::test::writeFile(one, R"([{"cr":{"cr.adj.n":1,"cr.adj.0":1}}])"));
  ASSERT_TRUE(
      pm::test::writeFile(two, R"([{"cr":{"cr.adj.n":1,"cr.adj.0":1}},{"cr":{"cr.adj.n":1,"cr.adj.0":1}}])"));
  ASSERT_TRUE(pm::test::writeFile(map, R"({"cr.adj.n": 1, "cr.adj.0": 1})"));
  struct Case {
    std::vector<std::string> extra;
    const char* out;
  };
  const Case cases[] = {
      {{}, "plain.png"},
      {{"--chain", one}, "one.png"},
      {{"--chain", two}, "two.png"},
      {{"--map", map, "--chain", one}, "mapped.png"}, // the map's develop, then the chain's
  };
  std::vector<double> light;
  for (const Case& c : cases) {
    std::vector<std::string> command = {pmtool(), "render", jpeg, dir + "/" + c.out, "--size", "1024"};
    command.insert(command.end(), c.extra.begin(), c.extra.end());
    std::string log;
    ASSERT_EQ(pm::test::run(command, &log), 0) << c.out << ": " << log;
    light.push_back(linearMean(dir + "/" + c.out));
  }
  EXPECT_NEAR(light[1] / light[0], 2.0, 0.2);
  EXPECT_GT(light[2], light[1] * 1.5); // each step develops the previous one's picture
  EXPECT_NEAR(light[3] / light[2], 1.0, 0.05);
  // A text that is not a chain is refused.
  std::string log;
  EXPECT_EQ(pm::test::run({pmtool(), "render", jpeg, dir + "/x.png", "--chain", map}, &log), 1);
  EXPECT_NE(log.find("not a JSON array"), std::string::npos) << log;
}

TEST(PmtoolRender, Errors) {
  const std::string dir = pm::test::makeTempDir("render-errors");
  const std::string junk = dir + "/junk photo.jpg";
  ASSERT_TRUE(pm::test::writeFile(junk, "not a picture"));
  const std::string map = dir + "/m.json";
  ASSERT_TRUE(pm::test::writeFile(map, "{}"));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message; // part of the output
  };
  const Case cases[] = {
      {{junk, dir + "/o.png"}, 1, "the renderer could not develop junk photo.jpg"},
      {{junk}, 2, "usage: pmtool render"},
      {{junk, dir + "/o.bmp"}, 2, "usage: pmtool render"},
      {{junk, dir + "/o.png", "--device", "3"}, 2, "usage: pmtool render"},
      {{junk, dir + "/o.png", "--size", "0"}, 2, "usage: pmtool render"},
      {{junk, dir + "/o.png", "--sidecar", map, "--map", map}, 2, "usage: pmtool render"},
      {{junk, dir + "/o.png", "--map", dir + "/missing.json"}, 1, "cannot read the develop map"},
      {{junk, dir + "/o.png", "--map", junk}, 1, "not a JSON object"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> command = {pmtool(), "render"};
    command.insert(command.end(), c.args.begin(), c.args.end());
    std::string log;
    EXPECT_EQ(pm::test::run(command, &log), c.code) << c.args.back();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
  }
  EXPECT_NE(access((dir + "/o.png").c_str(), F_OK), 0);
}

} // namespace pmtool_render_test
