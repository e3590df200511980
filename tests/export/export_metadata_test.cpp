// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata an export carries, read back with exiftool and exiv2: one table over the formats
// that hold it (Make, Model, DateTime, Artist, Copyright, GPS and keywords kept, no maker note,
// orientation 1, the exported size and colour space), a source without metadata, the fallback to
// the program's own reader when Exiv2 reads nothing, a metadata write that fails, and a TIFF
// written as it is coded beside the same TIFF with its metadata put in by Exiv2's rewrite.
#include "export/export_metadata.h"
#include "export/export_writers.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "model/image_metadata_slot.h"
#include "tests/export/export_fixtures.h"
#include "tests/raw/icc_test_support.h"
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
  for (FormatId id : {FormatId::jpeg, FormatId::tiff}) {
    SCOPED_TRACE(rowOf(id).name);
    std::string error;
    const std::string written = convertInto(source, out, settingsFor(id), &error);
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
}

bool writesFail(MetadataStep step, const std::string&) {
  return step == MetadataStep::Write;
}

TEST_F(ExportMetadataTest, AFailingMetadataWriteStillWritesThePhotoWithANote) {
  setMetadataFaultHook(writesFail);
  const std::string source = taggedPhoto("refused.jpg");
  for (FormatId id : {FormatId::jpeg, FormatId::avif, FormatId::tiff}) {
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

// What exiftool reads from a file (-G1, numbers as numbers), but for where the file keeps its
// parts: the file system's facts and the strips' offsets.
std::vector<std::string> factsOf(const std::string& path) {
  std::string out;
  pm::test::run({"exiftool", "-j", "-n", "-G1", path}, &out);
  vxjson::JsonValue parsed;
  std::vector<std::string> facts;
  if (!vxjson::parse(out, &parsed) || parsed.kind != vxjson::JsonValue::Kind::Array ||
      parsed.elements.empty())
    return facts;
  for (const vxjson::JsonMember& m : parsed.elements.front().members)
    if (m.key != "SourceFile" && m.key.rfind("System:", 0) != 0 && m.key != "IFD0:StripOffsets")
      facts.push_back(m.key + " = " + vxjson::serialize(m.value));
  return facts;
}

bool hasFact(const std::vector<std::string>& facts, const std::string& prefix) {
  return std::any_of(facts.begin(), facts.end(),
                     [&](const std::string& f) { return f.rfind(prefix, 0) == 0; });
}

// A TIFF written as it is coded, its metadata laid into its own directories (here and coded
// ahead), says to exiftool what the same TIFF coded whole says once Exiv2 has rewritten it with the
// metadata: for JPEGs tagged by exiftool with EXIF, GPS, IPTC, XMP and a profile (re-coded as they
// decode, in sRGB or in their own Display P3; one stored turned, decoded whole), and a DNG through
// the develop.
TEST_F(ExportMetadataTest, ATiffWrittenAsItIsCodedSaysWhatExiv2sRewriteOfItSays) {
  const std::string srgb = pm::path::join(dir, "srgb.icc"), p3 = pm::path::join(dir, "p3.icc");
  ASSERT_TRUE(
      pm::test::writeFile(srgb, icc_test::makeProfile(icc_test::Kind::srgb, 2.1, "sRGB IEC61966-2.1")));
  ASSERT_TRUE(pm::test::writeFile(p3, icc_test::makeProfile(icc_test::Kind::displayP3, 4.3, "Display P3")));
  // What exiftool puts into each source (besides the camera's names): EXIF, GPS, IPTC and XMP facts.
  const std::vector<std::string> facts{"-Artist=A. Photographer",
                                       "-DateTimeOriginal=2024:05:01 09:59:58",
                                       "-ExposureTime=0.004",
                                       "-FNumber=2.8",
                                       "-ISO=200",
                                       "-GPSLatitude=45.5",
                                       "-GPSLatitudeRef=N",
                                       "-GPSLongitude=7.25",
                                       "-GPSLongitudeRef=E",
                                       "-GPSAltitude=1200",
                                       "-ImageDescription=A lake at dawn",
                                       "-IPTC:Keywords=lake",
                                       "-IPTC:Keywords=alps",
                                       "-IPTC:By-line=A. Photographer",
                                       "-IPTC:City=Aosta",
                                       "-XMP:Subject=lake",
                                       "-XMP:Rating=4",
                                       "-XMP:Creator=A. Photographer"};
  auto tagged = [&](const std::string& name, const std::string& size, std::vector<std::string> more) {
    const std::string file = pm::path::join(dir, name);
    tool({"convert", "-size", size, "plasma:fractal", "-quality", "90", file});
    more.insert(more.begin(), {"exiftool", "-q", "-overwrite_original", "-Make=Fennec", "-Model=FX-1"});
    more.insert(more.end(), facts.begin(), facts.end());
    more.push_back(file);
    tool(more);
    return file;
  };
  const std::string dng = pm::path::join(dir, "raw.dng");
  tool({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "96x64", "--fill", "1500,2600,1100",
        "--make", "Fennec", "--model", "FX-1", "--iso", "400", "--exposure", "0.01", "--fnumber", "4"});
  std::vector<std::string> dngFacts{"exiftool", "-q", "-overwrite_original"};
  dngFacts.insert(dngFacts.end(), facts.begin(), facts.end());
  dngFacts.push_back(dng);
  tool(dngFacts);
  const struct {
    const char* road;
    std::string source;
    bool recoded; // the JPEG's bytes go to the writer, which re-codes them as they decode
  } cases[] = {
      {"a JPEG in sRGB re-coded", tagged("srgb.jpg", "120x80", {"-ICC_Profile<=" + srgb}), true},
      {"a JPEG in Display P3 re-coded in its own colours",
       tagged("p3.jpg", "120x80", {"-ICC_Profile<=" + p3}), true},
      {"a JPEG stored turned, decoded",
       tagged("turned.jpg", "80x120", {"-ICC_Profile<=" + srgb, "-Orientation#=6"}), false},
      {"a DNG through the develop", dng, false},
  };
  const ConvertSettings settings = settingsFor(FormatId::tiff);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.road);
    PreparedPhoto photo = preparePhoto(c.source, settings);
    ASSERT_TRUE(photo.ok) << photo.error;
    const ExportPicture& picture = photo.picture;
    EXPECT_EQ(!picture.recodedJpeg.empty(), c.recoded);

    // Coded whole, then Exiv2's rewrite with the metadata.
    const vxlib::imageio::EncodeOptions options = encoderOptions(picture, FormatId::tiff, settings.quality);
    std::string bytes, error;
    if (!picture.recodedJpeg.empty())
      ASSERT_TRUE(vxlib::imageio::transcodeJpeg(picture.recodedJpeg.data(), picture.recodedJpeg.size(),
                                                options, bytes, &error))
          << error;
    else
      ASSERT_TRUE(vxlib::imageio::encode(vxlib::imageio::viewOf(picture.image), options, bytes, &error))
          << error;
    const ExportedFrame frame{picture.image.width, picture.image.height, picture.isSRGB};
    ASSERT_TRUE(copyMetadata(c.source, FormatId::tiff, frame, bytes, &error)) << error;
    const std::string rewritten = pm::path::join(out, "rewritten.tif");
    ASSERT_TRUE(pm::test::writeFile(rewritten, bytes));

    const std::string here = pm::path::join(out, "here.tif"), early = pm::path::join(out, "ahead.tif");
    std::vector<std::string> notes;
    ASSERT_TRUE(writePicture(picture, settings.format, settings.quality, c.source, here, &error, &notes))
        << error;
    EXPECT_TRUE(notes.empty()) << notes.front();
    ExportPicture ahead = picture;
    ASSERT_TRUE(encodeAhead(ahead, settings.format, settings.quality, c.source));
    ASSERT_TRUE(writePicture(ahead, settings.format, settings.quality, c.source, early, &error, &notes))
        << error;
    EXPECT_TRUE(pm::test::readFile(early) == pm::test::readFile(here)) << "coded ahead, the same file";

    const std::vector<std::string> was = factsOf(rewritten), now = factsOf(here);
    EXPECT_EQ(now, was);
    for (const char* fact : {"IFD0:Make = \"Fennec\"", "IFD0:Artist", "ExifIFD:ExposureTime",
                             "GPS:GPSLatitude", "GPS:GPSAltitude", "IPTC:Keywords = [\"lake\",\"alps\"]",
                             "IPTC:City", "ICC_Profile:ProfileDescription"})
      EXPECT_TRUE(hasFact(now, fact)) << fact << " is carried";
    EXPECT_FALSE(hasFact(now, "XMP"))
        << "the XMP of the source does not travel, as Exiv2's rewrite carries none";
    const vxlib::imageio::Image a = readBack(rewritten), b = readBack(here);
    EXPECT_TRUE(a.width == b.width && a.height == b.height && a.pixels == b.pixels) << "the same pixels";
  }
}

} // namespace
