// SPDX-License-Identifier: GPL-3.0-or-later
// Hot-pixel repair on raw CFA samples: isolated stuck-bright photosites are replaced by the
// median of their same-colour neighbours before development.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstdint>
#include <vector>

namespace fennic {

// Threshold factor used when the caller's is not finite or not positive.
constexpr float kDefaultHotPixelK = 7.0f;
// Half-stop bins of the noise-by-level table.
constexpr int kNoiseBins = 32;

struct Offset {
  int64_t dy = 0;
  int64_t dx = 0;
};

struct CfaNeighbourEntry {
  std::vector<Offset> same_colour;
  std::vector<Offset> cross_colour;
  uint8_t colour = 0;
};

struct HotPixelRegion {
  uint64_t width = 0; // row stride
  uint64_t col_begin = 0, col_end = 0;
  uint64_t row_begin = 0, row_end = 0;
  uint32_t period_rows = 1, period_cols = 1;
};

struct NoiseByLevel {
  float noise[kNoiseBins] = {};
  bool measured[kNoiseBins] = {};
};

// Neighbour table over the pattern's period (period_rows x period_cols entries).
std::vector<CfaNeighbourEntry> buildCfaNeighbourTable(const CfaPattern& cfa, uint32_t period_rows,
                                                      uint32_t period_cols);

// Noise (standard deviation of one sample) per half-stop level bin, measured from the picture.
template <typename T>
NoiseByLevel estimateNoiseByLevel(const T* samples, const HotPixelRegion& region,
                                  const std::vector<CfaNeighbourEntry>& table, float black, float white);

// The whole stage on the raw image's own samples; fills stats when it runs.
void repairHotPixels(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats);

class WorkerPool;

// The same on samples kept elsewhere: the 16-bit or the float samples of raw's mosaic (exactly one
// given), `pitch` per row; on the pool's threads when one is given.
void repairHotPixelsIn(const RawImage& raw, uint16_t* samples, float* float_samples, size_t pitch,
                       bool enable, float k, FennicHotPixelStats& stats, WorkerPool* pool);

} // namespace fennic
