// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the geometry check, turning an image by an EXIF orientation, and the orientation
// transforms.
#include "foundation/imageio/image_operations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vxlib::imageio::applyOrientation;
using PixelImage = vxlib::imageio::Image;
using vxlib::imageio::OrientationTransform;
using vxlib::imageio::PixelFormat;

// A width × height rgba8 image whose pixel (x, y) holds id = y * width + x in its red byte, with
// `padding` spare bytes after every row.
PixelImage numberedImage(int width, int height, size_t padding = 0) {
  PixelImage image;
  image.width = width;
  image.height = height;
  image.rowBytes = size_t(width) * 4 + padding;
  image.pixels.assign(image.rowBytes * size_t(height), 0xEE);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + image.rowBytes * y + size_t(x) * 4;
      p[0] = uint8_t(y * width + x);
      p[1] = 0;
      p[2] = 0;
      p[3] = 255;
    }
  return image;
}

// The ids of a tightly or loosely packed rgba8 image, row by row.
std::vector<int> pixelIds(const PixelImage& image) {
  std::vector<int> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(image.pixels[image.rowBytes * y + size_t(x) * 4]);
  return out;
}

TEST(ApplyOrientation, TurnsPaddedSixteenBitRowsAndKeepsEveryOtherField) {
  // A 4 × 2 rgba16 image with 6 bytes of padding per row; each pixel's first 16-bit sample is its id.
  PixelImage in;
  in.width = 4;
  in.height = 2;
  in.format = PixelFormat::rgba16;
  in.rowBytes = 4 * 8 + 6;
  in.pixels.assign(in.rowBytes * 2, 0xAB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      uint16_t px[4] = {uint16_t(1000 + y * 4 + x), 2, 3, 65535};
      std::memcpy(in.pixels.data() + in.rowBytes * y + x * 8, px, 8);
    }
  in.hasAlpha = true;
  in.premultiplied = true;
  in.iccProfile = "profile";
  in.colorSpace = vxlib::imageio::ColorSpaceKind::displayP3;
  in.bitsPerComponent = 12;
  in.orientation = 6;
  in.fromEmbeddedPreview = true;
  in.reduced = true;
  in.sourceWidth = 400;
  in.sourceHeight = 200;

  PixelImage out;
  std::string error;
  ASSERT_TRUE(applyOrientation(in, 6, out, &error)) << error;
  ASSERT_EQ(out.width, 2);
  ASSERT_EQ(out.height, 4);
  EXPECT_EQ(out.rowBytes, 2u * 8);
  ASSERT_EQ(out.pixels.size(), 2u * 8 * 4);
  // The first row is the input's first column read from the bottom up.
  std::vector<int> got;
  for (size_t p = 0; p < out.pixels.size(); p += 8) {
    uint16_t v = 0;
    std::memcpy(&v, out.pixels.data() + p, 2);
    got.push_back(v);
  }
  EXPECT_EQ(got, (std::vector<int>{1004, 1000, 1005, 1001, 1006, 1002, 1007, 1003}));
  EXPECT_EQ(out.format, PixelFormat::rgba16);
  EXPECT_TRUE(out.hasAlpha);
  EXPECT_TRUE(out.premultiplied);
  EXPECT_EQ(out.iccProfile, "profile");
  EXPECT_EQ(out.colorSpace, vxlib::imageio::ColorSpaceKind::displayP3);
  EXPECT_EQ(out.bitsPerComponent, 12u);
  EXPECT_EQ(out.orientation, 1);
  EXPECT_TRUE(out.fromEmbeddedPreview);
  EXPECT_TRUE(out.reduced);
  EXPECT_EQ(out.sourceWidth, 400u);
  EXPECT_EQ(out.sourceHeight, 200u);
}

TEST(ApplyOrientation, OrientationOneCopiesAndSetsUpright) {
  PixelImage in = numberedImage(3, 2, 4);
  in.orientation = 8;
  PixelImage out;
  ASSERT_TRUE(applyOrientation(in, 1, out));
  EXPECT_EQ(out.pixels, in.pixels);
  EXPECT_EQ(out.rowBytes, in.rowBytes);
  EXPECT_EQ(out.orientation, 1);
}

TEST(ApplyOrientation, RefusesBadGeometryAndOrientationsLeavingTheOutput) {
  PixelImage shortBuffer = numberedImage(3, 2);
  shortBuffer.pixels.pop_back();
  PixelImage shortRows = numberedImage(3, 2);
  shortRows.rowBytes = 11;
  PixelImage hugeRows = numberedImage(3, 2);
  hugeRows.rowBytes = UINT64_MAX / 2 + 1; // rowBytes × (height − 1) + row wraps around
  PixelImage zeroWidth = numberedImage(3, 2);
  zeroWidth.width = 0;
  PixelImage negativeHeight = numberedImage(3, 2);
  negativeHeight.height = -2;
  const struct {
    const char* name;
    PixelImage image;
    int orientation;
    const char* error;
  } cases[] = {
      {"default image", PixelImage{}, 6, "the image is empty"},
      {"zero width", zeroWidth, 6, "the image is empty"},
      {"negative height", negativeHeight, 6, "the image is empty"},
      {"buffer one byte short", shortBuffer, 6, "the image buffer is smaller than its dimensions"},
      {"rows shorter than width", shortRows, 6, "the image buffer is smaller than its dimensions"},
      {"row pitch overflowing", hugeRows, 6, "the image buffer is smaller than its dimensions"},
      {"orientation 0", numberedImage(3, 2), 0, "the orientation is not 1\u20268"},
      {"orientation 9", numberedImage(3, 2), 9, "the orientation is not 1\u20268"},
  };
  for (const auto& c : cases) {
    PixelImage out = numberedImage(1, 1);
    const std::vector<uint8_t> before = out.pixels;
    std::string error;
    EXPECT_FALSE(applyOrientation(c.image, c.orientation, out, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(out.width, 1) << c.name;
    EXPECT_EQ(out.pixels, before) << c.name;
    EXPECT_FALSE(applyOrientation(c.image, c.orientation, out)) << c.name << " without an error text";
  }
  EXPECT_TRUE(vxlib::imageio::checkImage(numberedImage(3, 2, 5)));
}

TEST(OrientationTransform, CodesMapToMirrorAndTurnsAndOutsideCodesToIdentity) {
  const struct {
    int32_t code;
    OrientationTransform transform;
  } cases[] = {
      {1, {false, 0}}, {6, {false, 1}}, {3, {false, 2}}, {8, {false, 3}}, {2, {true, 0}},   {7, {true, 1}},
      {4, {true, 2}},  {5, {true, 3}},  {0, {false, 0}}, {9, {false, 0}}, {-6, {false, 0}},
  };
  for (const auto& c : cases) {
    const OrientationTransform t = vxlib::imageio::transformOfOrientation(c.code);
    EXPECT_EQ(t, c.transform) << "code " << c.code;
    EXPECT_EQ(vxlib::imageio::isIdentityTransform(t), c.transform == OrientationTransform{})
        << "code " << c.code;
  }
  EXPECT_TRUE(vxlib::imageio::isIdentityTransform({false, 0}));
  EXPECT_FALSE(vxlib::imageio::isIdentityTransform({true, 0}));
  EXPECT_FALSE(vxlib::imageio::isIdentityTransform({false, 2}));
}

TEST(OrientationTransform, AgreesWithTheTurnedPixels) {
  // Mirroring left-right (code 2) and then turning clockwise (code 6) as often as the transform
  // says gives the same pixels as turning by the code at once.
  const PixelImage in = numberedImage(3, 2);
  for (int32_t code = 1; code <= 8; ++code) {
    const OrientationTransform t = vxlib::imageio::transformOfOrientation(code);
    PixelImage step = in;
    if (t.mirrored) {
      ASSERT_TRUE(applyOrientation(PixelImage(step), 2, step));
    }
    for (int i = 0; i < t.quarterTurns; ++i) {
      ASSERT_TRUE(applyOrientation(PixelImage(step), 6, step));
    }
    PixelImage direct;
    ASSERT_TRUE(applyOrientation(in, code, direct));
    EXPECT_EQ(step.width, direct.width) << "code " << code;
    EXPECT_EQ(pixelIds(step), pixelIds(direct)) << "code " << code;
  }
}

} // namespace
