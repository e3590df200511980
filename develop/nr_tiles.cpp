// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU wavelet noise reduction's blocks: the parallel loop, the à trous blur, the plane split,
// binary16, the denoise tile and the noise measurement of one region.
#include "develop/nr_tiles.h"

#include "develop/nr_rows.h"

#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sched.h>

#if defined(__SANITIZE_THREAD__)
#include "foundation/dispatch.h"
#else
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace pm::develop {

namespace nr_tiles_detail {

// At most this many bodies run at once.
constexpr unsigned kMaxParallelBodies = 16;

std::mutex& faultHookMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}
std::function<bool(size_t)>& faultHook() {
  static auto* hook = new std::function<bool(size_t)>;
  return *hook;
}

bool tileFaultInjected(size_t index) {
  std::lock_guard<std::mutex> lock(faultHookMutex());
  return faultHook() && faultHook()(index);
}

constexpr float kYR = 0.2126f, kYG = 0.7152f, kYB = 0.0722f;

// A float buffer left uninitialised (every user writes it whole before reading it).
class FloatBuffer {
public:
  bool allocate(size_t n) {
    data_.reset(new (std::nothrow) float[n]);
    size_ = data_ ? n : 0;
    return data_ != nullptr;
  }
  float* data() { return data_.get(); }
  const float* data() const { return data_.get(); }
  float& operator[](size_t i) { return data_[i]; }
  float operator[](size_t i) const { return data_[i]; }
  float* begin() { return data_.get(); }
  float* end() { return data_.get() + size_; }
  size_t size() const { return size_; }

private:
  std::unique_ptr<float[]> data_;
  size_t size_ = 0;
};

struct Planes {
  FloatBuffer p[3];
  bool allocate(size_t n) { return p[0].allocate(n) && p[1].allocate(n) && p[2].allocate(n); }
};

// The imaging layer's binary16 conversions (inline, so the plane loops vectorise).
using vxlib::imageio::pixel::floatFromHalf;
using vxlib::imageio::pixel::halfFromFloat;

// How far beyond the tile the input of each level must reach: the blurs of levels l … 4 reach
// 2·(2^l + … + 16) pixels; index 5 is the last level's output, the tile itself. Every value of the
// tile proper comes out as it would from the whole picture (edges clamped at the picture's edges).
constexpr int32_t kLevelReach[kNRLevels + 1] = {62, 60, 56, 48, 32, 0};
// Rows kept of what a tile row needs until the last level reaches it (its unfiltered planes and
// its sums): the last level finishes row r once the split has reached row r + 62.
constexpr int32_t kLagRows = 64;

constexpr int32_t paddedWidth(int32_t n) {
  return (n + 15) & ~15;
}

// Rows of one plane kept by row index modulo their count.
class RowRing {
public:
  void place(float* base, int32_t rows, int32_t width) {
    base_ = base;
    rows_ = rows;
    stride_ = size_t(paddedWidth(width));
  }
  float* row(int32_t y) const { return base_ + size_t(y % rows_) * stride_; }
  static size_t floats(int32_t rows, int32_t width) { return size_t(rows) * size_t(paddedWidth(width)); }

private:
  float* base_ = nullptr;
  int32_t rows_ = 1;
  size_t stride_ = 0;
};

// One tile of the denoise streamed row by row: the split feeds level 0, each level's blurred rows
// feed the next level as they come, and each level shrinks and sums the detail of the tile's rows
// only. A level keeps 2s + 1 input rows and 4s + 1 rows of horizontal taps, so a tile's buffers stay
// within the caches instead of holding whole planes.
class TilePipeline {
public:
  TilePipeline(const JWDenoiseJob& job, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
      : job_(job), x0_(x0), x1_(x1), y0_(y0), y1_(y1) {
    const JWNRParams& prm = job.params;
    on_[0] = prm.lumaOn;
    on_[1] = on_[2] = prm.chromaOn;
    anyOn_ = on_[0] || on_[1];
    for (int l = 0; l < kNRLevels; ++l) {
      Level& L = levels_[l];
      L.step = 1 << l;
      L.cx0 = std::max(x0 - kLevelReach[l], 0), L.cx1 = std::min(x1 + kLevelReach[l], job.width);
      L.nx0 = std::max(x0 - kLevelReach[l + 1], 0), L.nx1 = std::min(x1 + kLevelReach[l + 1], job.width);
      L.ny0 = std::max(y0 - kLevelReach[l + 1], 0), L.ny1 = std::min(y1 + kLevelReach[l + 1], job.height);
      L.nextRow = L.ny0;
    }
  }

  size_t floatsNeeded() const {
    int32_t cw[kNRLevels], nw[kNRLevels];
    for (int l = 0; l < kNRLevels; ++l)
      cw[l] = levels_[l].cx1 - levels_[l].cx0, nw[l] = levels_[l].nx1 - levels_[l].nx0;
    return floatsFor(cw, nw, x1_ - x0_, on_);
  }

  // What any tile of the job needs at most.
  static size_t floatsForFullTile(const JWDenoiseJob& job) {
    int32_t cw[kNRLevels], nw[kNRLevels];
    for (int l = 0; l < kNRLevels; ++l) {
      cw[l] = std::min(kNRTileSize + 2 * kLevelReach[l], job.width);
      nw[l] = std::min(kNRTileSize + 2 * kLevelReach[l + 1], job.width);
    }
    const bool on[3] = {job.params.lumaOn, job.params.chromaOn, job.params.chromaOn};
    return floatsFor(cw, nw, std::min(kNRTileSize, job.width), on);
  }

  void run(float* buffer) {
    place(buffer);
    const int32_t W = job_.width, tw = x1_ - x0_;
    if (!anyOn_) {
      for (int32_t r = y0_; r < y1_; ++r) {
        JWNRSplitRow(job_.source + (size_t(r) * size_t(W) + size_t(x0_)) * 4, split_[0], split_[1], split_[2],
                     tw, true);
        writeOutput(r, split_[0], split_[1], split_[2]);
      }
      return;
    }
    const Level& L0 = levels_[0];
    const int32_t r0 = std::max(y0_ - kLevelReach[0], 0), r1 = std::min(y1_ + kLevelReach[0], job_.height);
    for (int32_t r = r0; r < r1; ++r) {
      float* planes[3];
      for (int c = 0; c < 3; ++c) planes[c] = on_[c] ? L0.cur[c].row(r) : split_[c];
      JWNRSplitRow(job_.source + (size_t(r) * size_t(W) + size_t(L0.cx0)) * 4, planes[0], planes[1],
                   planes[2], L0.cx1 - L0.cx0, true);
      if (r >= y0_ && r < y1_)
        for (int c = 0; c < 3; ++c)
          if (!on_[c]) std::copy_n(split_[c] + (x0_ - L0.cx0), tw, original_[c].row(r));
      pushRow(0, r);
    }
  }

private:
  struct Level {
    int32_t step = 1;
    int32_t cx0 = 0, cx1 = 0; // columns of the level's input
    int32_t nx0 = 0, nx1 = 0; // columns of its blurred output (the next level's input)
    int32_t ny0 = 0, ny1 = 0; // rows of its blurred output
    int32_t nextRow = 0;      // the next blurred row to make
    RowRing cur[3];           // input rows of the planes that are on: 2s + 1
    RowRing hor[3];           // their horizontal taps: 4s + 1
  };

  static size_t floatsFor(const int32_t cw[], const int32_t nw[], int32_t tw, const bool on[3]) {
    size_t n = 0;
    for (int l = 0; l < kNRLevels; ++l)
      for (int c = 0; c < 3; ++c)
        if (on[c]) n += RowRing::floats(2 * (1 << l) + 1, cw[l]) + RowRing::floats(4 * (1 << l) + 1, nw[l]);
    for (int c = 0; c < 3; ++c)
      n += RowRing::floats(kLagRows, tw) + 2 * size_t(paddedWidth(tw)) + size_t(paddedWidth(cw[0]));
    return n;
  }

  void place(float* buffer) {
    size_t used = 0;
    auto ring = [&](RowRing& r, int32_t rows, int32_t width) {
      r.place(buffer + used, rows, width);
      used += RowRing::floats(rows, width);
    };
    auto row = [&](float*& p, int32_t width) {
      p = buffer + used;
      used += size_t(paddedWidth(width));
    };
    for (Level& L : levels_)
      for (int c = 0; c < 3; ++c)
        if (on_[c]) {
          ring(L.cur[c], 2 * L.step + 1, L.cx1 - L.cx0);
          ring(L.hor[c], 4 * L.step + 1, L.nx1 - L.nx0);
        }
    const int32_t tw = x1_ - x0_;
    for (int c = 0; c < 3; ++c) {
      ring(on_[c] ? sum_[c] : original_[c], kLagRows, tw);
      row(coarse_[c], tw);
      row(final_[c], tw);
      row(split_[c], levels_[0].cx1 - levels_[0].cx0);
    }
  }

  // Input row r of level l is in place: its horizontal taps, then every blurred row they complete.
  void pushRow(int l, int32_t r) {
    Level& L = levels_[l];
    for (int c = 0; c < 3; ++c)
      if (on_[c])
        JWNRHorizontalRow(L.cur[c].row(r), L.cx1 - L.cx0, L.nx0 - L.cx0, L.nx1 - L.nx0, L.step,
                          L.hor[c].row(r));
    const int32_t bottom = job_.height - 1;
    while (L.nextRow < L.ny1 && std::min(L.nextRow + 2 * L.step, bottom) <= r) blurRow(l, L.nextRow++);
  }

  // Blurred row q of level l: the vertical taps (into the next level's input), the shrink and sum
  // of the tile's part of the row, and at the last level the output.
  void blurRow(int l, int32_t q) {
    Level& L = levels_[l];
    const bool last = l == kNRLevels - 1;
    const int32_t s = L.step, bottom = job_.height - 1, nw = L.nx1 - L.nx0;
    float* next[3] = {};
    for (int c = 0; c < 3; ++c) {
      if (!on_[c]) continue;
      const float* rows[5];
      for (int k = -2; k <= 2; ++k) rows[k + 2] = L.hor[c].row(std::clamp(q + k * s, 0, bottom));
      next[c] = last ? coarse_[c] : levels_[l + 1].cur[c].row(q);
      JWNRVerticalRow(rows, nw, true, next[c]);
    }
    if (q >= y0_ && q < y1_) {
      const JWNRParams& prm = job_.params;
      const int32_t tw = x1_ - x0_, nOff = x0_ - L.nx0, cOff = x0_ - L.cx0;
      const float* coarseY = on_[0] ? next[0] + nOff : original_[0].row(q);
      for (int c = 0; c < 3; ++c) {
        if (!on_[c]) continue;
        JWNRShrinkRowParams p;
        p.k = c == 0 ? prm.lumaK[l] : prm.chromaK[l];
        p.shape = c == 0 ? prm.lumaShape : prm.chromaShape;
        p.a = job_.profile.a[l][c];
        p.b = job_.profile.b[l][c];
        JWNRShrinkRow(L.cur[c].row(q) + cOff, next[c] + nOff, coarseY, l == 0 ? nullptr : sum_[c].row(q),
                      last ? final_[c] : sum_[c].row(q), tw, p, last);
      }
      if (last) {
        const float* planes[3];
        for (int c = 0; c < 3; ++c) planes[c] = on_[c] ? final_[c] : original_[c].row(q);
        writeOutput(q, planes[0], planes[1], planes[2]);
      }
    }
    if (!last) pushRow(l + 1, q);
  }

  void writeOutput(int32_t q, const float* y, const float* cb, const float* cr) {
    JWNROutputRow(y, cb, cr, job_.output + (size_t(q) * size_t(job_.width) + size_t(x0_)) * 4, x1_ - x0_);
  }

  const JWDenoiseJob& job_;
  int32_t x0_, x1_, y0_, y1_;
  bool on_[3] = {};
  bool anyOn_ = false;
  Level levels_[kNRLevels];
  RowRing original_[3]; // tile columns of the planes that are off
  RowRing sum_[3];      // the sums of the planes that are on, tile columns
  float* coarse_[3] = {};
  float* final_[3] = {};
  float* split_[3] = {}; // one split row of the planes that are off
};

} // namespace nr_tiles_detail

void JWParallelFor(size_t n, const std::function<void(size_t index)>& body) {
  if (n == 0) return;
  // The cores this process may run on (its affinity mask), not the machine's: an arena asking for
  // more workers than the scheduler allows draws a warning on stderr and gains nothing.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int cores = sched_getaffinity(0, sizeof(allowed), &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
  const unsigned hw = unsigned(std::max(1, cores));
  const size_t threads = std::min<size_t>({size_t(hw), size_t(nr_tiles_detail::kMaxParallelBodies), n});
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) body(i);
    return;
  }
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not see oneTBB's synchronisation; the dispatch layer's joins it sees.
  vxdispatch::dispatch_apply(n, vxdispatch::dispatch_get_global_queue(), body);
#else
  tbb::task_arena arena{int(threads)};
  arena.execute([&] {
    tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1), [&](const tbb::blocked_range<size_t>& r) {
      for (size_t i = r.begin(); i != r.end(); ++i) body(i);
    });
  });
#endif
}

void JWAtrousBlur(const float* src, float* scratch, float* dst, int32_t width, int32_t height, int32_t step) {
  if (width < 1 || height < 1) return;
  const int32_t s = std::max(step, 1);
  const size_t w = size_t(width);
  // Horizontal: src → scratch.
  for (int32_t y = 0; y < height; ++y)
    JWNRHorizontalRow(src + size_t(y) * w, width, 0, width, s, scratch + size_t(y) * w);
  // Vertical: scratch → dst, whole rows at once.
  for (int32_t y = 0; y < height; ++y) {
    const float* rows[5];
    for (int k = -2; k <= 2; ++k) rows[k + 2] = scratch + size_t(std::clamp(y + k * s, 0, height - 1)) * w;
    JWNRVerticalRow(rows, width, false, dst + size_t(y) * w);
  }
}

uint16_t JWHalfFromFloat(float x) {
  return nr_tiles_detail::halfFromFloat(x);
}

float JWFloatFromHalf(uint16_t h) {
  return nr_tiles_detail::floatFromHalf(h);
}

void JWSplitYCbCr(const uint16_t* pixels, float* y, float* cb, float* cr, size_t count, bool quantise) {
  using namespace nr_tiles_detail;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t* p = pixels + i * 4;
    const float r = floatFromHalf(p[0]), g = floatFromHalf(p[1]), b = floatFromHalf(p[2]);
    float Y = kYG * g + kYR * r + kYB * b;
    float Cb = b - Y, Cr = r - Y;
    if (quantise) {
      Y = JWQuantiseHalf(Y);
      Cb = JWQuantiseHalf(Cb);
      Cr = JWQuantiseHalf(Cr);
    }
    y[i] = Y;
    cb[i] = Cb;
    cr[i] = Cr;
  }
}

void JWSetDenoiseTileFaultHook(std::function<bool(size_t index)> hook) {
  std::lock_guard<std::mutex> lock(nr_tiles_detail::faultHookMutex());
  nr_tiles_detail::faultHook() = std::move(hook);
}

void JWDenoiseTile(JWDenoiseJob& job, size_t index) {
  using namespace nr_tiles_detail;
  if (job.failed.load() != 0 || job.tilesPerRow < 1) return;
  const int32_t tx = int32_t(index % size_t(job.tilesPerRow)), ty = int32_t(index / size_t(job.tilesPerRow));
  const int32_t x0 = kNRTileSize * tx, x1 = std::min(x0 + kNRTileSize, job.width);
  const int32_t y0 = kNRTileSize * ty, y1 = std::min(y0 + kNRTileSize, job.height);
  if (x0 >= x1 || y0 >= y1) return;

  TilePipeline pipe(job, x0, x1, y0, y1);
  std::unique_ptr<JWDenoiseWorkspace> workspace;
  {
    std::lock_guard<std::mutex> lock(job.poolMutex);
    if (!job.pool.empty()) {
      workspace = std::move(job.pool.back());
      job.pool.pop_back();
    }
  }
  if (!workspace) workspace.reset(new (std::nothrow) JWDenoiseWorkspace);
  const size_t needed = pipe.floatsNeeded();
  if (workspace && workspace->capacity < needed) {
    // Enough for a whole tile inside the picture, so that the next tiles reuse it.
    const size_t full = std::max(needed, TilePipeline::floatsForFullTile(job));
    workspace->floats.reset(new (std::nothrow) float[full]);
    workspace->capacity = workspace->floats ? full : 0;
  }
  if (tileFaultInjected(index) || !workspace || workspace->capacity < needed) {
    job.failed.exchange(1);
    return;
  }
  pipe.run(workspace->floats.get());
  std::lock_guard<std::mutex> lock(job.poolMutex);
  job.pool.push_back(std::move(workspace));
}

void JWMeasureNoiseRegion(const std::vector<JWNoiseRegion>& regions,
                          std::vector<std::vector<JWNRBlockRecord>>& out, size_t index) {
  using namespace nr_tiles_detail;
  if (index >= regions.size() || index >= out.size()) return;
  const JWNoiseRegion& r = regions[index];
  if (!r.enabled || r.bufWidth < 1 || r.bufHeight < 1) return;
  const size_t n = size_t(r.bufWidth) * size_t(r.bufHeight);
  if (r.pixels.size() < n * 4) return;

  Planes planes, blurred;
  FloatBuffer scratch;
  if (!planes.allocate(n) || !blurred.allocate(n) || !scratch.allocate(n)) return;
  for (int32_t y = 0; y < r.bufHeight; ++y) {
    const size_t at = size_t(y) * size_t(r.bufWidth);
    JWNRSplitRow(r.pixels.data() + at * 4, planes.p[0].data() + at, planes.p[1].data() + at,
                 planes.p[2].data() + at, r.bufWidth, false);
  }

  // The blocks tile the region itself; the apron around it only feeds the blurs.
  struct Block {
    int32_t bx0, by0, bx1, by1;
    int32_t count;
  };
  const int32_t rows = std::max(r.height / 16, 1), cols = std::max(r.width / 16, 1);
  std::vector<Block> blocks;
  std::vector<JWNRBlockRecord> records;
  std::vector<char> accepted;
  blocks.reserve(size_t(rows) * size_t(cols));
  for (int32_t br = 0; br < rows; ++br) {
    for (int32_t bc = 0; bc < cols; ++bc) {
      Block b;
      b.bx0 = std::clamp(r.left + 16 * bc, 0, r.bufWidth);
      b.by0 = std::clamp(r.top + 16 * br, 0, r.bufHeight);
      b.bx1 = std::clamp(r.left + 16 * bc + 16, 0, r.bufWidth);
      b.by1 = std::clamp(r.top + 16 * br + 16, 0, r.bufHeight);
      b.count = (b.bx1 - b.bx0) * (b.by1 - b.by0);
      JWNRBlockRecord rec{};
      double meanY = 0;
      float peak = -INFINITY;
      for (int32_t y = b.by0; y < b.by1; ++y) {
        for (int32_t x = b.bx0; x < b.bx1; ++x) {
          const size_t i = size_t(y) * size_t(r.bufWidth) + size_t(x);
          meanY += planes.p[0][i];
          for (int c = 0; c < 3; ++c) peak = std::max(peak, JWFloatFromHalf(r.pixels[i * 4 + size_t(c)]));
        }
      }
      meanY = b.count > 0 ? meanY / double(b.count) : 0.0;
      rec[0] = float(meanY);
      // A NaN peak or mean is refused too.
      const bool ok = b.count >= kNRBlockMinPixels && peak < kNRBlockClipLevel && meanY > 1e-6;
      blocks.push_back(b);
      records.push_back(rec);
      accepted.push_back(ok ? 1 : 0);
    }
  }
  if (std::find(accepted.begin(), accepted.end(), 1) == accepted.end()) return;

  for (int level = 0; level < kNRLevels; ++level) {
    for (int c = 0; c < 3; ++c)
      JWAtrousBlur(planes.p[c].data(), scratch.data(), blurred.p[c].data(), r.bufWidth, r.bufHeight,
                   1 << level);
    for (size_t k = 0; k < blocks.size(); ++k) {
      if (!accepted[k]) continue;
      const Block& b = blocks[k];
      for (int c = 0; c < 3; ++c) {
        double sq = 0;
        for (int32_t y = b.by0; y < b.by1; ++y) {
          const size_t row = size_t(y) * size_t(r.bufWidth);
          for (int32_t x = b.bx0; x < b.bx1; ++x) {
            const double d = double(planes.p[c][row + size_t(x)]) - double(blurred.p[c][row + size_t(x)]);
            sq += d * d;
          }
        }
        records[k][size_t(1 + 3 * level + c)] = b.count > 0 ? float(sq / double(b.count)) : 0.0f;
      }
    }
    std::swap(planes, blurred);
  }
  for (size_t k = 0; k < blocks.size(); ++k)
    if (accepted[k]) out[index].push_back(records[k]);
}

} // namespace pm::develop
