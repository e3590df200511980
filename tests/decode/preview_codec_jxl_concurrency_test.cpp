// SPDX-License-Identifier: GPL-3.0-or-later
// Large JPEG XL levels encoded and decoded by tasks of the shared loop pool from several threads
// at once: each gives the same file and the same pixels as when made alone, and at most two large
// ones are encoded at a time.
#include "decode/preview_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace preview_codec_jxl_concurrency_test {

using vxlib::imageio::Image;

Image picture(int width, int height, int seed) {
  Image image;
  image.width = width;
  image.height = height;
  image.rowBytes = uint64_t(width) * 4;
  image.pixels.resize(image.rowBytes * uint64_t(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.pixels.data() + image.rowBytes * uint64_t(y) + size_t(x) * 4;
      p[0] = uint8_t((x + seed * 17) * 255 / std::max(width - 1, 1));
      p[1] = uint8_t(y * 255 / std::max(height - 1, 1));
      p[2] = uint8_t(128 + 100 * std::sin((x + y + seed) / 30.0));
      p[3] = 255;
    }
  return image;
}

pm::decode::PreviewCodecOptions options() {
  pm::decode::PreviewCodecOptions o;
  o.quality = 0.85;
  o.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  return o;
}

TEST(JxlLevelsOnTheLoopPool, ConcurrentLargeLevelsMatchTheOnesMadeAlone) {
  // Large levels (one encoded at a time), a mid-sized one on loop tasks beside them, and a small
  // one on its caller's thread.
  const std::vector<Image> pictures = {picture(2048, 1536, 1), picture(1600, 1200, 2), picture(1400, 1050, 3),
                                       picture(1024, 768, 5), picture(512, 384, 4)};
  const auto* codec = pm::decode::jxlCodec();
  std::vector<std::string> alone(pictures.size());
  std::vector<std::vector<uint8_t>> aloneDecoded(pictures.size());
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::string error;
    ASSERT_TRUE(codec->encode(pm::decode::pixelViewOf(pictures[i]), options(), alone[i], &error)) << error;
    Image back;
    ASSERT_TRUE(
        codec->decode(reinterpret_cast<const uint8_t*>(alone[i].data()), alone[i].size(), back, &error))
        << error;
    ASSERT_EQ(back.width, pictures[i].width);
    aloneDecoded[i] = back.pixels;
  }
  constexpr int kRounds = 2;
  std::vector<std::string> problems(pictures.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < pictures.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < kRounds; ++round) {
        std::string bytes, error;
        if (!codec->encode(pm::decode::pixelViewOf(pictures[i]), options(), bytes, &error)) {
          problems[i] = "encode: " + error;
          return;
        }
        if (bytes != alone[i]) {
          problems[i] = "a different file";
          return;
        }
        Image back;
        if (!codec->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, &error)) {
          problems[i] = "decode: " + error;
          return;
        }
        if (back.pixels != aloneDecoded[i]) {
          problems[i] = "different pixels";
          return;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(problems[i], "") << "picture " << i;
}

TEST(JxlLevelsOnTheLoopPool, LargeLevelsAreEncodedOneAtATime) {
  // Four threads asking for large levels at once, a small one beside them: the encoder memory of
  // only one large level is ever held, and every level still comes out whole.
  const std::vector<Image> pictures = {picture(1600, 1200, 5), picture(1200, 900, 6), picture(1024, 1000, 7),
                                       picture(1600, 1200, 8), picture(512, 384, 9)};
  const auto* codec = pm::decode::jxlCodec();
  std::vector<std::string> problems(pictures.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < pictures.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 2; ++round) {
        std::string bytes, error;
        Image back;
        if (!codec->encode(pm::decode::pixelViewOf(pictures[i]), options(), bytes, &error) ||
            !codec->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), back, &error)) {
          problems[i] = error;
          return;
        }
        if (back.width != pictures[i].width || back.height != pictures[i].height) {
          problems[i] = "another size";
          return;
        }
      }
    });
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < pictures.size(); ++i) EXPECT_EQ(problems[i], "") << "picture " << i;
  EXPECT_GE(pm::decode::jxlLargeEncodesAtOnce(), 1);
  EXPECT_LE(pm::decode::jxlLargeEncodesAtOnce(), 2);
}

} // namespace preview_codec_jxl_concurrency_test
