// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's DCP parser over profiles written by the tests' DCP writer.
#include "raw/mgraw_camera_profile.h"

#include "tests/support/dcp_writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

mgraw::CameraProfileResult parse(const std::string& bytes) {
  // The size is passed along because the bytes contain zeros and cannot be read as a C string.
  return mgraw::parseCameraProfile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(ClassicCameraProfile, BothByteOrdersParseAlike) {
  pm::test::dcp::Profile p;
  p.profileName = "Camera Standard";
  p.uniqueCameraModel = "Maker Model";
  const std::string little = pm::test::dcp::bytes(p, true), big = pm::test::dcp::bytes(p, false);
  // Checks that the writer really produced two byte orders; otherwise the loop could parse the
  // same layout twice and prove nothing. The same 16-bit number 0x4352 reads "RC" in one order and
  // "CR" in the other.
  ASSERT_EQ(little.substr(0, 4), "IIRC");
  ASSERT_EQ(big.substr(0, 4), "MMCR");
  for (const std::string& bytes : {little, big}) {
    const mgraw::CameraProfileResult r = parse(bytes);
    ASSERT_TRUE(r.profile) << r.error;
    EXPECT_EQ(r.profile->name, "Camera Standard");
    EXPECT_EQ(r.profile->uniqueCameraModel, "Maker Model");
    // The test sets neither illuminant nor matrix, so 21 and the identity matrix are the defaults
    // of the writer's Profile.
    EXPECT_EQ(r.profile->colour.illuminant1, 21);
    ASSERT_TRUE(r.profile->colour.colorMatrix1);
    EXPECT_EQ(*r.profile->colour.colorMatrix1, (mgraw::Matrix3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // A matrix the file does not hold stays empty and is not filled from the first one.
    EXPECT_FALSE(r.profile->colour.colorMatrix2);
  }
}

TEST(ClassicCameraProfile, IlluminantsOutsideSixteenBitsClamp) {
  // CalibrationIlluminant is a SHORT, but a file may give it as any number type; the cast of a
  // value past the 16-bit range was undefined.
  struct Case {
    // TIFF field type the value is written with, so one tag can be tried as SHORT, LONG and
    // DOUBLE.
    uint16_t type;
    double value;
    uint16_t expected;
  };
  using namespace pm::test::tiff;
  // Values are cut to 0..65535 and lose their fraction, so 23.9 gives 23 and -4.5 gives 0. NaN
  // needs a rule of its own because comparisons with it are false, and it becomes 0.
  const Case cases[] = {{kShort, 17, 17},
                        {kLong, 1.3e9, 65535},
                        {kLong, 65536, 65535},
                        {kDouble, -4.5, 0},
                        {kDouble, 1e300, 65535},
                        {kDouble, 23.9, 23},
                        {kDouble, std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const Case& c : cases) {
    pm::test::dcp::Profile p;
    p.illuminantType = c.type;
    p.illuminant = c.value;
    const mgraw::CameraProfileResult r = parse(pm::test::dcp::bytes(p));
    ASSERT_TRUE(r.profile) << r.error << " " << c.value;
    EXPECT_EQ(r.profile->colour.illuminant1, c.expected) << c.type << " " << c.value;
  }
  // The fuzzer's input: the LONG 1.3e9 beside a matrix the profile then refuses.
  const std::string hex =
      "4d4d002a000000080006c621000a0000000900000056c65a000400000003000000000c0000000000f800"
      "3f8000003f800000000000003f000000000000003f8000003f80000000003f8080000000000000003f"
      "8000003f80000000003f800000";
  std::string bytes;
  // Two hex digits make one byte. The size check after the loop catches a digit lost while editing
  // the string.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(bytes.size(), 96u);
  const mgraw::CameraProfileResult r = parse(bytes);
  // An illuminant without a usable matrix does not make a profile, so the clamped value alone must
  // not produce one.
  EXPECT_FALSE(r.profile);
  EXPECT_EQ(r.error, "no camera profile in the file");
}

TEST(ClassicCameraProfile, ErrorTexts) {
  using namespace pm::test::tiff;
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // A well-formed file whose only entry is a name. It gets past the header and IFD checks and
  // fails only for lack of profile data, and it is the base for the next case.
  const std::string nameOnly =
      Writer(true).build({Ifd{{text(50936, std::string("Only a name") + '\0')}, -1}}, 0x4352);
  std::string noIfd = nameOnly;
  // Bytes 4 to 7 of a TIFF header hold the offset of the first IFD. In this little-endian file
  // byte 4 is the lowest, so the offset becomes at least 240.
  noIfd[4] = char(0xF0); // IFD0 past the end
  const Case cases[] = {
      {"seven bytes", "IIRC\x08\x00\x00", "not a TIFF stream (bad header)"},
      {"not TIFF", "PK\x03\x04 an archive, not a profile", "not a TIFF stream (bad header)"},
      {"no IFD", noIfd, "no IFD"},
      {"only a ProfileName", nameOnly, "no camera profile in the file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const mgraw::CameraProfileResult r = parse(c.bytes);
    EXPECT_FALSE(r.profile);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(ClassicCameraProfile, TablesCurvesAndOffsets) {
  using namespace pm::test::tiff;
  // Three values for each of the 1 * 2 * 2 table entries, 12 in all. The loop below sets the
  // middle value of each triple to -1 to test how negative scales are treated.
  std::vector<double> hue(3 * 2 * 2);
  for (size_t i = 0; i < hue.size(); ++i) hue[i] = double(i % 3 == 1 ? -1 : 1);
  // There is no colour matrix here, yet the file parses: tables are enough for a profile, while
  // the lone ProfileName in ErrorTexts is not.
  const std::vector<Entry> entries = {
      num(50937, kLong, {1, 2, 2}),
      num(50938, kDouble, hue),
      num(50940, kDouble, {0, 0, 0.5, 0.6, 1, 1}),
      num(50941, kLong, {3}),
      num(50981, kLong, {4097, 2, 1}), // refused: the profile keeps no look table
      num(50982, kDouble, {0, 1, 1}),
      num(51107, kLong, {1}),
      num(51109, kSRational, {-1, 2}),
  };
  // Big-endian, and with the ordinary TIFF number 42 in the header in place of 0x4352; the parser
  // takes both.
  const mgraw::CameraProfileResult r = parse(Writer(false).build({Ifd{entries, -1}}, 42));
  ASSERT_TRUE(r.profile) << r.error;
  ASSERT_TRUE(r.profile->hueSatMap1);
  EXPECT_TRUE(r.profile->hueSatMap1->srgbEncoded);
  EXPECT_EQ(r.profile->hueSatMap1->entries[1], 0.0f); // negative scales are kept as 0
  EXPECT_FALSE(r.profile->hueSatMap2);
  // An unusable look table is dropped by itself. The hue table, curve and other values of the same
  // file are kept.
  EXPECT_FALSE(r.profile->lookTable);
  ASSERT_TRUE(r.profile->toneCurve);
  // (0.5, 0.6) is one of the curve's own points, so the result does not depend on how the curve
  // runs between points.
  EXPECT_FLOAT_EQ(r.profile->toneCurve->evaluate(0.5f), 0.6f);
  EXPECT_EQ(r.profile->embedPolicy, 3u);
  // The signed rational -1 / 2.
  EXPECT_DOUBLE_EQ(r.profile->baselineExposureOffset, -0.5);
}

TEST(ClassicCameraProfile, MutatedProfilesGiveAProfileOrAnError) {
  pm::test::dcp::Profile p;
  p.profileName = "Mutated";
  // Both tables are switched on so that mutants also reach the code that reads table sizes and
  // data.
  p.hueSatTables = true;
  p.lookTable = true;
  const std::string base = pm::test::dcp::bytes(p, false);
  std::mt19937 rng(20261217); // fixed: the same inputs on every run
  for (int round = 0; round < 4000; ++round) {
    std::string bytes = base;
    // One to eight bytes change per round, and the same position may be hit twice.
    const int edits = 1 + int(rng() % 8);
    for (int i = 0; i < edits; ++i) bytes[rng() % bytes.size()] = char(rng());
    // Every seventh round, starting with round 0, also cuts the file to a random shorter length,
    // which may be 0.
    if (round % 7 == 0) bytes.resize(rng() % bytes.size());
    const mgraw::CameraProfileResult r = parse(bytes);
    // Exactly one of the two must hold: a profile with an empty error, or no profile with an error
    // text. The round number is enough to repeat a failure because the seed is fixed.
    ASSERT_NE(r.profile.has_value(), !r.error.empty()) << round;
  }
}

} // namespace
