// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata writing tests: unsigned rationals, and the EXIF/GPS facts of encoded JPEGs as exiftool
// reads them back.
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/metadata_writer.h"
#include "foundation/imageio/rational.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vxlib::imageio;

TEST(UnsignedRational, PacksDenominatorHighAndNumeratorLow) {
  struct Case {
    double value;
    uint32_t numerator;
    uint32_t denominator;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {0, 0, 1},
      {-3.5, 0, 1},
      {nan, 0, 1},
      {inf, 0, 1},
      {8, 8, 1},
      {2.0000000001, 2, 1},
      {0.5, 500000, 1000000},
      {1.0 / 3, 333333, 1000000},
      {12.5, 125000, 10000},
      {2.5, 25000, 10000},
      {0.004, 4000, 1000000},
      {3.0, 3, 1},
      {24.48, 244800, 10000}, // the seconds of a latitude of 33.8568
      {5e9, 4294967295u, 1},
      {5e5 + 0.5, 4294967295u, 10000},
  };
  for (const Case& c : cases) {
    const uint64_t r = pm::unsignedRationalOf(c.value);
    EXPECT_EQ(uint32_t(r & 0xFFFFFFFF), c.numerator) << c.value;
    EXPECT_EQ(uint32_t(r >> 32), c.denominator) << c.value;
  }
}

namespace {

std::string exiftoolV3(const std::string& path) {
  std::string out;
  EXPECT_EQ(pm::test::run({"exiftool", "-n", "-v3", path}, &out), 0) << out;
  return out;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

} // namespace

// The fields of the record reach the file with the signs moved into their references, as
// exiftool's raw dump shows them.
TEST(MetadataWriting, JpegCarriesOrientationExposureAndGps) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  pm::model::ImageMetadataRecord r;
  r.tiff.make = "Plover";
  r.tiff.model = "PM-1";
  r.exif.exposureBiasValue = -0.333;
  r.exif.isoSpeedRatings = {100, 200};
  r.exif.fNumber = 2.8;
  r.exif.lensSpecification = {24, 70, 2.8}; // three numbers: not written
  r.gps.latitude = -33.8675;
  r.gps.longitude = 151.2;
  r.gps.altitude = -12.5;
  std::vector<uint8_t> px(8 * 8 * 4, 128);
  PixelView view{px.data(), 32, 8, 8, PixelFormat::rgba8, false, false};

  struct Case {
    EncodeFormat format;
    int orientation;
    const pm::model::ImageMetadataRecord* record;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {EncodeFormat::jpeg,
       6,
       &r,
       {"Orientation = 6", "Make = Plover", "Model = PM-1", "ExposureCompensation = -0.33", "ISO = 100",
        "FNumber = 2.8", "GPSLatitudeRef = S", "GPSLatitude = 33 52 3", "GPSLongitudeRef = E",
        "GPSLongitude = 151 12 0", "GPSAltitudeRef = 1", "GPSAltitude = 12.5",
        // the raw values: -33/100, altitude 125000/10000, latitude seconds 3/1
        "df ff ff ff 64 00 00 00", "48 e8 01 00 10 27 00 00", "03 00 00 00 01 00 00 00"},
       {"LensInfo", "ISO = 200"}},
      {EncodeFormat::jpeg, 0, nullptr, {"Orientation = 1"}, {"GPSLatitude", "Make ="}},
      {EncodeFormat::jpeg, 12, nullptr, {"Orientation = 8"}, {}},
      {EncodeFormat::png, 6, &r, {}, {"Orientation", "GPSLatitude", "Make ="}},
      {EncodeFormat::tiff,
       3,
       &r,
       {"Orientation = 3", "Make = Plover", "Model = PM-1", "ExposureCompensation = -0.33", "ISO = 100",
        "GPSLatitudeRef = S", "GPSLatitude = 33 52 3", "GPSAltitudeRef = 1", "GPSAltitude = 12.5"},
       {"LensInfo"}},
  };
  const std::string dir = pm::test::makeTempDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.format) << " orientation " << c.orientation);
    EncodeOptions o;
    o.format = c.format;
    o.orientation = c.orientation;
    o.metadata = c.record;
    const std::string path = dir + "/m.img";
    std::string error;
    ASSERT_TRUE(encodeToFile(path, view, o, &error)) << error;
    const std::string dump = exiftoolV3(path);
    for (const std::string& p : c.present) EXPECT_TRUE(has(dump, p)) << p << "\n" << dump;
    for (const std::string& a : c.absent) EXPECT_FALSE(has(dump, a)) << a << "\n" << dump;
  }
}

// Explicit references win over the signs; a positive altitude is above sea level.
TEST(MetadataWriting, ReferencesAndAltitudeRules) {
  pm::model::ImageMetadataRecord r;
  r.gps.latitude = 10;
  r.gps.longitude = -20;
  r.gps.latitudeRef = "S";
  r.gps.altitude = 5;
  EncodeOptions o;
  o.metadata = &r;
  pm::wic::ExifFields f = pm::wic::exifFieldsFor(o);
  auto find = [&](uint16_t tag) -> const pm::wic::ExifField* {
    for (const auto& e : f.gps)
      if (e.tag == tag) return &e;
    return nullptr;
  };
  ASSERT_NE(find(1), nullptr);
  EXPECT_EQ(find(1)->value, std::string("S\0", 2));
  ASSERT_NE(find(3), nullptr);
  EXPECT_EQ(find(3)->value, std::string("W\0", 2));
  ASSERT_NE(find(5), nullptr);
  EXPECT_EQ(find(5)->value, std::string(1, '\0'));
  r.gps.longitude.reset(); // without both coordinates nothing of GPS is written
  EXPECT_TRUE(pm::wic::exifFieldsFor(o).gps.empty());
}
