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

namespace {

pm::wic::ExifField field(uint16_t tag, pm::wic::ExifType type, std::string value) {
  const uint32_t size = type == pm::wic::ExifType::shortType  ? 2
                        : type == pm::wic::ExifType::rational ? 8
                                                              : 1;
  if (type == pm::wic::ExifType::ascii) value.push_back('\0');
  return {tag, type, uint32_t(value.size() / size), value};
}

} // namespace

// A TIFF takes a metadata structure's IFD0 texts, IPTC and XMP entries and its EXIF and GPS IFDs
// into its own directories, over the record's facts, as exiftool reads them; the rest of the
// structure's IFD0 (here an orientation) does not describe the picture written. A structure that
// is not little-endian is refused before anything is written.
TEST(MetadataWriting, TiffTakesAStructuresTextsIptcXmpExifAndGpsIntoItsOwnDirectories) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  using pm::wic::ExifType;
  // The record's version, then two keywords.
  const std::string iptc =
      std::string("\x1c\x02\x00\x00\x02\x00\x04\x1c\x02\x19\x00\x04lake\x1c\x02\x19\x00\x04"
                  "alps",
                  25);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                          "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                          "xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='4'/></rdf:RDF></x:xmpmeta>";
  pm::wic::ExifFields carried;
  carried.ifd0 = {field(271, ExifType::ascii, "Plover"),
                  field(274, ExifType::shortType, std::string("\x06\0", 2)),
                  field(315, ExifType::ascii, "A. Photographer"), field(700, ExifType::byte, xmp),
                  field(33723, ExifType::byte, iptc)};
  carried.exif = {field(33434, ExifType::rational, std::string("\x01\0\0\0\xfa\0\0\0", 8)),
                  field(36867, ExifType::ascii, "2024:05:01 09:59:58")};
  carried.gps = {field(1, ExifType::ascii, "N"),
                 field(2, ExifType::rational,
                       std::string("\x2d\0\0\0\x01\0\0\0\x1e\0\0\0\x01\0\0\0\0\0\0\0\x01\0\0\0", 24))};
  pm::model::ImageMetadataRecord r;
  r.tiff.make = "Other";
  r.tiff.model = "PM-1";
  std::vector<uint8_t> px(8 * 8 * 4, 128);
  PixelView view{px.data(), 32, 8, 8, PixelFormat::rgba8, false, false};
  EncodeOptions o;
  o.format = EncodeFormat::tiff;
  o.metadata = &r;
  o.exif = pm::wic::buildExifTiff(carried);
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/m.tif";
  std::string error;
  ASSERT_TRUE(encodeToFile(path, view, o, &error)) << error;
  std::string facts;
  EXPECT_EQ(pm::test::run({"exiftool", "-j", "-G1", "-n", path}, &facts), 0) << facts;
  for (const char* fact :
       {"\"IFD0:Make\": \"Plover\"", "\"IFD0:Model\": \"PM-1\"", "\"IFD0:Orientation\": 1,",
        "\"IFD0:Artist\": \"A. Photographer\"", "\"ExifIFD:ExposureTime\": 0.004",
        "\"ExifIFD:DateTimeOriginal\": \"2024:05:01 09:59:58\"", "\"GPS:GPSLatitudeRef\": \"N\"",
        "\"GPS:GPSLatitude\": 45.5", "\"IPTC:Keywords\": [\"lake\",\"alps\"]", "\"XMP-xmp:Rating\": 4"})
    EXPECT_TRUE(has(facts, fact)) << fact << "\n" << facts;

  o.exif = "MM" + o.exif.substr(2);
  std::string written;
  StringSink sink(written);
  EXPECT_FALSE(encode(view, o, sink, &error));
  EXPECT_EQ(error, "the EXIF block is not a little-endian TIFF structure");
  EXPECT_TRUE(written.empty());
}
