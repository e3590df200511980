// SPDX-License-Identifier: GPL-3.0-or-later
// Develop requests on several threads at once: each thread develops under its own engine
// selection, gets it back afterwards, and the system-codec note's path set stays consistent; a
// developed picture taken row by row from several threads is the whole picture's image.
#include "decode/raw_develop_request.h"

#include "decode/engine_services.h"
#include "decode/image_colour_class.h"
#include "decode/raw_engine.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_image.h"
#include "foundation/imageio/image_encoder.h"
#include "tests/decode/decode_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(RawDevelopConcurrency, EachThreadDevelopsUnderItsOwnSelection) {
  pm::decode::test::freshEngines(true);
  pm::decode::startRawEngines({"fennic", "", "", false});
  std::atomic<int> mismatches{0};
  pm::decode::DevelopRendererFunctions renderer;
  renderer.JWRawDevelopChainImage =
      [&](const std::string& path, const std::vector<pm::decode::ChainStep>& steps, int32_t, int64_t,
          const void*, int32_t, pm::decode::JWDevelopError& error) -> CGImageRef {
    // The request names its engine in the path: ".../classic-N.nef" or ".../fennic-N.nef".
    const int32_t expected = path.find("classic") != std::string::npos ? 3 : 0;
    if (pm::decode::engine::JWRawThreadDecoderEngine() != expected || steps.size() != 1) ++mismatches;
    error.message = "declined";
    return nullptr;
  };
  pm::decode::installDevelopRendererFunctions(renderer);

  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      pm::decode::engine::JWRawSetThreadDecoderEngine(t); // each thread's own override, kept
      for (int i = 0; i < kRounds; ++i) {
        const bool classic = (i + t) % 2 == 0;
        pm::decode::RawDevelopRequest request;
        request.path = std::string("/p/") + (classic ? "classic-" : "fennic-") + std::to_string(i) + ".nef";
        request.longEdge = 16;
        request.engine = classic ? "classic" : "";
        request.developJson = R"({"cr.adj.0":0.5})";
        pm::decode::RawDevelopResult result;
        if (pm::decode::developRawPreview(request, result) || result.error != "declined") ++mismatches;
        if (pm::decode::engine::JWRawThreadDecoderEngine() != t) ++mismatches;
        pm::decode::systemCodecNote(request);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(pm::decode::detail::systemCodecNotedPathCount(), 2u * kRounds);
}

TEST(RawDevelopConcurrency, TheLastResolutionSetsBothTheEngineAndTheCoreMode) {
  pm::decode::test::freshEngines(true);
  for (int round = 0; round < 20; ++round) {
    std::thread a([] {
      for (int i = 0; i < 50; ++i) pm::decode::applyEnginePreference("classic", "Preferences");
    });
    std::thread b([] {
      for (int i = 0; i < 50; ++i) pm::decode::applyEnginePreference("fennic", "MCP");
    });
    a.join();
    b.join();
    const int32_t mode = pm::decode::detail::standInState().globalMode;
    ASSERT_EQ(mode, pm::decode::currentEngine() == pm::decode::RawEngine::classic ? 3 : 0)
        << "round " << round;
  }
}

void expectSameImage(const vxlib::imageio::Image& a, const vxlib::imageio::Image& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.format, b.format);
  EXPECT_EQ(a.rowBytes, b.rowBytes);
  EXPECT_EQ(a.hasAlpha, b.hasAlpha);
  EXPECT_EQ(a.premultiplied, b.premultiplied);
  EXPECT_EQ(a.iccProfile, b.iccProfile);
  EXPECT_EQ(a.colorSpace, b.colorSpace);
  EXPECT_EQ(a.bitsPerComponent, b.bitsPerComponent);
  EXPECT_EQ(a.orientation, b.orientation);
  EXPECT_TRUE(a.pixels == b.pixels);
}

// The develop's 16-bit sRGB picture of w × h RGBA values.
CFRef<const __CGImage> sixteenBitPicture(const std::vector<uint16_t>& values, int32_t w, int32_t h) {
  std::vector<uint8_t> bytes(values.size() * 2);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  CFDataRef data = CFDataCreateWithVector(std::move(bytes));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGColorSpaceRef space = CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
  CFRef<const __CGImage> picture(CGImageCreate(
      w, h, 16, 64, uint64_t(w) * 8, space, kBitmapAlphaNoneSkipLast | kBitmapByteOrder16Little, provider));
  CFRelease(space);
  CFRelease(provider);
  CFRelease(data);
  return picture;
}

// A develop's 16-bit picture taken row by row, the rows out of order and from several threads, is
// the image imageFromDevelopedPicture reads from the whole picture and, made displayable, that
// image's displayable copy for a JPEG.
TEST(DevelopedPictureRows, RowByRowIsTheWholePictureOrItsDisplayableCopy) {
  constexpr int32_t kWidth = 37, kHeight = 9;
  std::vector<uint16_t> values(size_t(kWidth) * kHeight * 4);
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = i % 4 == 3 ? 65535 : uint16_t((i * 7919 + 13) % 65536);
  vxlib::imageio::Image read;
  std::string error;
  ASSERT_TRUE(
      pm::decode::imageFromDevelopedPicture(sixteenBitPicture(values, kWidth, kHeight).get(), read, error))
      << error;
  const vxlib::imageio::Image displayed = vxlib::imageio::displayableCopy(read, false);
  ASSERT_EQ(displayed.format, vxlib::imageio::PixelFormat::rgba8);

  for (const bool displayable : {false, true}) {
    SCOPED_TRACE(displayable ? "displayable" : "16-bit");
    pm::decode::DevelopedPictureRows rows(displayable);
    ASSERT_TRUE(rows.begin(kWidth, kHeight));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        for (int32_t y = kHeight - 1 - t; y >= 0; y -= 3) rows.row(y, values.data() + size_t(y) * kWidth * 4);
      });
    for (std::thread& thread : threads) thread.join();
    vxlib::imageio::Image made;
    ASSERT_TRUE(rows.finish(made));
    expectSameImage(made, displayable ? displayed : read);
  }

  pm::decode::DevelopedPictureRows refused(true);
  EXPECT_FALSE(refused.begin(0, 5));
  EXPECT_FALSE(refused.begin(5, -1));
  refused.row(0, values.data()); // nothing to write into: ignored
  vxlib::imageio::Image untouched;
  untouched.width = 3;
  EXPECT_FALSE(refused.finish(untouched));
  EXPECT_EQ(untouched.width, 3);
}

// Made for a JPEG, the rows given out of order from several threads (one of them twice) make the
// file that encoding the whole picture's displayable copy makes, byte for byte, for a picture in
// one strip and for one large enough to be coded in strips; a row never given fails the file.
TEST(DevelopedPictureRows, ForAJpegTheStripsMakeTheWholePicturesFile) {
  const struct { int32_t width, height; } sizes[] = {{37, 9}, {2100, 2100}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    const int32_t w = size.width, h = size.height;
    std::vector<uint16_t> values(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] =
          i % 4 == 3 ? 65535
                     : uint16_t(((i / 4) % size_t(w) * 53 + (i / 4) / size_t(w) * 31 + i % 4 * 9000) % 65536);
    vxlib::imageio::Image read;
    std::string error;
    ASSERT_TRUE(pm::decode::imageFromDevelopedPicture(sixteenBitPicture(values, w, h).get(), read, error))
        << error;
    vxlib::imageio::EncodeOptions options;
    options.format = vxlib::imageio::EncodeFormat::jpeg;
    options.quality = 0.92;
    std::string expected;
    ASSERT_TRUE(vxlib::imageio::encode(vxlib::imageio::viewOf(vxlib::imageio::displayableCopy(read, false)),
                                       options, expected, &error))
        << error;

    pm::decode::DevelopedPictureRows rows(options);
    ASSERT_TRUE(rows.begin(w, h));
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
      threads.emplace_back([&, t] {
        for (int32_t y = h - 1 - t; y >= 0; y -= 3) rows.row(y, values.data() + size_t(y) * size_t(w) * 4);
      });
    for (std::thread& thread : threads) thread.join();
    rows.row(h / 2, values.data()); // again, with other values: already in
    std::string made;
    ASSERT_TRUE(rows.finishJpeg(made, error)) << error;
    EXPECT_TRUE(made == expected) << made.size() << " bytes against " << expected.size();

    pm::decode::DevelopedPictureRows missing(options);
    ASSERT_TRUE(missing.begin(w, h));
    for (int32_t y = 0; y < h; ++y)
      if (y != h - 1) missing.row(y, values.data() + size_t(y) * size_t(w) * 4);
    error.clear();
    EXPECT_FALSE(missing.finishJpeg(made, error));
    EXPECT_FALSE(error.empty());
  }
}

} // namespace
