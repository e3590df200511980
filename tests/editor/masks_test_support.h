// SPDX-License-Identifier: GPL-3.0-or-later
// What the masks model's tests share: pictures made from bytes, a counting mask provider in the
// process's mask store, a captured store log, field-by-field comparisons of the records, and
// running work off the registered main thread.
#pragma once

#include "develop/mask_records.h"
#include "develop/mask_store.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_context.h"
#include "foundation/compat/cg_image.h"
#include "foundation/compat/ns_utilities.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace masks_test {

using namespace pm::develop;
using ImageRef = CFRef<const __CGImage>;

// An opaque RGBA image of width × height pixels from its bytes (4 a pixel, top row first).
inline ImageRef imageOf(uint64_t width, uint64_t height, std::vector<uint8_t> rgba) {
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(rgba)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  return ImageRef(
      CGImageCreate(width, height, 8, 32, width * 4, nullptr, kBitmapAlphaNoneSkipLast, provider.get()));
}

// RGBA bytes of one grey level everywhere.
inline std::vector<uint8_t> greyPixels(int32_t width, int32_t height, uint8_t level) {
  std::vector<uint8_t> px(size_t(width) * size_t(height) * 4, level);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

// A one-channel mask bitmap of one level, or of the given bytes.
inline JWMaskBitmapRef maskBitmap(int32_t width, int32_t height, uint8_t level, int32_t channels = 1) {
  auto b = std::make_shared<JWMaskBitmap>();
  b->width = width;
  b->height = height;
  b->channels = channels;
  b->pixels.assign(size_t(width) * size_t(height) * size_t(channels), level);
  return b;
}
inline JWMaskBitmapRef maskBitmapOf(int32_t width, int32_t height, std::vector<uint8_t> bytes) {
  auto b = std::make_shared<JWMaskBitmap>();
  b->width = width;
  b->height = height;
  b->pixels = std::move(bytes);
  return b;
}

// The provider the AI layer will install, as a fake: loads (compute false) answer the bitmap
// stored under the request's id; computations answer `computed` under `computedId`. Every call
// is counted. Installed for the fake's lifetime.
struct CountingProvider {
  std::mutex lock;
  std::map<std::string, JWMaskBitmapRef> stored;
  int loads = 0, computations = 0;
  std::vector<JWMaskRasterRequest> requests;
  JWMaskBitmapRef computed;
  std::string computedId = "computed-id", modelText = "model 1", message;

  CountingProvider() {
    JWMaskBitmapRegistry::shared().setProvider(
        [this](JWMaskRasterRequest& r, bool compute) -> JWMaskBitmapRef {
          std::lock_guard<std::mutex> guard(lock);
          requests.push_back(r);
          if (!compute) {
            ++loads;
            const auto it = stored.find(r.bitmapId);
            return it == stored.end() ? nullptr : it->second;
          }
          ++computations;
          if (!message.empty()) r.message = message;
          if (!computed) return nullptr;
          r.bitmapId = computedId;
          r.modelTag = modelText;
          return computed;
        });
  }
  ~CountingProvider() { JWMaskBitmapRegistry::shared().setProvider({}); }
  void store(const std::string& id, JWMaskBitmapRef bitmap) {
    std::lock_guard<std::mutex> guard(lock);
    stored[id] = std::move(bitmap);
  }
  int calls() {
    std::lock_guard<std::mutex> guard(lock);
    return loads + computations;
  }
};

// The frame hooks of a host that can prepare frames: a 4 × 2 RGBA frame, begin and end counted.
struct FrameHost {
  static inline int begins = 0, ends = 0;
  static bool prepare(const std::string&, const JWMaskRasterRequest&, float, JWMaskBitmap& frame,
                      std::string&) {
    frame.width = 4;
    frame.height = 2;
    frame.channels = 4;
    frame.pixels.assign(32, 100);
    return true;
  }
  static void* begin() {
    ++begins;
    return &begins;
  }
  static void end(void*) { ++ends; }
  FrameHost() { JWSetMaskProvider({&prepare, &begin, &end}); }
  ~FrameHost() { JWSetMaskProvider({}); }
};

// The lines the store's log function received while the capture lived.
struct StoreLog {
  static inline std::mutex lock;
  static inline std::vector<std::string> lines;
  static void write(const char* text) {
    std::lock_guard<std::mutex> guard(lock);
    lines.emplace_back(text);
  }
  StoreLog() {
    lines.clear();
    JWMaskBitmapRegistry::shared().setLogFunction(&write);
  }
  ~StoreLog() { JWMaskBitmapRegistry::shared().setLogFunction(nullptr); }
};

// Runs fn on a worker thread, the test's own thread being the registered main (UI) thread.
inline void offMain(const std::function<void()>& fn) {
  ns::registerMainThread();
  std::thread(fn).join();
}

// Every field of the records but the shared raster.
inline void expectSameStroke(const JWMaskStroke& a, const JWMaskStroke& b) {
  EXPECT_EQ(a.radius, b.radius);
  EXPECT_EQ(a.feather, b.feather);
  EXPECT_EQ(a.flow, b.flow);
  EXPECT_EQ(a.erase, b.erase);
  EXPECT_EQ(a.points, b.points);
}

inline void expectSameComponent(const JWMaskComponent& a, const JWMaskComponent& b) {
  EXPECT_EQ(a.kind, b.kind);
  EXPECT_EQ(a.subtract, b.subtract);
  EXPECT_EQ(a.invert, b.invert);
  EXPECT_EQ(a.cx, b.cx);
  EXPECT_EQ(a.cy, b.cy);
  EXPECT_EQ(a.rx, b.rx);
  EXPECT_EQ(a.ry, b.ry);
  EXPECT_EQ(a.angle, b.angle);
  EXPECT_EQ(a.feather, b.feather);
  EXPECT_EQ(a.x0, b.x0);
  EXPECT_EQ(a.y0, b.y0);
  EXPECT_EQ(a.x1, b.x1);
  EXPECT_EQ(a.y1, b.y1);
  EXPECT_EQ(a.reflect, b.reflect);
  ASSERT_EQ(a.strokes.size(), b.strokes.size());
  for (size_t i = 0; i < a.strokes.size(); ++i) expectSameStroke(a.strokes[i], b.strokes[i]);
  EXPECT_EQ(a.rasterKind, b.rasterKind);
  EXPECT_EQ(a.bitmapId, b.bitmapId);
  EXPECT_EQ(a.mvText, b.mvText);
  EXPECT_EQ(a.nearLimit, b.nearLimit);
  EXPECT_EQ(a.farLimit, b.farLimit);
  EXPECT_EQ(a.straighten, b.straighten);
  EXPECT_EQ(a.box, b.box);
  EXPECT_EQ(a.phText, b.phText);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_EQ(a.range, b.range);
  EXPECT_EQ(a.lo, b.lo);
  EXPECT_EQ(a.hi, b.hi);
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.offset, b.offset);
}

inline void expectSameLayer(const JWMaskLayer& a, const JWMaskLayer& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.on, b.on);
  EXPECT_EQ(a.amount, b.amount);
  EXPECT_EQ(a.exposure, b.exposure);
  EXPECT_EQ(a.contrast, b.contrast);
  EXPECT_EQ(a.shadows, b.shadows);
  EXPECT_EQ(a.temperature, b.temperature);
  EXPECT_EQ(a.tint, b.tint);
  EXPECT_EQ(a.hue, b.hue);
  EXPECT_EQ(a.saturation, b.saturation);
  ASSERT_EQ(a.components.size(), b.components.size());
  for (size_t i = 0; i < a.components.size(); ++i) expectSameComponent(a.components[i], b.components[i]);
}

inline void expectSameSpot(const JWSpot& a, const JWSpot& b) {
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.points, b.points);
  EXPECT_EQ(a.size, b.size);
  EXPECT_EQ(a.feather, b.feather);
  EXPECT_EQ(a.opacity, b.opacity);
  EXPECT_EQ(a.hasSource, b.hasSource);
  EXPECT_EQ(a.sourceX, b.sourceX);
  EXPECT_EQ(a.sourceY, b.sourceY);
}

} // namespace masks_test
