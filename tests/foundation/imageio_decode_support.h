// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the image decoding tests: running the standard tools that make and read fixtures,
// raw RGBA references from ImageMagick, and pixel comparisons.
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace pm::test::imageio {

// Runs a tool (no shell); a failure fails the test with the tool's output.
inline void tool(const std::vector<std::string>& argv) {
  ASSERT_TRUE(haveProgram(argv[0])) << argv[0] << " is not installed";
  std::string output;
  const int status = run(argv, &output);
  ASSERT_EQ(status, 0) << argv[0] << " failed: " << output;
}

// The frame's pixels as ImageMagick reads them: RGBA, 8 or 16 bits (16-bit little-endian).
inline std::vector<uint8_t> magickRgba(const std::string& file, int depth) {
  const std::string out = makeTempDir("ref") + "/ref.rgba";
  tool({"convert", file, "-alpha", "on", "-depth", std::to_string(depth), "-endian", "LSB", "RGBA:" + out});
  const std::string bytes = readFile(out);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline vxlib::imageio::Image decodeOrFail(const std::string& path,
                                          const vxlib::imageio::DecodeOptions& options = {}) {
  vxlib::imageio::Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, options, image, &error)) << path << ": " << error;
  return image;
}

// Peak signal-to-noise ratio of two 8-bit buffers over the colour channels (alpha ignored).
inline double psnr8(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
    ++n;
  }
  if (sum == 0) return 999;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

inline int maxDifference8(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

// Whole blocks of factor × factor pixels averaged, each channel's mean rounded half up (blocks at
// the right and bottom edges are what is left); alpha 255.
inline std::vector<uint8_t> blockAverages(const std::vector<uint8_t>& rgba, int width, int height, int factor,
                                          int& outWidth, int& outHeight) {
  outWidth = (width + factor - 1) / factor;
  outHeight = (height + factor - 1) / factor;
  std::vector<uint8_t> out(size_t(outWidth) * outHeight * 4);
  for (int by = 0; by < outHeight; ++by)
    for (int bx = 0; bx < outWidth; ++bx) {
      uint64_t sum[3] = {0, 0, 0};
      uint64_t count = 0;
      for (int y = by * factor; y < std::min(height, (by + 1) * factor); ++y)
        for (int x = bx * factor; x < std::min(width, (bx + 1) * factor); ++x, ++count)
          for (int c = 0; c < 3; ++c) sum[c] += rgba[(size_t(y) * width + x) * 4 + c];
      uint8_t* p = &out[(size_t(by) * outWidth + bx) * 4];
      for (int c = 0; c < 3; ++c) p[c] = uint8_t((2 * sum[c] + count) / (2 * count));
      p[3] = 255;
    }
  return out;
}

} // namespace pm::test::imageio
