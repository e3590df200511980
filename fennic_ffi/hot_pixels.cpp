// SPDX-License-Identifier: GPL-3.0-or-later
// Hot-pixel repair: noise measured per signal level from the picture, candidates that stand
// above every same-colour neighbour by k times the noise, kept only when the adjacent photosites
// of other colours do not share the brightness (a real point of light spills, a hot site does not).
#include "fennic_ffi/hot_pixels.h"

#include "fennic_ffi/parallel_rows.h"
#include "fennic_ffi/worker_pool.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace fennic {
namespace {

// Photosites kept clear of the examined region's edge: every read stays inside the image.
constexpr uint64_t kMargin = 3;
// Fewest values a noise bin needs to count as measured.
constexpr size_t kMinBinSamples = 200;
// Rows per worker chunk, at least.
constexpr size_t kMinRowsPerWorker = 64;
// Sampling steps of the noise estimate.
constexpr uint64_t kNoiseRowStep = 9, kNoiseColStep = 5;
// Lists up to this length are sorted by insertion sort.
constexpr size_t kInsertionSortMax = 20;
// Scratch lists start with room for this many values.
constexpr size_t kScratchReserve = 24;

struct Replacement {
  uint64_t index;
  float value;
};

void sortSmall(std::vector<float>& v) {
  if (v.size() <= kInsertionSortMax) {
    for (size_t i = 1; i < v.size(); ++i) {
      const float x = v[i];
      size_t j = i;
      while (j > 0 && v[j - 1] > x) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = x;
    }
  } else {
    std::sort(v.begin(), v.end());
  }
}

float median(std::vector<float>& v) {
  sortSmall(v);
  const size_t n = v.size();
  if (n == 0) return 0;
  return n % 2 ? v[n / 2] : 0.5f * (v[n / 2 - 1] + v[n / 2]);
}

int levelBin(float level) {
  const float b = std::floor(2.0f * std::log2(level + 1.0f));
  if (!(b >= 0.0f)) return 0; // NaN from non-finite float samples
  return b >= kNoiseBins - 1 ? kNoiseBins - 1 : int(b);
}

template <typename T>
inline float sampleAt(const T* s, uint64_t width, uint64_t row, uint64_t col, const Offset& o) {
  return float(s[uint64_t(int64_t(row) + o.dy) * width + uint64_t(int64_t(col) + o.dx)]);
}

template <typename T>
std::vector<Replacement> findHotPixelsInRows(const T* s, const HotPixelRegion& r,
                                             const std::vector<CfaNeighbourEntry>& table,
                                             const NoiseByLevel& noise, const float weight[4], float k,
                                             float min_excess, float black, uint64_t first, uint64_t end) {
  std::vector<Replacement> out;
  std::vector<float> vals, devs;
  vals.reserve(kScratchReserve);
  devs.reserve(kScratchReserve);
  for (uint64_t row = first; row < end; ++row)
    for (uint64_t col = r.col_begin; col < r.col_end; ++col) {
      const CfaNeighbourEntry& e = table[(row % r.period_rows) * r.period_cols + (col % r.period_cols)];
      const float p = float(s[row * r.width + col]);
      bool rejected = false;
      for (const Offset& o : e.same_colour)
        if (p <= sampleAt(s, r.width, row, col, o) + min_excess) {
          rejected = true;
          break;
        }
      if (rejected || e.same_colour.size() < 4) continue;
      vals.clear();
      for (const Offset& o : e.same_colour) vals.push_back(sampleAt(s, r.width, row, col, o));
      const float g = median(vals);
      devs.clear();
      for (const Offset& o : e.same_colour) devs.push_back(std::fabs(sampleAt(s, r.width, row, col, o) - g));
      const float robust = 1.4826f * median(devs);
      const float level = std::max(g - black, 0.0f);
      const float sn = noise.noise[levelBin(level)];
      const float d = p - g;
      const float threshold = std::max({k * std::max(robust, sn), min_excess, 0.5f * level});
      if (!(d > threshold)) continue;
      if (e.cross_colour.size() < 2) continue;
      const float own = d * weight[std::min<int>(e.colour, 3)];
      float sum = 0;
      for (const Offset& o : e.cross_colour) {
        const uint64_t qr = uint64_t(int64_t(row) + o.dy), qc = uint64_t(int64_t(col) + o.dx);
        const CfaNeighbourEntry& qe = table[(qr % r.period_rows) * r.period_cols + (qc % r.period_cols)];
        if (qe.same_colour.empty()) continue;
        vals.clear();
        for (const Offset& qo : qe.same_colour) vals.push_back(sampleAt(s, r.width, qr, qc, qo));
        const float gq = median(vals);
        const float q = float(s[qr * r.width + qc]);
        sum += std::max((q - gq) * weight[std::min<int>(qe.colour, 3)], 0.0f);
      }
      const float mean = sum / float(e.cross_colour.size());
      if (mean < 0.15f * own) out.push_back({row * r.width + col, g});
    }
  return out;
}

template <typename T>
uint64_t repairHotPixelsInSamples(T* s, const HotPixelRegion& r, const std::vector<CfaNeighbourEntry>& table,
                                  const float weight[4], float k, float min_excess, float black, float white,
                                  WorkerPool* pool) {
  const NoiseByLevel noise = estimateNoiseByLevel(s, r, table, black, white);
  const size_t rows = r.row_end - r.row_begin;
  const size_t threads = pool != nullptr ? pool->size() : workerThreadCount();
  const size_t chunk = std::max((rows + threads - 1) / threads, kMinRowsPerWorker);
  const size_t chunks = (rows + chunk - 1) / chunk;
  std::vector<std::vector<Replacement>> lists(chunks);
  auto find = [&](size_t a, size_t b) {
    lists[a / chunk] = findHotPixelsInRows(s, r, table, noise, weight, k, min_excess, black, r.row_begin + a,
                                           r.row_begin + b);
  };
  const bool ok =
      pool != nullptr
          ? pool->forEach(chunks,
                          [&](size_t i, unsigned) { find(i * chunk, std::min(rows, (i + 1) * chunk)); })
          : parallelRows(rows, kMinRowsPerWorker, threads, find);
  if (!ok) return 0; // an incomplete detection changes nothing
  uint64_t n = 0;
  for (const auto& list : lists)
    for (const Replacement& rep : list) {
      if constexpr (std::is_same_v<T, uint16_t>) {
        s[rep.index] = uint16_t(std::clamp(std::round(rep.value), 0.0f, 65535.0f));
      } else {
        s[rep.index] = rep.value;
      }
      ++n;
    }
  return n;
}

uint32_t period(uint32_t p) {
  return p >= 1 && p <= 48 && 48 % p == 0 ? p : 48;
}

} // namespace

std::vector<CfaNeighbourEntry> buildCfaNeighbourTable(const CfaPattern& cfa, uint32_t period_rows,
                                                      uint32_t period_cols) {
  auto colourAt = [&](int64_t y, int64_t x) {
    return cfa.at(uint32_t((y + 96) % 48), uint32_t((x + 96) % 48));
  };
  std::vector<CfaNeighbourEntry> table;
  for (uint32_t r = 0; r < period_rows; ++r)
    for (uint32_t c = 0; c < period_cols; ++c) {
      CfaNeighbourEntry e;
      e.colour = colourAt(r, c);
      auto same = [&](int64_t dy, int64_t dx) {
        return colourAt(int64_t(r) + dy, int64_t(c) + dx) == e.colour;
      };
      const Offset first[4] = {{0, -2}, {0, 2}, {-2, 0}, {2, 0}};
      for (const Offset& o : first)
        if (same(o.dy, o.dx)) e.same_colour.push_back(o);
      for (int64_t dy = -2; dy <= 2; ++dy)
        for (int64_t dx = -2; dx <= 2; ++dx) {
          if ((dy == 0 && dx == 0) || !same(dy, dx)) continue;
          const bool listed = std::any_of(e.same_colour.begin(), e.same_colour.end(),
                                          [&](const Offset& o) { return o.dy == dy && o.dx == dx; });
          if (!listed) e.same_colour.push_back({dy, dx});
        }
      const Offset adjacent[4] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
      for (const Offset& o : adjacent)
        if (!same(o.dy, o.dx)) e.cross_colour.push_back(o);
      table.push_back(std::move(e));
    }
  return table;
}

template <typename T>
NoiseByLevel estimateNoiseByLevel(const T* s, const HotPixelRegion& r,
                                  const std::vector<CfaNeighbourEntry>& table, float black, float white) {
  std::vector<float> bins[kNoiseBins];
  const float hi = black + 0.9f * (white - black);
  const float lo = black + 0.5f;
  for (uint64_t row = r.row_begin; row < r.row_end; row += kNoiseRowStep)
    for (uint64_t col = r.col_begin; col < r.col_end; col += kNoiseColStep) {
      const CfaNeighbourEntry& e = table[(row % r.period_rows) * r.period_cols + (col % r.period_cols)];
      if (e.same_colour.empty()) continue;
      const float n = sampleAt(s, r.width, row, col, e.same_colour[0]);
      const float p = float(s[row * r.width + col]);
      if (!(p > lo && n > lo && p < hi && n < hi)) continue;
      const float level = std::max((p + n) / 2 - black, 0.0f);
      bins[levelBin(level)].push_back(std::fabs(p - n));
    }
  NoiseByLevel out;
  for (int b = 0; b < kNoiseBins; ++b) {
    if (bins[b].size() < kMinBinSamples) continue;
    auto mid = bins[b].begin() + ptrdiff_t(bins[b].size() / 2);
    std::nth_element(bins[b].begin(), mid, bins[b].end());
    out.noise[b] = *mid * 1.4826f / 1.4142135f;
    out.measured[b] = true;
  }
  NoiseByLevel filled = out;
  for (int b = 0; b < kNoiseBins; ++b) {
    if (out.measured[b]) continue;
    for (int d = 1; d < kNoiseBins; ++d) {
      if (b - d >= 0 && out.measured[b - d]) {
        filled.noise[b] = out.noise[b - d];
        break;
      }
      if (b + d < kNoiseBins && out.measured[b + d]) {
        filled.noise[b] = out.noise[b + d];
        break;
      }
    }
  }
  for (int i = 0; i < kNoiseBins; ++i) {
    if (!out.measured[i]) continue;
    if (std::exp2(float(i) / 2.0f) - 1.0f >= 2.0f * filled.noise[i]) {
      if (i > 0)
        for (int b = 0; b < i; ++b) filled.noise[b] = std::max(filled.noise[b], filled.noise[i]);
      break;
    }
  }
  return filled;
}

template NoiseByLevel estimateNoiseByLevel<uint16_t>(const uint16_t*, const HotPixelRegion&,
                                                     const std::vector<CfaNeighbourEntry>&, float, float);
template NoiseByLevel estimateNoiseByLevel<float>(const float*, const HotPixelRegion&,
                                                  const std::vector<CfaNeighbourEntry>&, float, float);

void repairHotPixels(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats) {
  if (raw.is_float) {
    if (raw.float_samples.size() != size_t(raw.width) * raw.height) return;
    repairHotPixelsIn(raw, nullptr, raw.float_samples.data(), raw.width, enable, k, stats, nullptr);
  } else {
    if (raw.samples.size() != size_t(raw.width) * raw.height) return;
    repairHotPixelsIn(raw, raw.samples.data(), nullptr, raw.width, enable, k, stats, nullptr);
  }
}

void repairHotPixelsIn(const RawImage& raw, uint16_t* samples, float* float_samples, size_t pitch,
                       bool enable, float k, FennicHotPixelStats& stats, WorkerPool* pool) {
  if (!enable) return;
  if (!std::isfinite(k) || !(k > 0.0f)) k = kDefaultHotPixelK;
  const auto start = std::chrono::steady_clock::now();
  const uint64_t W = raw.width, H = raw.height;
  if (raw.components != 1 || !raw.cfa || W < 7 || H < 7) return;
  if ((samples == nullptr) == (float_samples == nullptr) || pitch < W) return;
  HotPixelRegion r;
  r.width = pitch;
  r.period_rows = period(raw.cfa->height);
  r.period_cols = period(raw.cfa->width);
  const auto table = buildCfaNeighbourTable(*raw.cfa, r.period_rows, r.period_cols);
  if (std::all_of(table.begin(), table.end(),
                  [&](const CfaNeighbourEntry& e) { return e.colour == table[0].colour; }))
    return;
  const float white = raw.white_levels.empty() ? 65535.0f : float(raw.white_levels[0]);
  const float black = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value()); // 0 for x/0
  const float min_excess = std::max(1.0f, 0.003f * std::max(white - black, 1.0f));
  float weight[4] = {1, 1, 1, 1};
  const float wb1 = raw.wb[1];
  if (std::isfinite(wb1) && wb1 > 0)
    for (int c : {0, 2, 3})
      if (std::isfinite(raw.wb[c]) && raw.wb[c] > 0) weight[c] = raw.wb[c] / wb1;
  const Rect a = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
  auto sub = [](uint64_t x, uint64_t y) { return x > y ? x - y : 0; };
  r.col_begin = uint64_t(a.x) + kMargin;
  r.col_end = sub(std::min<uint64_t>(W, uint64_t(a.x) + a.width), kMargin);
  r.row_begin = uint64_t(a.y) + kMargin;
  r.row_end = sub(std::min<uint64_t>(H, uint64_t(a.y) + a.height), kMargin);
  if (r.col_begin >= r.col_end || r.row_begin >= r.row_end) return;
  uint64_t replaced = 0;
  if (float_samples != nullptr)
    replaced = repairHotPixelsInSamples(float_samples, r, table, weight, k, min_excess, black, white, pool);
  else
    replaced = repairHotPixelsInSamples(samples, r, table, weight, k, min_excess, black, white, pool);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stats.replaced = replaced;
  stats.examined = (r.col_end - r.col_begin) * (r.row_end - r.row_begin);
  stats.milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  stats.ran = 1;
}

} // namespace fennic
