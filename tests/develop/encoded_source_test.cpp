// SPDX-License-Identifier: GPL-3.0-or-later
// The encoded image source on files made by ImageMagick and exiftool: the thumbnail side asked
// for a budget (through a seam over the properties), the pixel limit, the assign modes, a float
// TIFF left in its own space, one warning per mode, orientation and the gain-map road, the 8 + 8
// logged failures, the table road on a 16-bit PNG, and the RAW-path test.
#include "decode/gain_map_expand.h"
#include "develop/encoded_source.h"
#include "develop/float_half.h"
#include "develop/pixel_budget.h"
#include "foundation/imageio/image_source_error.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/develop/develop_test_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace encoded_source_test {

using pm::develop::EncodedSource;
using pm::develop::EncodedSourceCalls;
using pm::develop::halfToFloat;
using pm::develop::LinearF16Conversion;
using pm::develop::RasterRef;

bool haveTools() {
  return pm::test::haveProgram("convert") && pm::test::haveProgram("exiftool");
}

const std::string& folder() {
  static const std::string dir = pm::test::makeTempDir("encoded-source");
  return dir;
}

// A file made by ImageMagick's convert with these arguments before the output name (written in
// the format `format` names, such as "PNG24:", when one is given).
std::string convertFile(const std::string& name, const std::vector<std::string>& arguments,
                        const std::string& format = {}) {
  const std::string path = folder() + "/" + name;
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back(format + path);
  std::string out;
  EXPECT_EQ(pm::test::run(argv, &out), 0) << out;
  return path;
}

std::string greyPNG(int code) {
  const std::string c = std::to_string(code);
  // RGB pixels (PNG24), not a grey PNG: an RGB profile can then be embedded.
  return convertFile("grey" + c + ".png",
                     {"-size", "4x3", "xc:rgb(" + c + "," + c + "," + c + ")", "-depth", "8"}, "PNG24:");
}

float channel(const RasterRef& r, int x, int y, int c) {
  return halfToFloat(r->halfPixels()[(size_t(y) * size_t(r->width()) + size_t(x)) * 4 + size_t(c)]);
}

TEST(EncodedSource, ThumbnailSideFollowsTheBudget) {
  struct Case {
    uint64_t width, height;
    size_t budget;
    int64_t side; // 0: full size
  } cases[] = {
      {12000, 8000, 4 * 1024 * 1024, 2508},
      {3000, 2000, 4 * 1024 * 1024, 2508}, // 6,000,000 pixels: above the budget as well
      {2000, 1500, 4 * 1024 * 1024, 0},
      {6000, 4000, 100, 64},
      {20000, 10000, 0, 0},
      {20000, 10000, 150'000'000, 17320},
      {20000, 10000, 400'000'000, 17320}, // above the limit counts as the limit
      {0, 10000, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " budget " +
                 std::to_string(c.budget));
    EXPECT_EQ(pm::develop::JWEncodedSourceThumbnailSide(c.width, c.height, c.budget), c.side);
  }
}

// Decodes of a small real file through the source, with its properties claiming another size;
// records the thumbnail side asked (-1 for a full decode).
struct Recorder {
  uint64_t claimedWidth = 0, claimedHeight = 0;
  std::vector<int64_t> asked;
  bool failThumbnail = false;

  EncodedSourceCalls calls() {
    EncodedSourceCalls c;
    c.adjustProperties = [this](CGImageSourceRef, ns::Dict& properties) {
      if (claimedWidth) properties["PixelWidth"] = claimedWidth;
      if (claimedHeight) properties["PixelHeight"] = claimedHeight;
    };
    c.decodeFull = [this](CGImageSourceRef source) {
      asked.push_back(-1);
      return CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    };
    c.decodeThumbnail = [this](CGImageSourceRef source, CFDictionaryRef options) -> CGImageRef {
      const ns::Dict& o = options->dictionary;
      EXPECT_TRUE(o.get("kCGImageSourceCreateThumbnailFromImageAlways").boolValue());
      EXPECT_FALSE(o.get("kCGImageSourceCreateThumbnailWithTransform").boolValue());
      EXPECT_FALSE(o.get("kCGImageSourceShouldCache").boolValue());
      asked.push_back(o.get("kCGImageSourceThumbnailMaxPixelSize").integerValue());
      if (failThumbnail) {
        setLastImageError("no thumbnail");
        return nullptr;
      }
      return CGImageSourceCreateThumbnailAtIndex(source, 0, options);
    };
    return c;
  }
};

TEST(EncodedSource, DecoderIsAskedForTheBudgetsSide) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path = convertFile("plain.png", {"-size", "60x40", "gradient:red-blue"});
  struct Case {
    const char* what;
    uint64_t width, height;
    size_t budget;
    bool failThumbnail;
    std::vector<int64_t> asked;
  } cases[] = {
      {"12000 x 8000 at 4 MP", 12000, 8000, 4 * 1024 * 1024, false, {2508}},
      {"2000 x 1500 at 4 MP", 2000, 1500, 4 * 1024 * 1024, false, {-1}},
      {"6000 x 4000 at 100 pixels", 6000, 4000, 100, false, {64}},
      {"20000 x 10000 without budget", 20000, 10000, 0, false, {-1}},
      {"thumbnail fails", 12000, 8000, 4 * 1024 * 1024, true, {2508, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder recorder;
    recorder.claimedWidth = c.width;
    recorder.claimedHeight = c.height;
    recorder.failThumbnail = c.failThumbnail;
    LinearF16Conversion conversion;
    EncodedSource source(conversion, recorder.calls());
    int32_t w = -1, h = -1;
    const RasterRef image = source.image(path, &w, &h, c.budget, 0);
    EXPECT_EQ(recorder.asked, c.asked);
    ASSERT_TRUE(image);
    EXPECT_EQ(w, image->width());
    EXPECT_EQ(h, image->height());
  }
}

TEST(EncodedSource, PixelLimitRefusesWhatNoBudgetShrinks) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path = convertFile("limit.png", {"-size", "200x100", "xc:rgb(40,90,200)"});
  pm::develop::detail::setSourcePixelLimitForTesting(5000); // 200 × 100 = 20,000 pixels
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  int32_t w = -1, h = -1;
  // No budget: decoded at full size, then refused by the conversion.
  EXPECT_FALSE(source.image(path, &w, &h, 0, 0));
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  // A budget at or above the limit counts as the limit: the decode is asked for a side that fits.
  for (size_t budget : {size_t(5000), size_t(40000)}) {
    const RasterRef image = source.image(path, &w, &h, budget, 0);
    ASSERT_TRUE(image) << budget;
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
  }
  EXPECT_EQ(pm::develop::pixelBudgetForSide(1'000'000), 5000u);
  pm::develop::detail::setSourcePixelLimitForTesting(0);
}

TEST(EncodedSource, AssignModesReReadConvertsGreys) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  struct Case {
    int code;
    int32_t mode;
    double expected, tolerance;
  } cases[] = {
      {148, 1, 0.997, 2e-3},  {191, 2, 0.995, 2e-3},
      {128, 4, 0.2196, 1e-3}, {128, 3, 0.2158, 5e-4}, // Display P3 keeps a grey: the sRGB decode of 128/255
      {128, 0, 0.2158, 5e-4},
  };
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " in mode " + std::to_string(c.mode));
    int32_t w = 0, h = 0;
    const RasterRef image = source.image(greyPNG(c.code), &w, &h, 0, c.mode);
    ASSERT_TRUE(image);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(image, 3, 2, ch), c.expected, c.tolerance);
    EXPECT_EQ(channel(image, 3, 2, 3), 1.0f);
  }
}

TEST(EncodedSource, AssignModeOnAnImageWithAProfileReadsItsCodesAsSRGB) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  // The same grey with an Adobe RGB (1998) profile embedded (its gamma 2.2 curve decodes code 148
  // to another linear value than sRGB's): the ordinary road converts through the profile, an
  // assign mode ignores it and reads the codes.
  const std::string plain = greyPNG(148);
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  const RasterRef assigned = source.image(plain, nullptr, nullptr, 0, 1);
  ASSERT_TRUE(assigned);
  const std::string profiled = folder() + "/grey148-adobe.png";
  const std::string icc = folder() + "/adobe.icc";
  // The profile the CG layer writes for its named space.
  CFRef<const __CGColorSpace> adobe(CGColorSpaceCreateWithName(kCGColorSpaceAdobeRGB1998));
  CFRef<const __CFData> iccData(colorSpaceICCData(adobe.get()));
  ASSERT_TRUE(iccData);
  ASSERT_TRUE(
      pm::test::writeFile(icc, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(iccData.get())),
                                           size_t(CFDataGetLength(iccData.get())))));
  std::string out;
  ASSERT_TRUE(pm::test::writeFile(profiled, pm::test::readFile(plain)));
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + icc, profiled}, &out),
            0)
      << out;
  const RasterRef own = source.image(profiled, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(own);
  EXPECT_NEAR(channel(own, 0, 0, 1), std::pow(148.0 / 255.0, 563.0 / 256.0), 1e-3);
  EXPECT_GT(std::fabs(channel(own, 0, 0, 1) - 0.2961), 0.004); // not the sRGB decode of 148
  const RasterRef reRead = source.image(profiled, nullptr, nullptr, 0, 1);
  ASSERT_TRUE(reRead);
  EXPECT_EQ(channel(reRead, 0, 0, 1), channel(assigned, 0, 0, 1));
  EXPECT_NEAR(channel(reRead, 0, 0, 1), 0.997, 2e-3);
}

TEST(EncodedSource, FloatTiffStaysInItsOwnSpaceWithoutAMessage) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path =
      convertFile("float.tif", {"-size", "5x4", "xc:rgb(64,128,192)", "-depth", "32", "-define",
                                "quantum:format=floating-point", "-compress", "zip"});
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  const RasterRef own = source.image(path, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(own);
  for (int32_t mode = 1; mode <= 4; ++mode) {
    const std::string warning = std::string("[cameraraw] [JWRawEncodedSource] assign \"") +
                                pm::develop::JWAssignModeName(mode) +
                                "\" non applicato: il file e' letto nel suo spazio, NON in quello assegnato";
    const int before = develop_test_log::logCount(warning);
    const RasterRef image = source.image(path, nullptr, nullptr, 0, mode);
    ASSERT_TRUE(image) << mode;
    ASSERT_EQ(image->halfPixels().size(), own->halfPixels().size());
    EXPECT_EQ(
        std::memcmp(image->halfPixels().data(), own->halfPixels().data(), own->halfPixels().size_bytes()), 0);
    EXPECT_EQ(develop_test_log::logCount(warning), before) << mode;
  }
}

TEST(EncodedSource, FailedAssignWarnsOncePerMode) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path = greyPNG(100);
  auto warning = [](int32_t mode) {
    return std::string("[cameraraw] [JWRawEncodedSource] assign \"") + pm::develop::JWAssignModeName(mode) +
           "\" non applicato: il file e' letto nel suo spazio, NON in quello assegnato";
  };
  // The re-read fails when the sRGB-tagged conversion is refused: a limit below the picture's 12
  // pixels makes it so (and the ordinary road too, so the result is null all the same).
  pm::develop::detail::setSourcePixelLimitForTesting(10);
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  const int pq = develop_test_log::logCount(warning(1)), hlg = develop_test_log::logCount(warning(2));
  EXPECT_FALSE(source.image(path, nullptr, nullptr, 0, 1));
  EXPECT_FALSE(source.image(path, nullptr, nullptr, 0, 1));
  EXPECT_EQ(develop_test_log::logCount(warning(1)), pq + 1);
  EXPECT_EQ(develop_test_log::logCount(warning(2)), hlg);
  EXPECT_FALSE(source.image(path, nullptr, nullptr, 0, 2));
  EXPECT_FALSE(source.image(path, nullptr, nullptr, 0, 2));
  EXPECT_EQ(develop_test_log::logCount(warning(2)), hlg + 1);
  EXPECT_EQ(develop_test_log::logCount(warning(1)), pq + 1);
  pm::develop::detail::setSourcePixelLimitForTesting(0);

  // Another instance (the chain runner's kind) warns on its own.
  LinearF16Conversion otherConversion;
  EncodedSource other(otherConversion);
  pm::develop::detail::setSourcePixelLimitForTesting(10);
  EXPECT_FALSE(other.image(path, nullptr, nullptr, 0, 1));
  pm::develop::detail::setSourcePixelLimitForTesting(0);
  EXPECT_EQ(develop_test_log::logCount(warning(1)), pq + 2);
}

TEST(EncodedSource, OrientationTurnsTheOrdinaryRoadOnly) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path = convertFile("turned.jpg", {"-size", "8x4", "gradient:white-black"});
  std::string out;
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Orientation=6", "-n", path}, &out), 0)
      << out;
  LinearF16Conversion conversion;
  EncodedSource source(conversion, EncodedSourceCalls{});
  int32_t w = 0, h = 0;
  ASSERT_TRUE(source.image(path, &w, &h, 0, 0));
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 8);
  int32_t orientation = 0;
  CFRef<const __CGImage> decoded(source.open(path, &orientation, 0));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(orientation, 6);
  EXPECT_EQ(decoded->width, 8u);

  // A gain-map photo stored 48 × 32 with orientation 6: the expander hands its rendition upright
  // (32 × 48) and the source takes it as it is, without a second turn.
  namespace fx = gain_map_fixture;
  const std::string gain =
      fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel), fx::xmpSegment(fx::hdrgmPacket({})));
  const std::string photo =
      fx::writeTemp("hdr6.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel, 6), gain));
  std::vector<uint16_t> expanded;
  int ew = 0, eh = 0;
  ASSERT_TRUE(pm::decode::expandGainMapPixels(photo, 48, expanded, ew, eh));
  EncodedSourceCalls calls;
  int expanderCalls = 0, askedEdge = 0;
  calls.gainMap = [&](const std::string& p, int maxEdge, std::vector<uint16_t>& pixels, int& width,
                      int& height) {
    ++expanderCalls;
    askedEdge = maxEdge;
    return pm::decode::expandGainMapPixels(p, maxEdge, pixels, width, height);
  };
  EncodedSource withGainMaps(conversion, calls);
  const RasterRef hdr = withGainMaps.image(photo, &w, &h, 0, 0);
  ASSERT_TRUE(hdr);
  EXPECT_EQ(expanderCalls, 1);
  EXPECT_EQ(askedEdge, 48);
  EXPECT_EQ(w, ew);
  EXPECT_EQ(h, eh);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 48);
  ASSERT_EQ(hdr->halfPixels().size(), expanded.size());
  EXPECT_EQ(std::memcmp(hdr->halfPixels().data(), expanded.data(), expanded.size() * 2), 0);

  // With an assign mode the expander is not asked; an answer of the wrong size is ignored.
  EXPECT_TRUE(withGainMaps.image(photo, &w, &h, 0, 3));
  EXPECT_EQ(expanderCalls, 1);
  calls.gainMap = [&](const std::string&, int, std::vector<uint16_t>& pixels, int& width, int& height) {
    ++expanderCalls;
    width = 5, height = 5;
    pixels.assign(5 * 5 * 4 - 1, 0x3C00);
    return true;
  };
  EncodedSource wrongSize(conversion, calls);
  ASSERT_TRUE(wrongSize.image(path, &w, &h, 0, 0));
  EXPECT_EQ(expanderCalls, 2);
  EXPECT_EQ(w, 4); // the ordinary road, turned
}

TEST(EncodedSource, SixteenBitPNGTakesTheTableRoad) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string path = convertFile("deep.png", {"-size", "40x70", "gradient:#102030-#F0E0D0", "-depth",
                                                    "16", "-define", "png:color-type=2"});
  LinearF16Conversion conversion;
  EncodedSource source(conversion);
  const RasterRef image = source.image(path, nullptr, nullptr, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(conversion.tableRoadCount(), 1u);
  EXPECT_FALSE(conversion.tableRoadOff());
  int32_t orientation = 0;
  CFRef<const __CGImage> decoded(source.open(path, &orientation, 0));
  ASSERT_TRUE(decoded);
  const RasterRef viaCG = conversion.throughCG(decoded.get(), 1);
  ASSERT_TRUE(viaCG);
  EXPECT_EQ(
      std::memcmp(image->halfPixels().data(), viaCG->halfPixels().data(), viaCG->halfPixels().size_bytes()),
      0);
}

TEST(EncodedSource, OnlyTheFirstEightFailuresOfEachKindAreLogged) {
  LinearF16Conversion conversion;
  EncodedSourceCalls calls;
  calls.decodeFull = [](CGImageSourceRef) -> CGImageRef {
    setLastImageError("broken pixels");
    return nullptr;
  };
  EncodedSource source(conversion, calls);
  for (int i = 1; i <= 9; ++i) {
    const std::string path = folder() + "/missing" + std::to_string(i) + ".jpg";
    EXPECT_FALSE(source.image(path, nullptr, nullptr, 0, 0));
  }
  // Whatever the image layer's text is, the first eight paths are named once and the ninth not.
  const std::string log = pm::test::readFile(pm::log::filePath());
  for (int i = 1; i <= 9; ++i) {
    const std::string needle = "[JWRawEncodedSource] " + folder() + "/missing" + std::to_string(i) + ".jpg: ";
    EXPECT_EQ(log.find(needle) != std::string::npos, i <= 8) << i;
  }

  // Decode failures count apart: the first still logs after nine open failures.
  if (!haveTools()) GTEST_SKIP() << "ImageMagick or exiftool is not installed";
  const std::string readable = convertFile("undecodable.png", {"-size", "4x4", "xc:gray"});
  const std::string message = "[cameraraw] [JWRawEncodedSource] " + readable + ": broken pixels";
  for (int i = 1; i <= 9; ++i) {
    EXPECT_FALSE(source.image(readable, nullptr, nullptr, 0, 0));
    EXPECT_EQ(develop_test_log::logCount(message), std::min(i, 8)) << i;
  }
}

TEST(EncodedSource, RawPathByExtension) {
  const std::pair<const char*, bool> cases[] = {
      {"/photos/IMG_0001.CR2", true}, {"/photos/a.dng", true},
      {"/photos/a.DnG", true},        {"/photos/a.3fr", true},
      {"C:\\photos\\a.NEF", true},    {".cr3", true},
      {"/photos/a.jpg", false},       {"/photos.cr2/readme", false},
      {"photos.nef\\readme", false},  {"/photos/noextension", false},
      {"noextension", false},         {"/photos/a.cr2.", false},
      {"/photos/a.crw2", false},      {"", false},
  };
  for (const auto& [path, raw] : cases) EXPECT_EQ(pm::develop::JWIsRawPath(path), raw) << path;
}

TEST(EncodedSource, RendererAndChainRunnerHaveTheirOwnInstances) {
  EXPECT_NE(&pm::develop::rendererEncodedSource(), &pm::develop::chainEncodedSource());
}

} // namespace encoded_source_test
