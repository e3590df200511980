// SPDX-License-Identifier: GPL-3.0-or-later
// Rendered-range statistics of half-float frames (see the header).
#include "editor/panels/range_stats.h"

#include "foundation/dispatch.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace pme {

namespace range_stats_detail {

constexpr size_t kHalfCount = 65536;
// About 512 samples along the longer side keep the measurement cheap on every delivered frame.
constexpr int64_t kSamplesAlongSide = 512;
// A level counts when at least one sample in this many reaches it (never fewer than one sample).
constexpr int64_t kShareDivisor = 100000;
constexpr float kHeadroomStart = 1.0001f;
constexpr size_t kPrefetchAhead = 16;
// Frames with fewer samples are counted on the calling thread; larger ones in bands of this
// many sampled rows over the loop pool. Few, long bands keep the helpers few: on a busy machine
// a helper put aside in the middle of a band holds the whole measurement up.
constexpr int64_t kParallelSamples = 40000;
constexpr int64_t kRowsPerBand = 64;

float srgbDecode(float v) {
  if (v <= 0) return 0;
  if (v <= 0.04045f) return v / 12.92f;
  return std::pow((v + 0.055f) / 1.055f, 2.4f);
}

int sdrBin(float v) {
  return int(std::lround(255.0f * std::clamp(v, 0.0f, 1.0f)));
}

int hdrBin(float d) {
  return int(std::clamp(std::trunc(32.0f * std::log2(d)), 0.0f, 255.0f));
}

// The histogram bin of each half value as a red, green or blue level, which depends on that one
// half only: 0..255 a display-range bin, 256 + n headroom bin n.
const std::vector<uint16_t>& channelBins() {
  static std::once_flag once;
  static std::vector<uint16_t> bins;
  std::call_once(once, [] {
    const float* value = halfFloatTables();
    bins.resize(kHalfCount);
    for (size_t h = 0; h < kHalfCount; ++h)
      bins[h] = value[h] > kHeadroomStart ? uint16_t(256 + hdrBin(value[kHalfCount + h]))
                                          : uint16_t(sdrBin(value[h]));
  });
  return bins;
}

float lightnessOf(float Y) {
  const float f = Y > 0.008856452f ? std::cbrt(Y) : 7.787037f * Y + 0.13793103f;
  return (116.0f * f - 16.0f) / 100.0f;
}

float floatOfBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The luminance and lightness bins are non-decreasing step functions of one float, so where
// each bin starts, found once by bisecting the float bit patterns with the same formula, gives
// the same bin as the formula without a cube root, power or logarithm per pixel. Positive
// floats order as their bit patterns; a coarse table by the upper bits gives the bin at the
// start of each span, from which few steps (mostly none) reach the value's own bin.
class Steps {
public:
  // The formula over the floats of bit patterns lo..hi - 1; outside them bin() calls it.
  Steps(int (*formula)(float), uint32_t lo, uint32_t hi) : formula_(formula), lo_(lo), hi_(hi) {
    starts_[0] = lo;
    for (int b = 1; b < 256; ++b) {
      uint32_t first = lo, last = hi; // the answer lies in first..last; hi means none
      while (first < last) {
        const uint32_t mid = first + (last - first) / 2;
        if (formula(floatOfBits(mid)) >= b)
          last = mid;
        else
          first = mid + 1;
      }
      starts_[size_t(b)] = first;
    }
    starts_[256] = hi;
    coarse_.resize(((hi - lo) >> kCoarseShift) + 1);
    for (size_t i = 0; i < coarse_.size(); ++i)
      coarse_[i] = uint8_t(formula(floatOfBits(lo + (uint32_t(i) << kCoarseShift))));
  }

  int bin(float v) const {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    if (bits < lo_ || bits >= hi_) return formula_(v);
    size_t b = coarse_[(bits - lo_) >> kCoarseShift];
    while (bits >= starts_[b + 1]) ++b;
    return int(b);
  }

private:
  static constexpr int kCoarseShift = 15;
  int (*formula_)(float);
  uint32_t lo_, hi_;
  std::array<uint32_t, 257> starts_{};
  std::vector<uint8_t> coarse_;
};

uint32_t bitsOf(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// Display-range luminance, 0 up to the headroom start (below 0 the formula answers).
const Steps& lumaSteps() {
  static const Steps steps([](float luma) { return sdrBin(luma); }, 0, bitsOf(kHeadroomStart) + 1);
  return steps;
}

// Display-range lightness, 0 up to the headroom start.
const Steps& lightnessSteps() {
  static const Steps steps([](float Y) { return sdrBin(lightnessOf(Y)); }, 0, bitsOf(kHeadroomStart) + 1);
  return steps;
}

// Headroom bins of the luminance, whose stops count from its sRGB decoding; from 1024 on (far
// beyond the last bin) the formula itself answers.
const Steps& lumaHeadroomSteps() {
  static const Steps steps([](float luma) { return hdrBin(srgbDecode(luma)); }, bitsOf(kHeadroomStart) + 1,
                           bitsOf(1024.0f));
  return steps;
}

// Headroom bins of the linear luminance behind the lightness.
const Steps& lightnessHeadroomSteps() {
  static const Steps steps([](float Y) { return hdrBin(Y); }, bitsOf(kHeadroomStart) + 1, bitsOf(1024.0f));
  return steps;
}

} // namespace range_stats_detail
using namespace range_stats_detail;

const float* halfFloatTables() {
  static std::once_flag once;
  static std::vector<float> tables;
  std::call_once(once, [] {
    tables.resize(2 * kHalfCount);
    for (size_t h = 0; h < kHalfCount; ++h) {
      const float f = vxlib::imageio::pixel::floatFromHalf(uint16_t(h));
      tables[h] = std::isfinite(f) ? f : 0.0f;
      tables[kHalfCount + h] = srgbDecode(tables[h]);
    }
  });
  return tables.data();
}

namespace range_stats_detail {

using Histograms = std::array<std::array<uint32_t, 256>, 5>;

struct Counts {
  Histograms sdr{}, hdr{};
  int64_t visited = 0;
};

// Counts every step-th pixel of the sampled rows first..last (row indices in samples), reading
// them in memory order.
void countRows(const uint8_t* pixels, int64_t width, int64_t step, int64_t first, int64_t last, Counts& out) {
  const float* value = halfFloatTables();
  const float* decoded = value + kHalfCount;
  const uint16_t* bins = channelBins().data();
  const Steps& luminance = lumaSteps();
  const Steps& lumaHeadroom = lumaHeadroomSteps();
  const Steps& lightness = lightnessSteps();
  const Steps& lightnessHeadroom = lightnessHeadroomSteps();
  out = Counts{};
  const size_t stride = size_t(step) * 8, rowBytes = size_t(step) * size_t(width) * 8;
  // Far-apart samples: ask for those a few steps ahead while this one is counted, and for the
  // start of the next row while this row begins.
  const auto prefetchRowStart = [&](const uint8_t* row) {
    for (size_t i = 0; i < kPrefetchAhead && i * stride < size_t(width) * 8; ++i)
      __builtin_prefetch(row + i * stride);
  };
  if (step > 1 && first < last) prefetchRowStart(pixels + size_t(first) * rowBytes);
  for (int64_t s = first; s < last; ++s) {
    const uint8_t* row = pixels + size_t(s) * rowBytes;
    const uint8_t* end = row + size_t(width) * 8;
    if (step > 1 && s + 1 < last) prefetchRowStart(row + rowBytes);
    for (const uint8_t* px = row; px < end; px += stride) {
      if (step > 1 && size_t(end - px) > kPrefetchAhead * stride)
        __builtin_prefetch(px + kPrefetchAhead * stride);
      uint16_t p[4];
      std::memcpy(p, px, sizeof p);
      const float r = value[p[0]], g = value[p[1]], b = value[p[2]];
      const float rd = decoded[p[0]], gd = decoded[p[1]], bd = decoded[p[2]];
      const float luma = 0.2126f * r + 0.7152f * g + 0.0722f * b;
      if (luma > kHeadroomStart)
        ++out.hdr[0][size_t(lumaHeadroom.bin(luma))];
      else
        ++out.sdr[0][size_t(luminance.bin(luma))];
      for (size_t c = 1; c < 4; ++c) {
        const uint16_t bin = bins[p[c - 1]];
        if (bin >= 256)
          ++out.hdr[c][bin - 256u];
        else
          ++out.sdr[c][bin];
      }
      const float Y = 0.22249317f * rd + 0.716887f * gd + 0.06061981f * bd;
      if (Y > kHeadroomStart)
        ++out.hdr[4][size_t(lightnessHeadroom.bin(Y))];
      else
        ++out.sdr[4][size_t(lightness.bin(Y))];
      ++out.visited;
    }
  }
}

} // namespace range_stats_detail

bool measureRenderRange(const void* pixels, int64_t width, int64_t height, float* result) {
  if (!pixels || !result || width < 2 || height < 2) return false;
  const int64_t step = std::max<int64_t>(1, std::max(width, height) / kSamplesAlongSide);
  const int64_t rows = (height + step - 1) / step, perRow = (width + step - 1) / step;
  // Bands of sampled rows: their number depends on the frame alone, and the counts are summed
  // in band order, so any number of threads gives the same answer. Small frames stay on the
  // calling thread, where handing out the work would cost more than it saves.
  const int64_t bandCount = rows * perRow < kParallelSamples ? 1 : (rows + kRowsPerBand - 1) / kRowsPerBand;
  const int64_t rowsPerBand = (rows + bandCount - 1) / bandCount;
  // Kept by the calling thread from frame to frame: a fresh half-megabyte block on every
  // frame would be mapped, faulted in and unmapped each time.
  // (Used through a reference: in the band lambda the name would mean each worker's own.)
  thread_local std::vector<Counts> kept;
  std::vector<Counts>& bands = kept;
  if (bands.size() < size_t(bandCount)) bands.resize(size_t(bandCount));
  const auto* bytes = static_cast<const uint8_t*>(pixels);
  const auto countBand = [&](size_t i) {
    const int64_t first = int64_t(i) * rowsPerBand;
    countRows(bytes, width, step, first, std::min(rows, first + rowsPerBand), bands[i]);
  };
  if (bandCount == 1)
    countBand(0);
  else
    dispatch_apply(size_t(bandCount), dispatch_get_global_queue(), countBand);
  Counts total;
  for (size_t i = 0; i < size_t(bandCount); ++i) {
    const Counts& band = bands[i];
    for (size_t c = 0; c < 5; ++c)
      for (size_t bin = 0; bin < 256; ++bin) {
        total.sdr[c][bin] += band.sdr[c][bin];
        total.hdr[c][bin] += band.hdr[c][bin];
      }
    total.visited += band.visited;
  }
  const uint32_t threshold = uint32_t(std::max<int64_t>(1, total.visited / kShareDivisor));
  for (size_t c = 0; c < 5; ++c) {
    float level = 0, stops = 0;
    int found = -1;
    for (int i = 255; i >= 0 && found < 0; --i)
      if (total.hdr[c][size_t(i)] >= threshold) found = i;
    if (found >= 0) {
      level = 1.0f;
      stops = float(found + 1) / 32.0f;
    } else {
      for (int i = 255; i >= 0 && found < 0; --i)
        if (total.sdr[c][size_t(i)] >= threshold) found = i;
      if (found >= 0) level = float(found) / 255.0f;
    }
    result[2 * c] = level;
    result[2 * c + 1] = stops;
  }
  return true;
}

} // namespace pme
