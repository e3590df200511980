// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of image sources: opening, type and count, property dictionaries, failures and the cache.
#include "foundation/imageio/image_source.h"
#include "foundation/imageio/image_source_properties.h"
#include "foundation/imageio/property_keys.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace ns {
// Readable failure messages for values.
inline void PrintTo(const Any& value, std::ostream* os) {
  *os << value.description();
}
} // namespace ns

namespace {

using Source = CFRef<const VXImageSource>;
using Dictionary = CFRef<const __CFDictionary>;

// Creates three pictures once per suite: one without metadata, one rich in it, and one with
// several pages. Tests treat them as read-only; the one that deletes a file works on its own copy.
class ImageSourceFiles : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // A missing tool leaves ok_ false, and SetUp then skips the tests instead of failing them.
    for (const char* tool : {"convert", "exiftool"})
      if (!pm::test::haveProgram(tool)) return;
    dir_ = pm::test::makeTempDir("sources");
    // An RGBA PNG without any metadata.
    ok_ = pm::test::run({"convert", "-size", "4x3", "xc:rgba(255,0,0,0.5)", dir_ + "/alpha.png"}) == 0;
    // An opaque JPEG with camera, exposure, lens and southern GPS facts.
    ok_ = ok_ && pm::test::run({"convert", "-size", "5x4", "xc:blue", dir_ + "/camera.jpg"}) == 0;
    // The # after a tag name makes exiftool take the raw number instead of its readable text.
    // Latitude and altitude are given as positive numbers with their references beside them, which
    // is what lets the camera test check that sign and value stay apart.
    ok_ = ok_ && pm::test::run({"exiftool", "-q", "-overwrite_original", "-Make=Kodak", "-Model=Z1",
                                "-Orientation#=6", "-ExposureTime=0.004", "-FNumber=2.8", "-ISO=400",
                                "-FocalLengthIn35mmFormat=50", "-LensModel=Zoom 24-70", "-GPSLatitude=33.5",
                                "-GPSLatitudeRef=S", "-GPSLongitude=151.25", "-GPSLongitudeRef=E",
                                "-GPSAltitude=12", "-GPSAltitudeRef#=1", dir_ + "/camera.jpg"}) == 0;
    // Three pages of different sizes, LZW-compressed.
    ok_ =
        ok_ && pm::test::run({"convert", "-size", "6x4", "xc:red", "-size", "7x5", "xc:green", "-size", "8x6",
                              "xc:blue", "-depth", "8", "-compress", "lzw", dir_ + "/pages.tif"}) == 0;
  }
  // Runs before each test body and prevents it when any step of the suite's setup failed.
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "convert or exiftool missing or failing";
  }
  static std::string path(const char* name) { return dir_ + "/" + name; }

  static inline std::string dir_;
  static inline bool ok_ = false;
};

Source open(const std::string& path) {
  return Source(CGImageSourceCreateWithURL(path.c_str()));
}

// Empty when the source gives no properties; the caller then finds the reason in lastImageError().
// The options argument is null throughout this file.
Dictionary properties(const Source& s, uint64_t index) {
  return Dictionary(CGImageSourceCopyPropertiesAtIndex(s.get(), index, nullptr));
}

// Returns a reference, not a copy, so the outer dictionary has to stay alive while the result is
// used. The tests hold it in a local for that reason.
const ns::Dict& sub(const ns::Dict& d, const char* key) {
  return d.get(key).dictionaryValue();
}

// Shows what a file with no metadata still answers, and that groups without content are left out
// altogether instead of appearing as empty dictionaries.
TEST_F(ImageSourceFiles, PngWithoutMetadata) {
  Source s = open(path("alpha.png"));
  ASSERT_TRUE(s) << lastImageError();
  EXPECT_TRUE(CFEqual(CFStringMakeConstant("public.png"), CGImageSourceGetType(s.get())));
  EXPECT_EQ(1u, s->imageCount);
  Dictionary p = properties(s, 0);
  ASSERT_TRUE(p);
  const ns::Dict& d = p->dictionary;
  // Comparing with an Any built from int64_t states the expected kind as well as the number.
  EXPECT_EQ(ns::Any(int64_t(4)), d.get("PixelWidth"));
  EXPECT_EQ(ns::Any(int64_t(3)), d.get("PixelHeight"));
  // The command sets no orientation, so 1, the upright value, is the default.
  EXPECT_EQ(ns::Any(int64_t(1)), d.get("Orientation"));
  EXPECT_EQ(ns::Any(int64_t(8)), d.get("Depth"));
  EXPECT_EQ(ns::Any(true), d.get("HasAlpha"));
  EXPECT_EQ(ns::Any("RGB"), d.get("ColorModel"));
  for (const char* absent : {"IsFloat", "{Exif}", "{TIFF}", "{GPS}", "{ExifAux}", "ProfileName", "DPIWidth"})
    EXPECT_FALSE(d.contains(absent)) << absent;
}

// Follows camera facts from the file's tags to typed dictionary values, including places where the
// key differs from exiftool's tag name, such as FocalLenIn35mmFilm for FocalLengthIn35mmFormat.
TEST_F(ImageSourceFiles, JpegWithCameraAndGps) {
  Source s = open(path("camera.jpg"));
  ASSERT_TRUE(s) << lastImageError();
  EXPECT_EQ("public.jpeg", CGImageSourceGetType(s.get())->text);
  EXPECT_EQ(1u, s->imageCount);
  Dictionary p = properties(s, 0);
  ASSERT_TRUE(p);
  const ns::Dict& d = p->dictionary;
  // The orientation is reported twice, here and in the {TIFF} group below, and both have to agree.
  EXPECT_EQ(ns::Any(int64_t(6)), d.get("Orientation"));
  EXPECT_FALSE(d.contains("HasAlpha")); // absent, not false, for an opaque image
  const ns::Dict& tiff = sub(d, "{TIFF}");
  EXPECT_EQ(ns::Any("Kodak"), tiff.get("Make"));
  EXPECT_EQ(ns::Any("Z1"), tiff.get("Model"));
  EXPECT_EQ(ns::Any(int64_t(6)), tiff.get("Orientation"));
  const ns::Dict& exif = sub(d, "{Exif}");
  // The kind is checked on its own because the line after compares only the number.
  EXPECT_EQ(ns::Any::Kind::Double, exif.get("ExposureTime").kind);
  EXPECT_DOUBLE_EQ(0.004, exif.get("ExposureTime").doubleValue());
  EXPECT_DOUBLE_EQ(2.8, exif.get("FNumber").doubleValue());
  // The ISO value is an array even when the file has a single speed, so 400 arrives as a list of
  // one integer.
  EXPECT_EQ(ns::Any(std::vector<ns::Any>{ns::Any(int64_t(400))}), exif.get("ISOSpeedRatings"));
  EXPECT_EQ(ns::Any(int64_t(50)), exif.get("FocalLenIn35mmFilm"));
  EXPECT_EQ(ns::Any("Zoom 24-70"), exif.get("LensModel"));
  const ns::Dict& gps = sub(d, "{GPS}");
  EXPECT_DOUBLE_EQ(33.5, gps.get("Latitude").doubleValue()); // unsigned: the reference carries the sign
  EXPECT_EQ(ns::Any("S"), gps.get("LatitudeRef"));
  EXPECT_DOUBLE_EQ(151.25, gps.get("Longitude").doubleValue());
  EXPECT_EQ(ns::Any("E"), gps.get("LongitudeRef"));
  EXPECT_DOUBLE_EQ(12, gps.get("Altitude").doubleValue());
  // Reference 1 means below sea level. The altitude above stays a positive 12, so a reader has to
  // combine the two to get -12.
  EXPECT_EQ(ns::Any(int64_t(1)), gps.get("AltitudeRef"));
  // The command does not set a version; exiftool adds the tag when it creates the GPS block. Only
  // the kind is checked, so the test does not depend on which version it writes.
  EXPECT_EQ(ns::Any::Kind::Array, gps.get("GPSVersion").kind);
  // A single-image file has no image 1.
  EXPECT_FALSE(properties(s, 1));
  // The text names the index asked for, not the number of images.
  EXPECT_EQ("the file has no image 1", lastImageError());
}

// Properties belong to a page, not to the file: the type and count are asked once, the sizes page
// by page.
TEST_F(ImageSourceFiles, ThreePageTiffAnswersEachPage) {
  Source s = open(path("pages.tif"));
  ASSERT_TRUE(s) << lastImageError();
  EXPECT_EQ("public.tiff", CGImageSourceGetType(s.get())->text);
  ASSERT_EQ(3u, s->imageCount);
  // No two pages share a width or a height, so an answer taken from the wrong page cannot pass.
  const int64_t sizes[3][2] = {{6, 4}, {7, 5}, {8, 6}};
  for (uint64_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    Dictionary p = properties(s, i);
    ASSERT_TRUE(p) << lastImageError();
    EXPECT_EQ(ns::Any(sizes[i][0]), p->dictionary.get("PixelWidth"));
    EXPECT_EQ(ns::Any(sizes[i][1]), p->dictionary.get("PixelHeight"));
    EXPECT_EQ(ns::Any(int64_t(8)), p->dictionary.get("Depth"));
    EXPECT_EQ(ns::Any(int64_t(5)), sub(p->dictionary, "{TIFF}").get("Compression")); // LZW
  }
  // With three pages, index 3 equals the count and is the first one out of range.
  EXPECT_FALSE(properties(s, 3));
  EXPECT_EQ("the file has no image 3", lastImageError());
}

// Records read once stay cached for the source's life: after the file is gone, pages already
// read still answer and an unread page fails with the reader's own text.
TEST_F(ImageSourceFiles, RecordsStayCachedAfterTheFileIsGone) {
  // A private copy is deleted here, because pages.tif is shared with the other tests of the suite.
  const std::string copy = path("gone.tif");
  ASSERT_EQ(0, pm::test::run({"cp", path("pages.tif"), copy}));
  Source s = open(copy);
  ASSERT_TRUE(s);
  // Page 1 has to be read before the removal; this puts its record in the cache.
  ASSERT_TRUE(properties(s, 1));
  // Asserted, since with the file still in place the remaining checks would prove nothing about
  // the cache.
  ASSERT_EQ(0, std::remove(copy.c_str()));
  // Page 0 was not asked for in this test, so its record must have been stored by the open or by
  // the read of page 1.
  EXPECT_TRUE(properties(s, 0));
  EXPECT_TRUE(properties(s, 1));
  // Clears older texts, so the one checked below can only come from the failed read of page 2.
  setLastImageError("");
  EXPECT_FALSE(properties(s, 2));
  EXPECT_FALSE(lastImageError().empty());
  // Index 2 is within the page count, so the failure has to come from reading the file and not
  // from the range check.
  EXPECT_NE("the file has no image 2", lastImageError());
}

// Needs no image tools, so it stays outside the fixture. It covers a missing argument, a missing
// file, a file that is no picture in spite of its .jpg name, and calls on a null source.
TEST(ImageSource, OpeningFailures) {
  const std::string dir = pm::test::makeTempDir("bad");
  pm::test::writeFile(dir + "/text.jpg", "this is not a picture");
  struct Case {
    const char* name;
    const char* path;
    const char* text; // null: the reader's text, which is not "no file"
  };
  // Both paths live in named strings because the cases keep only their c_str() pointers; a
  // temporary would be gone before the loop runs.
  const std::string missing = dir + "/missing.png";
  const std::string text = dir + "/text.jpg";
  const Case cases[] = {
      {"null path", nullptr, "no file"},
      {"empty path", "", "no file"},
      {"missing file", missing.c_str(), nullptr},
      {"not an image", text.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this reset the text of the previous case could pass for the current one.
    setLastImageError("");
    EXPECT_EQ(nullptr, CGImageSourceCreateWithURL(c.path));
    if (c.text)
      EXPECT_EQ(c.text, lastImageError());
    else {
      // The reader's wording is left open: there must be some text, and it must differ from the
      // one for a missing argument.
      EXPECT_FALSE(lastImageError().empty());
      EXPECT_NE("no file", lastImageError());
    }
  }
  // Asking a null source for its type gives null. The properties call below also records a text,
  // which is the one checked after it.
  EXPECT_EQ(nullptr, CGImageSourceGetType(nullptr));
  EXPECT_EQ(nullptr, CGImageSourceCopyPropertiesAtIndex(nullptr, 0, nullptr));
  EXPECT_EQ("no image source", lastImageError());
}

// Every part of the record reaches its key with the kind the dictionary promises; empty parts
// add no sub-dictionary.
TEST(ImageSourceProperties, RecordFieldsBecomeTypedKeys) {
  // Starts from an empty record and sets only some fields, so the same dictionary shows both what
  // is written and what is left out.
  pm::model::ImageMetadataRecord r;
  r.pixelWidth = 10;
  r.pixelHeight = 20;
  r.isFloat = true;
  r.depth = 0;
  r.profileName = "Display P3";
  r.dpiWidth = 300;
  r.tiff.resolutionUnit = 2;
  r.tiff.xResolution = 300;
  r.exif.subsecTimeOriginal = "42";
  r.exif.lensSpecification = {24, 70, 2.8, 2.8};
  r.exif.subjectArea = {1, 2, 3};
  r.exifAux.lensInfo = {24, 70};
  r.exifAux.lensID = 7;
  r.exifAux.serialNumber = "123";
  r.gps.speed = 5.5;
  r.gps.speedRef = "K";
  const ns::Dict d = imagePropertyDictionary(r);
  // IsFloat is written although the depth is unknown: the two keys do not depend on each other.
  EXPECT_FALSE(d.contains("Depth")); // 0: not known
  EXPECT_EQ(ns::Any(true), d.get("IsFloat"));
  EXPECT_EQ(ns::Any("Display P3"), d.get("ProfileName"));
  EXPECT_EQ(ns::Any(300.0), d.get("DPIWidth"));
  // Width and height resolutions are handled separately, so setting one does not fill in the
  // other.
  EXPECT_FALSE(d.contains("DPIHeight"));
  EXPECT_EQ(ns::Any(int64_t(2)), sub(d, "{TIFF}").get("ResolutionUnit"));
  EXPECT_EQ(ns::Any(300.0), sub(d, "{TIFF}").get("XResolution"));
  const ns::Dict& exif = sub(d, "{Exif}");
  EXPECT_EQ(ns::Any("42"), exif.get("SubsecTimeOriginal"));
  // Lens values become doubles, even whole ones such as 24, while the subject area below becomes
  // integers.
  EXPECT_EQ(ns::Any(std::vector<ns::Any>{ns::Any(24.0), ns::Any(70.0), ns::Any(2.8), ns::Any(2.8)}),
            exif.get("LensSpecification"));
  EXPECT_EQ(ns::Any(std::vector<ns::Any>{ns::Any(int64_t(1)), ns::Any(int64_t(2)), ns::Any(int64_t(3))}),
            exif.get("SubjectArea"));
  const ns::Dict& aux = sub(d, "{ExifAux}");
  // The list keeps the length it has in the record: two values stay two and are not padded to the
  // four of a full lens specification.
  EXPECT_EQ(ns::Any(std::vector<ns::Any>{ns::Any(24.0), ns::Any(70.0)}), aux.get("LensInfo"));
  EXPECT_EQ(ns::Any(int64_t(7)), aux.get("LensID"));
  // A serial number stays text even if it is made of digits, unlike the numeric LensID above.
  EXPECT_EQ(ns::Any("123"), aux.get("SerialNumber"));
  EXPECT_EQ(ns::Any(5.5), sub(d, "{GPS}").get("Speed"));
  EXPECT_EQ(ns::Any("K"), sub(d, "{GPS}").get("SpeedRef"));
  // An empty record: just the three keys that are always there.
  const ns::Dict bare = imagePropertyDictionary(pm::model::ImageMetadataRecord{});
  // An exact count catches a field that starts to be written while it is empty, whichever key it
  // uses.
  EXPECT_EQ(3u, bare.size());
}

// Keys with equal texts are one object, and each constant carries its documented text.
TEST(PropertyKeys, SharedTextsAreOneObject) {
  // These compare pointers, not texts. Callers may therefore use the general and the {TIFF}
  // orientation key interchangeably, even where keys are compared by address.
  EXPECT_EQ(kCGImagePropertyOrientation, kCGImagePropertyTIFFOrientation);
  EXPECT_EQ(kCGImagePropertyExifLensModel, kCGImagePropertyExifAuxLensModel);
  // A string made at run time from the same text has to yield the very object behind the constant.
  EXPECT_EQ(CFStringMakeConstant("{GPS}"), kCGImagePropertyGPSDictionary);
  const std::pair<CFStringRef, const char*> texts[] = {
      {kCGColorSpaceITUR_2100_PQ, "kCGColorSpaceITUR_2100_PQ"},
      {kCGImageDestinationLossyCompressionQuality, "kCGImageDestinationLossyCompressionQuality"},
      {kCGImageSourceThumbnailMaxPixelSize, "kCGImageSourceThumbnailMaxPixelSize"},
      {kCGImagePropertyExifAuxDictionary, "{ExifAux}"},
      {kCGImagePropertyExifFocalLenIn35mmFilm, "FocalLenIn35mmFilm"},
      {kCGImagePropertyGPSVersion, "GPSVersion"},
  };
  for (const auto& [key, text] : texts) {
    // Stops here on a null key, because the next checks read through the pointer.
    ASSERT_NE(nullptr, key);
    EXPECT_EQ(text, key->text);
    EXPECT_TRUE(key->isConstant);
  }
}

} // namespace
