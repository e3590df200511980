// SPDX-License-Identifier: GPL-3.0-or-later
// The CPU wavelet noise reduction's blocks: the parallel loop, the à trous blur, the plane split,
// binary16, the denoise tile and the noise measurement of one region.
#include "develop/nr_tiles.h"

#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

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

// The five taps of one output along a line of n values spaced `stride` apart, at position i.
inline float atrousTaps(const float* line, int32_t i, int32_t n, int32_t s, size_t stride) {
  auto at = [&](int32_t k) { return line[size_t(std::clamp(k, 0, n - 1)) * stride]; };
  return 0.0625f * at(i - 2 * s) + 0.25f * at(i - s) + 0.375f * at(i) + 0.25f * at(i + s) +
         0.0625f * at(i + 2 * s);
}

constexpr float kYR = 0.2126f, kYG = 0.7152f, kYB = 0.0722f;
constexpr float kInvYG = 1.3982103f; // 1 / 0.7152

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

} // namespace nr_tiles_detail

void JWParallelFor(size_t n, const std::function<void(size_t index)>& body) {
  if (n == 0) return;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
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
  // Horizontal: src → scratch, the clamped taps only near the ends of a row.
  for (int32_t y = 0; y < height; ++y) {
    const float* row = src + size_t(y) * size_t(width);
    float* out = scratch + size_t(y) * size_t(width);
    const int32_t lo = std::min(2 * s, width), hi = std::max(width - 2 * s, lo);
    for (int32_t x = 0; x < lo; ++x) out[x] = nr_tiles_detail::atrousTaps(row, x, width, s, 1);
    for (int32_t x = lo; x < hi; ++x)
      out[x] = 0.0625f * row[x - 2 * s] + 0.25f * row[x - s] + 0.375f * row[x] + 0.25f * row[x + s] +
               0.0625f * row[x + 2 * s];
    for (int32_t x = hi; x < width; ++x) out[x] = nr_tiles_detail::atrousTaps(row, x, width, s, 1);
  }
  // Vertical: scratch → dst, whole rows at once.
  const size_t w = size_t(width);
  for (int32_t y = 0; y < height; ++y) {
    auto rowAt = [&](int32_t k) { return scratch + size_t(std::clamp(k, 0, height - 1)) * w; };
    const float *r0 = rowAt(y - 2 * s), *r1 = rowAt(y - s), *r2 = rowAt(y), *r3 = rowAt(y + s),
                *r4 = rowAt(y + 2 * s);
    float* out = dst + size_t(y) * w;
    for (size_t x = 0; x < w; ++x)
      out[x] = 0.0625f * r0[x] + 0.25f * r1[x] + 0.375f * r2[x] + 0.25f * r3[x] + 0.0625f * r4[x];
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
  const int32_t rx0 = std::max(x0 - kNRTileApron, 0), rx1 = std::min(x1 + kNRTileApron, job.width);
  const int32_t ry0 = std::max(y0 - kNRTileApron, 0), ry1 = std::min(y1 + kNRTileApron, job.height);
  const int32_t W = rx1 - rx0, H = ry1 - ry0;
  const size_t n = size_t(W) * size_t(H);

  // Thirteen planes: unfiltered, current, blurred and summed (three each) and the blur's scratch.
  constexpr size_t kPlanes = 13;
  const size_t largest = size_t(std::min(job.width, kNRTileSize + 2 * kNRTileApron)) *
                         size_t(std::min(job.height, kNRTileSize + 2 * kNRTileApron));
  std::unique_ptr<JWDenoiseWorkspace> workspace;
  {
    std::lock_guard<std::mutex> lock(job.poolMutex);
    if (!job.pool.empty()) {
      workspace = std::move(job.pool.back());
      job.pool.pop_back();
    }
  }
  if (!workspace) workspace.reset(new (std::nothrow) JWDenoiseWorkspace);
  if (workspace && workspace->capacity < kPlanes * largest) {
    workspace->floats.reset(new (std::nothrow) float[kPlanes * largest]);
    workspace->capacity = workspace->floats ? kPlanes * largest : 0;
  }
  if (tileFaultInjected(index) || !workspace || workspace->capacity < kPlanes * n) {
    job.failed.exchange(1);
    return;
  }
  float* const base = workspace->floats.get();
  float* original[3] = {base, base + n, base + 2 * n};
  float* current[3] = {base + 3 * n, base + 4 * n, base + 5 * n};
  float* blurred[3] = {base + 6 * n, base + 7 * n, base + 8 * n};
  float* sum[3] = {base + 9 * n, base + 10 * n, base + 11 * n};
  float* scratch = base + 12 * n;

  for (int32_t y = 0; y < H; ++y) {
    const uint16_t* row = job.source + (size_t(ry0 + y) * size_t(job.width) + size_t(rx0)) * 4;
    const size_t at = size_t(y) * size_t(W);
    JWSplitYCbCr(row, original[0] + at, original[1] + at, original[2] + at, size_t(W), true);
  }
  const JWNRParams& prm = job.params;
  const bool on[3] = {prm.lumaOn, prm.chromaOn, prm.chromaOn};
  // A plane that is off keeps its unfiltered values at every level (its detail is 0 and is never
  // shrunk or summed); only the luma's coarse values are still read as the signal level.
  float* cur[3];
  float* next[3];
  for (int c = 0; c < 3; ++c) {
    if (on[c]) {
      std::copy_n(original[c], n, current[c]);
      std::fill_n(sum[c], n, 0.0f);
      cur[c] = current[c];
      next[c] = blurred[c];
    } else {
      cur[c] = next[c] = original[c];
    }
  }
  for (int level = 0; level < kNRLevels; ++level) {
    const int32_t step = 1 << level;
    for (int c = 0; c < 3; ++c) {
      if (!on[c]) continue;
      JWAtrousBlur(cur[c], scratch, next[c], W, H, step);
      for (size_t i = 0; i < n; ++i) next[c][i] = JWQuantiseHalf(next[c][i]);
    }
    const bool last = level == kNRLevels - 1;
    for (int c = 0; c < 3; ++c) {
      if (!on[c]) continue;
      const float k = c == 0 ? prm.lumaK[level] : prm.chromaK[level];
      const float shape = c == 0 ? prm.lumaShape : prm.chromaShape;
      const float a = job.profile.a[level][c], b = job.profile.b[level][c];
      const float* coarseY = next[0];
      const float* curC = cur[c];
      const float* nextC = next[c];
      float* sumC = sum[c];
      // Two loops without branches or calls, so that each vectorises.
      if (last) {
        for (size_t i = 0; i < n; ++i) {
          const float t = k * std::sqrt(std::max(a * std::max(coarseY[i], 0.0f) + b, 0.0f));
          sumC[i] = (JWShrinkDetail(curC[i] - nextC[i], t, shape) + sumC[i]) + nextC[i];
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          const float t = k * std::sqrt(std::max(a * std::max(coarseY[i], 0.0f) + b, 0.0f));
          sumC[i] = JWQuantiseHalf(JWShrinkDetail(curC[i] - nextC[i], t, shape) + sumC[i]);
        }
      }
    }
    for (int c = 0; c < 3; ++c)
      if (on[c]) std::swap(cur[c], next[c]);
  }

  const uint16_t one = JWHalfFromFloat(1.0f);
  for (int32_t y = y0; y < y1; ++y) {
    uint16_t* out = job.output + (size_t(y) * size_t(job.width) + size_t(x0)) * 4;
    const size_t at = size_t(y - ry0) * size_t(W) + size_t(x0 - rx0);
    for (int32_t x = 0; x < x1 - x0; ++x) {
      const size_t i = at + size_t(x);
      const float Y = prm.lumaOn ? sum[0][i] : original[0][i];
      const float Cb = prm.chromaOn ? sum[1][i] : original[1][i];
      const float Cr = prm.chromaOn ? sum[2][i] : original[2][i];
      const float R = Y + Cr, B = Y + Cb;
      const float G = (Y - kYR * R - kYB * B) * kInvYG;
      out[x * 4 + 0] = halfFromFloat(R);
      out[x * 4 + 1] = halfFromFloat(G);
      out[x * 4 + 2] = halfFromFloat(B);
      out[x * 4 + 3] = one;
    }
  }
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
  JWSplitYCbCr(r.pixels.data(), planes.p[0].data(), planes.p[1].data(), planes.p[2].data(), n, false);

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
