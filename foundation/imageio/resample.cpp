// SPDX-License-Identifier: GPL-3.0-or-later
// Separable Mitchell-Netravali resampling with a ring of horizontally filtered rows.
#include "foundation/imageio/resample.h"

#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/resample_fixed.h"

#include "foundation/dispatch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

namespace vxlib::imageio {
namespace resample_detail {

// Weights of one axis: for each destination index, `taps` consecutive source indices from
// `first`, edge pixels repeated (indices are clamped, so taps never leave the source). Named
// outside the file's own namespace: the arriving-rows resample's shared state holds two.
struct AxisWeights {
  std::vector<int> first;
  int taps = 0;
  std::vector<float> weights; // dst × taps
};

// The same weights as whole multiples of 2^-14 for the fixed-point resample: per destination
// index `taps` of them for the vertical pass, `pairs` words of two for the horizontal one.
struct FixedWeights {
  std::vector<int32_t> first;
  int taps = 0;
  std::vector<int32_t> weights; // dst × taps
  int pairs = 0;
  std::vector<uint32_t> pairWeights; // dst × pairs
  std::vector<uint32_t> wideWeights; // dst × wideWeightWords(pairs), as the vector kernel reads them
};

} // namespace resample_detail

namespace {

using resample_detail::AxisWeights;
using resample_detail::FixedWeights;

// Four channels as one SIMD value (GCC vector extension; plain SSE2 on x86-64).
typedef float Pixel4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

constexpr double kB = 1.0 / 3.0;
constexpr double kC = 1.0 / 3.0;
constexpr double kSupport = 2.0; // the cubic's radius in source pixels at scale 1
// Output rows one pool task makes: enough that refiltering the few source rows shared with the
// next band costs little.
constexpr int kRowsPerBand = 64;

double mitchell(double x) {
  x = std::fabs(x);
  if (x < 1.0)
    return ((12.0 - 9.0 * kB - 6.0 * kC) * x * x * x + (-18.0 + 12.0 * kB + 6.0 * kC) * x * x +
            (6.0 - 2.0 * kB)) /
           6.0;
  if (x < 2.0)
    return ((-kB - 6.0 * kC) * x * x * x + (6.0 * kB + 30.0 * kC) * x * x + (-12.0 * kB - 48.0 * kC) * x +
            (8.0 * kB + 24.0 * kC)) /
           6.0;
  return 0.0;
}

AxisWeights axisWeights(int srcLength, int dstLength) {
  AxisWeights a;
  const double scale = static_cast<double>(srcLength) / dstLength;
  const double stretch = std::max(1.0, scale); // widen the kernel when reducing
  const double radius = kSupport * stretch;
  a.taps = static_cast<int>(std::ceil(radius)) * 2 + 1;
  a.first.resize(dstLength);
  a.weights.assign(static_cast<size_t>(dstLength) * a.taps, 0.0f);
  std::vector<double> w(a.taps);
  std::vector<double> folded(a.taps);
  for (int i = 0; i < dstLength; ++i) {
    const double center = (i + 0.5) * scale - 0.5;
    const int lo = static_cast<int>(std::floor(center - radius)) + 1;
    double sum = 0;
    for (int t = 0; t < a.taps; ++t) {
      w[t] = mitchell((lo + t - center) / stretch);
      sum += w[t];
    }
    // Fold taps that fall outside the source onto the edge pixels, then shift the window so it
    // starts inside; the folded window stays `taps` wide.
    const int firstInside = std::clamp(lo, 0, std::max(0, srcLength - a.taps));
    std::fill(folded.begin(), folded.end(), 0.0);
    for (int t = 0; t < a.taps; ++t) {
      const int s = std::clamp(lo + t, 0, srcLength - 1);
      const int k = std::clamp(s - firstInside, 0, a.taps - 1);
      folded[k] += w[t];
    }
    a.first[i] = firstInside;
    for (int t = 0; t < a.taps; ++t)
      a.weights[static_cast<size_t>(i) * a.taps + t] = static_cast<float>(sum != 0 ? folded[t] / sum : 0);
  }
  return a;
}

// One source row as premultiplied (when asked) float RGBA.
void loadRow(const uint8_t* row, int width, PixelFormat format, bool straightAlpha, float* out) {
  const int bpp = static_cast<int>(bytesPerPixel(format));
  if (format == PixelFormat::rgba8) {
    static const auto table = [] {
      std::array<float, 256> t{};
      for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
      return t;
    }();
    for (size_t i = 0, n = static_cast<size_t>(width) * 4; i < n; ++i) out[i] = table[row[i]];
  } else {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = pixel::readChannel(row + x * bpp, format, c);
  }
  if (straightAlpha)
    for (int x = 0; x < width; ++x) {
      const float a = out[x * 4 + 3];
      out[x * 4] *= a;
      out[x * 4 + 1] *= a;
      out[x * 4 + 2] *= a;
    }
}

void storeRow(float* in, int width, PixelFormat format, bool straightAlpha, uint8_t* row) {
  const int bpp = static_cast<int>(bytesPerPixel(format));
  for (int x = 0; x < width; ++x) {
    float* p = in + x * 4;
    if (straightAlpha) {
      const float a = p[3];
      if (a > 0.0f) {
        p[0] /= a;
        p[1] /= a;
        p[2] /= a;
      } else {
        p[0] = p[1] = p[2] = 0.0f;
      }
    }
    if (format == PixelFormat::rgba8) {
      for (int c = 0; c < 4; ++c) {
        const float v = p[c];
        row[x * 4 + c] = v > 0.0f ? (v >= 1.0f ? 255 : static_cast<uint8_t>(v * 255.0f + 0.5f)) : 0;
      }
    } else {
      for (int c = 0; c < 4; ++c) setChannel(row + x * bpp, format, c, p[c]);
    }
  }
}

// One source row (as loadRow left it) filtered horizontally into dstWidth pixels. Taps fixed at
// compile time leave the loop without a branch per pixel; the sums are made in tap order, as the
// general loop makes them, so every tap count gives the same result.
template <int Taps>
void filterRowFixed(const float* line, const AxisWeights& hx, int dstWidth, float* dstLine) {
  for (int x = 0; x < dstWidth; ++x) {
    const float* w = hx.weights.data() + static_cast<size_t>(x) * Taps;
    const float* p = line + static_cast<size_t>(hx.first[x]) * 4;
    Pixel4 sum = {0, 0, 0, 0};
    for (int t = 0; t < Taps; ++t) {
      Pixel4 v;
      std::memcpy(&v, p + t * 4, sizeof v);
      sum += w[t] * v;
    }
    std::memcpy(dstLine + static_cast<size_t>(x) * 4, &sum, sizeof sum);
  }
}

void filterRow(const float* line, int srcWidth, const AxisWeights& hx, int dstWidth, float* dstLine) {
  // Every window lies inside the source once it is at least a window wide.
  if (srcWidth >= hx.taps) {
    switch (hx.taps) {
    case 5:
      return filterRowFixed<5>(line, hx, dstWidth, dstLine);
    case 7:
      return filterRowFixed<7>(line, hx, dstWidth, dstLine);
    case 9:
      return filterRowFixed<9>(line, hx, dstWidth, dstLine);
    case 11:
      return filterRowFixed<11>(line, hx, dstWidth, dstLine);
    case 13:
      return filterRowFixed<13>(line, hx, dstWidth, dstLine);
    default:
      break;
    }
  }
  for (int x = 0; x < dstWidth; ++x) {
    const float* w = hx.weights.data() + static_cast<size_t>(x) * hx.taps;
    const float* p = line + static_cast<size_t>(hx.first[x]) * 4;
    const int taps = std::min(hx.taps, srcWidth - hx.first[x]);
    Pixel4 sum = {0, 0, 0, 0};
    for (int t = 0; t < taps; ++t, p += 4) {
      Pixel4 v;
      std::memcpy(&v, p, sizeof v);
      sum += w[t] * v;
    }
    std::memcpy(dstLine + static_cast<size_t>(x) * 4, &sum, sizeof sum);
  }
}

// The weighted sum of the rows, pixel by pixel, in row order from zero (as adding each row into
// a zeroed line would make it), into out. Count fixed at compile time, as in filterRowFixed.
template <int Count>
void sumRowsFixed(const float* const* rows, const float* weights, int dstWidth, float* out) {
  for (size_t at = 0, end = static_cast<size_t>(dstWidth) * 4; at < end; at += 4) {
    Pixel4 sum = {0, 0, 0, 0};
    for (int t = 0; t < Count; ++t) {
      Pixel4 v;
      std::memcpy(&v, rows[t] + at, sizeof v);
      sum += weights[t] * v;
    }
    std::memcpy(out + at, &sum, sizeof sum);
  }
}

void sumRows(const float* const* rows, const float* weights, int count, int dstWidth, float* out) {
  switch (count) {
  case 3:
    return sumRowsFixed<3>(rows, weights, dstWidth, out);
  case 4:
    return sumRowsFixed<4>(rows, weights, dstWidth, out);
  case 5:
    return sumRowsFixed<5>(rows, weights, dstWidth, out);
  case 6:
    return sumRowsFixed<6>(rows, weights, dstWidth, out);
  case 7:
    return sumRowsFixed<7>(rows, weights, dstWidth, out);
  case 8:
    return sumRowsFixed<8>(rows, weights, dstWidth, out);
  case 9:
    return sumRowsFixed<9>(rows, weights, dstWidth, out);
  case 11:
    return sumRowsFixed<11>(rows, weights, dstWidth, out);
  case 13:
    return sumRowsFixed<13>(rows, weights, dstWidth, out);
  default:
    break;
  }
  for (int x = 0; x < dstWidth; ++x) {
    const size_t at = static_cast<size_t>(x) * 4;
    Pixel4 sum = {0, 0, 0, 0};
    for (int t = 0; t < count; ++t) {
      Pixel4 v;
      std::memcpy(&v, rows[t] + at, sizeof v);
      sum += weights[t] * v;
    }
    std::memcpy(out + at, &sum, sizeof sum);
  }
}

// storeRow for rgba8 without alpha: each channel clamped to [0, 1] and rounded, four at a time.
void storeRowRgba8(const float* in, int width, uint8_t* row) {
  const Pixel4 zero = {0, 0, 0, 0};
  const Pixel4 one = {1, 1, 1, 1};
  for (int x = 0; x < width; ++x) {
    Pixel4 v;
    std::memcpy(&v, in + static_cast<size_t>(x) * 4, sizeof v);
    // As storeRow: not above 0 (NaN too) gives 0, 1 and above 255, else v * 255 + 0.5 truncated.
    v = v > zero ? v : zero;
    v = v < one ? v : one;
    v = v * 255.0f + 0.5f;
    const Int4 rounded = __builtin_convertvector(v, Int4); // truncates, as the cast does
    for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<uint8_t>(rounded[c]);
  }
}

// Output rows [y0, y1) of the resampled image into out (tightly packed rows).
void filterBand(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, PixelFormat format,
                bool straightAlpha, int dstWidth, const AxisWeights& hx, const AxisWeights& vy, int y0,
                int y1, std::vector<uint8_t>& out) {
  const size_t dstRow = static_cast<size_t>(dstWidth) * bytesPerPixel(format);
  // Ring of horizontally filtered source rows; row s lives in slot s % ringSize.
  const int ringSize = vy.taps;
  std::vector<float> ring(static_cast<size_t>(ringSize) * dstWidth * 4);
  std::vector<int> ringRow(ringSize, -1);
  std::vector<float> line(static_cast<size_t>(srcWidth) * 4);
  std::vector<float> acc(static_cast<size_t>(dstWidth) * 4);
  std::vector<const float*> rows(static_cast<size_t>(vy.taps));
  std::vector<float> weights(static_cast<size_t>(vy.taps));

  auto filteredRow = [&](int s) -> const float* {
    const int slot = s % ringSize;
    float* dstLine = ring.data() + static_cast<size_t>(slot) * dstWidth * 4;
    if (ringRow[slot] == s) return dstLine;
    loadRow(src + static_cast<size_t>(s) * srcRowBytes, srcWidth, format, straightAlpha, line.data());
    filterRow(line.data(), srcWidth, hx, dstWidth, dstLine);
    ringRow[slot] = s;
    return dstLine;
  };

  for (int y = y0; y < y1; ++y) {
    const float* w = vy.weights.data() + static_cast<size_t>(y) * vy.taps;
    const int taps = std::min(vy.taps, srcHeight - vy.first[y]);
    int count = 0;
    // The rows a window holds are consecutive, so they sit in distinct slots of the ring.
    for (int t = 0; t < taps; ++t) {
      if (w[t] == 0.0f) continue;
      rows[static_cast<size_t>(count)] = filteredRow(vy.first[y] + t);
      weights[static_cast<size_t>(count)] = w[t];
      ++count;
    }
    sumRows(rows.data(), weights.data(), count, dstWidth, acc.data());
    uint8_t* target = out.data() + static_cast<size_t>(y) * dstRow;
    if (format == PixelFormat::rgba8 && !straightAlpha)
      storeRowRgba8(acc.data(), dstWidth, target);
    else
      storeRow(acc.data(), dstWidth, format, straightAlpha, target);
  }
}

// Rounds each window's weights to 2^-14 and gives what rounding lost or added to its largest
// weight, so every window sums to exactly 1 and flat colour (opaque alpha too) comes out unchanged.
// Then trims the windows to the widest run of weights that are not zero: a window `taps` wide
// is some two taps wider than the cubic's support, whose ends fall on zero weights.
FixedWeights fixedWeights(const AxisWeights& a, int srcLength) {
  constexpr int32_t kOne = 1 << resample_fixed::kWeightBits;
  const size_t count = a.first.size();
  const size_t taps = static_cast<size_t>(a.taps);
  std::vector<int32_t> q(count * taps);
  std::vector<int> lead(count); // per window: zero weights before its first weight that is not zero
  int span = 1;
  for (size_t i = 0; i < count; ++i) {
    const float* w = a.weights.data() + i * taps;
    int32_t* qi = q.data() + i * taps;
    int32_t sum = 0;
    size_t largest = 0;
    for (size_t t = 0; t < taps; ++t) {
      qi[t] = static_cast<int32_t>(std::lround(static_cast<double>(w[t]) * kOne));
      sum += qi[t];
      if (std::fabs(w[t]) > std::fabs(w[largest])) largest = t;
    }
    qi[largest] += kOne - sum;
    size_t lo = 0, hi = taps;
    while (lo + 1 < hi && qi[lo] == 0) ++lo;
    while (hi - 1 > lo && qi[hi - 1] == 0) --hi;
    lead[i] = static_cast<int>(lo);
    span = std::max(span, static_cast<int>(hi - lo));
  }
  FixedWeights f;
  f.taps = span;
  f.pairs = (span + 1) / 2;
  f.first.resize(count);
  f.weights.assign(count * static_cast<size_t>(span), 0);
  f.pairWeights.assign(count * static_cast<size_t>(f.pairs), 0);
  const size_t wide = static_cast<size_t>(resample_fixed::wideWeightWords(f.pairs));
  f.wideWeights.assign(count * wide, 0);
  for (size_t i = 0; i < count; ++i) {
    // Each trimmed window starts at its first weight that is not zero, moved back where the
    // widest run would pass the old window's end or the source's.
    const int first = std::min({a.first[i] + lead[i], a.first[i] + a.taps - span, srcLength - span});
    const int shift = first - a.first[i];
    f.first[i] = first;
    int32_t* out = f.weights.data() + i * static_cast<size_t>(span);
    uint32_t* pair = f.pairWeights.data() + i * static_cast<size_t>(f.pairs);
    for (int t = 0; t < span; ++t) {
      const int from = t + shift;
      out[t] = from >= 0 && from < a.taps ? q[i * taps + static_cast<size_t>(from)] : 0;
      pair[t / 2] |= static_cast<uint32_t>(static_cast<uint16_t>(out[t])) << (t % 2 == 0 ? 0 : 16);
    }
    for (int k = 0; k < f.pairs; ++k)
      std::fill_n(f.wideWeights.begin() + static_cast<std::ptrdiff_t>(i * wide + static_cast<size_t>(k) * 4),
                  4, pair[k]);
  }
  return f;
}

// Output rows [y0, y1) of the fixed-point resample of rgba8 pixels into out (tightly packed
// rows): each output row is its source rows summed vertically into one line, then filtered across.
void fixedBand(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, int dstWidth,
               const FixedWeights& hx, const FixedWeights& vy, int y0, int y1, std::vector<uint8_t>& out) {
  const size_t dstRow = static_cast<size_t>(dstWidth) * 4;
  // The horizontal pass reads whole pairs of taps, and its vectors a few pixels more: past the
  // last window's end, where the line stays zero.
  std::vector<int16_t> line(
      (static_cast<size_t>(srcWidth) + static_cast<size_t>(hx.taps) + resample_fixed::kLinePadPixels) * 4, 0);
  std::vector<const uint8_t*> rows(static_cast<size_t>(vy.taps));
  for (int y = y0; y < y1; ++y) {
    const int first = vy.first[static_cast<size_t>(y)];
    const int taps = std::min(vy.taps, srcHeight - first);
    for (int t = 0; t < taps; ++t)
      rows[static_cast<size_t>(t)] = src + static_cast<size_t>(first + t) * srcRowBytes;
    resample_fixed::verticalRow(rows.data(), vy.weights.data() + static_cast<size_t>(y) * vy.taps,
                                vy.pairWeights.data() + static_cast<size_t>(y) * vy.pairs, taps,
                                static_cast<size_t>(srcWidth) * 4, line.data());
    resample_fixed::horizontalRow(line.data(), hx.first.data(), hx.pairWeights.data(), hx.wideWeights.data(),
                                  hx.pairs, dstWidth, out.data() + static_cast<size_t>(y) * dstRow);
  }
}

// Output bands of one resample: as resampleMitchell cuts them.
int bandCount(int dstHeight) {
  return std::clamp(dstHeight / kRowsPerBand, 1, static_cast<int>(vxdispatch::hardwareThreads()) * 2);
}

int bandStart(int dstHeight, int bands, size_t index) {
  return static_cast<int>(static_cast<int64_t>(dstHeight) * static_cast<int64_t>(index) / bands);
}

bool supportedFormat(PixelFormat format) {
  return format == PixelFormat::rgba8 || format == PixelFormat::rgba16 || format == PixelFormat::rgba16f ||
         format == PixelFormat::rgba32f;
}

} // namespace

struct ArrivingRowsResample::Shared {
  const uint8_t* src = nullptr;
  size_t srcRowBytes = 0;
  int srcWidth = 0;
  int srcHeight = 0;
  PixelFormat format = PixelFormat::rgba8;
  bool straightAlpha = false;
  int dstWidth = 0;
  int dstHeight = 0;
  AxisWeights hx;
  AxisWeights vy;
  bool fixedPoint = false;
  FixedWeights fixedHx;
  FixedWeights fixedVy;
  std::vector<uint8_t> out;
  std::once_flag outMade;
  int bands = 0;
  std::vector<int> rowsNeeded; // per band: the source rows that must be in before it starts
  std::unique_ptr<std::atomic<bool>[]> claimed;
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable done;
  int finished = 0; // bands made or given up, under mutex

  // Sizes the output once, on whichever thread needs it first: begin hands it to the pool, so
  // that clearing megabytes does not hold up the caller's first rows. False when memory ran out.
  bool makeOut() {
    std::call_once(outMade, [this] {
      try {
        out.resize(static_cast<size_t>(dstWidth) * bytesPerPixel(format) * static_cast<size_t>(dstHeight));
      } catch (const std::bad_alloc&) {
        failed.store(true);
      }
    });
    return !failed.load();
  }

  // Makes band i unless another thread took it first; skip gives it up unmade.
  void run(size_t i, bool skip) {
    if (claimed[i].exchange(true)) return;
    if (!skip && makeOut()) {
      try {
        const int y0 = bandStart(dstHeight, bands, i);
        const int y1 = bandStart(dstHeight, bands, i + 1);
        if (fixedPoint)
          fixedBand(src, srcRowBytes, srcWidth, srcHeight, dstWidth, fixedHx, fixedVy, y0, y1, out);
        else
          filterBand(src, srcRowBytes, srcWidth, srcHeight, format, straightAlpha, dstWidth, hx, vy, y0, y1,
                     out);
      } catch (const std::bad_alloc&) {
        failed.store(true);
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (++finished == bands) done.notify_all();
  }

  void runRestAndWait(bool skip) {
    for (int i = 0; i < bands; ++i) run(static_cast<size_t>(i), skip);
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [this] { return finished == bands; });
  }
};

ArrivingRowsResample::ArrivingRowsResample() = default;

ArrivingRowsResample::~ArrivingRowsResample() {
  abandon();
}

bool ArrivingRowsResample::begin(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight,
                                 PixelFormat format, bool straightAlpha, int dstWidth, int dstHeight,
                                 ResampleArithmetic arithmetic) {
  abandon();
  if (!src || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 || !supportedFormat(format))
    return false;
  const bool fixedPoint = arithmetic == ResampleArithmetic::fixedPoint;
  if (fixedPoint && (format != PixelFormat::rgba8 || straightAlpha)) return false;
  auto s = std::make_shared<Shared>();
  s->src = src;
  s->srcRowBytes = srcRowBytes;
  s->srcWidth = srcWidth;
  s->srcHeight = srcHeight;
  s->format = format;
  s->straightAlpha = straightAlpha;
  s->dstWidth = dstWidth;
  s->dstHeight = dstHeight;
  try {
    s->hx = axisWeights(srcWidth, dstWidth);
    s->vy = axisWeights(srcHeight, dstHeight);
    s->fixedPoint = fixedPoint;
    if (fixedPoint) {
      s->fixedHx = fixedWeights(s->hx, srcWidth);
      s->fixedVy = fixedWeights(s->vy, srcHeight);
    }
    s->bands = bandCount(dstHeight);
    s->claimed = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(s->bands));
    s->rowsNeeded.resize(static_cast<size_t>(s->bands));
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int i = 0; i < s->bands; ++i) {
    s->claimed[i].store(false);
    // The last output row of the band reads the most source rows (the windows only move down).
    const size_t last = static_cast<size_t>(bandStart(dstHeight, s->bands, static_cast<size_t>(i) + 1) - 1);
    const int first = fixedPoint ? s->fixedVy.first[last] : s->vy.first[last];
    const int taps = fixedPoint ? s->fixedVy.taps : s->vy.taps;
    s->rowsNeeded[static_cast<size_t>(i)] = first + std::min(taps, srcHeight - first);
  }
  shared_ = std::move(s);
  posted_ = 0;
  dispatch_async(dispatch_get_global_queue(), [shared = shared_] { shared->makeOut(); });
  return true;
}

void ArrivingRowsResample::rowsArrived(int rows) {
  if (!shared_) return;
  Shared& s = *shared_;
  while (posted_ < s.bands && s.rowsNeeded[static_cast<size_t>(posted_)] <= rows) {
    // A band no worker reaches in time is made by finish on the calling thread.
    dispatch_async(dispatch_get_global_queue(),
                   [shared = shared_, i = size_t(posted_)] { shared->run(i, false); });
    ++posted_;
  }
}

bool ArrivingRowsResample::finish(std::vector<uint8_t>& dst) {
  if (!shared_) return false;
  std::shared_ptr<Shared> s = std::move(shared_);
  s->runRestAndWait(false);
  if (!s->makeOut() || s->failed.load()) return false;
  dst.swap(s->out);
  return true;
}

void ArrivingRowsResample::abandon() {
  if (!shared_) return;
  std::shared_ptr<Shared> s = std::move(shared_);
  s->runRestAndWait(true);
}

bool resampleMitchell(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, PixelFormat format,
                      bool straightAlpha, int dstWidth, int dstHeight, std::vector<uint8_t>& dst) {
  if (!src || srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return false;
  if (format != PixelFormat::rgba8 && format != PixelFormat::rgba16 && format != PixelFormat::rgba16f &&
      format != PixelFormat::rgba32f)
    return false;
  const AxisWeights hx = axisWeights(srcWidth, dstWidth);
  const AxisWeights vy = axisWeights(srcHeight, dstHeight);
  const int bpp = static_cast<int>(bytesPerPixel(format));
  const size_t dstRow = static_cast<size_t>(dstWidth) * bpp;
  std::vector<uint8_t> out;
  try {
    out.resize(dstRow * static_cast<size_t>(dstHeight));
  } catch (const std::bad_alloc&) {
    return false;
  }

  // Output rows are made in bands on the dispatch pool; each band keeps its own ring of
  // horizontally filtered source rows (row s in slot s % ringSize), so bands share nothing
  // but the read-only source and weights and write disjoint rows.
  const int bands = bandCount(dstHeight);
  std::atomic<bool> failed{false};
  auto band = [&](size_t index) {
    const int y0 = bandStart(dstHeight, bands, index);
    const int y1 = bandStart(dstHeight, bands, index + 1);
    try {
      filterBand(src, srcRowBytes, srcWidth, srcHeight, format, straightAlpha, dstWidth, hx, vy, y0, y1, out);
    } catch (const std::bad_alloc&) {
      failed.store(true);
    }
  };
  if (bands == 1) {
    band(0);
  } else {
    vxdispatch::dispatch_apply(static_cast<size_t>(bands), vxdispatch::dispatch_get_global_queue(), band);
  }
  if (failed.load()) return false;
  dst.swap(out);
  return true;
}

bool resampleMitchellFixedPoint(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight,
                                int dstWidth, int dstHeight, std::vector<uint8_t>& dst) {
  // The arriving-rows resample with every row already in: the same bands, the same bytes.
  ArrivingRowsResample resample;
  if (!resample.begin(src, srcRowBytes, srcWidth, srcHeight, PixelFormat::rgba8, false, dstWidth, dstHeight,
                      ResampleArithmetic::fixedPoint))
    return false;
  resample.rowsArrived(srcHeight);
  return resample.finish(dst);
}

} // namespace vxlib::imageio
