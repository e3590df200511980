// SPDX-License-Identifier: GPL-3.0-or-later
// What the mask tests share: frames and masks, and a model whose answers a test chooses.
#pragma once

#include "ai/mask_compute.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::test::ai {

using pm::ai::JWMaskBitmap;
using pm::ai::VXAIModel;
using pm::ai::VXAITensor;

// A four-channel frame whose pixel (x, y) is colour(x, y) (alpha 255).
inline JWMaskBitmap frameOf(
    int32_t width, int32_t height,
    const std::function<uint32_t(int32_t, int32_t)>& rgb = [](int32_t, int32_t) { return 0x808080u; }) {
  JWMaskBitmap f;
  f.width = width;
  f.height = height;
  f.channels = 4;
  f.pixels.resize(size_t(width) * size_t(height) * 4);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = rgb(x, y);
      uint8_t* p = f.pixels.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
      p[0] = uint8_t(c >> 16);
      p[1] = uint8_t(c >> 8);
      p[2] = uint8_t(c);
      p[3] = 255;
    }
  return f;
}

inline JWMaskBitmap maskOf(int32_t width, int32_t height,
                           const std::function<uint8_t(int32_t, int32_t)>& value) {
  JWMaskBitmap m;
  m.width = width;
  m.height = height;
  m.channels = 1;
  m.pixels.resize(size_t(width) * size_t(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) m.pixels[size_t(y) * size_t(width) + size_t(x)] = value(x, y);
  return m;
}

inline VXAITensor tensorOf(std::string name, std::vector<int64_t> shape, std::vector<float> data) {
  VXAITensor t;
  t.name = std::move(name);
  t.shape = std::move(shape);
  t.data = std::move(data);
  return t;
}

// A model that declares (declaredWidth, declaredHeight), records what it was given and answers
// with outputs (or fails with failText when ok is false).
struct FakeModel {
  int declaredWidth = -1;
  int declaredHeight = -1;
  bool ok = true;
  std::string failText;
  std::vector<VXAITensor> outputs;
  // What the last run got.
  std::vector<float> input;
  int width = 0;
  int height = 0;
  int runs = 0;

  VXAIModel model(const std::string& identity = "onnx:fake@0000000") {
    VXAIModel m;
    m.identity = identity;
    m.inputSize = [this](int& w, int& h) {
      w = declaredWidth;
      h = declaredHeight;
    };
    m.run = [this](const std::vector<float>& data, int w, int h, std::vector<VXAITensor>& out,
                   std::string& error) {
      ++runs;
      input = data;
      width = w;
      height = h;
      if (!ok) {
        error = failText;
        return false;
      }
      out = outputs;
      return true;
    };
    return m;
  }
};

// A w × h map output named name, [1, 1, h, w].
inline VXAITensor mapOutput(const std::string& name, int32_t w, int32_t h, std::vector<float> values) {
  return tensorOf(name, {1, 1, h, w}, std::move(values));
}

} // namespace pm::test::ai
