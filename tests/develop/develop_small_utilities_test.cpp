// SPDX-License-Identifier: GPL-3.0-or-later
// Marked-line filtering and mask coverage to bytes.
#include "develop/develop_small_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using pm::develop::JWMaskBytesJob;
using pm::develop::JWMaskRowsToBytes;
using pm::develop::JWStripLinesContaining;

TEST(StripLinesContaining, Table) {
  struct Case {
    const char* text;
    std::vector<std::string> markers;
    const char* expected;
  };
  const Case cases[] = {
      {"a\nb\nc", {}, "a\nb\nc\n"}, // the last line gains its feed
      {"a\nb\n", {}, "a\nb\n\n"},   // a final feed leaves an empty last line
      {"", {}, "\n"},               // one empty line
      {"keep\n// GPU only\nkeep too", {"GPU"}, "keep\nkeep too\n"},
      {"x1\nx2\ny", {"x", "zz"}, "y\n"}, // any marker drops the line
      {"a\nb", {""}, ""},                // the empty marker matches every line
      {"uniform float u; // MARK\n\nend", {"MARK"}, "\nend\n"},
      {"MARK", {"MARK"}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(JWStripLinesContaining(c.text, c.markers), c.expected) << c.text;
}

TEST(MaskRowsToBytes, ValuesBecomeBytes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::pair<float, uint8_t>> table = {
      {0.5f, 128},        {2.0f, 255}, {-1.0f, 0},  {0.0f, 0}, {1.0f, 255},
      {1.0f / 255.0f, 1}, {0.001f, 0}, {0.002f, 1}, {nan, 0},  {std::numeric_limits<float>::infinity(), 255}};
  const int32_t width = int32_t(table.size());
  JWMaskBytesJob job;
  job.width = width;
  job.height = 1;
  job.rowsPerChunk = 4;
  job.evaluate = [&](int32_t, int32_t, float* out) {
    for (size_t i = 0; i < table.size(); ++i) out[i] = table[i].first;
  };
  std::vector<uint8_t> bytes(size_t(width), 77);
  job.destination = bytes.data();
  job.stride = size_t(width);
  JWMaskRowsToBytes(job, 0);
  for (size_t i = 0; i < table.size(); ++i) EXPECT_EQ(bytes[i], table[i].second) << table[i].first;
}

TEST(MaskRowsToBytes, ChunksCoverTheirRowsAtTheStride) {
  // Ten rows in chunks of four: rows 0-3, 4-7 and 8-9; row y has coverage y / 10 everywhere.
  const int32_t width = 3, height = 10;
  const size_t stride = 5; // padding bytes after each row stay untouched
  std::vector<uint8_t> bytes(stride * height, 0xEE);
  std::vector<std::pair<int32_t, int32_t>> asked;
  JWMaskBytesJob job;
  job.width = width;
  job.height = height;
  job.rowsPerChunk = 4;
  job.destination = bytes.data();
  job.stride = stride;
  job.evaluate = [&](int32_t row0, int32_t row1, float* out) {
    asked.emplace_back(row0, row1);
    for (int32_t y = row0; y < row1; ++y)
      for (int32_t x = 0; x < width; ++x) out[(y - row0) * width + x] = float(y) / 10.0f;
  };
  for (size_t chunk = 0; chunk < 4; ++chunk) JWMaskRowsToBytes(job, chunk); // chunk 3 is past the end
  EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {4, 8}, {8, 10}}));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x)
      EXPECT_EQ(bytes[size_t(y) * stride + size_t(x)], uint8_t(std::lroundf(float(y) / 10.0f * 255.0f))) << y;
    for (size_t x = width; x < stride; ++x) EXPECT_EQ(bytes[size_t(y) * stride + x], 0xEE);
  }
}

} // namespace
