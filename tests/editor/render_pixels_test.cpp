// SPDX-License-Identifier: GPL-3.0-or-later
// A render job's pixels and histogram: rasterising images in both layouts, the histogram against a
// double-precision reference, and the binary16 converter the job relies on.
#include "develop/delivery.h"
#include "develop/float_half.h"
#include "editor/render_pixels.h"
#include "tests/editor/file_host_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace pm::editor;

namespace {

// The histogram computed straight from its definition, in doubles.
std::array<double, kHistogramValues> referenceHistogram(const std::vector<uint8_t>& rgba, int64_t w,
                                                        int64_t h) {
  std::array<double, kHistogramValues> counts{};
  // Integer division, so a longer side below 1024 gives a step of 1 and each pixel counts. For
  // 1100x300 the step is 2 in both directions, which takes 550 x 150 = 82500 samples.
  const int64_t step = std::max<int64_t>(1, std::max(w, h) / 512);
  // The sRGB decoding curve, linear near black and a power above it. Codes up to 10 (10 / 255 =
  // 0.039) take the linear part, 11 (0.043) is the first on the power part.
  auto lin = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The CIE Lab curve: a cube root with a straight piece near zero. The two pieces meet at about
  // 0.207, so there is no jump at the threshold.
  auto f = [](double t) { return t > 0.008856452 ? std::cbrt(t) : 7.787037 * t + 0.13793103; };
  auto byte = [](double v) { return std::clamp(std::round(v), 0.0, 255.0); };
  for (int64_t y = 0; y < h; y += step)
    for (int64_t x = 0; x < w; x += step) {
      const uint8_t* p = &rgba[size_t((y * w + x) * 4)];
      const int r = p[0], g = p[1], b = p[2];
      // The weights add up to 4096, and the 2048 turns the floor into rounding to nearest. White
      // gives floor(255.5) = 255, so the index stays inside the first block of 256.
      counts[size_t(std::floor((871.0 * r + 2929.0 * g + 296.0 * b + 2048.0) / 4096.0))] += 1;
      counts[256 + size_t(r)] += 1;
      counts[512 + size_t(g)] += 1;
      counts[768 + size_t(b)] += 1;
      const double lr = lin(r), lg = lin(g), lb = lin(b);
      // The factors of each row add up to about 1, so white has X, Y and Z near 1. A grey has
      // nearly equal X, Y and Z, which puts it in the middle of both colour-difference blocks
      // below.
      const double X = 0.45221165 * lr + 0.39941224 * lg + 0.14837609 * lb;
      const double Y = 0.22249317 * lr + 0.716887 * lg + 0.06061981 * lb;
      const double Z = 0.016875342 * lr + 0.11765941 * lg + 0.8654652 * lb;
      // Lightness runs from 0 to 100 and is spread over bins 0 to 255: white gives 116 - 16 = 100
      // and so bin 255.
      counts[1024 + size_t(byte((116 * f(Y) - 16) / 100 * 255))] += 1;
      // This difference is signed. Dividing by 256 and adding 0.5 puts zero at 127.5, the middle
      // of the block; the clamp in byte keeps extreme colours inside it.
      counts[1280 + size_t(byte((500 * (f(X) - f(Y)) / 256 + 0.5) * 255))] += 1;
      counts[1536 + size_t(byte((200 * (f(Y) - f(Z)) / 256 + 0.5) * 255))] += 1;
    }
  // Each block of 256 bins is scaled on its own. The tallest of bins 1 to 254 sets the scale,
  // while the two end bins are left out so that clipped blacks or whites do not flatten the rest.
  // With 4 as the tallest inner bin, an end bin holding 10 becomes min(1, 2.5) = 1. Starting at 1
  // also avoids a division by zero in an empty block.
  for (size_t block = 0; block < 7; ++block) {
    double scale = 1;
    for (size_t i = 1; i < 255; ++i) scale = std::max(scale, counts[block * 256 + i]);
    for (size_t i = 0; i < 256; ++i) counts[block * 256 + i] = std::min(1.0, counts[block * 256 + i] / scale);
  }
  return counts;
}

// The same seed gives the same frame, so a failure can be repeated. The fourth byte of each pixel
// is 255 and takes no number from the generator.
std::vector<uint8_t> randomFrame(int64_t w, int64_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(w * h * 4));
  for (size_t i = 0; i < px.size(); ++i) px[i] = (i % 4 == 3) ? 255 : uint8_t(rng() >> 24);
  return px;
}

} // namespace

TEST(RenderPixels, HistogramMatchesTheReference) {
  // 1100 wide: the sampling step is 2; the second frame visits every pixel.
  for (auto [w, h] : {std::pair<int64_t, int64_t>{1100, 300}, {37, 23}}) {
    const std::vector<uint8_t> px = randomFrame(w, h, uint32_t(w));
    const auto got = histogramOf(px.data(), px.size(), w, h, false);
    ASSERT_TRUE(got.has_value());
    const auto want = referenceHistogram(px, w, h);
    // The index in the message names block and bin together: 300 is block 1, red, at code 300 -
    // 256 = 44.
    for (size_t i = 0; i < kHistogramValues; ++i) ASSERT_NEAR((*got)[i], want[i], 1e-6) << w << " bin " << i;
    // The same frame as half floats of the same codes gives the same histogram.
    std::vector<uint8_t> half(px.size() * 2);
    for (size_t i = 0; i < px.size(); ++i) {
      // Half floats just below 1 are 1 / 2048 apart, about an eighth of an 8-bit step, so rounding
      // back to 8 bits finds the code it started from. That is why the reference of the 8-bit
      // frame serves for both.
      const uint16_t v = pm::develop::floatToHalf(float(px[i]) / 255.0f);
      // Low byte first, the order in which the half layout is read.
      half[i * 2] = uint8_t(v & 0xFF);
      half[i * 2 + 1] = uint8_t(v >> 8);
    }
    const auto fromHalf = histogramOf(half.data(), half.size(), w, h, true);
    ASSERT_TRUE(fromHalf.has_value());
    for (size_t i = 0; i < kHistogramValues; ++i)
      ASSERT_NEAR((*fromHalf)[i], want[i], 1e-6) << "half bin " << i;
  }
}

TEST(RenderPixels, HistogramEdgeCases) {
  std::vector<uint8_t> black(64 * 8 * 4, 0);
  // All 512 pixels fall in bin 0 of the first block; with a scale of 1 the count is capped to 1.
  const auto h = histogramOf(black.data(), black.size(), 64, 8, false);
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ((*h)[0], 1.0f); // the scale stays 1: bin 0 alone does not set it
  for (size_t i = 1; i < 256; ++i) ASSERT_EQ((*h)[i], 0.0f) << i;
  // The buffer holds 2048 bytes, far more than 1x64 or 64x1 needs, so it is the side of 1 that is
  // refused here, not the size.
  EXPECT_FALSE(histogramOf(black.data(), black.size(), 1, 64, false).has_value());
  EXPECT_FALSE(histogramOf(black.data(), black.size(), 64, 1, false).has_value());
  // 64 x 8 x 4 = 2048 bytes are needed; one byte less is refused rather than read in part.
  EXPECT_FALSE(histogramOf(black.data(), black.size() - 1, 64, 8, false).has_value());
  EXPECT_FALSE(histogramOf(black.data(), black.size(), 64, 8, true).has_value())
      << "half needs twice the bytes";
  EXPECT_FALSE(histogramOf(nullptr, 0, 64, 8, false).has_value());
  // Infinite and NaN halves count as 0.
  std::vector<uint8_t> odd(4 * 4 * 8, 0);
  // A half pixel takes 8 bytes. The buffer starts as zeros, so setting the high byte at the odd
  // offset is enough: 0x7C there makes 0x7C00.
  for (size_t i = 0; i < odd.size(); i += 8) {
    odd[i + 1] = 0x7C;                    // red +infinity
    odd[i + 3] = 0x7E;                    // green NaN
    odd[i + 4] = 0x00, odd[i + 5] = 0x3C; // blue 1.0
  }
  const auto hh = histogramOf(odd.data(), odd.size(), 4, 4, true);
  ASSERT_TRUE(hh.has_value());
  // All 16 pixels sit in an end bin, which does not set the scale, so 16 / 1 is capped to 1. Red
  // is expected at code 0 and blue at code 255.
  EXPECT_EQ((*hh)[256 + 0], 1.0f);
  EXPECT_EQ((*hh)[768 + 255], 1.0f);
}

TEST(RenderPixels, RasterizeBothLayouts) {
  host_test::ImageRef image(host_test::solidImage(5, 3, 255, 128, 0));
  const auto eight = rasterize(image.get(), false);
  ASSERT_TRUE(eight.has_value());
  EXPECT_EQ(eight->width, 5);
  EXPECT_EQ(eight->height, 3);
  // 5 x 3 pixels of 4 bytes with no padding between rows; the half layout below takes 8 bytes a
  // pixel, so 120.
  ASSERT_EQ(eight->bytes.size(), 60u);
  EXPECT_EQ((std::vector<uint8_t>(eight->bytes.begin(), eight->bytes.begin() + 4)),
            (std::vector<uint8_t>{255, 128, 0, 255}));
  const auto half = rasterize(image.get(), true);
  ASSERT_TRUE(half.has_value());
  ASSERT_EQ(half->bytes.size(), 120u);
  auto channel = [&](size_t i) {
    return pm::develop::halfToFloat(uint16_t(half->bytes[i * 2] | (half->bytes[i * 2 + 1] << 8)));
  };
  // The tolerances leave room for rounding to half precision, yet stay below one 8-bit step (1 /
  // 255 = 0.0039), so a channel that is one code off still fails.
  EXPECT_NEAR(channel(0), 1.0f, 1e-3);
  EXPECT_NEAR(channel(1), 128.0f / 255.0f, 2e-3);
  EXPECT_NEAR(channel(2), 0.0f, 1e-3);
  EXPECT_NEAR(channel(3), 1.0f, 1e-3);
  EXPECT_FALSE(rasterize(nullptr, false).has_value());
}

TEST(RenderPixels, HalfFromFloat) {
  struct Case {
    float x;
    uint16_t half;
  };
  // The converter clamps instead of following IEEE for special values: negatives and NaN become 0,
  // and anything above 65504, infinity included, becomes 0x7BFF, the largest finite half. At the
  // low end 2^-24 is the smallest half above zero, and 2^-26, a quarter of it, rounds to 0.
  const Case cases[] = {{-1.0f, 0},
                        {0.0f, 0},
                        {std::nanf(""), 0},
                        {1.0f, 0x3C00},
                        {1e9f, 0x7BFF},
                        {65504.0f, 0x7BFF},
                        {std::ldexp(1.0f, -24), 1},
                        {std::ldexp(1.0f, -26), 0},
                        {std::numeric_limits<float>::infinity(), 0x7BFF}};
  for (const Case& c : cases) EXPECT_EQ(pm::develop::floatToHalf(c.x), c.half) << c.x;
}

namespace {

struct LayoutCase {
  const char* name;
  uint64_t bitsPerComponent;
  uint32_t bitmapInfo;
  CFStringRef space;
};

// The bitmap draw of an image at its own size into the job's 8-bit sRGB frame: what rasterize
// must give for every kind of image, whichever road it takes.
std::vector<uint8_t> drawnFrame(CGImageRef image) {
  const uint64_t w = image->width, h = image->height;
  std::vector<uint8_t> out(size_t(w * h * 4), 0);
  CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  // The context draws straight into out's memory, so out must not be resized while the context is
  // in use. The context is released before out is returned.
  CGContextRef context = CGBitmapContextCreate(out.data(), w, h, 8, w * 4, srgb.get(),
                                               kBitmapByteOrder32Big | kBitmapAlphaPremultipliedLast);
  // Copy replaces the zeros of the buffer with the image's pixels instead of blending over them.
  context->blendMode = kBlendModeCopy;
  CGContextDrawImage(context, CGRect{0, 0, double(w), double(h)}, image);
  CFRelease(context);
  return out;
}

// An image over the given bytes (rows of rowBytes) in the named colour space.
host_test::ImageRef imageOfBytes(std::vector<uint8_t> bytes, uint64_t w, uint64_t h,
                                 uint64_t bitsPerComponent, uint64_t rowBytes, uint32_t bitmapInfo,
                                 CFStringRef spaceName) {
  // The caller must pass at least rowBytes x h bytes. Four components a pixel are assumed, so bits
  // per pixel is four times bitsPerComponent.
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> space(CGColorSpaceCreateWithName(spaceName));
  return host_test::ImageRef(CGImageCreate(w, h, bitsPerComponent, bitsPerComponent * 4, rowBytes,
                                           space.get(), bitmapInfo, provider.get()));
}

} // namespace

TEST(RenderPixels, RasterizeGivesTheBitmapDrawOfEveryLayout) {
  // Rows are padded, so a road that ignores the row stride shows; the 16-bit images carry every
  // channel value 0..65535 once in each channel.
  const LayoutCase cases[] = {
      {"8-bit premultiplied", 8, kBitmapByteOrder32Big | kBitmapAlphaPremultipliedLast, kCGColorSpaceSRGB},
      {"8-bit filler byte", 8, kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB},
      {"8-bit straight alpha", 8, kBitmapAlphaLast, kCGColorSpaceSRGB},
      {"8-bit Display P3", 8, kBitmapAlphaNoneSkipLast, kCGColorSpaceDisplayP3},
      {"16-bit premultiplied", 16, kBitmapByteOrder16Little | kBitmapAlphaPremultipliedLast,
       kCGColorSpaceSRGB},
      {"16-bit filler", 16, kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB},
      {"16-bit linear", 16, kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast, kCGColorSpaceLinearSRGB},
      {"half float", 16, kBitmapByteOrder16Little | kBitmapFloatComponents | kBitmapAlphaPremultipliedLast,
       kCGColorSpaceSRGB},
  };
  // 256 x 256 = 65536 pixels, exactly as many as there are 16-bit values; a smaller frame would
  // leave some values untested.
  constexpr uint64_t w = 256, h = 256, pad = 24;
  for (const LayoutCase& c : cases) {
    // Four components of bitsPerComponent / 8 bytes each: 4 bytes a pixel for 8 bits, 8 for 16.
    const uint64_t pixelBytes = c.bitsPerComponent / 2;
    const uint64_t rowBytes = w * pixelBytes + pad;
    std::mt19937 rng(7);
    // The padding keeps 0xEE, so reading it as pixels changes the result from the second row on.
    std::vector<uint8_t> px(size_t(rowBytes * h), 0xEE);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        uint8_t* p = px.data() + y * rowBytes + x * pixelBytes;
        if (c.bitsPerComponent == 8) {
          for (int k = 0; k < 4; ++k) p[k] = uint8_t(rng() >> 24);
          p[3] = std::max({p[0], p[1], p[2], p[3]}); // premultiplied colour never exceeds alpha
          continue;
        }
        const uint16_t every = uint16_t(y * w + x);
        // The complement and the exclusive-or are both one-to-one, so the second and third channel
        // also run through all 65536 values, but in other orders than the first. Pixel 1 holds 1,
        // 65534 and 0x5A5B.
        uint16_t v[4] = {every, uint16_t(65535 - every), uint16_t(every ^ 0x5A5A), 65535};
        // The float layout spreads 0..65535 over 0..1.5, so values above 1 are drawn too. Its
        // alpha becomes 1.5, the top of that range, so colour stays within alpha without the step
        // the integer premultiplied layout needs.
        if (c.bitmapInfo & kBitmapFloatComponents)
          for (uint16_t& half : v) half = pm::develop::floatToHalf(float(half) / 65535.0f * 1.5f);
        else if ((c.bitmapInfo & kBitmapAlphaMask) == kBitmapAlphaPremultipliedLast)
          v[3] = std::max({v[0], v[1], v[2], uint16_t(rng() >> 16)});
        for (int k = 0; k < 4; ++k) {
          p[k * 2] = uint8_t(v[k] & 0xFF);
          p[k * 2 + 1] = uint8_t(v[k] >> 8);
        }
      }
    host_test::ImageRef image =
        imageOfBytes(std::move(px), w, h, c.bitsPerComponent, rowBytes, c.bitmapInfo, c.space);
    ASSERT_TRUE(image) << c.name;
    const std::optional<RasterPixels> frame = rasterize(image.get(), false);
    ASSERT_TRUE(frame.has_value()) << c.name;
    EXPECT_EQ(frame->width, int64_t(w));
    EXPECT_EQ(frame->height, int64_t(h));
    const std::vector<uint8_t> want = drawnFrame(image.get());
    ASSERT_EQ(frame->bytes.size(), want.size()) << c.name;
    size_t differing = 0, first = 0;
    // The counter is raised only on a mismatch, and its old value is 0 only once, so first keeps
    // the earliest differing byte. Without a mismatch it stays 0, still a valid index for the
    // message.
    for (size_t i = 0; i < want.size(); ++i)
      if (frame->bytes[i] != want[i] && differing++ == 0) first = i;
    EXPECT_EQ(differing, 0u) << c.name << ": first at byte " << first << " (" << int(frame->bytes[first])
                             << " against " << int(want[first]) << ")";
  }
}

TEST(RenderPixels, ImageBytesAreTheFrameOnlyWhenRasterizeWouldGiveThem) {
  struct Case {
    const char* name;
    uint64_t bitsPerComponent, rowPad;
    uint32_t bitmapInfo;
    CFStringRef space;
    bool fillerNot255;
    bool frame;
  };
  const Case cases[] = {
      {"filler byte 255", 8, 0, kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB, false, true},
      {"premultiplied", 8, 0, kBitmapByteOrder32Big | kBitmapAlphaPremultipliedLast, kCGColorSpaceSRGB, false,
       true},
      {"one filler byte 254", 8, 0, kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB, true, false},
      {"padded rows", 8, 8, kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB, false, false},
      {"straight alpha", 8, 0, kBitmapAlphaLast, kCGColorSpaceSRGB, false, false},
      {"Display P3", 8, 0, kBitmapAlphaNoneSkipLast, kCGColorSpaceDisplayP3, false, false},
      {"16-bit", 16, 0, kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast, kCGColorSpaceSRGB, false, false},
  };
  constexpr uint64_t w = 9, h = 5;
  for (const Case& c : cases) {
    const uint64_t pixelBytes = c.bitsPerComponent / 2, rowBytes = w * pixelBytes + c.rowPad;
    std::mt19937 rng(11);
    std::vector<uint8_t> px(size_t(rowBytes * h));
    // Padding gets random bytes as well.
    for (uint8_t& b : px) b = uint8_t(rng() >> 24);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        uint8_t* p = px.data() + y * rowBytes + x * pixelBytes;
        // The last byte of the pixel: offset 3 for 8 bits, and offset 7 for 16 bits, the high byte
        // of a little-endian component.
        p[pixelBytes - 1] = 255; // alpha or filler at its top
        // Alpha here varies between 200 and 255, so the premultiplied case shows that a fourth
        // byte below 255 is accepted when it is real alpha, while a filler byte is not.
        if ((c.bitmapInfo & kBitmapAlphaMask) == kBitmapAlphaPremultipliedLast)
          p[3] = std::max({p[0], p[1], p[2], uint8_t(200)}); // colour within its alpha
      }
    // Row 3, column 4, byte 3 x 36 + 4 x 4 + 3 = 127: inside the frame, so a check of only the
    // first or last pixel would miss it.
    if (c.fillerNot255) px[size_t(3 * rowBytes + 4 * pixelBytes + 3)] = 254;
    // Copied before px is moved into the image, for the comparison below.
    const std::vector<uint8_t> bytes = px;
    host_test::ImageRef image =
        imageOfBytes(std::move(px), w, h, c.bitsPerComponent, rowBytes, c.bitmapInfo, c.space);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(imageBytesAreFrame(image.get()), c.frame) << c.name;
    if (c.frame) {
      const std::optional<RasterPixels> frame = rasterize(image.get(), false);
      ASSERT_TRUE(frame.has_value()) << c.name;
      EXPECT_EQ(frame->bytes, bytes) << c.name;
    }
  }
  EXPECT_FALSE(imageBytesAreFrame(nullptr));
}

// The renderer's 8-bit frame of an HDR develop in sRGB is what the job would make of its 16-bit
// delivery: the same bytes, handed on without a copy. Every half pattern sits in each channel
// (NaN, infinities, negatives, values past the highlight shoulder among them).
TEST(RenderPixels, TheRenderersFrameIsTheDrawOfItsSixteenBitDelivery) {
  constexpr int32_t w = 256, h = 256;
  std::vector<uint16_t> halves(size_t(w) * h * 4);
  for (size_t i = 0; i < size_t(w) * h; ++i) {
    halves[i * 4] = uint16_t(i);
    halves[i * 4 + 1] = uint16_t(65535 - i);
    // The multiplier is odd, so its product modulo 65536 is one-to-one and blue meets each 16-bit
    // pattern once, in a scattered order.
    halves[i * 4 + 2] = uint16_t((i * 40503u) & 0xFFFF);
    halves[i * 4 + 3] = pm::develop::floatToHalf(i % 3 ? 1.0f : 0.25f); // alpha is not carried
  }
  host_test::ImageRef sixteen(pm::develop::JWRawDevelopSDRImageFromF16(halves.data(), w, h, "srgb"));
  host_test::ImageRef frame(pm::develop::JWRawDevelopSDRFrameFromF16(halves.data(), w, h));
  ASSERT_TRUE(sixteen && frame);
  const std::optional<RasterPixels> drawn = rasterize(sixteen.get(), false);
  ASSERT_TRUE(drawn);
  ASSERT_TRUE(imageBytesAreFrame(frame.get()));
  // The pointer belongs to the image's data and is valid only while frame holds the image; handed
  // is a copy.
  const uint8_t* bytes = CFDataGetBytePtr(frame.get()->provider->data);
  const std::vector<uint8_t> handed(bytes, bytes + size_t(w) * h * 4);
  // The frame is taken without a look at its fourth bytes: they are all 255, as its mark says.
  ASSERT_TRUE(frame.get()->fourthBytesOpaque);
  for (size_t i = 3; i < handed.size(); i += 4) ASSERT_EQ(handed[i], 255) << i;
  size_t differing = 0;
  for (size_t i = 0; i < handed.size(); ++i) differing += handed[i] != drawn->bytes[i];
  EXPECT_EQ(differing, 0u);
  // Drawing the finished frame once more must change nothing, so it does not matter whether its
  // bytes are handed on or drawn.
  EXPECT_EQ(drawnFrame(frame.get()), drawn->bytes);
}
