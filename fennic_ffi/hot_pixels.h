// SPDX-License-Identifier: GPL-3.0-or-later
// Hot-pixel repair on raw CFA samples: isolated stuck-bright photosites are replaced by the
// median of their same-colour neighbours before development.
#pragma once

#include "fennic_ffi/internal.h"

#include <cstddef>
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

class WorkerPool;

// Noise (standard deviation of one sample) per half-stop level bin, measured from the picture; on
// the pool's threads when one is given (the same values either way).
template <typename T>
NoiseByLevel estimateNoiseByLevel(const T* samples, const HotPixelRegion& region,
                                  const std::vector<CfaNeighbourEntry>& table, float black, float white,
                                  WorkerPool* pool = nullptr);

// The repair's first sieve over the n photosites from `at`: writes to out (room for n) the
// indexes i whose sample is greater than float(at[i + offsets[k]]) + min_excess for every
// k < count, in order, and returns how many. Vectorised for the processor it runs on; the
// reference is the plain loop and gives the same indexes. For 16-bit samples, whole_excess is
// wholeSieveExcess(min_excess).
size_t hotCandidates(const uint16_t* at, size_t n, const ptrdiff_t* offsets, size_t count, float min_excess,
                     int32_t whole_excess, uint32_t* out);
size_t hotCandidates(const float* at, size_t n, const ptrdiff_t* offsets, size_t count, float min_excess,
                     uint32_t* out);
size_t hotCandidatesReference(const uint16_t* at, size_t n, const ptrdiff_t* offsets, size_t count,
                              float min_excess, uint32_t* out);
size_t hotCandidatesReference(const float* at, size_t n, const ptrdiff_t* offsets, size_t count,
                              float min_excess, uint32_t* out);

// K when floor(float(t) + min_excess) is t + K for every 16-bit t (a whole sample p then stands
// above float(t) + min_excess exactly when p > t + K), K at most 65535; -1 when the rounding of
// the sum varies.
int32_t wholeSieveExcess(float min_excess);

// The whole stage on the raw image's own samples; fills stats when it runs.
void repairHotPixels(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats);

// The same on samples kept elsewhere: the 16-bit or the float samples of raw's mosaic (exactly one
// given), `pitch` per row; on the pool's threads when one is given.
void repairHotPixelsIn(const RawImage& raw, uint16_t* samples, float* float_samples, size_t pitch,
                       bool enable, float k, FennicHotPixelStats& stats, WorkerPool* pool);

// The whole stage as one plain pass over every photosite on the calling thread: the reference the
// sieved, threaded repair above must reproduce (the same photosites, values and counts).
void repairHotPixelsReference(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats);

} // namespace fennic
