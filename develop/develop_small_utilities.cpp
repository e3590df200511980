// SPDX-License-Identifier: GPL-3.0-or-later
// Marked-line filtering of shader texts and mask coverage to 8-bit rows.
#include "develop/develop_small_utilities.h"

#include <algorithm>
#include <cmath>

namespace pm::develop {

std::string JWStripLinesContaining(std::string_view text, const std::vector<std::string>& markers) {
  std::string out;
  out.reserve(text.size() + 1);
  size_t start = 0;
  while (true) {
    const size_t feed = text.find('\n', start);
    const std::string_view line =
        text.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    const bool marked = std::any_of(markers.begin(), markers.end(), [&](const std::string& m) {
      return line.find(m) != std::string_view::npos;
    });
    if (!marked) {
      out.append(line);
      out.push_back('\n');
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return out;
}

void JWMaskRowsToBytes(const JWMaskBytesJob& job, size_t chunk) {
  if (!job.evaluate || !job.destination || job.width <= 0 || job.height <= 0 || job.rowsPerChunk <= 0) return;
  const int64_t first = int64_t(chunk) * job.rowsPerChunk;
  if (first >= job.height) return;
  const auto row0 = static_cast<int32_t>(first);
  const int32_t row1 = static_cast<int32_t>(std::min<int64_t>(first + job.rowsPerChunk, job.height));
  const size_t width = size_t(job.width);
  std::vector<float> coverage(size_t(row1 - row0) * width, 0.0f);
  job.evaluate(row0, row1, coverage.data());
  for (int32_t y = row0; y < row1; ++y) {
    const float* in = coverage.data() + size_t(y - row0) * width;
    uint8_t* out = job.destination + size_t(y) * job.stride;
    for (size_t x = 0; x < width; ++x) {
      const float v = in[x];
      out[x] = v > 0.0f ? static_cast<uint8_t>(std::lroundf(std::min(v, 1.0f) * 255.0f)) : 0;
    }
  }
}

} // namespace pm::develop
