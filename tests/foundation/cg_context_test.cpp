// SPDX-License-Identifier: GPL-3.0-or-later
// Bitmap contexts: accepted layouts, images of their pixels, and drawing with transformations,
// sampling, blending and colour conversion (a quarter turn is checked against ImageMagick).
#include "foundation/compat/cg_context.h"
#include "foundation/imageio/image_encoder.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using ContextRef = CFRef<__CGContext>;
using ImageRef = CFRef<const __CGImage>;
using SpaceRef = CFRef<const __CGColorSpace>;
using Rgba = std::array<uint8_t, 4>;

ImageRef imageOf(uint64_t width, uint64_t height, std::vector<uint8_t> bytes,
                 uint32_t info = kBitmapAlphaPremultipliedLast, CGColorSpaceRef space = nullptr,
                 uint64_t bpc = 8, uint64_t bpp = 32) {
  // The row length follows from the data, so the bytes must hold whole rows of equal length and
  // height must not be zero. Twenty-four bytes in three rows give 8. It has to be computed before
  // the vector is moved away in the next step.
  const uint64_t rowBytes = bytes.size() / height;
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  // The local references to the data and the provider end with this function. The image lives on
  // after that, so the pixels depend on the reference it holds to its provider.
  return ImageRef(CGImageCreate(width, height, bpc, bpp, rowBytes, space, info, provider.get()));
}

ContextRef rgbaContext(uint64_t width, uint64_t height, CGColorSpaceRef space = nullptr) {
  // Null memory makes the context allocate its own zeroed pixels, and a row length of 0 lets it
  // choose the shortest row, here width * 4 bytes.
  return ContextRef(
      CGBitmapContextCreate(nullptr, width, height, 8, 0, space, kBitmapAlphaPremultipliedLast));
}

Rgba pixelAt(CGContextRef context, uint64_t x, uint64_t y) {
  // Row 0 is the top row in memory, although drawing coordinates count upwards from the bottom.
  // This holds only for layouts of four bytes per pixel.
  const uint8_t* p = context->pixels + y * context->bytesPerRow + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

std::vector<uint8_t> contextBytes(CGContextRef context) {
  std::vector<uint8_t> out;
  for (uint64_t y = 0; y < context->height; ++y) {
    const uint8_t* row = context->pixels + y * context->bytesPerRow;
    // Copies only the visible part of each row and steps by bytesPerRow, so any padding is left
    // out and the result can be compared with tightly packed pixels.
    out.insert(out.end(), row, row + context->width * 4);
  }
  return out;
}

TEST(CGContext, CreationTable) {
  SpaceRef rgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  SpaceRef gray(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  struct Case {
    const char* what;
    uint64_t width, height, bpc, bytesPerRow;
    CGColorSpaceRef space;
    uint32_t info;
    bool made;
    uint64_t bpp, rowBytes;
  };
  // Where a context is made, bpp is the depth times the number of components, and a row length of
  // 0 becomes width * bpp / 8. Half-float RGBA gives 16 * 4 = 64 bits and 5 * 8 = 40 bytes. A
  // given row of 19 bytes fails because five RGBA pixels need 20, and a width of 2^29 fails
  // because its row would take 2^31 bytes.
  const Case cases[] = {
      {"RGBA, 32-bit big-endian", 5, 3, 8, 0, rgb.get(), 0x4001, true, 32, 20},
      {"half-float RGBA", 5, 3, 16, 0, rgb.get(), 0x1101, true, 64, 40},
      {"16-bit RGBA", 5, 3, 16, 0, rgb.get(), 0x1001, true, 64, 40},
      {"float RGBA", 5, 3, 32, 0, rgb.get(), 0x0101, true, 128, 80},
      {"BGRA", 5, 3, 8, 0, rgb.get(), 0x2002, true, 32, 20},
      {"RGB without alpha", 5, 3, 8, 0, rgb.get(), 0x0000, false, 0, 0},
      {"gray", 5, 3, 8, 0, gray.get(), 0x0000, true, 8, 5},
      {"gray with alpha has two components", 5, 3, 8, 0, gray.get(), 0x0001, false, 0, 0},
      {"no space is RGB", 5, 3, 8, 0, nullptr, 0x0001, true, 32, 20},
      {"given row length kept", 5, 3, 8, 64, rgb.get(), 0x0001, true, 32, 64},
      {"row shorter than its pixels", 5, 3, 8, 19, rgb.get(), 0x0001, false, 0, 0},
      {"zero width", 0, 3, 8, 0, rgb.get(), 0x0001, false, 0, 0},
      {"zero height", 5, 0, 8, 0, rgb.get(), 0x0001, false, 0, 0},
      {"zero depth", 5, 3, 0, 0, rgb.get(), 0x0001, false, 0, 0},
      {"row of 2^31 bytes", uint64_t{1} << 29, 1, 8, 0, rgb.get(), 0x0001, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextRef context(
        CGBitmapContextCreate(nullptr, c.width, c.height, c.bpc, c.bytesPerRow, c.space, c.info));
    // A refused layout must give null. The fields can only be read when a context was made, so the
    // loop goes on to the next case after this check.
    ASSERT_EQ(c.made, static_cast<bool>(context));
    if (!context) continue;
    EXPECT_EQ(c.bpp, context->bitsPerPixel);
    EXPECT_EQ(c.rowBytes, context->bytesPerRow);
    EXPECT_EQ(c.rowBytes * c.height, context->storage.size());
    EXPECT_EQ(context->storage.data(), context->pixels);
    // Fresh pixels must be zero, which is transparent black in the RGBA layouts. Later tests draw
    // into new contexts without clearing them and depend on this.
    for (uint8_t b : context->storage) ASSERT_EQ(0, b);
    // The case without a space passes null but still has to get one, so only the general check
    // below applies to it.
    if (c.space != nullptr) {
      EXPECT_EQ(c.space, context->colorSpace);
    }
    EXPECT_NE(nullptr, context->colorSpace);
    EXPECT_EQ(0, context->interpolationQuality);
    EXPECT_EQ(0, context->blendMode);
  }
  ContextRef defaultSpace(CGBitmapContextCreate(nullptr, 1, 1, 8, 0, nullptr, 1));
  EXPECT_EQ(kCGColorSpaceSRGB, defaultSpace->colorSpace->name);
}

TEST(CGContext, CallerMemoryIsDrawnIntoAndImagesAreSnapshots) {
  // Two rows of 8 bytes, each with two RGBA pixels. The vector must outlive the context, which
  // draws straight into it.
  std::vector<uint8_t> memory(2 * 8, 0);
  ContextRef context(
      CGBitmapContextCreate(memory.data(), 2, 2, 8, 8, nullptr, kBitmapAlphaPremultipliedLast));
  ASSERT_TRUE(context);
  // With memory from the caller there is no storage of its own, so code that needs the pixels must
  // go through context->pixels and not through storage.
  EXPECT_TRUE(context->storage.empty());
  ImageRef red = imageOf(1, 1, {255, 0, 0, 255});
  CGContextDrawImage(context.get(), {0, 0, 2, 2}, red.get());
  // Bytes 12 to 15 are the pixel at (1, 1): 1 * 8 + 1 * 4 = 12. The single red pixel was stretched
  // over the whole rectangle, so the last pixel is red as well.
  EXPECT_EQ((Rgba{255, 0, 0, 255}), (Rgba{memory[12], memory[13], memory[14], memory[15]}));

  // The snapshot has to be taken between the two draws. Had it shared the memory, the blue drawn
  // afterwards would show up in it.
  ImageRef snapshot(imageFromContext(context.get()));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(2u, snapshot->width);
  EXPECT_EQ(8u, snapshot->bytesPerRow);
  EXPECT_EQ(context->colorSpace, snapshot->colorSpace);
  ImageRef blue = imageOf(1, 1, {0, 0, 255, 255});
  CGContextDrawImage(context.get(), {0, 0, 2, 2}, blue.get());
  // Byte 2 is the blue channel of the first pixel, which proves that the second draw did reach the
  // caller's memory. Without this the check of the snapshot would mean nothing.
  EXPECT_EQ(255, memory[2]);
  EXPECT_EQ(255, CFDataGetBytePtr(snapshot->provider->data)[0]); // the snapshot stays red
  EXPECT_EQ(0, CFDataGetBytePtr(snapshot->provider->data)[2]);
  EXPECT_EQ(nullptr, imageFromContext(nullptr));
}

// Two columns, three rows of distinct opaque colours, top row first.
const std::vector<uint8_t> kPattern = {
    255, 0,   0,   255, 0,   255, 0,   255, // red, green
    0,   0,   255, 255, 255, 255, 0,   255, // blue, yellow
    0,   255, 255, 255, 255, 0,   255, 255, // cyan, magenta
};

TEST(CGContext, UprightDrawKeepsTheTopRowOnTop) {
  ContextRef context = rgbaContext(2, 3);
  ImageRef pattern = imageOf(2, 3, kPattern);
  // The rectangle covers the context exactly, one image pixel per context pixel. Any difference is
  // then a flip or a shift and not an effect of sampling.
  CGContextDrawImage(context.get(), {0, 0, 2, 3}, pattern.get());
  EXPECT_EQ(kPattern, contextBytes(context.get()));
}

TEST(CGContext, QuarterTurnMatchesImageMagick) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("quarter");
  vxlib::imageio::PixelView view;
  view.data = kPattern.data();
  view.rowBytes = 8;
  view.width = 2;
  view.height = 3;
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  std::string error;
  ASSERT_TRUE(vxlib::imageio::encodeToFile(dir + "/pattern.png", view, options, &error)) << error;
  // ImageMagick turns clockwise for positive angles: -90 is a quarter turn counter-clockwise.
  ASSERT_EQ(0, pm::test::run({"convert", dir + "/pattern.png", "-rotate", "-90", dir + "/turned.png"}));
  std::string size;
  // The turn swaps the sides, so 2 by 3 becomes 3 by 2. This checks the external tool's result
  // before it serves as the reference.
  ASSERT_EQ(0, pm::test::run({"identify", "-format", "%w %h", dir + "/turned.png"}, &size));
  EXPECT_EQ("3 2", size);
  ASSERT_EQ(0, pm::test::run({"convert", dir + "/turned.png", "-depth", "8", "rgba:" + dir + "/turned.raw"}));
  const std::string expected = pm::test::readFile(dir + "/turned.raw");
  // 3 * 2 pixels of 4 bytes make 24. A different size would mean that the raw file is not 8-bit
  // RGBA.
  ASSERT_EQ(24u, expected.size());

  // The orientation use: a portrait image into a landscape context, turned by π/2 in y-up space.
  for (int32_t quality : {kInterpolationNearest, kInterpolationBilinear, 0}) {
    SCOPED_TRACE(quality);
    ContextRef context = rgbaContext(3, 2);
    // The result must be the same for all three qualities: after a quarter turn the pixel centres
    // fall on pixel centres again, so filtering has nothing to mix.
    context->interpolationQuality = quality;
    context->blendMode = kBlendModeCopy;
    // The translation is called last but applies to the points first: (x, y) becomes (x, y - 3),
    // and the rotation makes that (3 - y, x). The 2 by 3 rectangle then fills 0 to 3 by 0 to 2
    // exactly. The red pixel at the image's top left, x 0 to 1 and y 2 to 3, lands at the bottom
    // left. Without the shift the image would lie outside the context.
    rotateContext(context.get(), M_PI / 2);
    translateContext(context.get(), 0, -3);
    ImageRef pattern = imageOf(2, 3, kPattern);
    CGContextDrawImage(context.get(), {0, 0, 2, 3}, pattern.get());
    EXPECT_EQ(std::vector<uint8_t>(expected.begin(), expected.end()), contextBytes(context.get()));
  }
}

TEST(CGContext, TransformsComposeInCallOrder) {
  // Scaling after translating moves by the scaled amount; the other order does not.
  ImageRef dot = imageOf(1, 1, {9, 9, 9, 255});
  ContextRef a = rgbaContext(8, 8);
  translateContext(a.get(), 1, 1);
  scaleContext(a.get(), 2, 2);
  CGContextDrawImage(a.get(), {1, 1, 1, 1}, dot.get()); // user (1,1)-(2,2) → (3,3)-(5,5)
  ContextRef b = rgbaContext(8, 8);
  scaleContext(b.get(), 2, 2);
  translateContext(b.get(), 1, 1);
  CGContextDrawImage(b.get(), {1, 1, 1, 1}, dot.get()); // user (1,1)-(2,2) → (4,4)-(6,6)
  // Rows count from the top: y-up 3..5 is rows 3..4 of 8, y-up 4..6 is rows 2..3.
  EXPECT_EQ(9, pixelAt(a.get(), 3, 4)[0]);
  EXPECT_EQ(0, pixelAt(a.get(), 5, 4)[0]);
  EXPECT_EQ(9, pixelAt(b.get(), 4, 2)[0]);
  // Column 3 lies just left of the square in b, but is covered in a. It would be filled if the two
  // orders gave the same result.
  EXPECT_EQ(0, pixelAt(b.get(), 3, 2)[0]);
  rotateContext(nullptr, 1);
  scaleContext(nullptr, 1, 1);
  translateContext(nullptr, 1, 1);
}

TEST(CGContext, SamplingQualities) {
  // 2 × 2 image scaled to 8 × 8.
  const std::vector<uint8_t> quad = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  ImageRef image = imageOf(2, 2, quad);
  ContextRef hard = rgbaContext(8, 8);
  hard->interpolationQuality = kInterpolationNearest;
  CGContextDrawImage(hard.get(), {0, 0, 8, 8}, image.get());
  std::set<uint8_t> hardValues;
  for (uint64_t y = 0; y < 8; ++y) {
    for (uint64_t x = 0; x < 8; ++x) {
      hardValues.insert(pixelAt(hard.get(), x, y)[0]);
      // Each source pixel covers a 4 by 4 block. The quad is black where both coordinates fall in
      // the same half and white elsewhere, so (1, 6) must be 255 and (5, 6) must be 0.
      EXPECT_EQ((x < 4) == (y < 4) ? 0 : 255, pixelAt(hard.get(), x, y)[0]) << x << "," << y;
    }
  }
  // No value in between may appear, since nearest sampling copies a source pixel and never mixes
  // two.
  EXPECT_EQ((std::set<uint8_t>{0, 255}), hardValues);

  ContextRef soft = rgbaContext(8, 8);
  soft->interpolationQuality = kInterpolationBilinear;
  CGContextDrawImage(soft.get(), {0, 0, 8, 8}, image.get());
  EXPECT_EQ(0, pixelAt(soft.get(), 0, 0)[0]); // corners clamp to the edge texel
  EXPECT_EQ(255, pixelAt(soft.get(), 7, 0)[0]);
  // The centre of pixel 3 lies at 3.5 / 4 = 0.875 in the source, 0.375 of the way from the first
  // texel centre to the second. Mixing both ways gives 2 * 0.375 * 0.625 * 255, about 120. The
  // wide limits only ask that mixing took place.
  const uint8_t middle = pixelAt(soft.get(), 3, 3)[0];
  EXPECT_GT(middle, 10);
  EXPECT_LT(middle, 245);

  // 4 × 1 columns black, white, white, black drawn into one pixel: plain bilinear reads only the
  // two middle columns, the best sampling averages all four.
  const std::vector<uint8_t> columns = {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
  ImageRef bars = imageOf(4, 1, columns);
  ContextRef plain = rgbaContext(1, 1);
  plain->interpolationQuality = kInterpolationBilinear;
  CGContextDrawImage(plain.get(), {0, 0, 1, 1}, bars.get());
  // The centre of the single pixel falls at 2.0 in the source, halfway between the two white
  // columns. The black ones are not read, hence exactly 255.
  EXPECT_EQ(255, pixelAt(plain.get(), 0, 0)[0]);
  ContextRef best = rgbaContext(1, 1);
  best->interpolationQuality = 3;
  CGContextDrawImage(best.get(), {0, 0, 1, 1}, bars.get());
  // The mean of 0, 255, 255 and 0 is 127.5. This shows that shrinking takes in the whole area
  // under the pixel at this quality.
  EXPECT_NEAR(128, pixelAt(best.get(), 0, 0)[0], 2);
}

TEST(CGContext, BlendModes) {
  ImageRef halfRed = imageOf(1, 1, {128, 0, 0, 128}); // premultiplied
  ImageRef blue = imageOf(1, 1, {0, 0, 255, 255});
  struct Case {
    const char* what;
    int32_t blendMode;
    Rgba expected;
  };
  // Source over adds the blue below, weighted by what the red leaves uncovered: 255 * (255 - 128)
  // / 255 = 127 for blue, and 128 + 127 = 255 for alpha. Copy ignores the blue altogether and so
  // leaves the pixel half transparent.
  const Case cases[] = {
      {"source over", 0, {128, 0, 127, 255}},
      {"other values blend too", 3, {128, 0, 127, 255}},
      {"copy replaces, alpha included", kBlendModeCopy, {128, 0, 0, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextRef context = rgbaContext(1, 1);
    CGContextDrawImage(context.get(), {0, 0, 1, 1}, blue.get());
    // The mode is set only after the blue background was drawn with the default one, so that it
    // affects the second draw alone.
    context->blendMode = c.blendMode;
    CGContextDrawImage(context.get(), {0, 0, 1, 1}, halfRed.get());
    const Rgba got = pixelAt(context.get(), 0, 0);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(c.expected[k], got[k], 1) << "channel " << k;
  }
}

TEST(CGContext, ImageLayoutsThatDraw) {
  SpaceRef gray(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t info;
    uint64_t bpc, bpp;
    CGColorSpaceRef space;
    bool drawn;
    Rgba expected;
  };
  // Straight alpha is multiplied in on the way: 200 * 128 / 255 is about 100. BGRA bytes change
  // places, so 30, 20, 10 reads as 10, 20, 30. A filler byte needs 32 bits per pixel, so the
  // 24-bit layout that claims one is not drawn.
  const Case cases[] = {
      {"24-bit RGB through the conversion", {10, 20, 30}, 0, 8, 24, nullptr, true, {10, 20, 30, 255}},
      {"24-bit RGB claiming a filler", {10, 20, 30}, kBitmapAlphaNoneSkipLast, 8, 24, nullptr, false, {}},
      {"BGRA", {30, 20, 10, 255}, 0x2002, 8, 32, nullptr, true, {10, 20, 30, 255}},
      {"straight alpha", {200, 0, 0, 128}, kBitmapAlphaLast, 8, 32, nullptr, true, {100, 0, 0, 128}},
      {"gray white", {255}, 0, 8, 8, gray.get(), true, {255, 255, 255, 255}},
      {"alpha only", {1, 2, 3, 4}, kBitmapAlphaOnly, 8, 32, nullptr, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageRef image = imageOf(1, 1, c.bytes, c.info, c.space, c.bpc, c.bpp);
    // Creation succeeds even for the layouts that cannot be drawn. They are turned down only when
    // drawing, and callers get no error for it.
    ASSERT_TRUE(image);
    ContextRef context = rgbaContext(1, 1);
    CGContextDrawImage(context.get(), {0, 0, 1, 1}, image.get());
    const Rgba got = pixelAt(context.get(), 0, 0);
    // A layout that is not drawn must leave the fresh context at zero, with no partly written
    // pixel.
    const Rgba expected = c.drawn ? c.expected : Rgba{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[k], got[k], 1) << "channel " << k;
  }
}

TEST(CGContext, ColoursAreConvertedBetweenSpaces) {
  SpaceRef p3(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  SpaceRef linear(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
  SpaceRef extended(CGColorSpaceCreateWithName(kCGColorSpaceExtendedSRGB));
  SpaceRef gray(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  ImageRef red = imageOf(1, 1, {255, 0, 0, 255});

  // sRGB red seen in Display P3 (published values 0.9175, 0.2003, 0.1387).
  ContextRef inP3 = rgbaContext(1, 1, p3.get());
  CGContextDrawImage(inP3.get(), {0, 0, 1, 1}, red.get());
  const Rgba p3Red = pixelAt(inP3.get(), 0, 0);
  // The published values times 255: 0.9175 gives 234, 0.2003 gives 51 and 0.1387 gives 35. Without
  // a conversion the pixel would stay 255, 0, 0.
  EXPECT_NEAR(234, p3Red[0], 2);
  EXPECT_NEAR(51, p3Red[1], 2);
  EXPECT_NEAR(35, p3Red[2], 2);

  // Spaces of one profile pass pixels unchanged.
  ImageRef odd = imageOf(1, 1, {17, 99, 201, 255});
  ContextRef same = rgbaContext(1, 1, extended.get());
  CGContextDrawImage(same.get(), {0, 0, 1, 1}, odd.get());
  // Compared exactly and not within a tolerance, because a trip through a conversion could shift a
  // channel by rounding.
  EXPECT_EQ((Rgba{17, 99, 201, 255}), pixelAt(same.get(), 0, 0));

  // Linear 0.5 is sRGB 0.7354.
  std::vector<uint8_t> half(16);
  // One pixel of four 32-bit floats, which is 16 bytes and matches the 128 bits per pixel passed
  // below. With an alpha of 1 the premultiplied and the straight colour are the same.
  const float values[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  std::memcpy(half.data(), values, 16);
  ImageRef linearGray =
      imageOf(1, 1, half, kBitmapAlphaPremultipliedLast | kBitmapFloatComponents, linear.get(), 32, 128);
  ContextRef srgb = rgbaContext(1, 1);
  CGContextDrawImage(srgb.get(), {0, 0, 1, 1}, linearGray.get());
  // 0.7354 * 255 is 187.5. If the linear curve were ignored, the result would be near 128.
  EXPECT_NEAR(188, pixelAt(srgb.get(), 0, 0)[0], 1);

  // Into a gray context: white stays white, and gray values keep their lightness.
  ContextRef grayContext(CGBitmapContextCreate(nullptr, 2, 1, 8, 0, gray.get(), kBitmapAlphaNone));
  ASSERT_TRUE(grayContext);
  // Two opaque pixels. The gray context stores one byte for each, so pixels[0] is the white one
  // and pixels[1] the mid gray.
  ImageRef whiteAndMid = imageOf(2, 1, {255, 255, 255, 255, 119, 119, 119, 255});
  CGContextDrawImage(grayContext.get(), {0, 0, 2, 1}, whiteAndMid.get());
  EXPECT_NEAR(255, grayContext->pixels[0], 1);
  // sRGB 119 is linear 0.184; gamma 2.2 encodes it as 0.463 (118).
  EXPECT_NEAR(118, grayContext->pixels[1], 2);
}

TEST(CGContext, DrawingDoesNothingWhenItCannot) {
  ContextRef context = rgbaContext(2, 2);
  ImageRef red = imageOf(1, 1, {255, 0, 0, 255});
  // These calls run before the transformation is changed, so each is turned down for its own
  // reason: no width, a negative height, a NaN coordinate, no image and no context.
  CGContextDrawImage(context.get(), {0, 0, 0, 2}, red.get());
  CGContextDrawImage(context.get(), {0, 0, 2, -1}, red.get());
  CGContextDrawImage(context.get(), {0, 0, NAN, 2}, red.get());
  CGContextDrawImage(context.get(), {0, 0, 2, 2}, nullptr);
  CGContextDrawImage(nullptr, {0, 0, 2, 2}, red.get());
  // This has to come last. The context stays flat from here on, and a flat transformation has no
  // inverse, so it would hide whether the earlier calls were rejected properly.
  scaleContext(context.get(), 0, 1); // a flat transformation draws nothing
  CGContextDrawImage(context.get(), {0, 0, 2, 2}, red.get());
  // 2 * 2 pixels of 4 bytes are 16, all still zero. One check at the end covers all the calls
  // because none of them may leave a trace.
  EXPECT_EQ(std::vector<uint8_t>(16, 0), contextBytes(context.get()));
}

} // namespace
