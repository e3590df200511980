// SPDX-License-Identifier: GPL-3.0-or-later
// A GPU device for tests: surfaces in memory drawn by the CPU twin, with faults to order (a pixel
// off by some amount, nothing drawn, a NaN, no render target, a failed read-back) and limits and
// half-float support to choose. Counts what it is asked for.
#pragma once

#include "develop/develop_cpu_twin.h"
#include "develop/develop_gpu.h"
#include "develop/float_half.h"
#include "develop/helper_effects.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace pm::develop::gpu_test_device {

struct TestDeviceOptions {
  float offsetPixel = 0; // added to the red of pixel (5, 3) after drawing
  bool skipDraw = false; // drawing leaves the surface as it was
  bool nanPixel = false; // pixel (2, 1)'s green becomes NaN
  bool noRenderTarget = false;
  bool failReadBack = false;
  bool failHelperDraw = false; // helper effects are not drawn (the draw reports failure)
  int32_t maxTexture = 16384;
  int32_t maxTarget = 16384;
  bool renderable = true;
  bool texturable = true;
};

class TestDevice : public DevelopGPUDevice {
public:
  struct Counters {
    std::atomic<int> provided{0};
    std::atomic<int> budgetedSurfaces{0};
    std::atomic<int> unbudgetedSurfaces{0};
    std::atomic<int> abandoned{0};
    std::atomic<size_t> cacheLimit{0};
  };

  TestDevice(TestDeviceOptions options, Counters* counters) : options_(options), counters_(counters) {}

  std::string backEndName() const override { return "test device"; }
  int32_t maxTextureSize() const override { return options_.maxTexture; }
  int32_t maxRenderTargetSize() const override { return options_.maxTarget; }
  bool rgbaHalfRenderable() const override { return options_.renderable; }
  bool rgbaHalfTexturable() const override { return options_.texturable; }
  void setResourceCacheLimit(size_t bytes) override { counters_->cacheLimit = bytes; }
  void abandon() override { ++counters_->abandoned; }

  std::unique_ptr<DevelopGPUSurface> makeRenderTarget(int32_t width, int32_t height, bool budgeted) override {
    if (options_.noRenderTarget) return nullptr;
    ++(budgeted ? counters_->budgetedSurfaces : counters_->unbudgetedSurfaces);
    return std::make_unique<Surface>(options_, width, height);
  }

private:
  class Surface : public DevelopGPUSurface {
  public:
    Surface(TestDeviceOptions options, int32_t w, int32_t h)
        : options_(options), w_(w), h_(h), px_(size_t(w) * size_t(h) * 4, 0) {}
    void fill(float r, float g, float b, float a) override {
      const uint16_t c[4] = {floatToHalfSigned(r), floatToHalfSigned(g), floatToHalfSigned(b),
                             floatToHalfSigned(a)};
      for (size_t i = 0; i < px_.size(); ++i) px_[i] = c[i % 4];
    }
    void drawShader(const DevelopShader& shader, int32_t width, int32_t height) override {
      if (options_.skipDraw || !shader) return;
      JWDrawDevelopShaderF16(*shader, width, height, px_.data(), size_t(w_) * 8);
      if (options_.offsetPixel != 0 && w_ > 5 && h_ > 3) {
        uint16_t& red = px_[(size_t(3) * size_t(w_) + 5) * 4];
        red = floatToHalfSigned(halfToFloat(red) + options_.offsetPixel);
      }
      if (options_.nanPixel && w_ > 2 && h_ > 1) px_[(size_t(w_) + 2) * 4 + 1] = 0x7E00;
    }
    bool drawHelperShader(const HelperShader& shader, int32_t width, int32_t height) override {
      if (options_.failHelperDraw) return false;
      if (options_.skipDraw) return true;
      const RasterRef drawn = JWRenderHelperShaderF16(shader, std::min(width, w_), std::min(height, h_));
      if (!drawn) return false;
      for (int32_t y = 0; y < drawn->height(); ++y)
        std::copy_n(drawn->halfRow(y), size_t(drawn->width()) * 4, px_.data() + size_t(y) * size_t(w_) * 4);
      return true;
    }
    bool readPixels(uint16_t* pixels, size_t rowBytes) override {
      if (options_.failReadBack) return false;
      for (int32_t y = 0; y < h_; ++y)
        std::copy_n(px_.data() + size_t(y) * size_t(w_) * 4, size_t(w_) * 4,
                    reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels) + size_t(y) * rowBytes));
      return true;
    }

  private:
    TestDeviceOptions options_;
    int32_t w_, h_;
    std::vector<uint16_t> px_;
  };

  TestDeviceOptions options_;
  Counters* counters_;
};

// A provider handing out one new test device per call.
inline DevelopGPUContextProvider provider(TestDeviceOptions options, TestDevice::Counters* counters) {
  return [options, counters](std::string*) -> DevelopGPUContextRef {
    ++counters->provided;
    return std::make_shared<TestDevice>(options, counters);
  };
}

// Binders that put the kernel at rest over the image (identity image space, one source pixel per
// canvas pixel), with the exposure slot passed on and scene-linear, unclamped output so signs show.
inline DevelopBinders restBinders() {
  DevelopBinders b;
  b.setMaskChild = [](DevelopEffectBuilder& builder, const RasterRef& base, int32_t w, int32_t h) {
    const float ix[3] = {1, 0, 0}, iy[3] = {0, 1, 0}, size[2] = {float(w), float(h)};
    builder.setUniform("uGrainIX", std::span<const float>(ix, 3));
    builder.setUniform("uGrainIY", std::span<const float>(iy, 3));
    builder.setUniform("uSrcSize", std::span<const float>(size, 2));
    builder.setUniform("uSrcPerCanvas", 1.0f);
    if (base) {
      DevelopChild mask;
      mask.image = base;
      builder.setChild("maskTex", mask);
      builder.setUniform("uHasMask", 1.0f);
    }
    return base != nullptr;
  };
  b.setUniforms = [](DevelopEffectBuilder& builder, const JWAdjustValues& settings, float) {
    DevelopUniforms& u = builder.inputs().u;
    const DevelopUniforms bound = u;
    u = restDevelopUniforms();
    u.uGrainIX = bound.uGrainIX;
    u.uGrainIY = bound.uGrainIY;
    u.uSrcSize = bound.uSrcSize;
    u.uSrcPerCanvas = bound.uSrcPerCanvas;
    u.uHasMask = bound.uHasMask;
    u.uExposure = settings.slots[0];
    u.uOutputLinear = 1;
    u.uUnclamped = 1;
  };
  return b;
}

inline void installRestBinders() {
  JWInstallDevelopBinders(restBinders());
}

// An opaque half-float picture: red rises along x from `low` to 1.5, green along y, blue fixed.
inline RasterRef ramp(int32_t w, int32_t h, float low = 0.0f) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      p[0] = floatToHalfSigned(low + (1.5f - low) * float(x) / float(std::max(w - 1, 1)));
      p[1] = floatToHalfSigned(float(y) / float(std::max(h - 1, 1)));
      p[2] = floatToHalfSigned(0.3f);
      p[3] = floatToHalfSigned(1.0f);
    }
  }
  return Raster::makeHalf(w, h, std::move(px));
}

} // namespace pm::develop::gpu_test_device
