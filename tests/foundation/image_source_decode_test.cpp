// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of image sources' decoded images and thumbnails: layouts, colour spaces and thumbnail options.
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_source.h"
#include "foundation/imageio/property_keys.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string>

namespace {

using Source = CFRef<const VXImageSource>;
using CgImageRef = CFRef<const __CGImage>;

// Writes an RGB matrix-shaper profile with the sRGB curve, D65 white and the given primaries.
bool writeProfile(const std::string& path, const char* description, double rx, double ry, double gx,
                  double gy, double bx, double by) {
  // Chromaticities go in as xyY triples, with a luminance of 1.0 for the white point and the
  // primaries alike.
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{rx, ry, 1.0}, {gx, gy, 1.0}, {bx, by, 1.0}};
  // Parameters of lcms2's parametric type 4, in its order gamma, a, b, c, d: (a*x + b)^gamma from
  // d upwards and c*x below it. An input of 0.5 gives (0.4739 + 0.0521)^2.4, about 0.214.
  const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  // One curve object serves the three channels, so it is freed once. The profile holds its own
  // copy, which lets the free come before the null check and cover the failure path too.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (!profile) return false;
  cmsMLU* text = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(text, "en", "US", description);
  // The description matters to the tests: a profile whose description starts with "sRGB" is
  // expected to turn into the named space, while the Display P3 one has to stay an ICC space. The
  // tag is copied on writing, so the text can be freed straight after.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
  cmsMLUfree(text);
  // The result is kept instead of returned at once, so that the profile is closed whether or not
  // the save worked.
  const bool ok = cmsSaveProfileToFile(profile, path.c_str());
  cmsCloseProfile(profile);
  return ok;
}

// Makes the sample pictures once for the whole suite in one temporary directory. The tests only
// read them, so they can run in any order; ok_ becomes true only if the whole chain of steps
// succeeded.
class SourceImages : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Returning early leaves ok_ false, which SetUp turns into a skip of each test.
    for (const char* tool : {"convert", "exiftool"})
      if (!pm::test::haveProgram(tool)) return;
    // Has to be set before the chain below, because at() builds its paths from it.
    dir_ = pm::test::makeTempDir("decode");
    const auto run = [](std::vector<std::string> argv) { return pm::test::run(argv) == 0; };
    // The && chain stops at the first failing step and leaves ok_ false. Its order matters:
    // turned.jpg and thumb.jpg exist before exiftool joins them, plain.jpg exists before it is
    // copied, and both profiles are saved before they are embedded.
    ok_ = run({"convert", "-size", "4x3", "xc:rgba(255,0,0,0.5)", at("alpha.png")}) &&
          run({"convert", "-size", "5x4", "gradient:red-blue", "-depth", "16", "-define", "png:bit-depth=16",
               at("deep.png")}) &&
          // ImageMagick warns about the float predictor tag and exits 1, but writes the file.
          (pm::test::run({"convert", "-size", "4x3", "xc:gray", "-define", "quantum:format=floating-point",
                          "-depth", "32", at("float.tif")}),
           !pm::test::readFile(at("float.tif")).empty()) &&
          // An upright 5×4 JPEG marked as turned (orientation 6) with a 64×48 EXIF thumbnail.
          run({"convert", "-size", "5x4", "xc:blue", at("turned.jpg")}) &&
          run({"convert", "-size", "64x48", "xc:green", at("thumb.jpg")}) &&
          run({"exiftool", "-q", "-overwrite_original", "-Orientation#=6",
               "-ThumbnailImage<=" + at("thumb.jpg"), at("turned.jpg")}) &&
          run({"convert", "-size", "6x2", "xc:white", at("plain.jpg")}) &&
          writeProfile(at("p3.icc"), "Display P3 test", 0.680, 0.320, 0.265, 0.690, 0.150, 0.060) &&
          writeProfile(at("srgb.icc"), "sRGB made here", 0.64, 0.33, 0.30, 0.60, 0.15, 0.06) &&
          run({"cp", at("plain.jpg"), at("p3.jpg")}) &&
          run({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + at("p3.icc"), at("p3.jpg")}) &&
          run({"cp", at("plain.jpg"), at("srgb.jpg")}) &&
          run({"exiftool", "-q", "-overwrite_original", "-ICC_Profile<=" + at("srgb.icc"), at("srgb.jpg")});
  }
  // A skip in SetUp keeps the test body from running, so no test has to cope with missing
  // pictures.
  void SetUp() override {
    if (!ok_) GTEST_SKIP() << "convert or exiftool missing or failing";
  }
  // Static because the suite's setup calls it before any fixture object exists.
  static std::string at(const char* name) { return dir_ + "/" + name; }

  static inline std::string dir_;
  static inline bool ok_ = false;
};

// Hands the created pointer straight to a Source. A failed open gives an empty one, which callers
// test before use, with the reason in lastImageError().
Source openSource(const std::string& path) {
  return Source(CGImageSourceCreateWithURL(path.c_str()));
}

// The layout of the image follows the file's depth, float flag and alpha.
TEST_F(SourceImages, LayoutFollowsTheFile) {
  // Pixels have four components even in opaque files, so bitsPerPixel is four times
  // bitsPerComponent: 8 gives 32, 16 gives 64 and 32 gives 128. Without alpha the fourth component
  // is marked as skipped.
  struct Case {
    const char* file;
    uint64_t width, height, bitsPerComponent, bitsPerPixel;
    uint32_t bitmapInfo;
  };
  // The 16-bit and float rows also carry a byte order flag, since their components span several
  // bytes; the 8-bit rows have none.
  const Case cases[] = {
      {"alpha.png", 4, 3, 8, 32, kBitmapAlphaPremultipliedLast},
      {"deep.png", 5, 4, 16, 64, kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast},
      {"float.tif", 4, 3, 32, 128,
       kBitmapByteOrder32Little | kBitmapFloatComponents | kBitmapAlphaNoneSkipLast},
      {"turned.jpg", 5, 4, 8, 32, kBitmapAlphaNoneSkipLast}, // as stored: not turned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Source s = openSource(at(c.file));
    // A failed ASSERT ends the whole test, so later cases do not run; the trace above says which
    // file it was.
    ASSERT_TRUE(s) << lastImageError();
    CgImageRef image(CGImageSourceCreateImageAtIndex(s.get(), 0, nullptr));
    ASSERT_TRUE(image) << lastImageError();
    EXPECT_EQ(c.width, image->width);
    EXPECT_EQ(c.height, image->height);
    EXPECT_EQ(c.bitsPerComponent, image->bitsPerComponent);
    EXPECT_EQ(c.bitsPerPixel, image->bitsPerPixel);
    EXPECT_EQ(c.bitmapInfo, image->bitmapInfo);
    // A lower bound rather than an exact size, so padded rows would pass as well. For deep.png it
    // is 5 * 64 / 8 * 4 = 160 bytes.
    EXPECT_GE(CFDataGetLength(image->provider->data), int64_t(c.width * c.bitsPerPixel / 8 * c.height));
  }
}

// Checks the first pixel of a half-transparent red. The source itself is not asserted: a null
// source makes no image, so the check on the image covers a failed open.
TEST_F(SourceImages, PremultipliedPixels) {
  Source s = openSource(at("alpha.png"));
  CgImageRef image(CGImageSourceCreateImageAtIndex(s.get(), 0, nullptr));
  ASSERT_TRUE(image);
  const uint8_t* p = CFDataGetBytePtr(image->provider->data);
  // The exact product is 127.5, so the tolerance of 1 accepts rounding either way.
  EXPECT_NEAR(128, p[0], 1); // red 255 times alpha 0.5
  EXPECT_EQ(0, p[1]);
  // Byte 3 is alpha, the last component, and is stored as it is: 0.5 of 255, not multiplied by
  // itself.
  EXPECT_NEAR(128, p[3], 1);
}

// A space is identified either by name or by ICC bytes, and the cases expect exactly one of the
// two. Files without a profile get a named space, which for float samples is the linear extended
// one.
TEST_F(SourceImages, ColourSpaceFromProfileOrCode) {
  struct Case {
    const char* file;
    CFStringRef name; // null: a space made from the file's profile
    bool hasICC;
  };
  const Case cases[] = {
      {"plain.jpg", kCGColorSpaceSRGB, false},
      {"p3.jpg", nullptr, true},
      {"srgb.jpg", kCGColorSpaceSRGB, false}, // a profile named "sRGB..." becomes the named space
      {"float.tif", kCGColorSpaceExtendedLinearSRGB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Source s = openSource(at(c.file));
    CgImageRef image(CGImageSourceCreateImageAtIndex(s.get(), 0, nullptr));
    ASSERT_TRUE(image) << lastImageError();
    ASSERT_NE(nullptr, image->colorSpace);
    // The null name needs its own branch, because CFEqual is meant for two existing strings.
    if (c.name)
      EXPECT_TRUE(CFEqual(c.name, image->colorSpace->name)) << image->colorSpace->name;
    else
      EXPECT_EQ(nullptr, image->colorSpace->name);
    EXPECT_EQ(c.hasICC, !image->colorSpace->iccData.empty());
  }
}

// Covers which picture a thumbnail comes from and how large it gets. With no flag set only an
// embedded thumbnail counts; "if absent" falls back to the image; "always" ignores the embedded
// one, even when both flags are set, as the 5x4 result for turned.jpg shows.
TEST_F(SourceImages, ThumbnailOptions) {
  struct Case {
    const char* name;
    const char* file;
    ns::Dict options;
    bool nullOptions;
    uint64_t width, height; // 0: fails
  };
  const char* always = "kCGImageSourceCreateThumbnailFromImageAlways";
  const char* ifAbsent = "kCGImageSourceCreateThumbnailFromImageIfAbsent";
  const char* transform = "kCGImageSourceCreateThumbnailWithTransform";
  const char* maxSize = "kCGImageSourceThumbnailMaxPixelSize";
  // The size limit applies to the longer side and is cut to a whole number first: 3.9 becomes 3,
  // so 6x2 shrinks to 3x1, while 0.5 becomes 0, which means no limit. A limit given as text is
  // ignored, yet a flag given as the text "1" counts as set. The transform applies orientation 6,
  // a quarter turn, so 5x4 becomes 4x5.
  const Case cases[] = {
      {"embedded only, none there", "plain.jpg", {}, false, 0, 0},
      {"null options, none there", "plain.jpg", {}, true, 0, 0},
      {"embedded only", "turned.jpg", {}, false, 64, 48},
      {"if absent, none there", "plain.jpg", {{ifAbsent, ns::Any(true)}}, false, 6, 2},
      {"if absent, one there", "turned.jpg", {{ifAbsent, ns::Any(true)}}, false, 64, 48},
      {"always the image", "turned.jpg", {{always, ns::Any(true)}, {ifAbsent, ns::Any(true)}}, false, 5, 4},
      {"always false", "plain.jpg", {{always, ns::Any(false)}}, false, 0, 0},
      {"turned upright", "turned.jpg", {{always, ns::Any(true)}, {transform, ns::Any(true)}}, false, 4, 5},
      {"max 3", "plain.jpg", {{always, ns::Any(true)}, {maxSize, ns::Any(int64_t(3))}}, false, 3, 1},
      {"max 0.5 is no limit", "plain.jpg", {{always, ns::Any(true)}, {maxSize, ns::Any(0.5)}}, false, 6, 2},
      {"max as text ignored", "plain.jpg", {{always, ns::Any(true)}, {maxSize, ns::Any("3")}}, false, 6, 2},
      {"max 3.9 truncated", "plain.jpg", {{always, ns::Any(true)}, {maxSize, ns::Any(3.9)}}, false, 3, 1},
      {"flag as text 1", "plain.jpg", {{always, ns::Any("1")}}, false, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Source s = openSource(at(c.file));
    ASSERT_TRUE(s);
    // A null dictionary and an empty one are separate inputs that have to give the same answer.
    CFRef<const __CFDictionary> options(c.nullOptions ? nullptr : CFDictionaryCreate(c.options));
    // Cleared so that a text left by an earlier case cannot satisfy the check for a failure text.
    setLastImageError("");
    CgImageRef image(CGImageSourceCreateThumbnailAtIndex(s.get(), 0, options.get()));
    if (c.width == 0) {
      EXPECT_FALSE(image);
      EXPECT_FALSE(lastImageError().empty());
      continue;
    }
    ASSERT_TRUE(image) << lastImageError();
    EXPECT_EQ(c.width, image->width);
    EXPECT_EQ(c.height, image->height);
  }
}

// Indexes count from zero, so plain.jpg has only image 0. Images and thumbnails report a bad index
// or a null source with the same texts.
TEST_F(SourceImages, DecodeFailures) {
  Source s = openSource(at("plain.jpg"));
  ASSERT_TRUE(s);
  EXPECT_FALSE(CgImageRef(CGImageSourceCreateImageAtIndex(s.get(), 1, nullptr)));
  EXPECT_EQ("the file has no image 1", lastImageError());
  EXPECT_FALSE(CgImageRef(CGImageSourceCreateThumbnailAtIndex(s.get(), 7, nullptr)));
  EXPECT_EQ("the file has no image 7", lastImageError());
  EXPECT_FALSE(CgImageRef(CGImageSourceCreateImageAtIndex(nullptr, 0, nullptr)));
  EXPECT_EQ("no image source", lastImageError());
  EXPECT_FALSE(CgImageRef(CGImageSourceCreateThumbnailAtIndex(nullptr, 0, nullptr)));
  EXPECT_EQ("no image source", lastImageError());
}

// Works on a hand-made record, so it needs no files or tools and runs even where the fixture's
// tests are skipped.
TEST(SourceDecodeOptions, CompletedFromTheRecord) {
  using vxlib::imageio::PixelFormat;
  struct Case {
    int32_t depth;
    bool isFloat, hasAlpha;
    PixelFormat format;
  };
  // Depths round up to the next format that holds them: 10 bits go to rgba16, and an unknown depth
  // of 0 falls to rgba8. For float samples 16 bits stay half floats, while 64 bits are narrowed to
  // rgba32f, the widest one expected here.
  const Case cases[] = {
      {8, false, false, PixelFormat::rgba8},   {0, false, true, PixelFormat::rgba8},
      {16, false, false, PixelFormat::rgba16}, {10, false, true, PixelFormat::rgba16},
      {16, true, false, PixelFormat::rgba16f}, {32, true, true, PixelFormat::rgba32f},
      {64, true, false, PixelFormat::rgba32f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    pm::model::ImageMetadataRecord r;
    r.depth = c.depth;
    r.isFloat = c.isFloat;
    r.hasAlpha = c.hasAlpha;
    vxlib::imageio::DecodeOptions o{};
    // Frame 2 is passed because it differs from the zero that the options start with, so a
    // forgotten assignment would show.
    completeDecodeOptions(o, r, 2);
    EXPECT_EQ(c.format, o.pixelFormat);
    EXPECT_EQ(c.hasAlpha, o.premultiplyAlpha);
    EXPECT_EQ(2, o.frameIndex);
  }
}

} // namespace
