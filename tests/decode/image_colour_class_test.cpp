// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the colour class and the displayable copy, with the colour description slot faked,
// and of the colour service slots' stand-ins.
#include "decode/colour_services.h"
#include "decode/image_colour_class.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace image_colour_class_test {

using pm::decode::ImageColorDescription;
using vxlib::imageio::ColorClass;
using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// Makes a 2x2 image with no padding between rows and every byte 0x40. For rgba8 that is 4 bytes a
// pixel, so rowBytes is 8 and the buffer holds 16 bytes. Only the label says which colour space it
// is in; the bytes are the same for all of them.
Image smallImage(PixelFormat format, ColorSpaceKind space) {
  Image image;
  image.width = 2;
  image.height = 2;
  image.format = format;
  image.rowBytes = 2 * vxlib::imageio::bytesPerPixel(format);
  image.pixels.assign(image.rowBytes * 2, 0x40);
  image.colorSpace = space;
  return image;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The needle must not be empty, since an empty one matches at every position.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

class ColourClassTest : public ::testing::Test {
protected:
  // The slots are shared by the process. Resetting them before each test gives it the default
  // answers, which the last test here relies on.
  void SetUp() override { pm::decode::detail::resetColourServicesForTesting(); }
  // Also needed because the fake keeps pointers to a test's local variables, which are gone once
  // the test body returns.
  void TearDown() override { pm::decode::detail::resetColourServicesForTesting(); }
};

// A fake description: wide for Display P3, HDR for PQ; records what it was asked.
void installFakeDescription(std::string* askedPath, int* calls) {
  // The lambda captures both pointers as they are, so the variables behind them must live as long
  // as the fake is installed.
  pm::decode::ColourServices services;
  services.describeImageColor = [askedPath,
                                 calls](const pm::model::ImageMetadataRecord& properties,
                                        const std::string& path) -> std::optional<ImageColorDescription> {
    ++*calls;
    *askedPath = path;
    // Checked inside the fake, so each image that reaches the description must arrive with an RGB
    // colour model.
    EXPECT_EQ(properties.colorModel, "RGB");
    ImageColorDescription d;
    // The record holds the space as a number, so this is true only if the image's colour space was
    // passed on as its enum value.
    d.wideGamut = properties.colorSpaceCode == int32_t(ColorSpaceKind::displayP3);
    d.hdrTransfer = properties.colorSpaceCode == int32_t(ColorSpaceKind::bt2100PQ);
    return d;
  };
  pm::decode::installColourServices(services);
}

TEST_F(ColourClassTest, ClassFollowsTheDescription) {
  // Starts as "unset" so that the empty path expected below proves the fake was called. An empty
  // start would pass even if it were not.
  std::string askedPath = "unset";
  int calls = 0;
  installFakeDescription(&askedPath, &calls);
  EXPECT_EQ(vxlib::imageio::colorClassOf(smallImage(PixelFormat::rgba8, ColorSpaceKind::sRGB)),
            ColorClass::standard);
  // An image in memory has no file behind it, so the description is asked with an empty path.
  EXPECT_EQ(askedPath, "");
  EXPECT_EQ(vxlib::imageio::colorClassOf(smallImage(PixelFormat::rgba8, ColorSpaceKind::displayP3)),
            ColorClass::wideGamut);
  EXPECT_EQ(vxlib::imageio::colorClassOf(smallImage(PixelFormat::rgba16, ColorSpaceKind::bt2100PQ)),
            ColorClass::hdr);
  // Taken before the float images. Both are labelled sRGB, for which the fake reports neither wide
  // nor HDR, so the hdr result has to come from the pixel format.
  const int before = calls;
  EXPECT_EQ(vxlib::imageio::colorClassOf(smallImage(PixelFormat::rgba16f, ColorSpaceKind::sRGB)),
            ColorClass::hdr);
  EXPECT_EQ(vxlib::imageio::colorClassOf(smallImage(PixelFormat::rgba32f, ColorSpaceKind::sRGB)),
            ColorClass::hdr);
  EXPECT_EQ(calls, before) << "float pixels are HDR without asking";
}

TEST_F(ColourClassTest, DisplayableCopyConvertsOrKeeps) {
  std::string askedPath;
  int calls = 0;
  installFakeDescription(&askedPath, &calls);
  const Image p3 = smallImage(PixelFormat::rgba8, ColorSpaceKind::displayP3);
  Image copy = vxlib::imageio::displayableCopy(p3, true);
  EXPECT_EQ(copy.colorSpace, ColorSpaceKind::displayP3) << "kept wide";
  // The second argument says whether a wide gamut may stay. With false the same image has to come
  // back labelled sRGB.
  copy = vxlib::imageio::displayableCopy(p3, false);
  EXPECT_EQ(copy.colorSpace, ColorSpaceKind::sRGB);
  EXPECT_NE(copy.pixels, p3.pixels);

  const Image half = smallImage(PixelFormat::rgba16f, ColorSpaceKind::sRGB);
  copy = vxlib::imageio::displayableCopy(half, true);
  EXPECT_EQ(copy.format, PixelFormat::rgba16f);
  EXPECT_EQ(copy.pixels, half.pixels);
  copy = vxlib::imageio::displayableCopy(half, false);
  EXPECT_EQ(copy.format, PixelFormat::rgba16f) << "unconvertible: an unconverted copy";

  Image unreadable = smallImage(PixelFormat::rgba8, ColorSpaceKind::sRGB);
  // These bytes are not an ICC profile, although the image is labelled sRGB. The copy must then
  // keep both profile and pixels as they were, rather than fail or lose the profile.
  unreadable.iccProfile = "CMYK, truly";
  copy = vxlib::imageio::displayableCopy(unreadable, false);
  EXPECT_EQ(copy.iccProfile, unreadable.iccProfile);
  EXPECT_EQ(copy.pixels, unreadable.pixels);

  // A default image without pixels has to pass through with its zero width.
  Image empty;
  copy = vxlib::imageio::displayableCopy(empty, false);
  EXPECT_EQ(copy.width, 0);
}

TEST_F(ColourClassTest, MakeDisplayableGivesTheDisplayableCopyWithoutCopyingWhatNeedsNone) {
  std::string askedPath;
  int calls = 0;
  installFakeDescription(&askedPath, &calls);
  Image unreadable = smallImage(PixelFormat::rgba8, ColorSpaceKind::sRGB);
  unreadable.iccProfile = "CMYK, truly";
  // One image for each path: plain sRGB, a wide gamut, 16-bit samples, float samples, an
  // unreadable profile and an empty image. With both values of keepWide that makes twelve runs.
  const Image cases[] = {smallImage(PixelFormat::rgba8, ColorSpaceKind::sRGB),
                         smallImage(PixelFormat::rgba8, ColorSpaceKind::displayP3),
                         smallImage(PixelFormat::rgba16, ColorSpaceKind::sRGB),
                         smallImage(PixelFormat::rgba16f, ColorSpaceKind::sRGB),
                         unreadable,
                         Image()};
  for (const bool keepWide : {false, true})
    for (const Image& original : cases) {
      SCOPED_TRACE(std::to_string(int(original.format)) + " " + std::to_string(int(original.colorSpace)) +
                   (keepWide ? " keep wide" : ""));
      // The expected values come from displayableCopy and are not written out, so this test keeps
      // the two functions in step. What the results should be is checked in the test above.
      const Image expected = vxlib::imageio::displayableCopy(original, keepWide);
      // makeDisplayable changes its argument in place, and each original is needed again for the
      // second value of keepWide.
      Image image = original;
      vxlib::imageio::makeDisplayable(image, keepWide);
      EXPECT_EQ(image.format, expected.format);
      EXPECT_EQ(image.colorSpace, expected.colorSpace);
      EXPECT_EQ(image.iccProfile, expected.iccProfile);
      EXPECT_EQ(image.rowBytes, expected.rowBytes);
      EXPECT_EQ(image.pixels, expected.pixels);
    }
  // 8-bit sRGB is displayable as it is: its buffer stays, not a copy of it.
  Image plain = smallImage(PixelFormat::rgba8, ColorSpaceKind::sRGB);
  // A vector keeps its data address as long as nothing reallocates or replaces it, so an equal
  // pointer afterwards shows that the buffer was not swapped for a copy.
  const uint8_t* before = plain.pixels.data();
  vxlib::imageio::makeDisplayable(plain, false);
  EXPECT_EQ(plain.pixels.data(), before);
}

TEST_F(ColourClassTest, StandInsAnswerNothingAndLogOnce) {
  const Image p3 = smallImage(PixelFormat::rgba8, ColorSpaceKind::displayP3);
  // No fake is installed here. The same kind of image is wideGamut in ClassFollowsTheDescription,
  // but with no description the class falls back to standard.
  EXPECT_EQ(vxlib::imageio::colorClassOf(p3), ColorClass::standard);
  EXPECT_EQ(vxlib::imageio::colorClassOf(p3), ColorClass::standard);
  EXPECT_FALSE(pm::decode::colour::installedProfilePath("Display P3"));
  EXPECT_FALSE(pm::decode::colour::readImageFacts("/nowhere.jpg"));
  // Asked a second time on purpose, like colorClassOf above: the log must still hold a single line
  // for each slot.
  EXPECT_FALSE(pm::decode::colour::readImageFacts("/nowhere.jpg"));
  const std::string log = pm::test::readFile(pm::log::filePath());
  EXPECT_EQ(occurrences(log, "stand-in: describeImageColor"), 1u) << log;
  EXPECT_EQ(occurrences(log, "stand-in: installedProfilePath"), 1u);
  EXPECT_EQ(occurrences(log, "stand-in: readImageFacts"), 1u);

  pm::decode::ColourServices services;
  // Builds the width from the path length, so the result shows that the argument reached the
  // installed function.
  services.readImageFacts = [](const std::string& path) -> std::optional<pm::decode::ImageFacts> {
    return pm::decode::ImageFacts{int32_t(path.size()), 2, 6};
  };
  pm::decode::installColourServices(services);
  const auto facts = pm::decode::colour::readImageFacts("abc");
  // Stops the test if there is no value, since the lines below read through it. "abc" has three
  // characters, hence a width of 3.
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->width, 3);
  EXPECT_EQ(facts->orientation, 6);
}

} // namespace image_colour_class_test
