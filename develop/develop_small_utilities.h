// SPDX-License-Identifier: GPL-3.0-or-later
// Two small jobs of the develop core: dropping marked lines from a shader text, and one chunk of
// the parallel loop that turns a mask's coverage into 8-bit rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

// The text's lines (split at line feeds; the text after the last one is one more line) without
// those containing any marker (an empty marker matches every line), each followed by a line feed.
std::string JWStripLinesContaining(std::string_view text, const std::vector<std::string>& markers);

// Fills `out` with the coverage of rows [row0, row1): (row1 − row0) × width floats.
using JWMaskRowEvaluator = std::function<void(int32_t row0, int32_t row1, float* out)>;

struct JWMaskBytesJob {
  JWMaskRowEvaluator evaluate;
  int32_t width = 0;
  int32_t height = 0;
  int32_t rowsPerChunk = 64;
  uint8_t* destination = nullptr; // height rows of at least width bytes
  size_t stride = 0;              // bytes from one destination row to the next
};

// Chunk k: rows k·r up to min((k + 1)·r, height), each value v becoming lroundf(min(v, 1)·255)
// when v > 0, else 0. Chunks write disjoint rows, so they may run in parallel.
void JWMaskRowsToBytes(const JWMaskBytesJob& job, size_t chunk);

} // namespace pm::develop
