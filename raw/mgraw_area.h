// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's area resampling: RGB float images, per-axis area plans, the parallel row
// functions, and the two row kernels (reduction of an RGB image, develop of a colour-filter mosaic
// straight into a smaller image). Both kernels keep clipped highlights clipped.
//
// The row kernels only read their shared inputs and write their own output row; everything else
// here is plain data. parRows runs on oneTBB's worker threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace mgraw {

// An RGB float picture, three floats per pixel, rows top to bottom.
struct Rgb32f {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<float> pixels;

  Rgb32f() = default;
  Rgb32f(uint32_t w, uint32_t h) : width(w), height(h), pixels(size_t(w) * h * 3, 0.0f) {}
  float* row(uint32_t y) { return pixels.data() + size_t(y) * width * 3; }
  const float* row(uint32_t y) const { return pixels.data() + size_t(y) * width * 3; }
};

// One axis of a resampling: for output index i, count[i] source indices from first[i], with
// their coverage weights from weights[weightOffset[i]] (not normalised).
struct AreaPlan {
  std::vector<uint64_t> first;
  std::vector<uint64_t> weightOffset;
  std::vector<uint32_t> count;
  std::vector<float> weights;

  size_t size() const { return first.size(); }
  const float* weightsOf(size_t i) const { return weights.data() + weightOffset[i]; }
};

// Overlaps this small or smaller count as no coverage (their indices stay in the plan).
inline constexpr double kAreaWeightFloor = 1e-9;

// One entry per output index; the window is max(minimumWidth, source/output) wide (at most the
// source), centred on (i + 0.5) * source/output and moved inside [0, source].
AreaPlan makeAreaPlan(uint64_t sourceLength, uint64_t outputLength, double minimumWidth);

namespace par {
// One output row handed to a row function.
struct RowChunk {
  uint32_t y = 0;
  float* pixels = nullptr; // width * 3 floats
  uint32_t width = 0;
};
// The rows of an image as independent chunks, one per row.
std::vector<RowChunk> chunksMut(Rgb32f& image);
} // namespace par

// Runs fn(row index, row pixels) for every row of image on the worker threads; returns when all
// rows are done. fn must write only the row it is given.
void parRows(Rgb32f& image, const std::function<void(uint32_t y, float* row)>& fn);

// The reduction row body's inputs.
struct ReductionContext {
  const AreaPlan* vertical = nullptr;
  uint32_t outputWidth = 0;
  const AreaPlan* horizontal = nullptr;
  const Rgb32f* source = nullptr;
  float clip = 1.0f;
};
void reductionRow(const ReductionContext& context, uint32_t y, float* out);

// How the develop row reads a sample at column x, row y of the source area.
struct SourceReader {
  enum class Kind { preparedFloat, samples16, generic };
  Kind kind = Kind::preparedFloat;
  uint32_t x0 = 0, y0 = 0;           // origin of the area in the mosaic
  uint32_t columns = 0;              // columns read per row
  size_t stride = 0;                 // samples per mosaic row
  const float* floats = nullptr;     // preparedFloat, and generic float samples
  const uint16_t* samples = nullptr; // samples16, and generic 16-bit samples
  float black = 0.0f;                // samples16
  float scale = 1.0f;                // samples16 and generic
  // generic: the black level at a mosaic position.
  std::function<float(uint32_t x, uint32_t y)> blackAt;

  // Fills row y of the area (columns samples) into out.
  void readRow(uint32_t y, float* out) const;
};

struct DevelopContext {
  const AreaPlan* vertical = nullptr;
  uint32_t scratchLength = 0; // floats per scratch row (at least reader.columns)
  const SourceReader* reader = nullptr;
  uint32_t outputWidth = 0;
  const AreaPlan* horizontal = nullptr;
  const uint8_t* colours = nullptr; // colour (0 R, 1 G, 2 B) at rowPhase * patternWidth + colPhase
  uint32_t patternWidth = 2;
  const uint8_t* rowPhase = nullptr; // per area row
  const uint8_t* colPhase = nullptr; // per area column
  float clip = 1.0f;
  std::atomic<uint64_t>* incomplete = nullptr; // output pixels lacking a colour
};
// A pixel whose weight of any colour is below this counts as incomplete.
inline constexpr float kIncompleteColourWeight = 0.25f;
void developRow(const DevelopContext& context, uint32_t y, float* out);

// A copy when maxSide is 0 or not below the larger side; otherwise the larger side becomes
// maxSide, the other its proportional size (at least 1), by area reduction.
Rgb32f reducedArea(const Rgb32f& image, uint32_t maxSide, float clip);

} // namespace mgraw
