// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_mosaic_write_dng end to end: standard readers identify the DNG and read back its
// samples; sample conversion, tag rules and the failure contract.
#include "fennic_ffi/dng_source.h"
#include "fennic_ffi/fennic_ffi.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace fennic {
namespace {

using pm::test::run;

// A 600 x 400 RGGB fixture written by libtiff (independent of our writer), with levels
// 512 / 16383, a white balance, one matrix and optionally shot facts and a preview.
std::string makeSource(const std::string& dir, bool withFacts, bool withPreview) {
  // Tests below repeat these values as expected results, so a change here has to be followed
  // there: the levels in the clamping test, the neutral, matrix and camera name in the tool
  // output.
  std::vector<std::string> argv = {pm::test::binPath("mkrawfixture"),
                                   "--out",
                                   dir + "/src.dng",
                                   "--size",
                                   "600x400",
                                   "--black",
                                   "512",
                                   "--white",
                                   "16383",
                                   "--fill",
                                   "3000,6000,4000",
                                   "--noise",
                                   "300",
                                   "--neutral",
                                   "0.5,1,0.6666666",
                                   "--matrix",
                                   "0.9,-0.3,-0.1,-0.4,1.2,0.2,-0.05,0.15,0.6",
                                   "--make",
                                   "Plover",
                                   "--model",
                                   "Test One"};
  if (withFacts) argv.insert(argv.end(), {"--iso", "400", "--exposure", "0.004", "--orientation", "6"});
  // The preview is larger than the 1024 x 768 one expected in the output, so the writer has to
  // scale it down. If convert cannot make it, the empty path returned tells the caller that there
  // is no fixture.
  if (withPreview) {
    const std::string jpeg = dir + "/preview.jpg";
    if (run({"convert", "-size", "1600x1200", "gradient:red-blue", jpeg}) != 0) return {};
    argv.insert(argv.end(), {"--preview", jpeg});
  }
  std::string out;
  return run(argv, &out) == 0 ? dir + "/src.dng" : std::string();
}

// Runs a program and returns its output without trailing line ends, so that it can be compared
// with a literal. A non-zero exit is recorded as a non-fatal failure and the test goes on with
// whatever was printed.
std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(run(argv, &out), 0) << argv[0] << ": " << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Frees the handle when the test leaves its scope, also when an ASSERT returns early. After a
// failed open the free function is called with null. Copying an Opened would free the same handle
// twice.
struct Opened {
  FennicMosaic* mosaic = nullptr;
  FennicMosaicInfo info{};
  ~Opened() { fennic_mosaic_free(mosaic); }
};

TEST(DngMosaicWrite, StandardToolsIdentifyAndReadBackTheWrittenFile) {
  for (const char* t : {"exiftool", "dcraw", "unprocessed_raw", "convert"})
    if (!pm::test::haveProgram(t)) GTEST_SKIP() << t << " missing";
  const std::string dir = pm::test::makeTempDir();
  const std::string src = makeSource(dir, true, true);
  ASSERT_FALSE(src.empty());
  Opened m;
  // Starts at -1 so that the failure message shows whether the open call stored a code.
  int32_t error = -1;
  m.mosaic = fennic_mosaic_open(src.c_str(), &m.info, &error);
  ASSERT_NE(m.mosaic, nullptr) << error;
  const std::string out = dir + "/out.dng";
  ASSERT_EQ(
      fennic_mosaic_write_dng(m.mosaic, fennic_mosaic_pixels(m.mosaic), out.c_str(), "Plover 1", "src.dng"),
      0);

  // LibRaw's own tool extracts the same raw samples from both files.
  tool({"unprocessed_raw", src});
  // The tool writes its result beside the input as <input>.pgm, which is where the next line looks
  // for both.
  tool({"unprocessed_raw", out});
  const std::string a = pm::test::readFile(src + ".pgm"), b = pm::test::readFile(out + ".pgm");
  ASSERT_FALSE(a.empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole images.
  EXPECT_TRUE(a == b) << "raw samples differ";

  // With -s3 exiftool prints bare values, one per line in the order requested, so the tag list and
  // the expected string must be changed together. The # suffix asks for the numeric orientation.
  EXPECT_EQ(
      tool({"exiftool", "-s3", "-DNGVersion", "-AsShotNeutral", "-ColorMatrix1", "-Software", "-ISO",
            "-Orientation#", "-XMP-vorsk:EnhancedFrom", out}),
      "1.6.0.0\n0.5 1 0.66666\n0.8999 -0.3 -0.1 -0.4 1.2 0.2 -0.05 0.15 0.6\nPlover 1\n400\n6\nsrc.dng");
  const std::string dcraw = tool({"dcraw", "-i", "-v", out});
  EXPECT_NE(dcraw.find("Camera: Plover Test One"), std::string::npos) << dcraw;
  EXPECT_NE(dcraw.find("Filter pattern: RG/GB"), std::string::npos) << dcraw;
  EXPECT_NE(dcraw.find("Image size:   600 x 400"), std::string::npos) << dcraw;

  // The preview extracts as a 1024 x 768 JPEG; IFD0's thumbnail is 160 x 120 uncompressed RGB.
  const std::string preview = tool({"exiftool", "-b", "-PreviewImage", out});
  ASSERT_GT(preview.size(), 2u);
  const auto decoded = decodeJpegRgb(reinterpret_cast<const uint8_t*>(preview.data()), preview.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1024u);
  EXPECT_EQ(decoded->height, 768u);
  std::string bytes;
  const auto dirs = testing::readDirectories(out, bytes);
  ASSERT_TRUE(dirs);
  const DngDirectory& ifd0 = dirs->images[0];
  EXPECT_EQ(ifd0.find(tag::kImageWidth)->uintAt(0), 160u);
  EXPECT_EQ(ifd0.find(tag::kImageLength)->uintAt(0), 120u);
  // 57600 bytes: one byte for each of three colours, with no compression.
  EXPECT_EQ(ifd0.find(tag::kStripByteCounts)->uintAt(0), 160u * 120 * 3);
  EXPECT_EQ(ifd0.find(tag::kPhotometric)->uintAt(0), 2u);
}

TEST(DngMosaicWrite, SamplesAreDenormalisedRoundedAndClamped) {
  const std::string dir = pm::test::makeTempDir();
  const std::string src = makeSource(dir, false, false);
  ASSERT_FALSE(src.empty());
  Opened m;
  m.mosaic = fennic_mosaic_open(src.c_str(), &m.info, nullptr);
  ASSERT_NE(m.mosaic, nullptr);
  const size_t n = size_t(m.info.width) * m.info.height;
  // A private copy, because the handle's own samples are read-only to the caller and stay the
  // reference for unchanged positions.
  std::vector<float> samples(fennic_mosaic_pixels(m.mosaic), fennic_mosaic_pixels(m.mosaic) + n);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    size_t index; // green photosites of row 0 (odd columns) and row 1 (even columns)
    float value;
    uint16_t expected;
  };
  // A sample v is stored as 512 + v * (16383 - 512), rounded and limited to 0..65535. So 1.2 gives
  // 19557.2 and then 19557, -0.1 falls below zero and becomes 0, and 10 goes far past the top and
  // becomes 65535. NaN and infinity both turn into 0, so infinity does not saturate. Index 600 is
  // the first photosite of row 1, the image being 600 wide.
  const Case cases[] = {{1, 1.2f, 19557}, {3, -0.1f, 0},     {5, nan, 0},        {7, inf, 0},
                        {9, 0.0f, 512},   {11, 1.0f, 16383}, {600, 10.0f, 65535}};
  for (const Case& c : cases) samples[c.index] = c.value;
  const std::string out = dir + "/out.dng";
  ASSERT_EQ(fennic_mosaic_write_dng(m.mosaic, samples.data(), out.c_str(), nullptr, nullptr), 0);
  const auto source = testing::unpackWithLibRaw(src);
  const auto written = testing::unpackWithLibRaw(out);
  ASSERT_TRUE(source.ok && written.ok);
  ASSERT_EQ(written.samples.size(), n);
  for (const Case& c : cases) EXPECT_EQ(written.samples[c.index], c.expected) << c.value;
  size_t changed = 0;
  for (size_t i = 0; i < n; ++i) changed += written.samples[i] != source.samples[i];
  // Exactly the edited samples may differ. This also proves that the other values survive
  // normalising and denormalising without an error of even one step.
  EXPECT_EQ(changed, std::size(cases));
}

TEST(DngMosaicWrite, OptionalTagsFollowTheirInputs) {
  struct Case {
    bool facts;
    const char* software;
    const char* enhanced;
    bool expectSoftware, expectXmp, expectOrientation;
  };
  // An empty text must act like a null one: neither may leave a tag behind. The last row shows
  // that both texts are written when they are given.
  const Case cases[] = {{true, "", nullptr, false, false, true},
                        {false, nullptr, "", false, false, false},
                        {false, "S", "name", true, true, false}};
  for (const Case& c : cases) {
    const std::string dir = pm::test::makeTempDir();
    const std::string src = makeSource(dir, c.facts, false);
    ASSERT_FALSE(src.empty());
    Opened m;
    m.mosaic = fennic_mosaic_open(src.c_str(), &m.info, nullptr);
    ASSERT_NE(m.mosaic, nullptr);
    const std::string out = dir + "/o.dng";
    ASSERT_EQ(fennic_mosaic_write_dng(m.mosaic, fennic_mosaic_pixels(m.mosaic), out.c_str(), c.software,
                                      c.enhanced),
              0);
    std::string bytes;
    const auto dirs = testing::readDirectories(out, bytes);
    ASSERT_TRUE(dirs);
    const DngDirectory& ifd0 = dirs->images[0];
    EXPECT_EQ(ifd0.has(tag::kSoftware), c.expectSoftware);
    // The fixture is made without XMP, so a packet here can only stem from the enhanced-from name.
    EXPECT_EQ(ifd0.has(tag::kXmp), c.expectXmp);
    // The source's EXIF orientation wins; without one the raw image's own code is used.
    const uint32_t orientation = c.facts ? 6u : uint32_t(m.info.orientation);
    // Code 0 stands for an unknown orientation, for which the tag must be left out rather than
    // written as 0.
    EXPECT_EQ(ifd0.has(tag::kOrientation), orientation != 0);
    if (orientation != 0) EXPECT_EQ(ifd0.find(tag::kOrientation)->uintAt(0), orientation);
    EXPECT_FALSE(ifd0.has(tag::kGpsIfd)); // the source had none
    ASSERT_NE(dirs->exif, std::nullopt);
    EXPECT_FALSE(dirs->exif->has(tag::kMakerNote));
  }
}

// Writing a handle's own samples and opening the result gives the same mosaic: the pattern,
// the four per-position levels and every normalised sample, also for other patterns and for
// files whose active area starts on an odd row or column.
TEST(DngMosaicWrite, ReopenedOutputMatchesTheSourceMosaic) {
  // An odd offset of the active area changes the phase of the 2 x 2 pattern: RGGB begun one column
  // later reads GRBG. The black levels must move along with the colours, and four different levels
  // make a mix-up visible.
  const std::vector<std::vector<std::string>> fixtures = {
      {"--black", "512"},
      {"--black", "500,510,520,530", "--active", "1,2,590,390", "--crop", "2,2,580,380"},
      {"--cfa", "GBRG", "--black", "600,601,602,603", "--active", "3,1,590,396"},
  };
  for (const auto& extra : fixtures) {
    const std::string dir = pm::test::makeTempDir();
    const std::string src = dir + "/src.dng", out = dir + "/out.dng";
    std::vector<std::string> argv = {pm::test::binPath("mkrawfixture"),
                                     "--out",
                                     src,
                                     "--size",
                                     "600x400",
                                     "--noise",
                                     "150",
                                     "--neutral",
                                     "0.5,1,0.7"};
    // The fixture's own options go after the common ones. Its second element, such as GBRG, labels
    // the failure messages below.
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::string log;
    ASSERT_EQ(run(argv, &log), 0) << log;
    Opened a, b;
    a.mosaic = fennic_mosaic_open(src.c_str(), &a.info, nullptr);
    ASSERT_NE(a.mosaic, nullptr) << extra[1];
    ASSERT_EQ(
        fennic_mosaic_write_dng(a.mosaic, fennic_mosaic_pixels(a.mosaic), out.c_str(), nullptr, nullptr), 0);
    b.mosaic = fennic_mosaic_open(out.c_str(), &b.info, nullptr);
    ASSERT_NE(b.mosaic, nullptr) << extra[1];
    // Index i runs over the four positions of the 2 x 2 cell, so colour and levels are compared
    // position by position.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a.info.cfa[i], b.info.cfa[i]) << extra[1];
      EXPECT_EQ(a.info.black[i], b.info.black[i]) << extra[1];
      EXPECT_EQ(a.info.white[i], b.info.white[i]) << extra[1];
    }
    const size_t n = size_t(a.info.width) * a.info.height;
    // Must hold before the memcmp, which would otherwise read past the end of the smaller buffer.
    ASSERT_EQ(n, size_t(b.info.width) * b.info.height);
    // A bytewise comparison: the normalised floats have to agree to the last bit, not just within
    // a tolerance.
    EXPECT_EQ(0,
              std::memcmp(fennic_mosaic_pixels(a.mosaic), fennic_mosaic_pixels(b.mosaic), n * sizeof(float)))
        << extra[1];
  }
}

TEST(DngMosaicWrite, SourceGpsProfileTagsAndXmpAreCarriedOver) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  const std::string dir = pm::test::makeTempDir();
  const std::string src = makeSource(dir, true, false);
  ASSERT_FALSE(src.empty());
  // Edits the source in place and so has to come before the open and the write, which are to find
  // these tags.
  tool({"exiftool", "-q", "-overwrite_original", "-GPSLatitude=45.5", "-GPSLatitudeRef=N",
        "-GPSLongitude=9.25", "-GPSLongitudeRef=E", "-ProfileName=Plover Look", "-BaselineExposure=0.5",
        "-Artist=Ann", "-XMP-dc:Title=Hello", src});
  Opened m;
  m.mosaic = fennic_mosaic_open(src.c_str(), &m.info, nullptr);
  ASSERT_NE(m.mosaic, nullptr);
  const std::string out = dir + "/out.dng";
  // The name avoids a raw '>', which stays unescaped (valid XML) but stops exiftool's reader.
  ASSERT_EQ(
      fennic_mosaic_write_dng(m.mosaic, fennic_mosaic_pixels(m.mosaic), out.c_str(), nullptr, "a&b\"c<d"), 0);
  // The title from the source and the new name share one XMP packet, so adding the name must not
  // drop what was there. The ampersand, quote and less-than sign come back intact only if they
  // were escaped in the XML. The -n option prints coordinates as plain decimals.
  EXPECT_EQ(tool({"exiftool", "-s3", "-n", "-GPSLatitude", "-GPSLongitude", "-ProfileName",
                  "-BaselineExposure", "-Artist", "-XMP-dc:Title", "-XMP-vorsk:EnhancedFrom", out}),
            "45.5\n9.25\nPlover Look\n0.5\nAnn\nHello\na&b\"c<d");
}

TEST(DngMosaicWrite, FailsCleanlyOnBadArguments) {
  const std::string dir = pm::test::makeTempDir();
  const std::string src = makeSource(dir, false, false);
  ASSERT_FALSE(src.empty());
  Opened m;
  m.mosaic = fennic_mosaic_open(src.c_str(), &m.info, nullptr);
  ASSERT_NE(m.mosaic, nullptr);
  const float* px = fennic_mosaic_pixels(m.mosaic);
  const std::string good = dir + "/ok.dng";
  // A null handle and null samples are refused even though the target path is usable.
  EXPECT_EQ(fennic_mosaic_write_dng(nullptr, px, good.c_str(), nullptr, nullptr), 1);
  EXPECT_EQ(fennic_mosaic_write_dng(m.mosaic, nullptr, good.c_str(), nullptr, nullptr), 1);
  mkdir((dir + "/folder.dng").c_str(), 0755);
  ASSERT_EQ(mkfifo((dir + "/fifo.dng").c_str(), 0644), 0);
  // The byte 0xFF never occurs in UTF-8. The folder and the FIFO already exist under the target
  // names, and /dev/full opens but fails when data is written to it.
  const std::string paths[] = {"",          "bad\xFF.dng",    dir + "/missing/x.dng", dir + "/folder.dng",
                               "/dev/full", dir + "/fifo.dng"};
  EXPECT_EQ(fennic_mosaic_write_dng(m.mosaic, px, nullptr, nullptr, nullptr), 1);
  for (const std::string& p : paths)
    EXPECT_EQ(fennic_mosaic_write_dng(m.mosaic, px, p.c_str(), nullptr, nullptr), 1) << p;
  struct stat st {};
  // The writer must not create the missing parent directory on its way to failing.
  EXPECT_NE(stat((dir + "/missing").c_str(), &st), 0);
  // Texts that are not UTF-8 are repaired, not refused.
  EXPECT_EQ(fennic_mosaic_write_dng(m.mosaic, px, good.c_str(), "S\xFF", "n\xFE"), 0);
  // The source is read again when writing: once it is gone the write fails.
  ASSERT_EQ(std::remove(src.c_str()), 0);
  EXPECT_EQ(fennic_mosaic_write_dng(m.mosaic, px, (dir + "/late.dng").c_str(), nullptr, nullptr), 1);
}

} // namespace
} // namespace fennic
