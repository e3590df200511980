// SPDX-License-Identifier: GPL-3.0-or-later
// The develop drawn on the CPU (see the header).
#include "develop/develop_cpu_twin.h"
#include "develop/develop_mask_child.h"

#include "develop/develop_effects.h"

#include "develop/bands.h"
#include "develop/develop_kernel.h"
#include "develop/develop_preparation.h"
#include "develop/develop_uniforms.h"
#include "develop/float_half.h"
#include "develop/highlight_base.h"
#include "develop/nr_step.h"
#include "develop/render_cancel.h"
#include "develop/spots_step.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace pm::develop {

namespace develop_cpu_twin_detail {

std::mutex& bindersMutex() {
  static std::mutex m;
  return m;
}

DevelopBinders& installedBinders() {
  static DevelopBinders binders;
  return binders;
}

DevelopBinders currentBinders() {
  std::lock_guard<std::mutex> lock(bindersMutex());
  return installedBinders();
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

constexpr float kActive = 0.001f;
constexpr int kSlotSharpness = 12;
constexpr int kSlotLuminanceSmoothing = 57;
constexpr int kSlotColorNoiseReduction = 60;
// An F16 row must stay below 2^31 bytes.
constexpr int64_t kMaxRowBytes = int64_t(1) << 31;

} // namespace develop_cpu_twin_detail

JWDevelopTimings& JWDevelopThreadTimings() {
  thread_local JWDevelopTimings timings;
  return timings;
}

JWDevelopTimings JWDevelopLastTimings() {
  return JWDevelopThreadTimings();
}

void JWInstallDevelopBinders(DevelopBinders binders) {
  std::lock_guard<std::mutex> lock(develop_cpu_twin_detail::bindersMutex());
  develop_cpu_twin_detail::installedBinders() = std::move(binders);
}

void JWSetDevelopUniforms(DevelopEffectBuilder& builder, const JWAdjustValues& settings, float scale) {
  const DevelopBinders b = develop_cpu_twin_detail::currentBinders();
  if (b.setUniforms) {
    b.setUniforms(builder, settings, scale);
    return;
  }
  JWBindDevelopUniforms(builder, settings, scale);
}

bool JWSetDevelopMaskChild(DevelopEffectBuilder& builder, const RasterRef& base, int32_t width,
                           int32_t height) {
  const DevelopBinders b = develop_cpu_twin_detail::currentBinders();
  if (b.setMaskChild) return b.setMaskChild(builder, base, width, height);
  return JWBindDevelopMaskChildToImage(builder, base, builder.inputs().child(DevelopChildSlot::src).toImage,
                                       width, height);
}

bool JWDevelopUsesCeilingVariant(const JWAdjustValues& settings) {
  return settings.hdr != 0 && settings.hdrCeiling > 3.99f; // NaN compares false
}

DevelopShader JWDevelopShaderFor(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase) {
  if (!image) return nullptr;
  const RasterRef base = highlightBase ? JWHighlightBase(image) : nullptr;
  const bool detailOn = (settings.sectionsBypassed & kBypassDetail) == 0;
  const bool smoothing =
      settings.slots[develop_cpu_twin_detail::kSlotSharpness] > develop_cpu_twin_detail::kActive ||
      settings.slots[develop_cpu_twin_detail::kSlotLuminanceSmoothing] > develop_cpu_twin_detail::kActive ||
      settings.slots[develop_cpu_twin_detail::kSlotColorNoiseReduction] > develop_cpu_twin_detail::kActive;
  const ChildSampling sampling = detailOn && smoothing ? ChildSampling::linear : ChildSampling::nearest;

  // The ceiling variant when the settings ask for it and it built, else the plain effect.
  const DevelopEffectRef effect = developEffects().forCeiling(JWDevelopUsesCeilingVariant(settings));
  if (!effect) return nullptr; // the develop effect did not build: nothing can develop
  auto builder = std::make_unique<DevelopEffectBuilder>(effect->makeBuilder());
  JWAdjustValues copy = settings;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  JWBindDevelopSource(*builder, image, copy, ChildTiling::decal, sampling, identity);
  JWSetDevelopMaskChild(*builder, base, image->width(), image->height());
  JWSetDevelopUniforms(*builder, copy, 1.0f);
  // The picture before noise reduction is read only where the key blends it back: without the key
  // it is not held, so a source nobody else keeps ends before the draw.
  if (!(builder->inputs().u.uKeyOn > 0.5f)) builder->setChild("srcRaw", DevelopChild{});
  return std::make_shared<const DevelopInputs>(builder->inputs());
}

void JWDrawDevelopShaderRows(const DevelopInputs& shader, int32_t width, int32_t height,
                             const std::function<void(int32_t y, const uint16_t* row)>& sink) {
  JWDrawDevelopShaderRowRange(shader, width, height, 0, height, sink);
}

namespace develop_cpu_twin_detail {

// Rows [firstRow, endRow) of the develop in bands over the cores, each piece of a band through
// draw(y0, y1, levels).
template <class Draw>
void drawBands(const DevelopInputs& shader, int32_t width, int32_t height, int32_t firstRow, int32_t endRow,
               const DevelopLumaLevels* levels, Draw&& draw) {
  firstRow = std::max(firstRow, 0);
  endRow = std::min(endRow, height);
  if (firstRow >= endRow || firstRow % kBandRows != 0 || (endRow % kBandRows != 0 && endRow != height))
    return;
  const int32_t firstBand = firstRow / kBandRows;
  // The wide rings' reduced levels once for the whole range, not per band.
  std::shared_ptr<const DevelopLumaLevels> ownLevels;
  if (!levels) {
    ownLevels = developLumaLevels(shader, width, firstRow, endRow);
    levels = ownLevels.get();
  }
  // A render given up by its caller stops at its next band (the flag belongs to the caller's
  // thread; the bands run on the pool's).
  const RenderCancelFlag cancel = currentRenderCancel();
  const int32_t bands = (endRow - firstRow + kBandRows - 1) / kBandRows;
  // A picture of few bands for the cores is developed in pieces of bands, so that no core is left
  // with a whole band after the others are done: in quarters below twice the cores (a live
  // picture at the viewer's size has eight), in halves below eight times (a 24 MP picture has 63:
  // whole, they end with three of 15 cores working for a fifth of the develop). Each piece reads
  // its own detail margins, so smaller pieces cost more in all. The cores are those the loops may
  // run on (a process held to two develops a 24 MP picture in whole bands). A band's pieces start
  // or stop together when the render is given up.
  const int32_t cores = int32_t(vxdispatch::loopThreads());
  const int32_t pieces = bands >= 8 * cores ? 1 : (bands >= 2 * cores ? 2 : 4);
  enum : uint8_t { kUndecided, kDraw, kStop };
  std::vector<std::atomic<uint8_t>> decided(size_t(pieces > 1 ? bands : 0));
  runParallel(size_t(bands) * size_t(pieces), [&](size_t task) {
    const int32_t index = int32_t(task / size_t(pieces)), piece = int32_t(task % size_t(pieces));
    const bool stopped = cancel && cancel->load(std::memory_order_relaxed);
    if (pieces > 1) {
      // The first piece of a band to start decides for the band.
      uint8_t was = kUndecided;
      const bool first = decided[size_t(index)].compare_exchange_strong(was, stopped ? kStop : kDraw);
      if (first ? stopped : was == kStop) return;
    } else if (stopped) {
      return;
    }
    const int32_t rows = kBandRows / pieces;
    const int32_t y0 = (firstBand + index) * kBandRows + piece * rows;
    const int32_t y1 = std::min(height, y0 + rows);
    if (y0 >= y1) return;
    draw(y0, y1, levels);
  });
}

} // namespace develop_cpu_twin_detail

void JWDrawDevelopShaderRowRange(const DevelopInputs& shader, int32_t width, int32_t height, int32_t firstRow,
                                 int32_t endRow,
                                 const std::function<void(int32_t y, const uint16_t* row)>& sink,
                                 const DevelopLumaLevels* levels) {
  if (width < 1 || height < 1 || !sink) return;
  develop_cpu_twin_detail::drawBands(shader, width, height, firstRow, endRow, levels,
                                     [&](int32_t y0, int32_t y1, const DevelopLumaLevels* l) {
                                       // A piece at a time through the vector rows, which share their source
                                       // rows across it; each row goes to the caller as it is developed.
                                       developHalfRows(
                                           shader, width, y0, y1,
                                           [&](int y, const uint16_t* row) { sink(y, row); }, l);
                                     });
}

void JWDrawDevelopShaderF16(const DevelopInputs& shader, int32_t width, int32_t height, uint16_t* pixels,
                            size_t rowBytes) {
  if (!pixels || width < 1 || height < 1) return;
  // Each row straight into the picture.
  develop_cpu_twin_detail::drawBands(shader, width, height, 0, height, nullptr,
                                     [&](int32_t y0, int32_t y1, const DevelopLumaLevels* levels) {
                                       developHalfRowsInto(shader, width, y0, y1, pixels, rowBytes, levels);
                                     });
}

namespace develop_cpu_twin_detail {

// The develop into the memory `room(count, pages)` gives for count = w × h × 4 halves (null: none
// to be had); the rows are written once, by the bands that develop them, so fresh pages are first
// touched there. `taken`, when given, is the caller's own reference to `image`, let go of once the
// develop's inputs are bound: a source nothing else holds then ends before the draw, beside its
// noise-reduced copy. The room is asked for after that, in the kind of pages the source gave back
// (small ones when it was in small pages), so that the draw writes into the pages just freed.
template <class Room>
bool developInto(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase, Room&& room,
                 int32_t* width, int32_t* height, double* shaderMs, RasterRef* taken = nullptr) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (shaderMs) *shaderMs = 0;
  if (!image || image->width() < 1 || image->height() < 1) return false;
  const int32_t w = image->width(), h = image->height();
  if (int64_t(w) * 8 >= kMaxRowBytes) return false;
  const auto start = std::chrono::steady_clock::now();
  const DevelopShader shader = JWDevelopShaderFor(image, settings, highlightBase);
  if (shaderMs) *shaderMs = millisecondsSince(start);
  PixelPages pages = PixelPages::kHuge;
  if (taken && *taken) { // `image` is not read from here on
    const std::weak_ptr<const Raster> source = *taken;
    const bool smallPages = !(*taken)->inHugePages();
    taken->reset();
    if (source.expired() && smallPages) pages = PixelPages::kSmall;
  }
  if (!shader) return false;
  uint16_t* pixels = room(size_t(w) * size_t(h) * 4, pages);
  if (pixels == nullptr) return false;
  JWDrawDevelopShaderF16(*shader, w, h, pixels, size_t(w) * 8);
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

template <class Develop>
bool timedDevelop(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                  Develop&& develop) {
  // The step memos' results of sources gone since (a chain's earlier step, a closed photo) go
  // before this develop takes its own picture's memory.
  // (Spots first: a healed picture the spots memo lets go is the source of a noise-reduced one.)
  JWSpotsResultCacheDropOrphans();
  JWNRMemoDropOrphans();
  JWDevelopTimings& timings = JWDevelopThreadTimings();
  timings = {};
  const auto start = std::chrono::steady_clock::now();
  const JWAdjustValues prepared = JWPrepareDevelopSettings(settings, image, highlightBase);
  const double prepareMs = millisecondsSince(start);
  const auto renderStart = std::chrono::steady_clock::now();
  double shaderMs = 0;
  const bool ok = develop(prepared, &shaderMs);
  timings.prepareMs = prepareMs;
  timings.shaderMs = shaderMs;
  timings.queueWaitMs = 0;
  timings.renderMs = std::max(0.0, millisecondsSince(renderStart) - shaderMs);
  return ok;
}

} // namespace develop_cpu_twin_detail

bool JWDevelopToF16Raster(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                          std::vector<uint16_t>& pixels, int32_t* width, int32_t* height, double* shaderMs) {
  pixels.clear();
  auto room = [&](size_t count, PixelPages) -> uint16_t* {
    try {
      pixels.resize(count);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return pixels.data();
  };
  const bool ok =
      develop_cpu_twin_detail::developInto(image, settings, highlightBase, room, width, height, shaderMs);
  if (!ok) pixels = {};
  return ok;
}

bool JWDevelopToF16CPU(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                       std::vector<uint16_t>& pixels, int32_t* width, int32_t* height) {
  return develop_cpu_twin_detail::timedDevelop(
      image, settings, highlightBase, [&](const JWAdjustValues& prepared, double* shaderMs) {
        return JWDevelopToF16Raster(image, prepared, highlightBase, pixels, width, height, shaderMs);
      });
}

namespace develop_cpu_twin_detail {

bool developToMemory(RasterRef* taken, const RasterRef& image, const JWAdjustValues& settings,
                     bool highlightBase, HalfPixelMemory& pixels, int32_t* width, int32_t* height) {
  pixels.reset();
  // A source let go of below that nothing else holds lends its pixels to the picture, when they
  // are as many: their pages are there already, where new memory would be cleared page by page.
  PixelHandOver handOver;
  auto room = [&](size_t count, PixelPages pages) -> uint16_t* {
    if (count > SIZE_MAX / sizeof(uint16_t)) return nullptr;
    void* lent = takeHandedOverPixels(count * sizeof(uint16_t));
    pixels.reset(static_cast<uint16_t*>(lent ? lent : allocatePixelMemory(count * sizeof(uint16_t), pages)));
    return pixels.get();
  };
  const bool ok = develop_cpu_twin_detail::timedDevelop(
      image, settings, highlightBase, [&](const JWAdjustValues& prepared, double* shaderMs) {
        return develop_cpu_twin_detail::developInto(image, prepared, highlightBase, room, width, height,
                                                    shaderMs, taken);
      });
  if (!ok) pixels.reset();
  return ok;
}

} // namespace develop_cpu_twin_detail

bool JWDevelopToF16CPUMemory(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                             HalfPixelMemory& pixels, int32_t* width, int32_t* height) {
  return develop_cpu_twin_detail::developToMemory(nullptr, image, settings, highlightBase, pixels, width,
                                                  height);
}

bool JWDevelopToF16CPUMemory(RasterRef&& image, const JWAdjustValues& settings, bool highlightBase,
                             HalfPixelMemory& pixels, int32_t* width, int32_t* height) {
  RasterRef taken = std::move(image);
  return develop_cpu_twin_detail::developToMemory(&taken, taken, settings, highlightBase, pixels, width,
                                                  height);
}

namespace develop_cpu_twin_detail {

bool developToRows(RasterRef* taken, const RasterRef& image, const JWAdjustValues& settings,
                   bool highlightBase, const std::function<bool(int32_t width, int32_t height)>& begin,
                   const std::function<void(int32_t y, const uint16_t* row)>& row, int32_t* width,
                   int32_t* height) {
  namespace d = develop_cpu_twin_detail;
  if (width) *width = 0;
  if (height) *height = 0;
  if (!image || image->width() < 1 || image->height() < 1 || !begin || !row) return false;
  const int32_t w = image->width(), h = image->height();
  if (int64_t(w) * 8 >= d::kMaxRowBytes) return false;
  const bool ok =
      d::timedDevelop(image, settings, highlightBase, [&](const JWAdjustValues& prepared, double* shaderMs) {
        if (!begin(w, h)) return false;
        const auto start = std::chrono::steady_clock::now();
        const DevelopShader shader = JWDevelopShaderFor(image, prepared, highlightBase);
        *shaderMs = d::millisecondsSince(start);
        if (taken) taken->reset(); // `image` is not read from here on
        if (!shader) return false;
        JWDrawDevelopShaderRows(*shader, w, h, row);
        return true;
      });
  if (!ok) return false;
  if (width) *width = w;
  if (height) *height = h;
  return true;
}

} // namespace develop_cpu_twin_detail

bool JWDevelopToF16CPURows(const RasterRef& image, const JWAdjustValues& settings, bool highlightBase,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, int32_t* width,
                           int32_t* height) {
  return develop_cpu_twin_detail::developToRows(nullptr, image, settings, highlightBase, begin, row, width,
                                                height);
}

bool JWDevelopToF16CPURows(RasterRef&& image, const JWAdjustValues& settings, bool highlightBase,
                           const std::function<bool(int32_t width, int32_t height)>& begin,
                           const std::function<void(int32_t y, const uint16_t* row)>& row, int32_t* width,
                           int32_t* height) {
  RasterRef taken = std::move(image);
  return develop_cpu_twin_detail::developToRows(&taken, taken, settings, highlightBase, begin, row, width,
                                                height);
}

RasterRef JWDevelopToF16CPURaster(const RasterRef& image, const JWAdjustValues& settings,
                                  bool highlightBase) {
  std::vector<uint16_t> pixels;
  int32_t w = 0, h = 0;
  if (!JWDevelopToF16CPU(image, settings, highlightBase, pixels, &w, &h)) return nullptr;
  return Raster::makeHalf(w, h, std::move(pixels));
}

} // namespace pm::develop
