// SPDX-License-Identifier: GPL-3.0-or-later
// Hot-pixel repair: noise measured per signal level from the picture, candidates that stand
// above every same-colour neighbour by k times the noise, kept only when the adjacent photosites
// of other colours do not share the brightness (a real point of light spills, a hot site does not).
#include "fennic_ffi/hot_pixels.h"

#include "fennic_ffi/parallel_rows.h"
#include "fennic_ffi/worker_pool.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace fennic {
namespace {

// Photosites kept clear of the examined region's edge: every read stays inside the image.
constexpr uint64_t kMargin = 3;
// Fewest values a noise bin needs to count as measured.
constexpr size_t kMinBinSamples = 200;
// Rows of the region one task of the search examines.
constexpr size_t kRowsPerTask = 32;
// Sampling steps of the noise estimate.
constexpr uint64_t kNoiseRowStep = 9, kNoiseColStep = 5;
// Sampled rows one task of the noise estimate reads.
constexpr uint64_t kNoiseRowsPerTask = 16;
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

// Everything one repair decides with, fixed before the samples are examined.
struct RepairSetup {
  HotPixelRegion region;
  std::vector<CfaNeighbourEntry> table;
  float weight[4] = {1, 1, 1, 1};
  float k = kDefaultHotPixelK;
  float min_excess = 1;
  int32_t whole_excess = -1; // the sieve's whole-number excess for 16-bit samples
  float black = 0, white = 65535;
};

struct ExamineScratch {
  std::vector<float> vals, devs;
  ExamineScratch() {
    vals.reserve(kScratchReserve);
    devs.reserve(kScratchReserve);
  }
};

// What the test of one photosite found.
enum class Verdict { Kept, Hot, NeedsNoise };

// Whether the photosite at (row, col) is hot; its replacement in `value` when it is. A hot
// photosite passes every test, so they may run in any order: the one that needs the picture's
// noise runs last. Without `noise` (the sieved search), a photosite that test would decide is
// answered NeedsNoise, and two bounds let a photosite go early when its values are all finite: its
// rise over its lowest same-colour neighbour cannot pass half that neighbour's level (the median is
// at least the lowest value), or its rise over the median cannot pass the threshold whatever the
// noise (the noise only raises it). Both give the answer the full test gives.
template <typename T>
Verdict examinePhotosite(const T* s, const RepairSetup& setup, const NoiseByLevel* noise, uint64_t row,
                         uint64_t col, ExamineScratch& scratch, float& value) {
  const HotPixelRegion& r = setup.region;
  const auto& table = setup.table;
  const float min_excess = setup.min_excess, black = setup.black;
  const CfaNeighbourEntry& e = table[(row % r.period_rows) * r.period_cols + (col % r.period_cols)];
  const float p = float(s[row * r.width + col]);
  float lowest = p;
  bool finite = std::isfinite(p);
  for (const Offset& o : e.same_colour) {
    const float n = sampleAt(s, r.width, row, col, o);
    if (p <= n + min_excess) return Verdict::Kept;
    finite = finite && std::isfinite(n);
    lowest = std::min(lowest, n);
  }
  if (e.same_colour.size() < 4) return Verdict::Kept;
  const bool bounded = noise == nullptr && finite;
  if (bounded && p - lowest <= 0.5f * std::max(lowest - black, 0.0f)) return Verdict::Kept;
  std::vector<float>& vals = scratch.vals;
  std::vector<float>& devs = scratch.devs;
  vals.clear();
  for (const Offset& o : e.same_colour) vals.push_back(sampleAt(s, r.width, row, col, o));
  const float g = median(vals);
  devs.clear();
  for (const Offset& o : e.same_colour) devs.push_back(std::fabs(sampleAt(s, r.width, row, col, o) - g));
  const float robust = 1.4826f * median(devs);
  const float level = std::max(g - black, 0.0f);
  const float d = p - g;
  if (bounded && !(d > std::max({setup.k * robust, min_excess, 0.5f * level}))) return Verdict::Kept;
  if (e.cross_colour.size() < 2) return Verdict::Kept;
  // Light that spills into the adjacent photosites of other colours is kept, however noisy.
  const float own = d * setup.weight[std::min<int>(e.colour, 3)];
  float sum = 0;
  for (const Offset& o : e.cross_colour) {
    const uint64_t qr = uint64_t(int64_t(row) + o.dy), qc = uint64_t(int64_t(col) + o.dx);
    const CfaNeighbourEntry& qe = table[(qr % r.period_rows) * r.period_cols + (qc % r.period_cols)];
    if (qe.same_colour.empty()) continue;
    vals.clear();
    for (const Offset& qo : qe.same_colour) vals.push_back(sampleAt(s, r.width, qr, qc, qo));
    const float gq = median(vals);
    const float q = float(s[qr * r.width + qc]);
    sum += std::max((q - gq) * setup.weight[std::min<int>(qe.colour, 3)], 0.0f);
  }
  const float mean = sum / float(e.cross_colour.size());
  if (!(mean < 0.15f * own)) return Verdict::Kept;
  if (noise == nullptr) return Verdict::NeedsNoise;
  const float sn = noise->noise[levelBin(level)];
  const float threshold = std::max({setup.k * std::max(robust, sn), min_excess, 0.5f * level});
  if (!(d > threshold)) return Verdict::Kept;
  value = g;
  return Verdict::Hot;
}

// Per row phase of the pattern: the offsets (as sample distances) that are same-colour neighbours
// of every photosite of such a row, the sieve's comparisons.
std::vector<std::vector<ptrdiff_t>> sharedNeighbours(const RepairSetup& setup) {
  const HotPixelRegion& r = setup.region;
  std::vector<std::vector<ptrdiff_t>> out(r.period_rows);
  for (uint32_t pr = 0; pr < r.period_rows; ++pr) {
    const auto& first = setup.table[size_t(pr) * r.period_cols].same_colour;
    for (const Offset& o : first) {
      bool everywhere = true;
      for (uint32_t pc = 1; pc < r.period_cols && everywhere; ++pc) {
        const auto& other = setup.table[size_t(pr) * r.period_cols + pc].same_colour;
        everywhere = std::any_of(other.begin(), other.end(),
                                 [&](const Offset& q) { return q.dy == o.dy && q.dx == o.dx; });
      }
      if (everywhere) out[pr].push_back(ptrdiff_t(o.dy) * ptrdiff_t(r.width) + ptrdiff_t(o.dx));
    }
  }
  return out;
}

// Rows [first, end) of the region: the sieve keeps the photosites above all their shared
// neighbours, the test without the noise lets most of those go; the others (as sample indexes) are
// left for the noise to decide.
template <typename T>
void searchRows(const T* s, const RepairSetup& setup, const std::vector<std::vector<ptrdiff_t>>& shared,
                uint64_t first, uint64_t end, std::vector<uint64_t>& undecided) {
  const HotPixelRegion& r = setup.region;
  ExamineScratch scratch;
  const size_t n = r.col_end - r.col_begin;
  std::vector<uint32_t> candidates(n);
  for (uint64_t row = first; row < end; ++row) {
    const std::vector<ptrdiff_t>& offsets = shared[row % r.period_rows];
    const T* at = s + row * r.width + r.col_begin;
    size_t found = 0;
    if constexpr (std::is_same_v<T, uint16_t>)
      found = hotCandidates(at, n, offsets.data(), offsets.size(), setup.min_excess, setup.whole_excess,
                            candidates.data());
    else
      found = hotCandidates(at, n, offsets.data(), offsets.size(), setup.min_excess, candidates.data());
    for (size_t i = 0; i < found; ++i) {
      const uint64_t col = r.col_begin + candidates[i];
      float value = 0;
      if (examinePhotosite(s, setup, nullptr, row, col, scratch, value) == Verdict::NeedsNoise)
        undecided.push_back(row * r.width + col);
    }
  }
}

// The plain pass: every photosite of rows [first, end) through the full test.
template <typename T>
std::vector<Replacement> findHotPixelsPlainly(const T* s, const RepairSetup& setup, const NoiseByLevel& noise,
                                              uint64_t first, uint64_t end) {
  const HotPixelRegion& r = setup.region;
  std::vector<Replacement> out;
  ExamineScratch scratch;
  for (uint64_t row = first; row < end; ++row)
    for (uint64_t col = r.col_begin; col < r.col_end; ++col) {
      float value = 0;
      if (examinePhotosite(s, setup, &noise, row, col, scratch, value) == Verdict::Hot)
        out.push_back({row * r.width + col, value});
    }
  return out;
}

// Runs fn(task) for task in [0, count) on the pool, or on scoped threads without one.
template <typename Fn> bool forEachTask(WorkerPool* pool, size_t count, Fn&& fn) {
  if (pool != nullptr) return pool->forEach(count, [&](size_t task, unsigned) { fn(task); });
  return parallelRows(count, 1, workerThreadCount(), [&](size_t a, size_t b) {
    for (size_t t = a; t < b; ++t) fn(t);
  });
}

template <typename T>
void applyReplacements(T* s, const std::vector<std::vector<Replacement>>& lists, uint64_t& n) {
  for (const auto& list : lists)
    for (const Replacement& rep : list) {
      if constexpr (std::is_same_v<T, uint16_t>) {
        s[rep.index] = uint16_t(std::clamp(std::round(rep.value), 0.0f, 65535.0f));
      } else {
        s[rep.index] = rep.value;
      }
      ++n;
    }
}

// The sieved search on the pool's threads; the picture's noise is measured only when a photosite
// needs it. Replacements are written once every photosite has been examined.
template <typename T> uint64_t repairHotPixelsInSamples(T* s, const RepairSetup& setup, WorkerPool* pool) {
  const HotPixelRegion& r = setup.region;
  const auto shared = sharedNeighbours(setup);
  const size_t rows = r.row_end - r.row_begin;
  const size_t tasks = (rows + kRowsPerTask - 1) / kRowsPerTask;
  std::vector<std::vector<uint64_t>> undecided(tasks);
  const bool ok = forEachTask(pool, tasks, [&](size_t t) {
    const uint64_t a = r.row_begin + t * kRowsPerTask;
    searchRows(s, setup, shared, a, std::min<uint64_t>(r.row_end, a + kRowsPerTask), undecided[t]);
  });
  if (!ok) return 0; // an incomplete detection changes nothing
  if (std::all_of(undecided.begin(), undecided.end(), [](const auto& u) { return u.empty(); })) return 0;
  const NoiseByLevel noise = estimateNoiseByLevel(s, r, setup.table, setup.black, setup.white, pool);
  std::vector<std::vector<Replacement>> lists(tasks);
  const bool decided = forEachTask(pool, tasks, [&](size_t t) {
    ExamineScratch scratch;
    for (const uint64_t index : undecided[t]) {
      float value = 0;
      if (examinePhotosite(s, setup, &noise, index / r.width, index % r.width, scratch, value) ==
          Verdict::Hot)
        lists[t].push_back({index, value});
    }
  });
  if (!decided) return 0;
  uint64_t n = 0;
  applyReplacements(s, lists, n);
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
                                  const std::vector<CfaNeighbourEntry>& table, float black, float white,
                                  WorkerPool* pool) {
  const float hi = black + 0.9f * (white - black);
  const float lo = black + 0.5f;
  // The sampled rows in runs, each run's values per bin apart; joined in order afterwards, they are
  // the values one pass over the rows would have gathered.
  const uint64_t sampled = (r.row_end - r.row_begin + kNoiseRowStep - 1) / kNoiseRowStep;
  const size_t runs = size_t((sampled + kNoiseRowsPerTask - 1) / kNoiseRowsPerTask);
  std::vector<std::array<std::vector<float>, kNoiseBins>> gathered(runs);
  // Per pattern position: the distance to the first same-colour neighbour, or none.
  std::vector<ptrdiff_t> first_neighbour(table.size(), 0);
  std::vector<char> has_neighbour(table.size(), 0);
  for (size_t i = 0; i < table.size(); ++i)
    if (!table[i].same_colour.empty()) {
      const Offset& o = table[i].same_colour[0];
      first_neighbour[i] = ptrdiff_t(o.dy) * ptrdiff_t(r.width) + ptrdiff_t(o.dx);
      has_neighbour[i] = 1;
    }
  auto gather = [&](size_t run) {
    auto& bins = gathered[run];
    const uint64_t first = r.row_begin + run * kNoiseRowsPerTask * kNoiseRowStep;
    const uint64_t end = std::min<uint64_t>(r.row_end, first + kNoiseRowsPerTask * kNoiseRowStep);
    for (uint64_t row = first; row < end; row += kNoiseRowStep) {
      const size_t row_entries = size_t(row % r.period_rows) * r.period_cols;
      uint32_t phase = uint32_t(r.col_begin % r.period_cols);
      const T* line = s + row * r.width;
      for (uint64_t col = r.col_begin; col < r.col_end; col += kNoiseColStep) {
        const size_t entry = row_entries + phase;
        phase = uint32_t((phase + kNoiseColStep) % r.period_cols);
        if (!has_neighbour[entry]) continue;
        const float n = float(line[ptrdiff_t(col) + first_neighbour[entry]]);
        const float p = float(line[col]);
        if (!(p > lo && n > lo && p < hi && n < hi)) continue;
        const float level = std::max((p + n) / 2 - black, 0.0f);
        bins[levelBin(level)].push_back(std::fabs(p - n));
      }
    }
  };
  if (pool == nullptr || !pool->forEach(runs, [&](size_t run, unsigned) { gather(run); })) {
    for (auto& bins : gathered)
      for (auto& bin : bins) bin.clear();
    for (size_t run = 0; run < runs; ++run) gather(run);
  }
  // Each bin's median: the middle value of its values in any order.
  NoiseByLevel out;
  auto measure = [&](size_t b) {
    size_t total = 0;
    for (const auto& g : gathered) total += g[b].size();
    if (total < kMinBinSamples) return;
    std::vector<float> bin;
    bin.reserve(total);
    for (const auto& g : gathered) bin.insert(bin.end(), g[b].begin(), g[b].end());
    auto mid = bin.begin() + ptrdiff_t(bin.size() / 2);
    std::nth_element(bin.begin(), mid, bin.end());
    out.noise[b] = *mid * 1.4826f / 1.4142135f;
    out.measured[b] = true;
  };
  if (pool == nullptr || !pool->forEach(kNoiseBins, [&](size_t b, unsigned) { measure(b); })) {
    out = NoiseByLevel{};
    for (size_t b = 0; b < kNoiseBins; ++b) measure(b);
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
                                                     const std::vector<CfaNeighbourEntry>&, float, float,
                                                     WorkerPool*);
template NoiseByLevel estimateNoiseByLevel<float>(const float*, const HotPixelRegion&,
                                                  const std::vector<CfaNeighbourEntry>&, float, float,
                                                  WorkerPool*);

void repairHotPixels(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats) {
  if (raw.is_float) {
    if (raw.float_samples.size() != size_t(raw.width) * raw.height) return;
    repairHotPixelsIn(raw, nullptr, raw.float_samples.data(), raw.width, enable, k, stats, nullptr);
  } else {
    if (raw.samples.size() != size_t(raw.width) * raw.height) return;
    repairHotPixelsIn(raw, raw.samples.data(), nullptr, raw.width, enable, k, stats, nullptr);
  }
}

namespace {

// Fills the setup of a repair of raw's mosaic held `pitch` samples per row; false when the stage
// does not run on it.
bool prepareRepair(const RawImage& raw, size_t pitch, float k, RepairSetup& setup) {
  const uint64_t W = raw.width, H = raw.height;
  if (raw.components != 1 || !raw.cfa || W < 7 || H < 7 || pitch < W) return false;
  HotPixelRegion& r = setup.region;
  r.width = pitch;
  r.period_rows = period(raw.cfa->height);
  r.period_cols = period(raw.cfa->width);
  setup.table = buildCfaNeighbourTable(*raw.cfa, r.period_rows, r.period_cols);
  const auto& table = setup.table;
  if (std::all_of(table.begin(), table.end(),
                  [&](const CfaNeighbourEntry& e) { return e.colour == table[0].colour; }))
    return false;
  setup.k = std::isfinite(k) && k > 0.0f ? k : kDefaultHotPixelK;
  setup.white = raw.white_levels.empty() ? 65535.0f : float(raw.white_levels[0]);
  setup.black = raw.black_levels.empty() ? 0.0f : float(raw.black_levels[0].value()); // 0 for x/0
  setup.min_excess = std::max(1.0f, 0.003f * std::max(setup.white - setup.black, 1.0f));
  setup.whole_excess = wholeSieveExcess(setup.min_excess);
  const float wb1 = raw.wb[1];
  if (std::isfinite(wb1) && wb1 > 0)
    for (int c : {0, 2, 3})
      if (std::isfinite(raw.wb[c]) && raw.wb[c] > 0) setup.weight[c] = raw.wb[c] / wb1;
  const Rect a = raw.active_area.value_or(Rect{0, 0, raw.width, raw.height});
  auto sub = [](uint64_t x, uint64_t y) { return x > y ? x - y : 0; };
  r.col_begin = uint64_t(a.x) + kMargin;
  r.col_end = sub(std::min<uint64_t>(W, uint64_t(a.x) + a.width), kMargin);
  r.row_begin = uint64_t(a.y) + kMargin;
  r.row_end = sub(std::min<uint64_t>(H, uint64_t(a.y) + a.height), kMargin);
  return r.col_begin < r.col_end && r.row_begin < r.row_end;
}

void reportRepair(const RepairSetup& setup, uint64_t replaced, std::chrono::steady_clock::time_point start,
                  FennicHotPixelStats& stats) {
  const HotPixelRegion& r = setup.region;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  stats.replaced = replaced;
  stats.examined = (r.col_end - r.col_begin) * (r.row_end - r.row_begin);
  stats.milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
  stats.ran = 1;
}

template <typename T> uint64_t repairPlainly(T* s, const RepairSetup& setup) {
  const HotPixelRegion& r = setup.region;
  const NoiseByLevel noise = estimateNoiseByLevel(s, r, setup.table, setup.black, setup.white);
  std::vector<std::vector<Replacement>> lists(1);
  lists[0] = findHotPixelsPlainly(s, setup, noise, r.row_begin, r.row_end);
  uint64_t n = 0;
  applyReplacements(s, lists, n);
  return n;
}

} // namespace

void repairHotPixelsIn(const RawImage& raw, uint16_t* samples, float* float_samples, size_t pitch,
                       bool enable, float k, FennicHotPixelStats& stats, WorkerPool* pool) {
  if (!enable) return;
  const auto start = std::chrono::steady_clock::now();
  if ((samples == nullptr) == (float_samples == nullptr)) return;
  RepairSetup setup;
  if (!prepareRepair(raw, pitch, k, setup)) return;
  const uint64_t replaced = float_samples != nullptr ? repairHotPixelsInSamples(float_samples, setup, pool)
                                                     : repairHotPixelsInSamples(samples, setup, pool);
  reportRepair(setup, replaced, start, stats);
}

void repairHotPixelsReference(RawImage& raw, bool enable, float k, FennicHotPixelStats& stats) {
  if (!enable) return;
  const auto start = std::chrono::steady_clock::now();
  const size_t want = size_t(raw.width) * raw.height;
  if (raw.is_float ? raw.float_samples.size() != want : raw.samples.size() != want) return;
  RepairSetup setup;
  if (!prepareRepair(raw, raw.width, k, setup)) return;
  const uint64_t replaced = raw.is_float ? repairPlainly(raw.float_samples.data(), setup)
                                         : repairPlainly(raw.samples.data(), setup);
  reportRepair(setup, replaced, start, stats);
}

} // namespace fennic
