// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata an export carries, read back with exiftool and exiv2: one table over the formats
// that hold it (Make, Model, DateTime, Artist, Copyright, GPS and keywords kept, no maker note,
// orientation 1, the exported size and colour space), a source without metadata, the fallback to
// the program's own reader when Exiv2 reads nothing, and a metadata write that fails.
#include "export/export_metadata.h"
#include "model/image_metadata_slot.h"
#include "tests/export/export_fixtures.h"
#include "win/app/layer_services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

class ExportMetadataTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "exiftool"})) GTEST_SKIP() << "ImageMagick or exiftool is missing";
    pm::app::installLayerServices();
    setDevelopStateSource(sidecarDevelopState());
    dir = pm::test::makeTempDir("metadata");
    out = pm::test::makeTempDir("exported");
  }
  void TearDown() override {
    setDevelopStateSource({});
    setMetadataFaultHook(nullptr);
  }

  // A 90 × 60 photo stored turned (orientation 6) with camera, shot, GPS and IPTC facts and a
  // maker note.
  std::string taggedPhoto(const std::string& name) {
    const std::string file = pm::path::join(dir, name);
    tool({"convert", "-size", "90x60", "gradient:teal-orange", file});
    tool({"exiftool",
          "-q",
          "-overwrite_original",
          "-Make=Fennec",
          "-Model=FX-1",
          "-ModifyDate=2024:05:01 10:00:00",
          "-Artist=A. Photographer",
          "-Copyright=(c) 2024 A. Photographer",
          "-DateTimeOriginal=2024:05:01 09:59:58",
          "-ExposureTime=0.004",
          "-FNumber=2.8",
          "-ISO=200",
          "-ExifIFD:MakerNoteUnknownText=private camera data",
          "-GPSLatitude=33.8568",
          "-GPSLatitudeRef=S",
          "-GPSLongitude=151.2153",
          "-GPSLongitudeRef=E",
          "-IPTC:Keywords=harbour",
          "-IPTC:Keywords=opera",
          "-Orientation#=6",
          file});
    return file;
  }

  std::string dir, out;
};

TEST_F(ExportMetadataTest, EveryFormatThatHoldsMetadataKeepsTheSourcesAndDescribesItself) {
  const std::string source = taggedPhoto("tagged.jpg");
  const struct {
    FormatId id;
    int32_t colorSpace;
    const char* colorSpaceTag;
    const char* keywordsTag; // PNG, JPEG 2000 and AVIF carry the keywords as XMP
  } cases[] = {
      {FormatId::jpeg, 0, "1", "IPTC:Keywords"},
      {FormatId::jpeg, int32_t(ColorSpace::displayP3), "65535", "IPTC:Keywords"},
      {FormatId::tiff, 0, "1", "IPTC:Keywords"},
      {FormatId::png, 0, "1", "XMP:Subject"},
      {FormatId::avif, 0, "1", "XMP:Subject"},
      {FormatId::jpeg2000, 0, "1", "XMP:Subject"},
      {FormatId::psd, 0, "1", "IPTC:Keywords"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(rowOf(c.id).name + " " + colorSpaceKey(c.colorSpace));
    std::string error;
    std::vector<std::string> notes;
    const std::string written =
        convertInto(source, out, settingsFor(c.id, 0.9, c.colorSpace), &error, &notes);
    ASSERT_FALSE(written.empty()) << error;
    EXPECT_TRUE(notes.empty()) << notes.front();
    const vxjson::JsonValue tags = exifOf(written);
    EXPECT_EQ(tagText(tags, "EXIF:Make"), "Fennec");
    EXPECT_EQ(tagText(tags, "EXIF:Model"), "FX-1");
    EXPECT_EQ(tagText(tags, "EXIF:ModifyDate"), "2024:05:01 10:00:00");
    EXPECT_EQ(tagText(tags, "EXIF:Artist"), "A. Photographer");
    EXPECT_EQ(tagText(tags, "EXIF:Copyright"), "(c) 2024 A. Photographer");
    EXPECT_EQ(tagText(tags, "EXIF:DateTimeOriginal"), "2024:05:01 09:59:58");
    EXPECT_EQ(tagText(tags, "EXIF:ExposureTime"), "0.004");
    EXPECT_EQ(tagText(tags, "Composite:GPSLatitude"), "-33.8568");
    EXPECT_EQ(tagText(tags, "Composite:GPSLongitude"), "151.2153");
    EXPECT_EQ(tagText(tags, c.keywordsTag), "harbour, opera");
    EXPECT_EQ(tagText(tags, "EXIF:MakerNoteUnknownText"), "");
    EXPECT_EQ(tagText(tags, "EXIF:Orientation"), "1");
    // Stored turned, exported upright.
    EXPECT_EQ(tagText(tags, "EXIF:ExifImageWidth"), "60");
    EXPECT_EQ(tagText(tags, "EXIF:ExifImageHeight"), "90");
    EXPECT_EQ(tagText(tags, "EXIF:ColorSpace"), c.colorSpaceTag);
  }
}

TEST_F(ExportMetadataTest, ASourceWithoutMetadataGetsOnlyItsOrientation) {
  const std::string source = pm::path::join(dir, "bare.png");
  tool({"convert", "-size", "40x30", "xc:gray", source});
  for (FormatId id : {FormatId::jpeg, FormatId::tiff, FormatId::psd}) {
    SCOPED_TRACE(rowOf(id).name);
    std::string error;
    const std::string written = convertInto(source, out, settingsFor(id), &error);
    ASSERT_FALSE(written.empty()) << error;
    const vxjson::JsonValue tags = exifOf(written);
    EXPECT_EQ(tagText(tags, "EXIF:Orientation"), "1");
    EXPECT_EQ(tagText(tags, "EXIF:Make"), "");
    EXPECT_EQ(tagText(tags, "EXIF:ColorSpace"), "");
    EXPECT_EQ(tagText(tags, "EXIF:ExifImageWidth"), "");
  }
}

// Exiv2 reads nothing: the program's own reader's record gives a fixed list of tags.
bool exiv2ReadsNothing(MetadataStep step, const std::string&) {
  return step == MetadataStep::Read;
}

TEST_F(ExportMetadataTest, WhenExiv2ReadsNothingTheProgramsOwnRecordIsWritten) {
  if (!haveTools({"exiv2"})) GTEST_SKIP() << "exiv2 is missing";
  setMetadataFaultHook(exiv2ReadsNothing);
  pm::model::ImageMetadataSlot slot;
  slot.readImageMetadata = [](const std::string&) {
    pm::model::ImageMetadataRecord r;
    r.pixelWidth = 40;
    r.pixelHeight = 30;
    r.tiff.make = "Fennec";
    r.tiff.model = "FX-1";
    r.exif.exposureBiasValue = -0.333;
    r.exif.exposureTime = 0.004;
    r.exif.lensSpecification = {24, 70, 2.8}; // three values: not written
    r.gps.latitude = 33.8568;                 // unsigned, its sign in the reference
    r.gps.longitude = 151.2153;
    r.gps.latitudeRef = "S";
    return std::optional<pm::model::ImageMetadataRecord>(r);
  };
  pm::model::setImageMetadataSlot(std::move(slot));
  const std::string source = pm::path::join(dir, "plain.png");
  tool({"convert", "-size", "40x30", "xc:gray", source});
  std::string error;
  const std::string written = convertInto(source, out, settingsFor(FormatId::jpeg), &error);
  ASSERT_FALSE(written.empty()) << error;
  // One "key value" line a tag, runs of spaces made one.
  std::string values;
  for (char ch : tool({"exiv2", "-q", "-Pkv", written}))
    if (ch != ' ' || (!values.empty() && values.back() != ' ')) values += ch;
  for (const char* line :
       {"Exif.Image.Make Fennec", "Exif.GPSInfo.GPSLatitudeRef S",
        "Exif.GPSInfo.GPSLatitude 33/1 51/1 244800/10000", "Exif.GPSInfo.GPSLongitudeRef E",
        "Exif.Photo.ExposureBiasValue -33/100", "Exif.Photo.ExposureTime 4000/1000000",
        "Exif.Image.Orientation 1", "Exif.Photo.PixelXDimension 40", "Exif.Photo.ColorSpace 1"})
    EXPECT_NE(values.find(line), std::string::npos) << line << " in\n" << values;
  EXPECT_EQ(values.find("LensSpecification"), std::string::npos) << values;
}

bool writesFail(MetadataStep step, const std::string&) {
  return step == MetadataStep::Write;
}

TEST_F(ExportMetadataTest, AFailingMetadataWriteStillWritesThePhotoWithANote) {
  setMetadataFaultHook(writesFail);
  const std::string source = taggedPhoto("refused.jpg");
  for (FormatId id : {FormatId::jpeg, FormatId::avif}) {
    SCOPED_TRACE(rowOf(id).name);
    std::string error;
    std::vector<std::string> notes;
    const std::string written = convertInto(source, out, settingsFor(id), &error, &notes);
    ASSERT_FALSE(written.empty()) << error;
    EXPECT_EQ(tagText(exifOf(written), "EXIF:Make"), "");
    EXPECT_EQ(notes,
              std::vector<std::string>{
                  "the metadata could not be written (the metadata write was refused): the file has none"});
  }
}

} // namespace
