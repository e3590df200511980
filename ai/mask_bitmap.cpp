// SPDX-License-Identifier: GPL-3.0-or-later
// Float maps to masks, mask content ids and the tiled guided-filter refinement.
#include "ai/mask_bitmap.h"

#include "foundation/crypto.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <new>
#include <system_error>
#include <thread>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace pm::ai {

namespace {

// Turns a model's float map into an 8-bit mask, derives a mask's content id, and sharpens a mask
// against its frame with a guided filter. The refinement cuts the picture into core tiles with a
// halo around them, and the calling thread and its workers draw tile numbers from one atomic
// counter. A tile is filtered over its halo but writes just its core, and cores do not overlap, so
// the threads share the output without a lock. A tile that runs out of memory raises a flag that
// makes the whole result null.
std::atomic<RefineThreadStartHook> threadStartHook{nullptr};

uint8_t maskByte(float v) {
  if (!(v >= 0.0f)) return 0; // NaN and negatives
  if (v > 1.0f) v = 1.0f;
  // Half away from zero without a library call: for x >= 0, x minus its truncation is exact.
  const float x = v * 255.0f;
  const int whole = int(x);
  // For v = 0.5, x is 127.5: whole is 127, the remainder 0.5 rounds up, and the byte is 128.
  return uint8_t(whole + (x - float(whole) >= 0.5f ? 1 : 0));
}

// One refinement's shared state: tiles are handed out by the counter.
struct RefineRun {
  const JWMaskBitmap* mask = nullptr;
  const JWMaskBitmap* frame = nullptr;
  int32_t r = 1;
  std::vector<VXAITileRect> halos;
  std::vector<VXAITileRect> cores;
  uint8_t* out = nullptr;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> inUse{0};
  std::atomic<uint64_t> peak{0};
  std::atomic<bool> failed{false};

  void work() {
    for (;;) {
      // The atomic add gives each index to one thread. A thread leaves once it draws a number past
      // the last tile.
      const uint64_t index = next.fetch_add(1);
      if (index >= cores.size()) return;
      const VXAITileRect& halo = halos[index];
      const uint64_t bytes = uint64_t(halo.x1 - halo.x0) * uint64_t(halo.y1 - halo.y0) * kRefineBytesPerPixel;
      const uint64_t now = inUse.fetch_add(bytes) + bytes;
      uint64_t seen = peak.load();
      // A failed exchange reloads seen, so the loop ends as soon as this thread's value is stored
      // or another thread has recorded one at least as high.
      while (now > seen && !peak.compare_exchange_weak(seen, now)) {
      }
      try {
        VXAIGuidedFilterTile(*mask, *frame, r, halo, cores[index], out);
      } catch (const std::bad_alloc&) {
        failed.store(true); // no exception leaves a worker thread; the call gives null
      }
      // Runs after a failed tile as well, so the running total stays balanced for the tiles that
      // follow.
      inUse.fetch_sub(bytes);
    }
  }
};

} // namespace

std::shared_ptr<JWMaskBitmap> VXAIMaskFromFloats(const std::vector<float>& values, int32_t sourceWidth,
                                                 int32_t sourceHeight, int32_t width, int32_t height) {
  if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0) return nullptr;
  // Compared in 64 bits, since the product of two 32-bit sides can exceed 32 bits.
  if (uint64_t(values.size()) < uint64_t(sourceWidth) * uint64_t(sourceHeight)) return nullptr;
  auto out = std::make_shared<JWMaskBitmap>();
  out->width = width;
  out->height = height;
  out->channels = 1;
  out->pixels.resize(size_t(width) * size_t(height));
  const float sw = float(sourceWidth), sh = float(sourceHeight);
  // Column positions are the same on every row.
  std::vector<int32_t> x0s(static_cast<size_t>(width)), x1s(static_cast<size_t>(width));
  std::vector<float> fxs(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    // Maps pixel centre to pixel centre. From 2 columns to 4 the positions are -0.25, 0.25, 0.75
    // and 1.25, and the clamp below turns the outer two into 0 and 1.
    float sx = (float(x) + 0.5f) * sw / float(width) - 0.5f;
    sx = std::clamp(sx, 0.0f, sw - 1.0f);
    const int32_t x0 = int32_t(sx);
    x0s[size_t(x)] = x0;
    // In the last column both neighbours are the same one, so the blend gives the edge value and
    // reads nothing past the row.
    x1s[size_t(x)] = std::min(x0 + 1, sourceWidth - 1);
    fxs[size_t(x)] = sx - float(x0);
  }
  vxdispatch::inLoopArena([&] {
    // Tasks take separate bands of rows and write just those, while the column tables are only
    // read, so no lock is needed.
    tbb::parallel_for(tbb::blocked_range<int32_t>(0, height, 16),
                      [&](const tbb::blocked_range<int32_t>& rows) {
                        for (int32_t y = rows.begin(); y < rows.end(); ++y) {
                          float sy = (float(y) + 0.5f) * sh / float(height) - 0.5f;
                          sy = std::clamp(sy, 0.0f, sh - 1.0f);
                          const int32_t y0 = int32_t(sy);
                          const int32_t y1 = std::min(y0 + 1, sourceHeight - 1);
                          const float fy = sy - float(y0);
                          const float* row0 = values.data() + size_t(y0) * size_t(sourceWidth);
                          const float* row1 = values.data() + size_t(y1) * size_t(sourceWidth);
                          uint8_t* dst = out->pixels.data() + size_t(y) * size_t(width);
                          for (int32_t x = 0; x < width; ++x) {
                            const int32_t x0 = x0s[size_t(x)], x1 = x1s[size_t(x)];
                            const float fx = fxs[size_t(x)];
                            const float top = row0[x0] + (row0[x1] - row0[x0]) * fx;
                            const float bottom = row1[x0] + (row1[x1] - row1[x0]) * fx;
                            dst[x] = maskByte(top + (bottom - top) * fy);
                          }
                        }
                      });
  });
  return out;
}

std::string VXAIMaskBitmapId(const std::string& kind, const std::string& modelTag,
                             const JWMaskBitmap& bitmap) {
  // The size is hashed with the pixels because a 2x8 and a 4x4 mask can hold the same 16 bytes.
  std::string bytes =
      kind + "|" + modelTag + "|" + std::to_string(bitmap.width) + "x" + std::to_string(bitmap.height) + "|";
  bytes.append(reinterpret_cast<const char*>(bitmap.pixels.data()), bitmap.pixels.size());
  const std::string digest = pm::crypto::sha256Hex(bytes);
  return digest.substr(0, std::min<size_t>(32, digest.size()));
}

bool VXAIIsValidBitmapId(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  // Explicit ranges keep the test independent of the locale. Dots and slashes are refused, so an
  // id used as a file name stays a single path component.
  for (const char c : id) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

int32_t VXAIRefineRadius(int32_t width, int32_t height) {
  const double side = double(std::max(width, height));
  // A 6000 x 4000 mask gives 6000 * 4 / 1024 = 23.4, so 23. A side of 100 gives 0.39, which rounds
  // to 0 and is raised to 1.
  return int32_t(std::max<long>(1, std::lround(side * 4.0 / 1024.0)));
}

void VXAIBoxMean(const std::vector<float>& plane, int32_t width, int32_t height, int32_t r,
                 std::vector<float>& out) {
  out.resize(size_t(width) * size_t(height));
  if (width <= 0 || height <= 0) return;
  const size_t stride = size_t(width) + 1;
  // Row 0 and column 0 stay zero, so windows touching the top or left edge need no special case.
  // Doubles matter because a mean is a small difference between large sums.
  std::vector<double> table(stride * (size_t(height) + 1), 0.0);
  for (int32_t y = 0; y < height; ++y) {
    double rowSum = 0;
    const float* src = plane.data() + size_t(y) * size_t(width);
    double* above = table.data() + size_t(y) * stride;
    double* here = above + stride;
    for (int32_t x = 0; x < width; ++x) {
      rowSum += double(src[x]);
      // Holds the sum of the pixels from the top left corner through (x, y).
      here[x + 1] = above[x + 1] + rowSum;
    }
  }
  for (int32_t y = 0; y < height; ++y) {
    const int32_t ya = std::max(y - r, 0), yb = std::min(y + r + 1, height);
    const double* top = table.data() + size_t(ya) * stride;
    const double* bottom = table.data() + size_t(yb) * stride;
    float* dst = out.data() + size_t(y) * size_t(width);
    for (int32_t x = 0; x < width; ++x) {
      // xb is exclusive. With width 5 and r = 1, column 0 uses columns 0 and 1 and divides by 2,
      // so the edges are not darkened.
      const int32_t xa = std::max(x - r, 0), xb = std::min(x + r + 1, width);
      const double sum = bottom[xb] - bottom[xa] - top[xb] + top[xa];
      dst[x] = float(sum / (double(xb - xa) * double(yb - ya)));
    }
  }
}

void VXAIGuidedFilterTile(const JWMaskBitmap& mask, const JWMaskBitmap& frame, int32_t r,
                          const VXAITileRect& halo, const VXAITileRect& core, uint8_t* outPixels) {
  const int32_t w = halo.x1 - halo.x0, h = halo.y1 - halo.y0;
  if (w <= 0 || h <= 0) return;
  const size_t n = size_t(w) * size_t(h);
  const size_t rowLength = size_t(mask.width);
  std::vector<float> I(n), p(n), Ip(n), II(n);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // One index serves both pictures, which therefore must have the same width and height. The
      // frame's is multiplied by 4 for its channels.
      const size_t at = size_t(halo.y0 + y) * rowLength + size_t(halo.x0 + x);
      const uint8_t* rgb = frame.pixels.data() + at * 4;
      const float guide =
          (0.2126f * float(rgb[0]) + 0.7152f * float(rgb[1]) + 0.0722f * float(rgb[2])) / 255.0f;
      const float input = float(mask.pixels[at]) / 255.0f;
      const size_t k = size_t(y) * size_t(w) + size_t(x);
      I[k] = guide;
      p[k] = input;
      Ip[k] = guide * input;
      II[k] = guide * guide;
    }
  }
  std::vector<float> meanI, meanP, meanIp, meanII;
  VXAIBoxMean(I, w, h, r, meanI);
  VXAIBoxMean(p, w, h, r, meanP);
  VXAIBoxMean(Ip, w, h, r, meanIp);
  VXAIBoxMean(II, w, h, r, meanII);
  std::vector<float>().swap(p);
  std::vector<float>().swap(Ip);
  std::vector<float>().swap(II);
  std::vector<float> a(n), b(n);
  for (size_t k = 0; k < n; ++k) {
    const float mi = meanI[k];
    // Covariance over variance, with 0.001 to steady the division. In a flat area both are near 0,
    // so a is near 0 and b is the mask's local mean. With both at 0.249, a is 0.249 / 0.25 = 0.996
    // and the frame's edge shows through.
    a[k] = (meanIp[k] - mi * meanP[k]) / (meanII[k] - mi * mi + 0.001f);
    b[k] = meanP[k] - a[k] * mi;
  }
  std::vector<float>().swap(meanI);
  std::vector<float>().swap(meanP);
  std::vector<float>().swap(meanIp);
  std::vector<float>().swap(meanII);
  std::vector<float> meanA, meanB;
  VXAIBoxMean(a, w, h, r, meanA);
  VXAIBoxMean(b, w, h, r, meanB);
  for (int32_t y = core.y0; y < core.y1; ++y) {
    for (int32_t x = core.x0; x < core.x1; ++x) {
      const size_t k = size_t(y - halo.y0) * size_t(w) + size_t(x - halo.x0);
      const float q = meanA[k] * I[k] + meanB[k];
      // Stretches 0.2..0.8 to 0..1, and the smooth curve below then steepens the middle. For q =
      // 0.35, t is 0.25, the curve gives 0.156 and the byte is 40.
      float t = (q - 0.2f) / 0.6f;
      // Written as a negation so that NaN becomes 0 too.
      if (!(t >= 0.0f)) t = 0.0f;
      if (t > 1.0f) t = 1.0f;
      outPixels[size_t(y) * rowLength + size_t(x)] =
          uint8_t(std::lroundf((3.0f - 2.0f * t) * t * t * 255.0f));
    }
  }
}

std::shared_ptr<JWMaskBitmap> VXAIMaskRefine(const JWMaskBitmap& mask, const JWMaskBitmap& frame,
                                             double* elapsedMs, uint64_t* peakBytes) {
  const auto start = std::chrono::steady_clock::now();
  if (!mask.isValid() || mask.channels != 1 || !frame.isValid() || frame.channels != 4 ||
      mask.width != frame.width || mask.height != frame.height)
    return nullptr;
  const int32_t W = mask.width, H = mask.height;
  auto out = std::make_shared<JWMaskBitmap>();
  out->width = W;
  out->height = H;
  out->channels = 1;
  try {
    out->pixels.assign(size_t(W) * size_t(H), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }

  RefineRun run;
  run.mask = &mask;
  run.frame = &frame;
  run.r = VXAIRefineRadius(W, H);
  run.out = out->pixels.data();
  // A core pixel depends on input up to 2 * r away: a box of coefficients, each taken from a box
  // of pixels. With 3 * r, windows clipped at an inner tile border do not reach the core, so no
  // seams arise from them.
  const int32_t halo = 3 * run.r;
  // Rounds up so that a partial tile counts: W = 5000 gives 3 columns, the last core running from
  // 4096 to 5000.
  const int32_t columns = (W + kRefineTileSide - 1) / kRefineTileSide;
  const int32_t rows = (H + kRefineTileSide - 1) / kRefineTileSide;
  for (int32_t cy = 0; cy < rows; ++cy) {
    for (int32_t cx = 0; cx < columns; ++cx) {
      VXAITileRect core{cx * kRefineTileSide, cy * kRefineTileSide, std::min((cx + 1) * kRefineTileSide, W),
                        std::min((cy + 1) * kRefineTileSide, H)};
      VXAITileRect around{std::max(core.x0 - halo, 0), std::max(core.y0 - halo, 0),
                          std::min(core.x0 + kRefineTileSide + halo, W),
                          std::min(core.y0 + kRefineTileSide + halo, H)};
      run.cores.push_back(core);
      run.halos.push_back(around);
    }
  }

  // No more threads than tiles, counting the calling one: one tile adds no worker, two add one,
  // and three or more add two.
  const int extra = int(std::min<size_t>(run.cores.size(), size_t(kRefineMaxExtraThreads) + 1)) - 1;
  std::vector<std::thread> workers;
  for (int attempt = 0; attempt < extra; ++attempt) {
    try {
      workers.reserve(size_t(extra));
      const RefineThreadStartHook hook = threadStartHook.load();
      if (hook && !hook(attempt))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      workers.emplace_back([&run] { run.work(); });
    } catch (const std::system_error&) {
      // The tiles are handed out by the counter: the threads that did start share them.
    } catch (const std::bad_alloc&) {
    }
  }
  // The calling thread draws tiles as well, so the work completes even when no worker could start.
  run.work();
  // The workers use run and the output by reference, so they must finish before either is read or
  // goes out of scope.
  for (std::thread& worker : workers) worker.join();

  if (elapsedMs)
    *elapsedMs =
        double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                   .count()) /
        1e6;
  if (peakBytes) *peakBytes = run.peak.load();
  return run.failed.load() ? nullptr : out;
}

void setRefineThreadStartHookForTesting(RefineThreadStartHook hook) {
  threadStartHook.store(hook);
}

} // namespace pm::ai
