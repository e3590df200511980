// SPDX-License-Identifier: GPL-3.0-or-later
// Area plans, parallel rows and the two area row kernels of the Classic engine.
#include "raw/mgraw_area.h"

#include "foundation/dispatch.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mgraw {

// Gives each output position a span of source positions and their weights. Weights are overlaps in
// source pixels and are not normalised, so the kernels divide by the sum they used. Shrinking 10
// to 4 has step 2.5: output 0 covers 0 to 2.5 with weights 1, 1, 0.5, and output 1 covers 2.5 to 5
// with 0.5, 1, 1.
AreaPlan makeAreaPlan(uint64_t sourceLength, uint64_t outputLength, double minimumWidth) {
  AreaPlan plan;
  if (outputLength == 0) return plan;
  plan.first.resize(outputLength);
  plan.weightOffset.resize(outputLength);
  plan.count.resize(outputLength);
  const double source = double(sourceLength);
  const double step = source / double(outputLength);
  // The window is at least minimumWidth, so neighbouring windows overlap when step is smaller, but
  // it never exceeds the source.
  const double width = std::min(std::max(minimumWidth, step), source);
  for (uint64_t i = 0; i < outputLength; ++i) {
    double start = (double(i) + 0.5) * step - width / 2;
    double end = start + width;
    // A window over an edge is shifted inward, not cut, and keeps its width. With source 3, output
    // 6 and minimum width 1, the first window of -0.25 to 0.75 becomes 0 to 1.
    if (start < 0) {
      end -= start;
      start = 0;
    }
    if (end > source) {
      start = std::max(0.0, start - (end - source));
      end = source;
    }
    const uint64_t first = uint64_t(std::floor(start));
    const uint64_t last = std::min<uint64_t>(uint64_t(std::ceil(end)), sourceLength);
    plan.first[i] = first;
    plan.weightOffset[i] = plan.weights.size();
    plan.count[i] = uint32_t(last > first ? last - first : 0);
    for (uint64_t k = first; k < last; ++k) {
      const double overlap = std::min(double(k + 1), end) - std::max(double(k), start);
      // A tiny overlap is stored as 0 rather than left out, because weight k of a span must stay
      // paired with source position first + k. The kernels skip zero weights, so a sliver from
      // rounding cannot bring its pixel into their maximum.
      plan.weights.push_back(overlap > kAreaWeightFloor ? float(overlap) : 0.0f);
    }
  }
  return plan;
}

namespace par {
std::vector<RowChunk> chunksMut(Rgb32f& image) {
  std::vector<RowChunk> chunks(image.height);
  for (uint32_t y = 0; y < image.height; ++y) chunks[y] = RowChunk{y, image.row(y), image.width};
  return chunks;
}
} // namespace par

// Rows run concurrently and in no fixed order. Each call gets its own row of the image, so fn must
// write only there and must guard other state it shares.
void parRows(Rgb32f& image, const std::function<void(uint32_t y, float* row)>& fn) {
  const std::vector<par::RowChunk> chunks = par::chunksMut(image);
  vxdispatch::inLoopArena([&] {
    tbb::parallel_for(size_t(0), chunks.size(), [&](size_t i) { fn(chunks[i].y, chunks[i].pixels); });
  });
}

void reductionRow(const ReductionContext& c, uint32_t y, float* out) {
  const AreaPlan& v = *c.vertical;
  const AreaPlan& h = *c.horizontal;
  const uint64_t firstRow = v.first[y];
  const uint32_t rows = v.count[y];
  const float* wy = v.weightsOf(y);
  const uint32_t sourceWidth = c.source->width;
  for (uint32_t x = 0; x < c.outputWidth; ++x) {
    const uint64_t firstCol = h.first[x];
    const uint32_t cols = h.count[x];
    const float* wx = h.weightsOf(x);
    double weightSum = 0;
    double sum[3] = {0, 0, 0};
    float maximum[3];
    // Starting from the lowest float rather than 0 keeps the maximum right when all covered values
    // are negative.
    std::fill(maximum, maximum + 3, std::numeric_limits<float>::lowest());
    for (uint32_t k = 0; k < rows; ++k) {
      if (wy[k] <= 0) continue;
      const float* line = c.source->pixels.data() + (size_t(firstRow + k) * sourceWidth + firstCol) * 3;
      for (uint32_t j = 0; j < cols; ++j) {
        const float w = wx[j] * wy[k];
        if (w <= 0) continue;
        weightSum += w;
        for (int ch = 0; ch < 3; ++ch) {
          const float value = line[size_t(j) * 3 + ch];
          sum[ch] += double(w) * value;
          maximum[ch] = std::max(maximum[ch], value);
        }
      }
    }
    float* px = out + size_t(x) * 3;
    for (int ch = 0; ch < 3; ++ch) {
      if (weightSum <= 0)
        px[ch] = 0;
      else if (maximum[ch] >= c.clip)
        px[ch] = maximum[ch];
      else
        px[ch] = float(sum[ch] / weightSum);
    }
  }
}

// Row y and the output columns count from the reader's origin (x0, y0), and out must hold columns
// floats. Prepared floats are copied as they are; the other kinds subtract black and then scale.
void SourceReader::readRow(uint32_t y, float* out) const {
  const size_t base = size_t(y0 + y) * stride + x0;
  switch (kind) {
  case Kind::preparedFloat:
    std::copy(floats + base, floats + base + columns, out);
    return;
  case Kind::samples16:
    for (uint32_t x = 0; x < columns; ++x) out[x] = (float(samples[base + x]) - black) * scale;
    return;
  case Kind::generic:
    for (uint32_t x = 0; x < columns; ++x) {
      const float sample = floats ? floats[base + x] : float(samples[base + x]);
      // The black level is looked up per position, with the origin added so that it follows the
      // source's own coordinates.
      out[x] = (sample - blackAt(x0 + x, y0 + y)) * scale;
    }
    return;
  }
}

void developRow(const DevelopContext& c, uint32_t y, float* out) {
  const AreaPlan& v = *c.vertical;
  const AreaPlan& h = *c.horizontal;
  const uint64_t firstRow = v.first[y];
  const uint32_t rows = v.count[y];
  const float* wy = v.weightsOf(y);
  // Each covered row is read once; the pixels below work only on these floats.
  std::vector<float> scratch(size_t(rows) * c.scratchLength);
  for (uint32_t k = 0; k < rows; ++k)
    c.reader->readRow(uint32_t(firstRow + k), scratch.data() + size_t(k) * c.scratchLength);
  uint64_t incomplete = 0;
  for (uint32_t x = 0; x < c.outputWidth; ++x) {
    const uint64_t firstCol = h.first[x];
    const uint32_t cols = h.count[x];
    const float* wx = h.weightsOf(x);
    double sum[3] = {0, 0, 0}, weight[3] = {0, 0, 0}, clipped[3] = {0, 0, 0};
    float maximum[3];
    std::fill(maximum, maximum + 3, std::numeric_limits<float>::lowest());
    for (uint32_t k = 0; k < rows; ++k) {
      if (wy[k] <= 0) continue;
      const float* line = scratch.data() + size_t(k) * c.scratchLength;
      // The phase tables are indexed like the reader's rows and columns, counted from its origin.
      // Together they pick the one colour this sample carries, so each colour gathers its own
      // weight.
      const uint32_t phaseRow = uint32_t(c.rowPhase[firstRow + k]) * c.patternWidth;
      for (uint32_t j = 0; j < cols; ++j) {
        const float w = wx[j] * wy[k];
        if (w <= 0) continue;
        const uint64_t col = firstCol + j;
        const uint8_t colour = c.colours[phaseRow + c.colPhase[col]];
        const float value = line[col];
        sum[colour] += double(w) * value;
        weight[colour] += w;
        if (value >= c.clip) clipped[colour] += w;
        maximum[colour] = std::max(maximum[colour], value);
      }
    }
    float* px = out + size_t(x) * 3;
    bool lacking = false;
    for (int ch = 0; ch < 3; ++ch) {
      if (weight[ch] <= 0)
        px[ch] = 0;
      else if (clipped[ch] >= weight[ch] / 2)
        px[ch] = maximum[ch];
      else
        px[ch] = float(sum[ch] / weight[ch]);
      lacking = lacking || weight[ch] < kIncompleteColourWeight;
    }
    // A pixel counts once, however many of its colours lack weight.
    if (lacking) ++incomplete;
  }
  // The row adds its total in one step, so threads seldom meet on the counter. Relaxed order is
  // enough because the addition publishes no other data.
  if (incomplete > 0 && c.incomplete) c.incomplete->fetch_add(incomplete, std::memory_order_relaxed);
}

Rgb32f reducedArea(const Rgb32f& image, uint32_t maxSide, float clip) {
  const uint32_t larger = std::max(image.width, image.height);
  // A limit of 0 or one that would not shrink the image returns an unchanged copy; this function
  // never enlarges.
  if (maxSide == 0 || maxSide >= larger) return image;
  const uint32_t smaller = std::min(image.width, image.height);
  // The shorter side keeps the proportion: 6000 x 4000 with maxSide 1500 gives 1500 x 1000. The
  // floor of 1 keeps very narrow images from vanishing, as 10000 x 2 at 100 would round to 0.
  const uint32_t scaled =
      std::max<uint32_t>(1, uint32_t(std::llround(double(smaller) * maxSide / double(larger))));
  const uint32_t outW = image.width >= image.height ? maxSide : scaled;
  const uint32_t outH = image.width >= image.height ? scaled : maxSide;
  const AreaPlan horizontal = makeAreaPlan(image.width, outW, 1.0);
  const AreaPlan vertical = makeAreaPlan(image.height, outH, 1.0);
  Rgb32f result(outW, outH);
  // The context only points at the plans and the image, so they must outlive the parRows call
  // below.
  const ReductionContext context{&vertical, outW, &horizontal, &image, clip};
  parRows(result, [&context](uint32_t y, float* row) { reductionRow(context, y, row); });
  return result;
}

} // namespace mgraw
