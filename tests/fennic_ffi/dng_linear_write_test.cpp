// SPDX-License-Identifier: GPL-3.0-or-later
// fennic_linear_write_dng: validation, tags from the parameter record, the source's profile
// and facts, and decoding of the result by LibRaw's tools.
#include "fennic_ffi/fennic_ffi.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>

namespace fennic {
namespace {

using pm::test::run;
using testing::values;

// Checks the linear DNG writer by filling a parameter record, calling it and parsing the resulting
// file again. The fixture owns the samples and the output path, and its record holds raw pointers
// into both, so it must outlive the call, and a copy would still point into the first object. A
// test changes fields of the record, writes, then reads the directories back from the default
// path. Samples are a fixed multiplicative pattern, for instance 0 and then 40503, so a swapped or
// shifted sample shows up in the exact comparison.
struct Linear {
  std::vector<uint16_t> pixels;
  FennicLinearDngParams p{};
  std::string out;
  Linear(uint32_t w, uint32_t h) : pixels(size_t(w) * h * 3), out(pm::test::makeTempDir() + "/lin.dng") {
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint16_t((i * 2654435761u) >> 16);
    p.out_path = out.c_str();
    p.pixels = pixels.data();
    p.width = w;
    p.height = h;
    p.orientation = 1;
  }
  std::optional<TiffDirectories> read() {
    std::string bytes;
    return testing::readDirectories(out, bytes);
  }
};

// True for any kind of file, directories and FIFOs included; any failure of stat counts as absent.
bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

TEST(DngLinearWrite, RefusesBadRecordsWithoutCreatingAFile) {
  EXPECT_EQ(fennic_linear_write_dng(nullptr), 1);
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer, so each row can spoil one
    // field of an otherwise valid record.
    void (*change)(FennicLinearDngParams&);
  };
  // In the last row 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the
  // path is malformed.
  const Case cases[] = {
      {"width 0", [](FennicLinearDngParams& p) { p.width = 0; }},
      {"width 65536", [](FennicLinearDngParams& p) { p.width = 65536; }},
      {"height 0", [](FennicLinearDngParams& p) { p.height = 0; }},
      {"null pixels", [](FennicLinearDngParams& p) { p.pixels = nullptr; }},
      {"null path", [](FennicLinearDngParams& p) { p.out_path = nullptr; }},
      {"empty path", [](FennicLinearDngParams& p) { p.out_path = ""; }},
      {"non-UTF-8 path", [](FennicLinearDngParams& p) { p.out_path = "/tmp/\xC3\x28.dng"; }},
  };
  for (const Case& c : cases) {
    Linear l(8, 8);
    c.change(l.p);
    EXPECT_EQ(fennic_linear_write_dng(&l.p), 1) << c.what;
    // Looks at the fixture's default path, also in the rows that replaced out_path.
    EXPECT_FALSE(exists(l.out)) << c.what;
  }
  // From here the record is valid and the target itself is the obstacle: a missing parent, a
  // directory, a FIFO, or /dev/full, which can be opened but fails writes for lack of space.
  Linear l(300, 24);
  const std::string missing = pm::test::makeTempDir() + "/missing/x.dng";
  const std::string fifo = pm::test::makeTempDir() + "/fifo.dng";
  // Nothing reads from this FIFO, so a plain write-only open would block and hang the test; the
  // writer has to return 1 instead.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const char* path : {missing.c_str(), "/dev/full", "/", fifo.c_str()}) {
    l.p.out_path = path;
    EXPECT_EQ(fennic_linear_write_dng(&l.p), 1) << path;
  }
}

TEST(DngLinearWrite, TagsComeFromTheRecordWithoutASource) {
  Linear l(300, 24);
  FennicLinearDngParams& p = l.p;
  // Above what a 16-bit tag can hold, so 65535 is expected below.
  p.iso = 99999.6;
  p.exposure_time = 1.0 / 250;
  p.f_number = 5.6;
  p.focal_length = 0; // not positive: left out
  p.lens_model = "Lens 50";
  // More than the two matrices filled in here; the call must still succeed and write both of them.
  p.matrix_count = 5;
  p.illuminant[0] = 17;
  p.illuminant[1] = 21;
  p.matrix[0][0] = 0.4567891;
  // Over a denominator of 1000000 this needs the numerator 3000000000, beyond a signed 32-bit
  // value, so 2147483647 is expected.
  p.matrix[0][1] = 3000;
  p.matrix[1][8] = -0.5;
  p.baseline_exposure = -0.5;
  // The leading spaces must survive in Model but be trimmed in UniqueCameraModel.
  p.model = "  Model X";
  // EXIF orientations run from 1 to 8; 9 has to come out as 1.
  p.orientation = 9;
  // The height is left unset, so none of the original-size tags may appear.
  p.full_size_width = 6000;
  p.black_level = 256;
  p.software = "Plover";
  p.xmp = "<x:xmpmeta/>";
  ASSERT_EQ(fennic_linear_write_dng(&p), 0);
  const auto dirs = l.read();
  ASSERT_TRUE(dirs);
  const DngDirectory& ifd0 = dirs->images[0];
  struct Expect {
    uint16_t tag;
    std::vector<int64_t> v;
  };
  // The active area is top, left, bottom, right and so ends in 24, 300, while the crop size is
  // width, height. Single black and white levels are repeated for the three planes.
  const Expect expected[] = {
      {tag::kNewSubFileType, {0}},
      {tag::kPhotometric, {34892}},
      {tag::kDngVersion, {1, 4, 0, 0}},
      {tag::kDngBackwardVersion, {1, 4, 0, 0}},
      {tag::kCalibrationIlluminant1, {17}},
      {tag::kCalibrationIlluminant2, {21}},
      {tag::kBaselineExposure, {-500000, 1000000}},
      {tag::kOrientation, {1}},
      {tag::kBlackLevel, {256, 256, 256}},
      {tag::kDefaultCropOrigin, {0, 0}},
      {tag::kDefaultCropSize, {300, 24}},
      {tag::kActiveArea, {0, 0, 24, 300}},
      {tag::kWhiteLevel, {65535, 65535, 65535}},
  };
  for (const Expect& e : expected) EXPECT_EQ(values(ifd0.find(e.tag)), e.v) << e.tag;
  // Nine signed rationals read as 18 integers, numerator before denominator: 0.4567891 becomes
  // 456789 / 1000000, and matrix element 8 has its numerator at index 16.
  const auto m1 = values(ifd0.find(tag::kColorMatrix1));
  ASSERT_EQ(m1.size(), 18u);
  EXPECT_EQ(m1[0], 456789);
  EXPECT_EQ(m1[1], 1000000);
  EXPECT_EQ(m1[2], 2147483647);
  EXPECT_EQ(values(ifd0.find(tag::kColorMatrix2))[16], -500000);
  EXPECT_FALSE(ifd0.has(tag::kAsShotNeutral));
  EXPECT_FALSE(ifd0.has(tag::kMake));
  EXPECT_EQ(ifd0.find(tag::kModel)->text(), "  Model X");
  EXPECT_EQ(ifd0.find(tag::kUniqueCameraModel)->text(), "Model X");
  EXPECT_EQ(ifd0.find(tag::kSoftware)->text(), "Plover");
  EXPECT_EQ(ifd0.find(tag::kXmp)->bytes,
            (std::vector<uint8_t>{'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'}));
  for (uint16_t t :
       {tag::kOriginalDefaultFinalSize, tag::kOriginalBestQualityFinalSize, tag::kOriginalDefaultCropSize})
    EXPECT_FALSE(ifd0.has(t));
  ASSERT_TRUE(dirs->exif);
  EXPECT_EQ(values(dirs->exif->find(tag::kIsoSpeedRatings)), std::vector<int64_t>{65535});
  // 1/250 s is 0.004, stored as 4000 / 1000000.
  EXPECT_EQ(values(dirs->exif->find(tag::kExposureTime)), (std::vector<int64_t>{4000, 1000000}));
  EXPECT_EQ(values(dirs->exif->find(tag::kFNumber)), (std::vector<int64_t>{5600000, 1000000}));
  EXPECT_FALSE(dirs->exif->has(tag::kFocalLength));
  EXPECT_EQ(dirs->exif->find(tag::kLensModel)->text(), "Lens 50");

  // The samples come back exactly, and LibRaw's developer decodes the file.
  const auto u = testing::unpackWithLibRaw(l.out);
  ASSERT_TRUE(u.ok);
  EXPECT_EQ(u.cpp, 3u);
  EXPECT_EQ(u.samples, l.pixels);
  if (pm::test::haveProgram("dcraw_emu")) {
    std::string log;
    EXPECT_EQ(run({"dcraw_emu", "-4", "-T", l.out}, &log), 0) << log;
    EXPECT_TRUE(exists(l.out + ".tiff"));
  }
}

TEST(DngLinearWrite, SourceProfileIsTakenOnlyWhenAskedAndPresent) {
  const std::string dir = pm::test::makeTempDir();
  const std::string src = dir + "/src.dng";
  std::string log;
  // The source differs from the record in illuminants, matrix and ISO, so each value read back
  // tells which of the two it came from.
  ASSERT_EQ(run({pm::test::binPath("mkrawfixture"), "--out", src, "--size", "300x200", "--neutral",
                 "0.5,1,0.8", "--matrix", "0.7,-0.2,0,-0.3,1.1,0.1,0,0.1,0.5", "--illuminant", "21",
                 "--matrix2", "0.8,-0.2,0,-0.3,1.2,0.1,0,0.1,0.6", "--illuminant2", "17", "--iso", "800"},
                &log),
            0)
      << log;
  struct Case {
    uint32_t copy;
    bool sourceProfile;
  };
  for (const Case c : {Case{1, true}, Case{0, false}}) {
    Linear l(300, 24);
    l.p.source_path = src.c_str();
    l.p.copy_profile = c.copy;
    l.p.matrix_count = 1;
    l.p.illuminant[0] = 23;
    l.p.matrix[0][0] = 2.0;
    l.p.iso = 100; // ignored: the source has facts
    ASSERT_EQ(fennic_linear_write_dng(&l.p), 0);
    const auto dirs = l.read();
    ASSERT_TRUE(dirs);
    const DngDirectory& ifd0 = dirs->images[0];
    if (c.sourceProfile) {
      EXPECT_EQ(values(ifd0.find(tag::kCalibrationIlluminant1)), std::vector<int64_t>{21});
      EXPECT_EQ(values(ifd0.find(tag::kCalibrationIlluminant2)), std::vector<int64_t>{17});
      EXPECT_NEAR(ifd0.find(tag::kColorMatrix1)->realAt(0), 0.7, 1e-6);
      EXPECT_NEAR(ifd0.find(tag::kAsShotNeutral)->realAt(2), 0.8, 1e-6);
    } else {
      EXPECT_EQ(values(ifd0.find(tag::kCalibrationIlluminant1)), std::vector<int64_t>{23});
      // The record has a single matrix, so traces of a second one or of a neutral could only have
      // come from the source's profile.
      EXPECT_FALSE(ifd0.has(tag::kCalibrationIlluminant2));
      EXPECT_FALSE(ifd0.has(tag::kColorMatrix2));
      EXPECT_FALSE(ifd0.has(tag::kAsShotNeutral));
      EXPECT_NEAR(ifd0.find(tag::kColorMatrix1)->realAt(0), 2.0, 1e-6);
    }
    ASSERT_TRUE(dirs->exif);
    // Expected in both rounds: copy_profile decides about the colour profile, not about the shot
    // facts.
    EXPECT_EQ(dirs->exif->find(tag::kIsoSpeedRatings)->uintAt(0), 800u);
  }

  // A source that is missing or not a RAW file never fails the call.
  for (const std::string& bad : {dir + "/nothing.dng", std::string("/dev/null"), dir}) {
    // With no facts to be had from the source, the record's own ISO must be used, although
    // copy_profile is set.
    Linear l(300, 24);
    l.p.source_path = bad.c_str();
    l.p.copy_profile = 1;
    l.p.iso = 200;
    EXPECT_EQ(fennic_linear_write_dng(&l.p), 0) << bad;
    const auto dirs = l.read();
    ASSERT_TRUE(dirs && dirs->exif);
    EXPECT_EQ(dirs->exif->find(tag::kIsoSpeedRatings)->uintAt(0), 200u);
  }
}

} // namespace
} // namespace fennic
