// SPDX-License-Identifier: GPL-3.0-or-later
// Images: the length check when they are made, cropping, the accepted pixel layouts and reading
// pixels as RGBA.
#include "foundation/compat/cg_image.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using ImageRef = CFRef<const __CGImage>;
using SpaceRef = CFRef<const __CGColorSpace>;
using vxlib::imageio::PixelFormat;

// Makes, crops, classifies and reads back small images, mostly from tables of cases that run
// through a few helpers. makeImage wraps a byte vector in data and provider and hands it to
// CGImageCreate, so a case states only its geometry, info bits and bytes; coordinateImage builds
// on it for the cropping cases. rasterInfoFor is asked directly whether a layout is accepted,
// while rasterImageOf and readImagePixels convert the bytes of an image that was made. The tests
// share no changing state, and references sit in CFRef, so they are given back at the end of their
// scope.
constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();

// The bytes come by value and are moved on, so a caller can pass a temporary or keep its own copy.
// The local reference to the data ends on return; the provider keeps the data alive from then on.
CFRef<const __CGDataProvider> providerOf(std::vector<uint8_t> bytes) {
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  return CFRef<const __CGDataProvider>(CGDataProviderCreateWithCFData(data.get()));
}

// Gives an empty reference when CGImageCreate refuses the arguments, so callers can test refusals
// as well as successes. The local provider reference ends on return and leaves the image as its
// only holder, which ProviderAndSpace relies on when it expects a count of 1.
ImageRef makeImage(uint64_t width, uint64_t height, uint64_t bpc, uint64_t bpp, uint64_t bytesPerRow,
                   uint32_t bitmapInfo, std::vector<uint8_t> bytes, CGColorSpaceRef space = nullptr) {
  auto provider = providerOf(std::move(bytes));
  return ImageRef(CGImageCreate(width, height, bpc, bpp, bytesPerRow, space, bitmapInfo, provider.get()));
}

// An image needs bytesPerRow for every row but the last, plus the last row's pixels rounded up to
// whole bytes. For 4 × 3 pixels of 32 bits in rows of 20 bytes that is 2 * 20 + 16 = 56, so 55
// bytes are refused.
TEST(CGImage, LengthAndSizeLimits) {
  // length is the size of the buffer handed over, not the size needed; made says whether the two
  // should fit together.
  struct Case {
    const char* what;
    uint64_t width, height, bpc, bpp, bytesPerRow;
    size_t length;
    bool made;
  };
  // Three 12-bit pixels are 36 bits, so a row takes 5 bytes. Of the wrapping cases, a width of
  // 2^62 times 32 bits is 2^67, which is 0 modulo 2^64; two steps of 2^63 also add up to 0; and
  // one step of 2^64 - 4 plus a last row of 8 bytes gives 4. A 64-byte buffer would look long
  // enough for each of these three.
  const Case cases[] = {
      {"padded rows, last row only its pixels", 4, 3, 8, 32, 20, 20 * 2 + 16, true},
      {"one byte short", 4, 3, 8, 32, 20, 20 * 2 + 15, false},
      {"packed rows exactly", 4, 3, 8, 32, 16, 48, true},
      {"12-bit pixels round the last row up", 3, 2, 4, 12, 5, 5 + 5, true},
      {"12-bit pixels one byte short", 3, 2, 4, 12, 5, 5 + 4, false},
      {"one row ignores bytesPerRow", 4, 1, 8, 32, 1000, 16, true},
      {"zero width", 0, 3, 8, 32, 16, 64, false},
      {"zero height", 4, 0, 8, 32, 16, 64, false},
      {"zero depth", 4, 3, 0, 32, 16, 64, false},
      {"zero pixel size", 4, 3, 8, 0, 16, 64, false},
      // Each of these wraps to a small number in unchecked 64-bit arithmetic.
      {"row bits overflow", uint64_t{1} << 62, 1, 8, 32, 16, 64, false},
      {"rows overflow", 1, 3, 8, 32, uint64_t{1} << 63, 64, false},
      {"rows plus last row overflow", 2, 2, 8, 32, kHuge - 3, 64, false},
      {"huge height", 1, kHuge, 8, 32, 4, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageRef image = makeImage(c.width, c.height, c.bpc, c.bpp, c.bytesPerRow, kBitmapAlphaPremultipliedLast,
                               std::vector<uint8_t>(c.length, 1));
    EXPECT_EQ(c.made, static_cast<bool>(image));
    if (image) {
      EXPECT_EQ(c.width, image->width);
      // Kept as given, even for the single row whose 1000 is far more than the 16 bytes present.
      EXPECT_EQ(c.bytesPerRow, image->bytesPerRow);
      EXPECT_EQ(kCGImageTypeTag, CFGetTypeTag(image.get()));
    }
  }
}

// Covers the two provider refusals, the space used when none is given, and what an image holds on
// to. The counts are exact, so a retain too many or too few shows.
TEST(CGImage, ProviderAndSpace) {
  EXPECT_EQ(nullptr, CGImageCreate(1, 1, 8, 32, 4, nullptr, kBitmapAlphaPremultipliedLast, nullptr));
  CFRef<__CGDataProvider> empty(new __CGDataProvider); // a provider without data
  EXPECT_EQ(nullptr, CGImageCreate(1, 1, 8, 32, 4, nullptr, kBitmapAlphaPremultipliedLast, empty.get()));

  ImageRef plain = makeImage(1, 1, 8, 32, 4, kBitmapAlphaPremultipliedLast, {1, 2, 3, 4});
  ASSERT_TRUE(plain);
  EXPECT_EQ(kCGColorSpaceSRGB, plain->colorSpace->name);

  SpaceRef p3(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  {
    ImageRef image = makeImage(1, 1, 8, 32, 4, kBitmapAlphaPremultipliedLast, {1, 2, 3, 4}, p3.get());
    EXPECT_EQ(p3.get(), image->colorSpace);
    // One reference is the test's and one the image's. Leaving the block drops the image, so the
    // count after it must be back at 1.
    EXPECT_EQ(2, p3->referenceCount.load());
    EXPECT_EQ(1, image->provider->referenceCount.load()); // the maker released its own
  }
  EXPECT_EQ(1, p3->referenceCount.load());
}

// A 100 × 100 image of 32-bit pixels holding their own column and row, rows padded to 412 bytes.
ImageRef coordinateImage(uint64_t bytesPerRow = 412) {
  // 0xEE fills the 12 bytes behind each row's 400 bytes of pixels. It is 238, which is no column
  // or row number here, so a crop that took in padding would fail the comparison.
  std::vector<uint8_t> bytes(bytesPerRow * 100, 0xEE);
  for (int y = 0; y < 100; ++y) {
    for (int x = 0; x < 100; ++x) {
      uint8_t* p = bytes.data() + y * bytesPerRow + x * 4;
      // Columns and rows stay below 100 and fit in a byte, so a pixel tells where it came from:
      // column 12, row 34 holds 12, 34, 7, 255.
      p[0] = static_cast<uint8_t>(x), p[1] = static_cast<uint8_t>(y), p[2] = 7, p[3] = 255;
    }
  }
  return makeImage(100, 100, 8, 32, bytesPerRow, kBitmapAlphaLast | kBitmapByteOrder32Big, std::move(bytes));
}

// The start of a rectangle is rounded down and its end up to whole pixels, and the result is cut
// to the image. {2.2, 3.7, 1.5, 0.1} runs from 2.2 to 3.7 across and from 3.7 to 3.8 down, so it
// gives columns 2 and 3 of row 3. If nothing is left, the result is null and not an empty image.
TEST(CGImage, CroppingTable) {
  SpaceRef p3(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  ImageRef source = coordinateImage();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // x0 and y0 are the source column and row expected in the crop's first pixel. They and the size
  // are not looked at when made is false.
  struct Case {
    const char* what;
    CGRect rect;
    bool made;
    uint64_t x0, y0, width, height;
  };
  // Minus infinity plus infinity is not a number, so that rectangle has no far edge and is
  // refused, while -1e300 + 2e300 is a finite 1e300 and gives the full picture. Such values must
  // be cut to the image before they become integers, as converting a double that is out of range
  // is undefined. A negative size is turned round first: x 30 with width -5 covers columns 25 to
  // 29.
  const Case cases[] = {
      {"inside", {10, 20, 5, 3}, true, 10, 20, 5, 3},
      {"corner beyond the top left", {-10, -10, 20, 20}, true, 0, 0, 10, 10},
      {"fractions widen to whole pixels", {0.5, 0, 1, 1}, true, 0, 0, 2, 1},
      {"fractional both ends", {2.2, 3.7, 1.5, 0.1}, true, 2, 3, 2, 1},
      {"negative size counts from the far side", {30, 40, -5, -2}, true, 25, 38, 5, 2},
      {"clamped at the bottom right", {95, 97, 50, 50}, true, 95, 97, 5, 3},
      {"whole and more", {-inf, -inf, inf, inf}, false, 0, 0, 0, 0},
      {"everything", {-1e300, -1e300, 2e300, 2e300}, true, 0, 0, 100, 100},
      {"outside", {200, 0, 5, 5}, false, 0, 0, 0, 0},
      {"touching the right edge only", {100, 0, 5, 5}, false, 0, 0, 0, 0},
      {"zero width", {1, 1, 0, 5}, false, 0, 0, 0, 0},
      {"not a number", {nan, 0, 5, 5}, false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageRef cropped(croppedImage(source.get(), c.rect));
    ASSERT_EQ(c.made, static_cast<bool>(cropped));
    if (!cropped) continue;
    EXPECT_EQ(c.width, cropped->width);
    EXPECT_EQ(c.height, cropped->height);
    EXPECT_EQ(c.width * 4, cropped->bytesPerRow); // packed, whatever the source's rows were
    EXPECT_EQ(source->bitmapInfo, cropped->bitmapInfo);
    // Compares pointers: the crop shares the source's colour space object instead of having an
    // equal one.
    EXPECT_EQ(source->colorSpace, cropped->colorSpace);
    EXPECT_EQ(8u, cropped->bitsPerComponent);
    const uint8_t* bytes = CFDataGetBytePtr(cropped->provider->data);
    // Asserted before the loop, which reads width * height * 4 bytes through a bare pointer and
    // would run past a shorter buffer.
    ASSERT_EQ(static_cast<int64_t>(c.width * c.height * 4), CFDataGetLength(cropped->provider->data));
    for (uint64_t y = 0; y < c.height; ++y) {
      for (uint64_t x = 0; x < c.width; ++x) {
        const uint8_t* p = bytes + (y * c.width + x) * 4;
        // For {10, 20, 5, 3} the first pixel must hold 10 and 20 and the last one 14 and 22.
        ASSERT_EQ(c.x0 + x, p[0]) << x << "," << y;
        ASSERT_EQ(c.y0 + y, p[1]) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(nullptr, croppedImage(nullptr, {0, 0, 1, 1}));
}

// Every second 12-bit pixel begins in the middle of a byte, so a crop could not be cut out in
// whole bytes. Making such an image still works; only cropping it is refused. One-byte pixels show
// that the limit is whole bytes, not four of them.
TEST(CGImage, CroppingNeedsWholeBytesPerPixel) {
  ImageRef twelve = makeImage(4, 2, 4, 12, 6, kBitmapAlphaNone, std::vector<uint8_t>(12, 0));
  ASSERT_TRUE(twelve);
  EXPECT_EQ(nullptr, croppedImage(twelve.get(), {0, 0, 2, 2}));
  ImageRef gray = makeImage(4, 2, 8, 8, 4, kBitmapAlphaNone, {1, 2, 3, 4, 5, 6, 7, 8});
  // Row 1 begins at byte 4 and column 1 is one further, so the crop holds the bytes at offsets 5
  // and 6, which are 6 and 7.
  ImageRef cropped(croppedImage(gray.get(), {1, 1, 2, 1}));
  ASSERT_TRUE(cropped);
  EXPECT_EQ(6, CFDataGetBytePtr(cropped->provider->data)[0]);
  EXPECT_EQ(7, CFDataGetBytePtr(cropped->provider->data)[1]);
}

// The byte order has to suit the component size. 8-bit RGBA is taken in default or 32-bit
// big-endian order, 16-bit components only as 16-bit little-endian, and 32-bit floats in default
// or 32-bit little-endian order.
TEST(CGImage, AcceptedLayouts) {
  SpaceRef rgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  SpaceRef gray(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  using L = RasterLayout;
  using A = RasterAlpha;
  // layout and alpha are compared for accepted cases only; in the refused ones they merely fill
  // the columns.
  struct Case {
    const char* what;
    CGColorSpaceRef space;
    uint64_t bpc, bpp;
    // Laid out as in Core Graphics: the alpha kind in the lowest bits, 0x100 for floats, the byte
    // order from 0x1000 up. 0x1101 is thus premultiplied alpha last, in floats, 16-bit
    // little-endian.
    uint32_t info;
    bool accepted;
    L layout;
    A alpha;
  };
  // Alpha first is accepted only in 32-bit little-endian order: a word with alpha, red, green and
  // blue from its high end down is stored as blue, green, red, alpha, which is bgra8. In the other
  // orders tried, alpha really comes first in memory, and no layout matches that.
  const Case cases[] = {
      {"gray", gray.get(), 8, 8, 0, true, L::gray8, A::opaque},
      {"gray with alpha", gray.get(), 8, 16, 1, false, L::gray8, A::opaque},
      {"gray 8 bits with alpha kind", gray.get(), 8, 8, 1, false, L::gray8, A::opaque},
      {"gray 16 bits", gray.get(), 16, 16, 0, false, L::gray8, A::opaque},
      {"RGBA premultiplied", rgb.get(), 8, 32, 0x0001, true, L::rgba8, A::premultiplied},
      {"RGBA premultiplied, 32-bit big-endian", rgb.get(), 8, 32, 0x4001, true, L::rgba8, A::premultiplied},
      {"RGBA straight", rgb.get(), 8, 32, 0x0003, true, L::rgba8, A::unpremultiplied},
      {"RGB and filler", rgb.get(), 8, 32, 0x0005, true, L::rgbx8, A::opaque},
      {"no space counts as RGB", nullptr, 8, 32, 0x0001, true, L::rgba8, A::premultiplied},
      {"RGBA in 16-bit little-endian order", rgb.get(), 8, 32, 0x1001, false, L::rgba8, A::opaque},
      {"RGBA in 32-bit little-endian order", rgb.get(), 8, 32, 0x2001, false, L::rgba8, A::opaque},
      {"RGBA in 16-bit big-endian order", rgb.get(), 8, 32, 0x3001, false, L::rgba8, A::opaque},
      {"8-bit float", rgb.get(), 8, 32, 0x0101, false, L::rgba8, A::opaque},
      {"RGB without filler", rgb.get(), 8, 32, 0x0000, false, L::rgba8, A::opaque},
      {"alpha only", rgb.get(), 8, 32, 0x0007, false, L::rgba8, A::opaque},
      {"BGRA premultiplied", rgb.get(), 8, 32, 0x2002, true, L::bgra8, A::premultiplied},
      {"BGRA straight", rgb.get(), 8, 32, 0x2004, true, L::bgra8, A::unpremultiplied},
      {"BGR and filler", rgb.get(), 8, 32, 0x2006, true, L::bgra8, A::opaque},
      {"alpha first in default order", rgb.get(), 8, 32, 0x0002, false, L::rgba8, A::opaque},
      {"alpha first, 32-bit big-endian", rgb.get(), 8, 32, 0x4002, false, L::rgba8, A::opaque},
      {"16-bit integer", rgb.get(), 16, 64, 0x1001, true, L::rgba16, A::premultiplied},
      {"16-bit integer with filler", rgb.get(), 16, 64, 0x1005, true, L::rgba16, A::opaque},
      {"half float", rgb.get(), 16, 64, 0x1101, true, L::rgba16f, A::premultiplied},
      {"half float straight", rgb.get(), 16, 64, 0x1103, true, L::rgba16f, A::unpremultiplied},
      {"16-bit big-endian", rgb.get(), 16, 64, 0x3001, false, L::rgba8, A::opaque},
      {"16-bit default order", rgb.get(), 16, 64, 0x0001, false, L::rgba8, A::opaque},
      {"16-bit alpha first", rgb.get(), 16, 64, 0x1002, false, L::rgba8, A::opaque},
      {"float", rgb.get(), 32, 128, 0x0101, true, L::rgba32f, A::premultiplied},
      {"float, 32-bit little-endian", rgb.get(), 32, 128, 0x2103, true, L::rgba32f, A::unpremultiplied},
      {"float, 32-bit big-endian", rgb.get(), 32, 128, 0x4101, false, L::rgba8, A::opaque},
      {"float, 16-bit little-endian", rgb.get(), 32, 128, 0x1101, false, L::rgba8, A::opaque},
      {"32-bit integer", rgb.get(), 32, 128, 0x0001, false, L::rgba8, A::opaque},
      {"24-bit RGB", rgb.get(), 8, 24, 0x0000, false, L::rgba8, A::opaque},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<RasterInfo> info = rasterInfoFor(3, 2, c.bpc, c.bpp, c.info, c.space);
    ASSERT_EQ(c.accepted, info.has_value());
    if (!info) continue;
    EXPECT_EQ(c.layout, info->layout);
    EXPECT_EQ(c.alpha, info->alpha);
    EXPECT_EQ(c.bpp / 8, info->bytesPerPixel());
    // Must be set for the case without a colour space too.
    EXPECT_TRUE(info->colorProfile);
  }
  // Depth, pixel size and info bits are those of an accepted case, so only the side, one above the
  // limit or zero, can cause the refusal.
  EXPECT_FALSE(rasterInfoFor(kMaxRasterSide + 1, 1, 8, 32, 1, nullptr));
  EXPECT_FALSE(rasterInfoFor(0, 1, 8, 32, 1, nullptr));
}

// Puts the low byte first whatever the host's own order: 0x1234 becomes 0x34, 0x12.
std::vector<uint8_t> le16(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out;
  for (uint16_t v : values)
    out.push_back(static_cast<uint8_t>(v & 0xFF)), out.push_back(static_cast<uint8_t>(v >> 8));
  return out;
}

// Whatever the source order, the record holds red, green, blue, alpha. More is readable here than
// rasterInfoFor accepts: 24-bit RGB has no raster layout, yet it is widened to RGBA. The cases
// that carry alpha use straight alpha, so no colour value is rescaled.
TEST(CGImage, RasterConversionTable) {
  SpaceRef gray(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  struct Case {
    const char* what;
    uint64_t bpc, bpp;
    uint32_t info;
    CGColorSpaceRef space;
    std::vector<uint8_t> bytes; // one pixel
    bool readable;
    PixelFormat format;
    std::vector<uint8_t> expected; // the record pixel
  };
  // The same six bytes are read twice as 48-bit RGB: 0x12, 0x34 is 0x1234 in default order, which
  // counts as big-endian, and 0x3412 with 0x1000 set. Full alpha depends on the format: 255,
  // 0xFFFF, or 0x3C00, which is 1.0 as a half float, where 0xFFFF would be not a number.
  const Case cases[] = {
      {"RGBA kept", 8, 32, 0x0003, nullptr, {10, 20, 30, 40}, true, PixelFormat::rgba8, {10, 20, 30, 40}},
      {"BGRA reordered",
       8,
       32,
       0x2004,
       nullptr,
       {30, 20, 10, 40},
       true,
       PixelFormat::rgba8,
       {10, 20, 30, 40}},
      {"filler becomes full alpha",
       8,
       32,
       0x0005,
       nullptr,
       {10, 20, 30, 7},
       true,
       PixelFormat::rgba8,
       {10, 20, 30, 255}},
      {"leading filler becomes full alpha",
       8,
       32,
       0x2006,
       nullptr,
       {30, 20, 10, 7},
       true,
       PixelFormat::rgba8,
       {10, 20, 30, 255}},
      {"gray repeated", 8, 8, 0, gray.get(), {99}, true, PixelFormat::rgba8, {99, 99, 99, 255}},
      {"24-bit RGB gains alpha",
       8,
       24,
       0,
       nullptr,
       {10, 20, 30},
       true,
       PixelFormat::rgba8,
       {10, 20, 30, 255}},
      {"24-bit RGB with filler kind", 8, 24, 5, nullptr, {10, 20, 30}, false, PixelFormat::rgba8, {}},
      {"48-bit RGB big-endian",
       16,
       48,
       0,
       nullptr,
       {0x12, 0x34, 0, 1, 0xFF, 0},
       true,
       PixelFormat::rgba16,
       le16({0x1234, 0x0001, 0xFF00, 0xFFFF})},
      {"48-bit RGB little-endian",
       16,
       48,
       0x1000,
       nullptr,
       {0x12, 0x34, 0, 1, 0xFF, 0},
       true,
       PixelFormat::rgba16,
       le16({0x3412, 0x0100, 0x00FF, 0xFFFF})},
      {"48-bit float", 16, 48, 0x1100, nullptr, {0, 0, 0, 0, 0, 0}, false, PixelFormat::rgba16, {}},
      {"16-bit with filler gains full alpha", 16, 64, 0x1005, nullptr, le16({1, 2, 3, 4}), true,
       PixelFormat::rgba16, le16({1, 2, 3, 0xFFFF})},
      {"half float with filler gains 1.0", 16, 64, 0x1105, nullptr, le16({0x3800, 0, 0, 0}), true,
       PixelFormat::rgba16f, le16({0x3800, 0, 0, 0x3C00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a single pixel the vector is the whole row: 3 bytes for 24-bit RGB, 6 for 48-bit.
    const uint64_t rowBytes = c.bytes.size();
    ImageRef image = makeImage(1, 1, c.bpc, c.bpp, rowBytes, c.info, c.bytes, c.space);
    // Holds for the unreadable cases too, so that their refusal is seen to come from rasterImageOf
    // and not from CGImageCreate.
    ASSERT_TRUE(image);
    const std::optional<RasterImage> raster = rasterImageOf(image.get());
    ASSERT_EQ(c.readable, raster.has_value());
    if (!raster) continue;
    EXPECT_EQ(c.format, raster->pixels.format);
    EXPECT_EQ(c.expected, raster->pixels.pixels);
  }
}

// A picture large enough to be read in bands: every row as it was, the padding left out, the
// filler of an opaque layout at its maximum and a real alpha kept.
TEST(CGImage, ALargePictureIsReadRowForRowWithItsAlpha) {
  struct Case {
    const char* what;
    uint64_t bpc, bpp;
    uint32_t info;
    PixelFormat format;
    std::vector<uint8_t> opaque; // the alpha channel's bytes when it is filled; empty: kept
  };
  // The length of opaque doubles as the size of a component: one byte for 0xFF, two for 0x00,
  // 0x3C, which is the half float 1.0 with its low byte first.
  const Case cases[] = {
      {"8-bit filler", 8, 32, kBitmapAlphaNoneSkipLast, PixelFormat::rgba8, {0xFF}},
      {"8-bit alpha", 8, 32, kBitmapAlphaLast, PixelFormat::rgba8, {}},
      {"16-bit filler",
       16,
       64,
       kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast,
       PixelFormat::rgba16,
       {0xFF, 0xFF}},
      {"half-float filler",
       16,
       64,
       kBitmapByteOrder16Little | kBitmapFloatComponents | kBitmapAlphaNoneSkipLast,
       PixelFormat::rgba16f,
       {0x00, 0x3C}},
  };
  constexpr uint64_t kWidth = 1601, kHeight = 1303; // 8.3 MB of 8-bit rows, 16.7 MB of 16-bit ones
  for (const Case& c : cases) {
    // Each source row ends in 24 bytes of padding: 6404 bytes of pixels in 6428 for the 8-bit
    // cases, 12808 in 12832 for the 16-bit ones.
    const uint64_t pixelBytes = c.bpp / 8, outRow = kWidth * pixelBytes, rowBytes = outRow + 24;
    std::vector<uint8_t> bytes(rowBytes * kHeight);
    uint32_t seed = 12345;
    // The seed starts anew for each case, so a failure repeats. The top byte is taken because the
    // low bits of such a generator repeat after short periods; the unsigned state wraps by
    // definition.
    for (uint8_t& b : bytes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> expected;
    for (uint64_t y = 0; y < kHeight; ++y) {
      const uint8_t* row = bytes.data() + y * rowBytes;
      expected.insert(expected.end(), row, row + outRow);
      // Alpha is the fourth component, so it lies 3 bytes into an 8-bit pixel and 6 into a 16-bit
      // one. An empty opaque ends the loop at once and leaves the alpha as it was.
      for (uint64_t x = 0; x < kWidth && !c.opaque.empty(); ++x)
        std::memcpy(expected.data() + y * outRow + x * pixelBytes + 3 * c.opaque.size(), c.opaque.data(),
                    c.opaque.size());
    }
    ImageRef image = makeImage(kWidth, kHeight, c.bpc, c.bpp, rowBytes, c.info, bytes);
    ASSERT_TRUE(image) << c.what;
    const std::optional<RasterImage> raster = rasterImageOf(image.get());
    ASSERT_TRUE(raster) << c.what;
    EXPECT_EQ(c.format, raster->pixels.format) << c.what;
    EXPECT_EQ(outRow, raster->pixels.rowBytes) << c.what;
    EXPECT_TRUE(raster->pixels.pixels == expected) << c.what;
  }
}

// Colour is divided by alpha: 128 at alpha 128 becomes 255, as does 64 at alpha 64, while alpha
// 255 changes nothing. Alpha 0 has to give zeros without a division. The 0xAA padding must not
// appear in the output.
TEST(CGImage, ReadingPixelsUndoesPremultiplicationAndKeepsRows) {
  // Two rows of two premultiplied pixels, rows padded to 12 bytes.
  std::vector<uint8_t> bytes = {128, 0,  0,  128, 0, 0,  0, 0,  0xAA, 0xAA, 0xAA, 0xAA,
                                10,  20, 30, 255, 0, 64, 0, 64, 0xAA, 0xAA, 0xAA, 0xAA};
  ImageRef image = makeImage(2, 2, 8, 32, 12, kBitmapAlphaPremultipliedLast, bytes);
  std::vector<uint8_t> out;
  ASSERT_TRUE(readImagePixels(image.get(), PixelFormat::rgba8, out));
  const std::vector<uint8_t> expected = {255, 0, 0, 128, 0, 0, 0, 0, 10, 20, 30, 255, 0, 255, 0, 64};
  EXPECT_EQ(expected, out);
  ASSERT_TRUE(readImagePixels(image.get(), PixelFormat::rgba16, out));
  // Four pixels of four 16-bit components are 32 bytes. The vector still held 16 from the read
  // before, so this also shows that it is replaced; appending would give 48.
  EXPECT_EQ(16u * 2, out.size());
  ImageRef refused = makeImage(1, 1, 8, 32, 4, kBitmapAlphaOnly, {1, 2, 3, 4});
  EXPECT_FALSE(readImagePixels(refused.get(), PixelFormat::rgba8, out));
  EXPECT_FALSE(readImagePixels(nullptr, PixelFormat::rgba8, out));
}

} // namespace
