// SPDX-License-Identifier: GPL-3.0-or-later
// Rows averaged by whole blocks while they arrive: opaque bytes against block means rounded half
// up in whole numbers.
#include "foundation/imageio/row_reducer.h"
#include "tests/foundation/imageio_decode_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using vxlib::imageio::PixelFormat;
namespace backend = vxlib::imageio::backend;

std::vector<uint8_t> reduce(const std::vector<uint8_t>& rgba, int width, int height, int maxPixelSize,
                            int& factor) {
  backend::Frame frame;
  backend::RowReducer reducer;
  std::string error;
  EXPECT_TRUE(reducer.begin(frame, width, height, PixelFormat::rgba8, false, maxPixelSize, error)) << error;
  factor = reducer.factor();
  for (int y = 0; y < height; ++y) {
    std::memcpy(reducer.row(), &rgba[size_t(y) * width * 4], size_t(width) * 4);
    reducer.commit();
  }
  EXPECT_EQ(reducer.rowsDelivered(), frame.height);
  return frame.pixels;
}

// Noise in blocks of 2, 3 and 5 with partial blocks at the edges, and blocks whose means lie
// exactly on a half: 49 pixels of k and 49 of k − 1 in a 14 × 7 block, a division by 196 that
// multiplying by its reciprocal alone gets wrong for many k.
TEST(RowReducer, OpaqueBlockMeansRoundHalfUpExactly) {
  struct Case {
    int width, height, maxPixelSize, factor;
    bool halves;
  };
  const Case cases[] = {
      {751, 501, 256, 2, false}, // a JPEG's 256 level from 1/8
      {1000, 700, 300, 3, false},
      {1003, 604, 200, 5, false},
      {28, 21, 2, 14, true}, // the second band 7 rows deep
  };
  std::mt19937 random(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << c.factor);
    std::vector<std::vector<uint8_t>> pictures;
    if (!c.halves) {
      std::vector<uint8_t> noise(size_t(c.width) * c.height * 4);
      for (size_t i = 0; i < noise.size(); ++i) noise[i] = i % 4 == 3 ? 255 : uint8_t(random());
      pictures.push_back(std::move(noise));
    } else {
      for (int k = 1; k < 256; ++k) {
        std::vector<uint8_t> picture(size_t(c.width) * c.height * 4, 255);
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x)
            for (int ch = 0; ch < 3; ++ch) picture[(size_t(y) * c.width + x) * 4 + ch] = uint8_t(k - (x % 2));
        pictures.push_back(std::move(picture));
      }
    }
    for (const std::vector<uint8_t>& picture : pictures) {
      int factor = 0;
      const std::vector<uint8_t> reduced = reduce(picture, c.width, c.height, c.maxPixelSize, factor);
      ASSERT_EQ(factor, c.factor);
      int ow = 0, oh = 0;
      ASSERT_EQ(reduced, pm::test::imageio::blockAverages(picture, c.width, c.height, c.factor, ow, oh))
          << "k = " << int(picture[0]);
    }
  }
}

} // namespace
