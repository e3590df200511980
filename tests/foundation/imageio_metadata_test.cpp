// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata record semantics, and metadata read from files written by exiftool compared with exiftool.
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/metadata_reader.h"
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace {

using pm::model::ImageMetadataRecord;

// An empty group has to mean that nothing was stored in it, because fillMissingFrom takes over a
// GPS group whole when it is empty. The second half of the test checks the smallest contents that
// end the empty state.
TEST(ImageMetadataRecordTest, DefaultRecordIsUprightAndEmpty) {
  const ImageMetadataRecord r;
  EXPECT_EQ(r.orientation, 1);
  EXPECT_EQ(r.pixelWidth, 0);
  EXPECT_TRUE(r.tiff.empty());
  EXPECT_TRUE(r.exif.empty());
  EXPECT_TRUE(r.exifAux.empty());
  EXPECT_TRUE(r.gps.empty());
  ImageMetadataRecord set;
  set.exif.subjectArea = {1};
  EXPECT_FALSE(set.exif.empty());
  // Zero is a real altitude reference, so emptiness depends on whether a value is present, not on
  // whether it differs from zero.
  set.gps.altitudeRef = 0;
  EXPECT_FALSE(set.gps.empty());
}

// The merge works at different grains: width and height as a pair, certain TIFF and Exif fields
// one by one, and the GPS group as a whole. Record a has gaps to fill, b has a complete size and a
// lone GPS reference, and the last record is merged with itself.
TEST(ImageMetadataRecordTest, FillMissingFromTakesOnlyWhatIsMissing) {
  ImageMetadataRecord full;
  full.pixelWidth = 4000, full.pixelHeight = 3000, full.depth = 12;
  full.tiff.orientation = 6, full.orientation = 6;
  full.tiff.make = "Make", full.tiff.software = "Soft";
  full.tiff.artist = "not merged";
  full.exif.fNumber = 2.8, full.exif.flash = 16, full.exif.isoSpeedRatings = {100};
  full.exif.lensModel = "Lens", full.exif.whiteBalance = 1;
  full.gps.latitude = 10, full.gps.latitudeRef = "N";
  full.typeIdentifier = "public.tiff";

  ImageMetadataRecord a;
  // A size with one side missing counts as missing altogether. Filling just the width would give
  // 4000 x 600, a shape that neither record describes, so the height of 600 is given up as well.
  a.pixelWidth = 0, a.pixelHeight = 600;
  a.tiff.make = "Mine";
  a.exif.fNumber = 4.0;
  a.typeIdentifier = "public.jpeg";
  a.fillMissingFrom(full);
  EXPECT_EQ(a.pixelWidth, 4000);
  EXPECT_EQ(a.pixelHeight, 3000);
  // Nothing set an orientation on a, so its default of 1 does not count as a choice and gives way
  // to 6, in the record and in its TIFF group alike.
  EXPECT_EQ(a.orientation, 6);
  EXPECT_EQ(a.tiff.orientation, 6);
  EXPECT_EQ(a.depth, 12);
  EXPECT_EQ(a.tiff.make, "Mine");
  EXPECT_EQ(a.tiff.software, "Soft");
  // The source has an artist and a white balance, yet both stay unset in a. A field added to the
  // record is therefore not merged by that alone; these two expectations pin the selection.
  EXPECT_EQ(a.tiff.artist, "");
  EXPECT_EQ(a.exif.fNumber, 4.0);
  EXPECT_EQ(a.exif.flash, 16);
  EXPECT_EQ(a.exif.isoSpeedRatings, std::vector<int32_t>{100});
  EXPECT_EQ(a.exif.lensModel, "Lens");
  EXPECT_FALSE(a.exif.whiteBalance);
  EXPECT_EQ(a.gps.latitude, 10.0);
  EXPECT_EQ(a.typeIdentifier, "public.jpeg");

  ImageMetadataRecord b;
  b.pixelWidth = 4000, b.pixelHeight = 3000;
  b.gps.latitudeRef = "S"; // a GPS block with only a reference is not empty: kept whole
  // The size differs from b's on purpose. With equal sizes, a merge that wrongly replaced a
  // complete size would go unnoticed.
  ImageMetadataRecord bigger = full;
  bigger.pixelWidth = 6000, bigger.pixelHeight = 4000;
  b.fillMissingFrom(bigger);
  EXPECT_EQ(b.pixelWidth, 4000);
  EXPECT_EQ(b.gps.latitudeRef, "S");
  // Had the latitude of 10 been taken from the other record, it would have joined b's "S" although
  // it was measured with "N", and the position would land in the wrong hemisphere.
  EXPECT_FALSE(b.gps.latitude);

  // Source and target are one object here, so the merge must not clear or move a value before it
  // has been read.
  ImageMetadataRecord self = full;
  self.fillMissingFrom(self);
  EXPECT_EQ(self.tiff.make, "Make");
  EXPECT_EQ(self.pixelWidth, 4000);
}

// The language promises little about a moved-from string, so this test fixes a stronger rule for
// the record: texts and lists end up empty, while plain numbers, flags and optional numbers keep
// their values. Reading r after the move is therefore intended.
TEST(ImageMetadataRecordTest, MovingEmptiesTextsAndListsAndKeepsNumbers) {
  ImageMetadataRecord r;
  r.typeIdentifier = "public.jpeg", r.pixelWidth = 7, r.hasAlpha = true, r.exif.fNumber = 2;
  r.tiff.make = "x", r.exif.isoSpeedRatings = {1, 2}, r.gps.timeStamp = "t", r.iccProfile = "abc";
  ImageMetadataRecord moved(std::move(r));
  EXPECT_EQ(moved.tiff.make, "x");
  EXPECT_EQ(moved.exif.isoSpeedRatings.size(), 2u);
  EXPECT_TRUE(r.typeIdentifier.empty() && r.tiff.make.empty() && r.exif.isoSpeedRatings.empty() &&
              r.gps.timeStamp.empty() && r.iccProfile.empty());
  EXPECT_EQ(r.pixelWidth, 7);
  EXPECT_TRUE(r.hasAlpha);
  EXPECT_EQ(r.exif.fNumber, 2.0);
  ImageMetadataRecord assigned;
  // Move assignment is a separate operation from move construction, so the emptied source is
  // checked for it as well.
  assigned = std::move(moved);
  EXPECT_EQ(assigned.gps.timeStamp, "t");
  EXPECT_TRUE(moved.gps.timeStamp.empty());
}

TEST(XmpValueTest, ReadsAttributesAndElementsWithReferencesDecoded) {
  // The sample mixes the two ways XMP stores a simple property, as an attribute and as an element,
  // with both quote styles and spaces around the equals sign. aux:LensInfo starts with the wanted
  // name and xaux:Lens ends with it, so a bare substring match is not enough to identify aux:Lens.
  const std::string xmp = R"(<rdf:Description aux:Lens="EF 24&amp;70mm" xmlns:aux="x" tiff:Make = 'Maker'>
    <aux:SerialNumber>12&#51;4</aux:SerialNumber><aux:LensInfo>1</aux:LensInfo><xaux:Lens>no</xaux:Lens>)";
  EXPECT_EQ(vxlib::imageio::xmpSimpleValue(xmp, "aux:Lens"), "EF 24&70mm");
  EXPECT_EQ(vxlib::imageio::xmpSimpleValue(xmp, "tiff:Make"), "Maker");
  // The reference &#51; is the character with code 51, the digit 3, so 12&#51;4 reads as 1234.
  EXPECT_EQ(vxlib::imageio::xmpSimpleValue(xmp, "aux:SerialNumber"), "1234");
  EXPECT_EQ(vxlib::imageio::xmpSimpleValue(xmp, "aux:Missing"), "");
  // Without a closing tag the value has no end, so the text that follows is not returned. The
  // result equals that of a missing property, and a caller cannot tell the two apart.
  EXPECT_EQ(vxlib::imageio::xmpSimpleValue("<aux:Lens>unterminated", "aux:Lens"), "");
}

// ---- Files written by exiftool, compared with exiftool's own reading -------------------------

bool haveMetadataTools() {
  return pm::test::haveProgram("exiftool") && pm::test::haveProgram("convert");
}

// The -n option prints plain numbers instead of descriptions, -G1 puts the exact group before the
// tag name, as in IFD0:Make, and -a keeps duplicate tags. The JSON is an array with one object per
// file, hence element 0. Failures are recorded with EXPECT because ASSERT cannot be used in a
// function that returns a value; an empty value is then handed back.
vxjson::JsonValue exiftoolJson(const std::string& path) {
  std::string out;
  EXPECT_EQ(pm::test::run({"exiftool", "-n", "-j", "-G1", "-a", path}, &out), 0) << out;
  vxjson::JsonValue doc;
  EXPECT_TRUE(vxjson::parse(out, &doc)) << out;
  return doc.elements.empty() ? vxjson::JsonValue() : doc.elements[0];
}

// Times are compared as numbers because the two sides may write the same time with different
// digits. "05:13:05.75" gives 5 * 3600 + 13 * 60 + 5.75 = 18785.75.
double seconds(const std::string& hms) {
  int h = 0, m = 0;
  double s = 0;
  EXPECT_EQ(std::sscanf(hms.c_str(), "%d:%d:%lf", &h, &m, &s), 3) << hms;
  return h * 3600.0 + m * 60.0 + s;
}

// The loop index drives the tag values, so a reader that mixed up fields or returned a constant
// would disagree with exiftool on some file. Even indexes make JPEG files and odd ones TIFF files.
TEST(ExifAgainstExiftoolTest, TenJpegAndTiffFilesMatchExiftoolsExifAndGpsGroups) {
  if (!haveMetadataTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string dir = pm::test::makeTempDir("exif");
  for (int i = 0; i < 10; ++i) {
    const bool jpeg = i % 2 == 0;
    const std::string path = dir + "/f" + std::to_string(i) + (jpeg ? ".jpg" : ".tif");
    ASSERT_EQ(pm::test::run({"convert", "-size", "24x16", "xc:gray", jpeg ? path : "tiff:" + path}), 0);
    char lat[32], lon[32], alt[32], ts[32], exposure[16], fnumber[16], focal[16];
    // The factors keep the coordinates in range up to the last file: i = 9 gives a latitude of
    // 74.111113 and a longitude of 158.388886.
    std::snprintf(lat, sizeof lat, "%.6f", 10.0 + i * 7.123457);
    std::snprintf(lon, sizeof lon, "%.6f", 5.5 + i * 16.987654);
    std::snprintf(alt, sizeof alt, "%.1f", 12.5 + i * 101.3);
    // Hours and minutes wrap by remainder, and the seconds reach at most 9 * 5.75 = 51.75, so the
    // text stays a valid time.
    std::snprintf(ts, sizeof ts, "%02d:%02d:%05.2f", (i * 5) % 24, (i * 13) % 60, i * 5.75);
    std::snprintf(exposure, sizeof exposure, "1/%d", 30 << (i % 5));
    std::snprintf(fnumber, sizeof fnumber, "%.1f", 1.4 + i * 0.9);
    std::snprintf(focal, sizeof focal, "%d", 18 + i * 17);
    // The date relies on i having one digit: i = 9 gives 2029:01:15 10:29:33. The # after
    // Orientation makes exiftool take the raw number instead of a description, and 1 + i % 8 runs
    // through the eight orientations and then repeats 1 and 2.
    std::vector<std::string> argv = {"exiftool",
                                     "-q",
                                     "-overwrite_original",
                                     "-Make=Maker " + std::to_string(i),
                                     "-Model=Model \"" + std::to_string(i) + "\"",
                                     "-DateTimeOriginal=202" + std::to_string(i) + ":0" +
                                         std::to_string(1 + i % 9) + ":15 10:2" + std::to_string(i) + ":33",
                                     std::string("-ExposureTime=") + exposure,
                                     std::string("-FNumber=") + fnumber,
                                     "-ISO=" + std::to_string(100 << (i % 6)),
                                     std::string("-FocalLength=") + focal,
                                     "-LensModel=Lens " + std::to_string(i) + " mm",
                                     std::string("-GPSLatitude=") + lat,
                                     std::string("-GPSLatitudeRef=") + (i % 3 == 0 ? "S" : "N"),
                                     std::string("-GPSLongitude=") + lon,
                                     std::string("-GPSLongitudeRef=") + (i % 4 == 0 ? "W" : "E"),
                                     std::string("-GPSAltitude=") + alt,
                                     "-GPSAltitudeRef=" + std::to_string(i % 2),
                                     std::string("-GPSTimeStamp=") + ts,
                                     "-UserComment=comment number " + std::to_string(i),
                                     "-Orientation#=" + std::to_string(1 + i % 8)};
    // Files 0, 4 and 8 ask for little-endian Exif data; the other JPEG files leave the byte order
    // to exiftool.
    if (jpeg && i % 4 == 0) argv.push_back("-ExifByteOrder=II");
    argv.push_back(path);
    std::string out;
    ASSERT_EQ(pm::test::run(argv, &out), 0) << out;

    SCOPED_TRACE(path);
    ImageMetadataRecord r;
    std::string error;
    ASSERT_TRUE(vxlib::imageio::readProperties(path, r, &error)) << error;
    const vxjson::JsonValue tool = exiftoolJson(path);
    // A missing key becomes "<absent>", so it cannot match a text field that the reader left
    // empty. exiftool writes number-like values without quotes, so those are turned back into
    // text.
    const auto text = [&](const char* key) {
      const auto* v = tool.find(key);
      if (!v) return std::string("<absent>");
      if (v->kind == vxjson::JsonValue::Kind::Number) return vxjson::serialize(*v);
      return v->string;
    };
    // A missing key is recorded as a failure and returned as NaN, for which the comparison in
    // close is false as well.
    const auto number = [&](const char* key) {
      const auto* v = tool.find(key);
      EXPECT_TRUE(v && v->kind == vxjson::JsonValue::Kind::Number) << key;
      return v ? v->number : NAN;
    };
    EXPECT_EQ(r.typeIdentifier, jpeg ? "public.jpeg" : "public.tiff");
    EXPECT_EQ(r.tiff.make, text("IFD0:Make"));
    EXPECT_EQ(r.tiff.model, text("IFD0:Model"));
    EXPECT_EQ(r.tiff.orientation, int(number("IFD0:Orientation")));
    EXPECT_EQ(r.orientation, int(number("IFD0:Orientation")));
    EXPECT_EQ(r.exif.dateTimeOriginal, text("ExifIFD:DateTimeOriginal"));
    // exiftool prints ten significant digits.
    const auto close = [](double a, double b) {
      // The tolerance is relative above 1 and absolute below it, so small exposure times are not
      // held to more digits than the tool prints.
      return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
    };
    // The values written for these fields are all positive, so -1 stands for an absent field and
    // fails the comparison instead of dereferencing an empty optional.
    EXPECT_PRED2(close, r.exif.exposureTime.value_or(-1), number("ExifIFD:ExposureTime"));
    EXPECT_PRED2(close, r.exif.fNumber.value_or(-1), number("ExifIFD:FNumber"));
    EXPECT_EQ(r.exif.isoSpeedRatings, std::vector<int32_t>{int32_t(number("ExifIFD:ISO"))});
    EXPECT_PRED2(close, r.exif.focalLength.value_or(-1), number("ExifIFD:FocalLength"));
    EXPECT_EQ(r.exif.lensModel, text("ExifIFD:LensModel"));
    EXPECT_EQ(r.exif.userComment, text("ExifIFD:UserComment"));
    // Both sides hold the coordinate without a sign, the hemisphere being in the separate
    // reference. File 0 is at latitude 10 with reference "S", and 10, not -10, is expected.
    EXPECT_PRED2(close, r.gps.latitude.value_or(-1), number("GPS:GPSLatitude"));
    EXPECT_EQ(r.gps.latitudeRef, text("GPS:GPSLatitudeRef"));
    EXPECT_PRED2(close, r.gps.longitude.value_or(-1), number("GPS:GPSLongitude"));
    EXPECT_EQ(r.gps.longitudeRef, text("GPS:GPSLongitudeRef"));
    EXPECT_PRED2(close, r.gps.altitude.value_or(-1), number("GPS:GPSAltitude"));
    EXPECT_EQ(r.gps.altitudeRef, int(number("GPS:GPSAltitudeRef")));
    EXPECT_NEAR(seconds(r.gps.timeStamp), seconds(text("GPS:GPSTimeStamp")), 0.005);
  }
}

// The PNG carries its camera data in XMP alone, the JPEG in both Exif and XMP. Together they show
// the fallback and the order of precedence.
TEST(ExifAgainstExiftoolTest, XmpGivesAuxiliaryLensFactsAndCameraWhenExifLacksThem) {
  if (!haveMetadataTools()) GTEST_SKIP() << "exiftool or ImageMagick missing";
  const std::string dir = pm::test::makeTempDir("xmp");
  const std::string png = dir + "/x.png", jpg = dir + "/x.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:blue", png}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:blue", jpg}), 0);
  // The ampersand in the lens name has to be escaped inside XML, so this value also passes through
  // the decoding of references in a real file.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-tiff:Make=Xmp Maker",
                           "-XMP-tiff:Orientation#=3", "-XMP-aux:Lens=XF 23 & more",
                           "-XMP-aux:SerialNumber=A1", png}),
            0);
  // The two makers differ so that the result shows which source was used.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-EXIF:Make=Exif Maker",
                           "-XMP-tiff:Make=Xmp Maker", "-XMP-aux:Lens=Lens B", jpg}),
            0);
  ImageMetadataRecord p, j;
  std::string error;
  ASSERT_TRUE(vxlib::imageio::readProperties(png, p, &error)) << error;
  EXPECT_EQ(p.tiff.make, "Xmp Maker");
  EXPECT_EQ(p.tiff.orientation, 3);
  EXPECT_EQ(p.orientation, 3);
  EXPECT_EQ(p.exifAux.lensModel, "XF 23 & more");
  EXPECT_EQ(p.exifAux.serialNumber, "A1");
  ASSERT_TRUE(vxlib::imageio::readProperties(jpg, j, &error)) << error;
  EXPECT_EQ(j.tiff.make, "Exif Maker"); // EXIF wins over XMP
  // Precedence is settled field by field: the maker came from Exif, yet the lens name is still
  // taken from XMP.
  EXPECT_EQ(j.exifAux.lensModel, "Lens B");
}

} // namespace
