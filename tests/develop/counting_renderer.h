// SPDX-License-Identifier: GPL-3.0-or-later
// A renderer for the runners' tests: it records every call (arguments, plug-in, base, size) and
// answers a small picture without developing anything. The photo is a fixed 4 × 2 picture of
// linear (0.2, 0.4, 0.6); a base is taken as it is; the result is the source times the factor the
// step's look names ("x0.5"), encoded as the renderer encodes (sRGB without HDR, linear with it).
// A look of "fail" fails the render.
#pragma once

#include "develop/delivery.h"
#include "develop/float_half.h"
#include "develop/linear_f16.h"
#include "develop/render_calls.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace counting_renderer {

namespace dv = pm::develop;

struct Call {
  std::string path;
  dv::JWRawDevelopArgs args;
  std::string ofx;
  ns::Dict ofxParameters;
  bool hasBase = false;
  int32_t baseWidth = 0, baseHeight = 0;
  float baseLongSide = 0;
  float baseValue = 0; // red of the base's first pixel
  bool wide = false;   // image renders only
  int64_t maxSide = 0;
};

inline constexpr int32_t kPhotoWidth = 4, kPhotoHeight = 2;
inline constexpr float kPhoto[3] = {0.2f, 0.4f, 0.6f};

class CountingRenderer {
public:
  CountingRenderer() {
    dv::DevelopRenderCalls calls;
    calls.renderEncodedF16 = [this](const std::string& path, const dv::JWRawDevelopArgs& args,
                                    const std::string& ofx, const ns::Dict& parameters,
                                    const dv::JWRawDevelopRenderBase* base, int64_t maxSide,
                                    std::vector<uint8_t>& bytes, int32_t& width, int32_t& height) {
      bytes.clear();
      width = height = 0;
      std::vector<uint16_t> halves;
      if (!render(path, args, ofx, parameters, base, false, maxSide, halves, width, height)) return false;
      bytes.resize(halves.size() * 2);
      std::memcpy(bytes.data(), halves.data(), bytes.size());
      return true;
    };
    calls.developImage = [this](const std::string& path, const dv::JWRawDevelopArgs& args,
                                const std::string& ofx, const ns::Dict& parameters,
                                const dv::JWRawDevelopRenderBase* base, bool wide,
                                int64_t maxSide) -> CGImageRef {
      std::vector<uint16_t> halves;
      int32_t width = 0, height = 0;
      if (!render(path, args, ofx, parameters, base, wide, maxSide, halves, width, height)) return nullptr;
      // Always 16 bits, so the hand-overs carry the values closely.
      return args.hdr ? dv::JWExtendedLinearImageFromF16(halves.data(), width, height)
                      : dv::JWRawDevelopImageFromF16(halves.data(), width, height, true);
    };
    dv::setDevelopRenderCalls(std::move(calls));
  }
  ~CountingRenderer() { dv::setDevelopRenderCalls({}); }
  CountingRenderer(const CountingRenderer&) = delete;
  CountingRenderer& operator=(const CountingRenderer&) = delete;

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }
  // Runs during each render, before it answers (to look at the temporary folder, or the clock).
  std::function<void(const Call&)> during;

  // The encoded output of one value.
  static uint16_t encoded(float linear, bool hdr) {
    return dv::floatToHalfSigned(hdr ? linear : float(dv::JWSRGBEncode(linear)));
  }

private:
  bool render(const std::string& path, const dv::JWRawDevelopArgs& args, const std::string& ofx,
              const ns::Dict& parameters, const dv::JWRawDevelopRenderBase* base, bool wide, int64_t maxSide,
              std::vector<uint16_t>& halves, int32_t& width, int32_t& height) {
    Call call{path, args, ofx, parameters, base != nullptr, 0, 0, 0, 0, wide, maxSide};
    if (base && base->image) {
      call.baseWidth = base->image->width();
      call.baseHeight = base->image->height();
      call.baseLongSide = base->longSide;
      call.baseValue = base->image->valueAt(0, 0, 0);
    }
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
    }
    if (during) during(call);
    if (args.look == "fail") return false;
    const float factor = args.look.rfind("x", 0) == 0 ? std::strtof(args.look.c_str() + 1, nullptr) : 1.0f;
    width = base && base->image ? base->image->width() : kPhotoWidth;
    height = base && base->image ? base->image->height() : kPhotoHeight;
    halves.resize(size_t(width) * size_t(height) * 4);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x)
        for (int c = 0; c < 4; ++c) {
          const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c);
          if (c == 3) {
            halves[i] = dv::floatToHalf(1.0f);
            continue;
          }
          const float source = base && base->image ? base->image->valueAt(x, y, c) : kPhoto[c];
          halves[i] = encoded(source * factor, args.hdr != 0);
        }
    return true;
  }

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// A develop step whose look is the text.
inline ns::Dict look(const std::string& text) {
  ns::Dict settings;
  settings.set("cr.look", ns::Any(text.c_str()));
  return settings;
}

} // namespace counting_renderer
