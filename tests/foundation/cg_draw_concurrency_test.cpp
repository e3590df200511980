// SPDX-License-Identifier: GPL-3.0-or-later
// Colour spaces and images shared between threads while each thread draws into its own context
// with colour conversion.
#include "foundation/compat/cg_context.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

constexpr int kDrawThreads = 6;
constexpr int kDrawRounds = 40;

TEST(CGDrawConcurrency, SharedImagesDrawnFromManyThreadsGiveOneResult) {
  CFRef<const __CGColorSpace> p3(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  std::vector<uint8_t> bytes(16 * 16 * 4);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 4 == 3 ? 255 : i * 7);
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGImage> image(
      CGImageCreate(16, 16, 8, 32, 64, p3.get(), kBitmapAlphaPremultipliedLast, provider.get()));
  ASSERT_TRUE(image);

  std::vector<std::vector<uint8_t>> results(kDrawThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kDrawThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kDrawRounds; ++round) {
        // Spaces are made and released concurrently too; all share one profile per name.
        CFRef<const __CGColorSpace> target(
            CGColorSpaceCreateWithName(round % 2 == 0 ? kCGColorSpaceSRGB : kCGColorSpaceExtendedSRGB));
        CFRef<__CGContext> context(
            CGBitmapContextCreate(nullptr, 8, 8, 8, 0, target.get(), kBitmapAlphaPremultipliedLast));
        if (!context) {
          failures.fetch_add(1);
          return;
        }
        context->interpolationQuality = 3;
        rotateContext(context.get(), 0.3);
        CGContextDrawImage(context.get(), {1, -2, 8, 8}, image.get());
        std::vector<uint8_t> pixels(context->pixels, context->pixels + 8 * 32);
        if (round == 0) {
          results[t] = pixels;
        } else if (pixels != results[t]) {
          failures.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_NE(std::vector<uint8_t>(8 * 32, 0), results[0]); // something was drawn
  for (int t = 1; t < kDrawThreads; ++t) EXPECT_EQ(results[0], results[t]);
  EXPECT_EQ(1, image->referenceCount.load());
}

// A draw large enough to be split into bands of rows: every row of the context is written once,
// as a bilinear draw at one-to-one scale reproduces its picture exactly (a lost or doubled band
// would leave rows empty or shifted).
TEST(CGDrawConcurrency, BandedDrawCoversEveryRowOnce) {
  constexpr size_t kWidth = 640, kHeight = 512;
  CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  std::vector<uint8_t> bytes(kWidth * kHeight * 4);
  for (size_t y = 0; y < kHeight; ++y)
    for (size_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &bytes[(y * kWidth + x) * 4];
      p[0] = static_cast<uint8_t>(y), p[1] = static_cast<uint8_t>(y >> 8), p[2] = static_cast<uint8_t>(x);
      p[3] = 255;
    }
  const std::vector<uint8_t> picture = bytes;
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGImage> image(CGImageCreate(kWidth, kHeight, 8, 32, kWidth * 4, srgb.get(),
                                             kBitmapAlphaPremultipliedLast, provider.get()));
  ASSERT_TRUE(image);
  CFRef<__CGContext> context(
      CGBitmapContextCreate(nullptr, kWidth, kHeight, 8, 0, srgb.get(), kBitmapAlphaPremultipliedLast));
  ASSERT_TRUE(context);
  context->interpolationQuality = kInterpolationBilinear;
  CGContextDrawImage(context.get(), {0, 0, double(kWidth), double(kHeight)}, image.get());
  size_t wrongRows = 0;
  for (size_t y = 0; y < kHeight; ++y)
    if (std::memcmp(context->pixels + y * context->bytesPerRow, &picture[y * kWidth * 4], kWidth * 4) != 0)
      ++wrongRows;
  EXPECT_EQ(0u, wrongRows);
}

// A colour-converting draw of a long, thin picture (the table measurement draws one row of 65536
// greys) is shared out in spans of columns: each column is what a draw of that column alone,
// too small to be shared out, gives.
TEST(CGDrawConcurrency, ConvertingDrawOfFewRowsSharedOutInColumnsGivesEachColumnOnce) {
  constexpr size_t kWidth = 8192, kHeight = 2, kSpan = 512;
  std::vector<uint16_t> ramp(kWidth * kHeight * 4);
  for (size_t i = 0; i < kWidth * kHeight; ++i) {
    ramp[i * 4 + 0] = uint16_t(i * 8);
    ramp[i * 4 + 1] = uint16_t(65535 - i * 4);
    ramp[i * 4 + 2] = uint16_t(i * 3);
    ramp[i * 4 + 3] = 0xFFFF;
  }
  CFRef<const __CFData> data(CFDataCreate(nullptr, ramp.data(), int64_t(ramp.size() * 2)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  CFRef<const __CGColorSpace> linear(CGColorSpaceCreateWithName(kCGColorSpaceExtendedLinearSRGB));
  constexpr uint32_t kSixteenBit = kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast;
  constexpr uint32_t kHalves =
      kBitmapFloatComponents | kBitmapByteOrder16Little | kBitmapAlphaPremultipliedLast;
  CFRef<const __CGImage> image(
      CGImageCreate(kWidth, kHeight, 16, 64, kWidth * 8, srgb.get(), kSixteenBit, provider.get()));
  ASSERT_TRUE(image);
  auto draw = [&](size_t width, double x) {
    std::vector<uint16_t> out(width * kHeight * 4, 0);
    CFRef<__CGContext> context(
        CGBitmapContextCreate(out.data(), width, kHeight, 16, width * 8, linear.get(), kHalves));
    if (!context) return std::vector<uint16_t>();
    context->interpolationQuality = kInterpolationNearest;
    CGContextDrawImage(context.get(), {x, 0, double(kWidth), double(kHeight)}, image.get());
    return out;
  };
  const std::vector<uint16_t> whole = draw(kWidth, 0);
  ASSERT_EQ(kWidth * kHeight * 4, whole.size());
  size_t wrongSpans = 0;
  for (size_t first = 0; first < kWidth; first += kSpan) {
    const std::vector<uint16_t> span = draw(kSpan, -double(first));
    for (size_t y = 0; y < kHeight; ++y)
      if (std::memcmp(&span[y * kSpan * 4], &whole[(y * kWidth + first) * 4], kSpan * 8) != 0) {
        ++wrongSpans;
        break;
      }
  }
  EXPECT_EQ(0u, wrongSpans);
  EXPECT_NE(whole[4 * 100], whole[4 * 4000]); // converted greys, not an empty context
}

} // namespace
