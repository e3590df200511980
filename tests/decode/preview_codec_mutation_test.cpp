// SPDX-License-Identifier: GPL-3.0-or-later
// Fixed-seed mutation of JPEG XL levels through the level reader: every damaged file is either
// read into a consistent image or refused with a text, never a crash or an overrun (the ASan run
// is the check). A fixed iteration count keeps it to a few seconds; longer runs by hand with
// PM_DEV_MUTATION_ROUNDS.
#include "decode/preview_codec.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace preview_codec_mutation_test {

using vxlib::imageio::Image;

// Small levels of each shape the cache writes: opaque, with alpha, and a declared wide space.
std::vector<std::string> seedLevels() {
  std::vector<std::string> levels;
  for (int kind = 0; kind < 3; ++kind) {
    Image image;
    image.width = 24 + kind * 7;
    image.height = 16 + kind * 3;
    image.rowBytes = uint64_t(image.width) * 4;
    image.hasAlpha = kind == 1;
    image.pixels.resize(image.rowBytes * uint64_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t((i * 37) ^ (i >> 5));
    pm::decode::PreviewCodecOptions options;
    options.quality = kind == 2 ? 0.5 : 0.85;
    options.colorSpace =
        kind == 2 ? vxlib::imageio::ColorSpaceKind::displayP3 : vxlib::imageio::ColorSpaceKind::sRGB;
    std::string bytes;
    EXPECT_TRUE(pm::decode::jxlCodec()->encode(pm::decode::pixelViewOf(image), options, bytes, nullptr));
    levels.push_back(bytes);
  }
  return levels;
}

std::string mutate(std::string bytes, std::mt19937& random) {
  const int edits = 1 + int(random() % 4);
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
    case 0:
      bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
      break;
    case 1:
      bytes[at] = char(random());
      break;
    case 2:
      bytes.resize(at);
      break;
    case 3:
      bytes.insert(at, 1 + random() % 8, char(random()));
      break;
    default:
      bytes.erase(at, 1 + random() % 8);
      break;
    }
  }
  return bytes;
}

TEST(PreviewCodecMutation, DamagedLevelsAreReadOrRefused) {
  int rounds = 400;
  if (const char* text = std::getenv("PM_DEV_MUTATION_ROUNDS")) rounds = std::max(1, std::atoi(text));
  const std::vector<std::string> levels = seedLevels();
  std::mt19937 random(20261217);
  int read = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string bytes = mutate(levels[size_t(round) % levels.size()], random);
    Image image;
    std::string error;
    if (pm::decode::jxlCodec()->decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image,
                                       &error)) {
      ++read;
      ASSERT_GE(image.width, 1);
      ASSERT_GE(image.height, 1);
      ASSERT_EQ(image.pixels.size(), image.rowBytes * uint64_t(image.height));
    } else {
      ASSERT_FALSE(error.empty()) << "round " << round;
      ASSERT_EQ(error.rfind("the JPEG XL ", 0), 0u) << error;
    }
  }
  EXPECT_GT(read, 0) << "some mutations leave a readable level";
}

} // namespace preview_codec_mutation_test
