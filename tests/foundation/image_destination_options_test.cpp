// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of image destinations: opening refusals and the encode options taken from the dictionaries.
#include "foundation/imageio/image_destination.h"
#include "foundation/imageio/property_keys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using vxlib::imageio::EncodeFormat;

TEST(ImageDestination, OpeningRefusals) {
  struct Case {
    const char* name;
    const char* path;
    const char* type;
    size_t count;
    const char* error; // null: opens
  };
  const Case cases[] = {
      {"jpeg", "/tmp/x.jpg", "public.jpeg", 1, nullptr},
      {"png", "/tmp/x.png", "public.png", 1, nullptr},
      {"tiff", "/tmp/x.tif", "public.tiff", 1, nullptr},
      {"heic", "/tmp/x.heic", "public.heic", 1, nullptr},
      {"null path", nullptr, "public.jpeg", 1, "no file"},
      {"empty path", "", "public.jpeg", 1, "no file"},
      {"webp", "/tmp/x.webp", "org.webmproject.webp", 1,
       "writing org.webmproject.webp is not available on Linux yet"},
      {"heif", "/tmp/x.heif", "public.heif", 1, "writing public.heif is not available on Linux yet"},
      {"case differs", "/tmp/x.jpg", "public.JPEG", 1, "writing public.JPEG is not available on Linux yet"},
      {"empty type", "/tmp/x", "", 1, "writing this type is not available on Linux yet"},
      {"null type", "/tmp/x", nullptr, 1, "writing this type is not available on Linux yet"},
      {"two images", "/tmp/x.png", "public.png", 2, "only one image per file is written on Linux"},
      {"no image", "/tmp/x.png", "public.png", 0, "only one image per file is written on Linux"},
      // The type is checked before the count.
      {"webp, two images", "/tmp/x.webp", "org.webmproject.webp", 2,
       "writing org.webmproject.webp is not available on Linux yet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setLastImageError("");
    CFRef<VXImageDestination> d(CGImageDestinationCreateWithURL(
        c.path, c.type ? CFStringMakeConstant(c.type) : nullptr, c.count, nullptr));
    if (!c.error) {
      ASSERT_TRUE(d);
      EXPECT_EQ(c.type, d->typeIdentifier);
      EXPECT_EQ(nullptr, d->image);
      EXPECT_TRUE(d->options.empty());
    } else {
      EXPECT_FALSE(d);
      EXPECT_EQ(c.error, lastImageError());
    }
  }
}

TEST(ImageDestination, OptionsAreCopiedWhenOpened) {
  ns::Dict given{{"kCGImageDestinationLossyCompressionQuality", ns::Any(0.3)}};
  CFRef<const __CFDictionary> options(CFDictionaryCreate(given));
  CFRef<VXImageDestination> d(
      CGImageDestinationCreateWithURL("/tmp/x.jpg", CFStringMakeConstant("public.jpeg"), 1, options.get()));
  ASSERT_TRUE(d);
  EXPECT_EQ(given, d->options);
}

TEST(ImageDestination, FinalizeWithoutImage) {
  EXPECT_FALSE(CGImageDestinationFinalize(nullptr));
  EXPECT_EQ("no image destination", lastImageError());
  CFRef<VXImageDestination> d(
      CGImageDestinationCreateWithURL("/tmp/x.jpg", CFStringMakeConstant("public.jpeg"), 1, nullptr));
  CGImageDestinationAddImage(d.get(), nullptr, nullptr); // ignored
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
  EXPECT_EQ("no image was added", lastImageError());
}

const char* kQuality = "kCGImageDestinationLossyCompressionQuality";

TEST(ImageDestinationOptions, Quality) {
  struct Case {
    const char* name;
    const char* type;
    ns::Dict properties;
    ns::Dict options;
    double quality;
  };
  const Case cases[] = {
      {"jpeg default", "public.jpeg", {}, {}, 0.9},
      {"png default", "public.png", {}, {}, 0.9},
      {"tiff default", "public.tiff", {}, {}, 0.9},
      {"heic default", "public.heic", {}, {}, 0.85},
      {"from options", "public.jpeg", {}, {{kQuality, ns::Any(0.4)}}, 0.4},
      {"from properties", "public.jpeg", {{kQuality, ns::Any(0.6)}}, {}, 0.6},
      {"properties win", "public.jpeg", {{kQuality, ns::Any(0.6)}}, {{kQuality, ns::Any(0.4)}}, 0.6},
      {"text ignored", "public.jpeg", {{kQuality, ns::Any("0.5")}}, {}, 0.9},
      {"text in properties hides options",
       "public.heic",
       {{kQuality, ns::Any("0.5")}},
       {{kQuality, ns::Any(0.2)}},
       0.85},
      {"integer", "public.jpeg", {{kQuality, ns::Any(int64_t(1))}}, {}, 1.0},
      {"unsigned", "public.jpeg", {}, {{kQuality, ns::Any(uint64_t(0))}}, 0.0},
      {"bool", "public.heic", {{kQuality, ns::Any(true)}}, {}, 1.0},
      {"array ignored", "public.jpeg", {{kQuality, ns::Any(std::vector<ns::Any>{ns::Any(0.1)})}}, {}, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pm::model::ImageMetadataRecord m;
    const auto o = destinationEncodeOptions(c.type, c.properties, c.options, m);
    EXPECT_DOUBLE_EQ(c.quality, o.quality);
  }
}

TEST(ImageDestinationOptions, FormatOrientationAndTiffCompression) {
  struct Case {
    const char* name;
    const char* type;
    ns::Dict properties;
    EncodeFormat format;
    int32_t orientation;
    int32_t compression; // 0 none, 1 LZW, 2 ZIP
  };
  const auto tiff = [](ns::Any compression) { return ns::Any(ns::Dict{{"Compression", compression}}); };
  const Case cases[] = {
      {"bare jpeg", "public.jpeg", {}, EncodeFormat::jpeg, 1, 0},
      {"bare png", "public.png", {}, EncodeFormat::png, 1, 0},
      {"bare heic", "public.heic", {}, EncodeFormat::heic, 1, 0},
      {"orientation 6", "public.jpeg", {{"Orientation", ns::Any(int64_t(6))}}, EncodeFormat::jpeg, 6, 0},
      {"orientation 12", "public.jpeg", {{"Orientation", ns::Any(int64_t(12))}}, EncodeFormat::jpeg, 8, 0},
      {"orientation 0", "public.jpeg", {{"Orientation", ns::Any(int64_t(0))}}, EncodeFormat::jpeg, 1, 0},
      {"orientation -3", "public.jpeg", {{"Orientation", ns::Any(int64_t(-3))}}, EncodeFormat::jpeg, 1, 0},
      {"orientation 3.7", "public.jpeg", {{"Orientation", ns::Any(3.7)}}, EncodeFormat::jpeg, 3, 0},
      // Out of the 64-bit range the integer value is the lowest one, as on x86.
      {"orientation huge", "public.jpeg", {{"Orientation", ns::Any(1e300)}}, EncodeFormat::jpeg, 1, 0},
      {"orientation 9.5", "public.jpeg", {{"Orientation", ns::Any(9.5)}}, EncodeFormat::jpeg, 8, 0},
      {"orientation text", "public.jpeg", {{"Orientation", ns::Any("6")}}, EncodeFormat::jpeg, 1, 0},
      {"deflate 8", "public.tiff", {{"{TIFF}", tiff(ns::Any(int64_t(8)))}}, EncodeFormat::tiff, 1, 2},
      {"adobe deflate", "public.tiff", {{"{TIFF}", tiff(ns::Any(int64_t(32946)))}}, EncodeFormat::tiff, 1, 2},
      {"lzw", "public.tiff", {{"{TIFF}", tiff(ns::Any(5.0))}}, EncodeFormat::tiff, 1, 1},
      {"jpeg-in-tiff 7", "public.tiff", {{"{TIFF}", tiff(ns::Any(int64_t(7)))}}, EncodeFormat::tiff, 1, 0},
      {"none 1", "public.tiff", {{"{TIFF}", tiff(ns::Any(int64_t(1)))}}, EncodeFormat::tiff, 1, 0},
      {"text 5", "public.tiff", {{"{TIFF}", tiff(ns::Any("5"))}}, EncodeFormat::tiff, 1, 0},
      {"not a dictionary", "public.tiff", {{"{TIFF}", ns::Any(int64_t(5))}}, EncodeFormat::tiff, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pm::model::ImageMetadataRecord m;
    const auto o = destinationEncodeOptions(c.type, c.properties, {}, m);
    EXPECT_EQ(c.format, o.format);
    EXPECT_EQ(c.orientation, o.orientation);
    EXPECT_EQ(c.compression, o.tiffCompression);
    EXPECT_EQ(8, o.bitDepth);
    EXPECT_EQ(&m, o.metadata);
  }
}

TEST(ImageDestinationOptions, CameraAndLensFactsIntoMetadata) {
  const ns::Dict properties{
      {"{TIFF}", ns::Any(ns::Dict{{"Make", ns::Any("Kodak")}, {"Model", ns::Any(int64_t(42))}})},
      {"{Exif}", ns::Any(ns::Dict{
                     {"LensModel", ns::Any("Zoom")},
                     {"LensMake", ns::Any(int64_t(3))}, // not a text: left out
                     {"FocalLength", ns::Any(int64_t(35))},
                     {"FNumber", ns::Any(2.8)},
                     {"ApertureValue", ns::Any("2.97")}, // not a number: left out
                     {"FocalLenIn35mmFilm", ns::Any(52.9)},
                     {"LensSpecification", ns::Any(std::vector<ns::Any>{ns::Any(int64_t(24)), ns::Any(70.0),
                                                                        ns::Any("2.8"), ns::Any(4.0)})}})},
  };
  pm::model::ImageMetadataRecord m;
  m.exif.isoSpeedRatings = {100}; // a stale record is reset first
  destinationEncodeOptions("public.jpeg", properties, {}, m);
  EXPECT_EQ("Kodak", m.tiff.make);
  EXPECT_EQ("42", m.tiff.model); // the text of any value
  EXPECT_EQ("Zoom", m.exif.lensModel);
  EXPECT_EQ("", m.exif.lensMake);
  EXPECT_EQ(35.0, m.exif.focalLength);
  EXPECT_EQ(2.8, m.exif.fNumber);
  EXPECT_FALSE(m.exif.apertureValue);
  EXPECT_EQ(52, m.exif.focalLenIn35mmFilm);
  EXPECT_EQ((std::vector<double>{24, 70, 2.8, 4}), m.exif.lensSpecification);
  EXPECT_TRUE(m.exif.isoSpeedRatings.empty());
  // Nothing given: nothing written.
  destinationEncodeOptions("public.jpeg", {}, {}, m);
  EXPECT_EQ("", m.tiff.make);
  EXPECT_FALSE(m.exif.focalLength);
  EXPECT_TRUE(m.exif.lensSpecification.empty());
}

} // namespace
