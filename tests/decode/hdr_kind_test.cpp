// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR kind of sources (float TIFF, gain-map JPEG, wide gamut, videos, audio) and its memory.
#include "decode/hdr_kind.h"

#include "decode/colour_services.h"
#include "decode/media_facts.h"
#include "foundation/path.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

namespace hdr_kind_test {

namespace fx = gain_map_fixture;
using pm::decode::HdrKindCache;

// A colour description that says wide for files whose name holds "p3" and takes float samples and
// the PQ/HLG codes from the properties, as the real one does.
std::atomic<int> describeCalls{0};

// The fake never opens the file: its answer comes only from the record and the path, so a test
// picks the gamut through the file name. It still returns a description for every call, which is
// why the tests that need none have to reset the slots themselves.
void installFakeColour() {
  pm::decode::ColourServices services;
  services.describeImageColor =
      [](const pm::model::ImageMetadataRecord& p,
         const std::string& path) -> std::optional<pm::decode::ImageColorDescription> {
    // Counted on entry, so a test can tell a remembered kind (no new call) from a fresh
    // examination (one more call).
    ++describeCalls;
    pm::decode::ImageColorDescription d;
    d.floatingPoint = p.isFloat;
    d.hdrTransfer = p.colorSpaceCode == 5 || p.colorSpaceCode == 6;
    // Only the last path component is searched. A "p3" that happened to be in the temporary
    // directory's name would otherwise make every file wide.
    d.wideGamut = pm::path::lastComponent(path).find("p3") != std::string::npos;
    d.name = d.wideGamut ? "Display P3" : "sRGB IEC61966-2.1";
    return d;
  };
  pm::decode::installColourServices(std::move(services));
}

class HdrKindTest : public ::testing::Test {
protected:
  // Runs before each test. The caches are shared by the whole process, and the tests compare exact
  // entry counts, so entries left by an earlier test would break them.
  void SetUp() override {
    installFakeColour();
    HdrKindCache::shared().clearForTesting();
    pm::decode::MediaFactsStore::shared().clearForTesting();
    dir_ = pm::test::makeTempDir("hdrkind");
  }
  // Takes the fake out again, so tests outside this fixture do not get gamuts decided by file
  // names.
  void TearDown() override {
    pm::decode::detail::resetColourServicesForTesting();
    HdrKindCache::shared().clearForTesting();
  }
  // Runs a program that writes one file into dir_ and returns its path. The output path is
  // appended as the last argument, so argv has to stop where the program expects it: {"convert",
  // ..., "8"} with "plain.png" runs convert ... 8 <dir_>/plain.png. A failed run is recorded, yet
  // the path is still returned and the test goes on.
  std::string tool(const std::string& name, const std::vector<std::string>& argv) {
    const std::string path = dir_ + "/" + name;
    std::vector<std::string> full = argv;
    full.push_back(path);
    // ImageMagick's TIFF writer exits with 1 over a predictor tag warning on float files; the
    // file is what counts.
    pm::test::run(full);
    // exists() has to come first, because this form of file_size() throws on a missing file.
    // ADD_FAILURE is used since the fatal assertions need a function that returns void.
    if (!std::filesystem::exists(path) || std::filesystem::file_size(path) == 0)
      ADD_FAILURE() << "could not make " << name;
    return path;
  }
  std::string dir_;
};

TEST_F(HdrKindTest, KindsOfStillImages) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string floatTiff = tool("float.tif", {"convert", "-size", "8x8", "xc:orange", "-depth", "32",
                                                   "-define", "quantum:format=floating-point"});
  const std::string srgbPng = tool("plain.png", {"convert", "-size", "8x8", "xc:orange", "-depth", "8"});
  const std::string p3Jpeg = fx::writeTemp("photo-p3.jpg", fx::encodeJpeg(32, 24, fx::basePixel));
  // The base picture is 48x32 and the gain picture 24x16, half the size each way. The gain picture
  // carries the XMP segment, and mpfFile joins the two into one file.
  const std::string gainJpeg =
      fx::writeTemp("gain.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                            fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                             fx::xmpSegment(fx::hdrgmPacket(fx::Hdrgm{})))));
  // The same bytes under a name with "p3", so the fake reports a wide gamut for a file that also
  // has a gain map. Only the order of the checks decides the kind.
  const std::string gainP3 = fx::writeTemp("gain-p3.jpg", pm::test::readFile(gainJpeg));
  // A null tag means that hdrSourceTag must return no value at all, not an empty string.
  const struct {
    std::string path;
    pm::decode::HdrKind kind;
    const char* tag;
  } cases[] = {
      {floatTiff, pm::decode::kHdrKindHdr, "src=hdr|s2"},
      {gainJpeg, pm::decode::kHdrKindGainMap, "src=gain|s2"},
      {gainP3, pm::decode::kHdrKindGainMap, "src=gain|s2"}, // the gain map wins over the gamut
      {p3Jpeg, pm::decode::kHdrKindWideGamut, "src=wide|s2"},
      {srgbPng, pm::decode::kHdrKindNone, nullptr},
      {dir_ + "/missing.jpg", pm::decode::kHdrKindNone, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pm::decode::hdrKindOf(c.path), c.kind) << c.path;
    // Asked after hdrKindOf for the same path. The six cases thus make twelve queries, and the
    // size check after the loop still expects five entries.
    const auto tag = pm::decode::hdrSourceTag(c.path);
    EXPECT_EQ(tag.has_value(), c.tag != nullptr) << c.path;
    // Compares the text only when both sides have one. If just one has, the line above has already
    // reported it, and reading the other would be undefined.
    if (tag && c.tag) EXPECT_EQ(*tag, c.tag) << c.path;
  }
  // Every file but the missing one is remembered.
  EXPECT_EQ(HdrKindCache::shared().size(), 5u);
}

TEST_F(HdrKindTest, WithoutAColourDescriptionEveryImageIsNone) {
  pm::decode::detail::resetColourServicesForTesting(); // the stand-in answers nothing
  const std::string gain =
      fx::writeTemp("gain2.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                             fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                              fx::xmpSegment(fx::hdrgmPacket(fx::Hdrgm{})))));
  // A file built the same way counts as a gain map in KindsOfStillImages, where the fake is
  // installed, so the missing description is what turns it into none here.
  EXPECT_EQ(pm::decode::computeHdrKind(gain), pm::decode::kHdrKindNone);
}

// The record is filled by hand and passed beside the path, so one file can be classified three
// times while only the record changes.
TEST_F(HdrKindTest, CMYKPicturesNeverCountAsGainMaps) {
  pm::model::ImageMetadataRecord properties;
  properties.typeIdentifier = "public.jpeg";
  properties.imageCount = 1;
  properties.depth = 8;
  properties.colorModel = "CMYK";
  const std::string gain = fx::writeTemp(
      "gain-cmyk.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                   fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                    fx::xmpSegment(fx::hdrgmPacket(fx::Hdrgm{})))));
  EXPECT_EQ(pm::decode::classifyImageHdrKind(properties, gain), pm::decode::kHdrKindNone);
  // The control step: with RGB the same file is a gain map, so the colour model alone caused the
  // none above.
  properties.colorModel = "RGB";
  EXPECT_EQ(pm::decode::classifyImageHdrKind(properties, gain), pm::decode::kHdrKindGainMap);
  // The model stays RGB here, so the deeper samples are the only reason for none.
  properties.depth = 10;
  EXPECT_EQ(pm::decode::classifyImageHdrKind(properties, gain), pm::decode::kHdrKindNone);
}

TEST_F(HdrKindTest, AFileIsExaminedOncePerVersion) {
  const std::string path = fx::writeTemp("again.jpg", fx::encodeJpeg(16, 16, fx::basePixel));
  // The counter is global and carries the calls of earlier tests, so it starts from zero before
  // the exact counts below.
  describeCalls = 0;
  EXPECT_EQ(pm::decode::hdrKindOf(path), pm::decode::kHdrKindNone);
  EXPECT_EQ(pm::decode::hdrKindOf(path), pm::decode::kHdrKindNone);
  EXPECT_EQ(describeCalls.load(), 1);
  // An edited copy with a new last-write time is examined again.
  const std::string renamed = dir_ + "/again-p3.jpg";
  ASSERT_TRUE(pm::test::writeFile(renamed, pm::test::readFile(path)));
  std::filesystem::rename(renamed, path + ".tmp");
  std::filesystem::rename(path + ".tmp", path);
  // The content is unchanged and the rewrite may fall within the same clock tick as the first
  // write, so the time is moved by three seconds to make sure it differs.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(3));
  EXPECT_EQ(pm::decode::hdrKindOf(path), pm::decode::kHdrKindNone);
  EXPECT_EQ(describeCalls.load(), 2);
}

TEST_F(HdrKindTest, VideosByTheirTransferAndAudioAlwaysNone) {
  if (!pm::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // Ten-bit HEVC marked with the PQ transfer (smpte2084). Half a second at 10 frames per second
  // keeps it to about five small frames.
  const std::string pq = tool("pq.mp4", {"ffmpeg",     "-hide_banner", "-loglevel",
                                         "error",      "-y",           "-f",
                                         "lavfi",      "-i",           "testsrc=size=64x48:rate=10",
                                         "-t",         "0.5",          "-c:v",
                                         "libx265",    "-x265-params", "log-level=none",
                                         "-color_trc", "smpte2084",    "-color_primaries",
                                         "bt2020",     "-colorspace",  "bt2020nc",
                                         "-pix_fmt",   "yuv420p10le"});
  const std::string avc = tool("plain.mp4", {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                             "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "0.5", "-c:v",
                                             "libx264", "-pix_fmt", "yuv420p"});
  const std::string audio =
      tool("tone.m4a", {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=0.5", "-c:a", "aac"});
  EXPECT_EQ(pm::decode::hdrKindOf(pq), pm::decode::kHdrKindHdr);
  EXPECT_EQ(pm::decode::hdrKindOf(avc), pm::decode::kHdrKindNone);
  EXPECT_EQ(pm::decode::hdrKindOf(audio), pm::decode::kHdrKindNone);
  // Two of the three answers are none, so a none is remembered just like an HDR kind.
  EXPECT_EQ(HdrKindCache::shared().size(), 3u);
}

// A plain TEST, since the cache is filled directly and needs neither the fake colour nor files on
// disk.
TEST(HdrKindCacheTest, PassingTheBoundEmptiesTheMemory) {
  auto& cache = HdrKindCache::shared();
  cache.clearForTesting();
  // The <= is deliberate: i runs from 0 to kMaxEntries, which stores kMaxEntries + 1 entries. The
  // memory may go one past the bound, and it is the next remember that empties it and then stores
  // its own entry, leaving a size of 1.
  for (size_t i = 0; i <= HdrKindCache::kMaxEntries; ++i) cache.remember("/f" + std::to_string(i), {1, 1}, 0);
  EXPECT_EQ(cache.size(), HdrKindCache::kMaxEntries + 1);
  cache.remember("/one-more", {1, 1}, 3);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.lookup("/one-more", {1, 1}), 3);
  // The path is known but the first number of the version differs, which is enough for a miss.
  EXPECT_FALSE(cache.lookup("/one-more", {2, 1}).has_value());
  cache.clearForTesting();
}

} // namespace hdr_kind_test
