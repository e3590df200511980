// SPDX-License-Identifier: GPL-3.0-or-later
// Mask records built by the tests and a fake of the mask model's services: a reader that answers
// the layers a test registered for a text, counting its calls, and a way to raise the mask store's
// generation (as a newly stored AI bitmap does).
#pragma once

#include "develop/mask_records.h"
#include "develop/mask_store.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mask_test_records {

using namespace pm::develop;

inline JWMaskRasterMapRef constantMap(float value, int32_t w = 4, int32_t h = 4) {
  auto map = std::make_shared<JWMaskRasterMap>();
  map->width = w;
  map->height = h;
  map->values.assign(size_t(w) * size_t(h), value);
  return map;
}

inline JWMaskComponent rasterComponent(JWMaskRasterMapRef map, bool subtract = false, bool invert = false) {
  JWMaskComponent c;
  c.kind = kMaskRaster;
  c.raster = std::move(map);
  c.subtract = subtract;
  c.invert = invert;
  c.rasterKind = "subject";
  return c;
}

inline JWMaskComponent radialComponent(float cx, float cy, float rx, float ry, float feather) {
  JWMaskComponent c;
  c.kind = kMaskRadial;
  c.cx = cx;
  c.cy = cy;
  c.rx = rx;
  c.ry = ry;
  c.feather = feather;
  return c;
}

inline JWMaskComponent linearComponent(float x0, float y0, float x1, float y1, bool reflect) {
  JWMaskComponent c;
  c.kind = kMaskLinear;
  c.x0 = x0;
  c.y0 = y0;
  c.x1 = x1;
  c.y1 = y1;
  c.reflect = reflect;
  return c;
}

inline JWMaskLayer layerOf(std::vector<JWMaskComponent> components, float amount = 100, float exposure = 0) {
  JWMaskLayer l;
  l.amount = amount;
  l.exposure = exposure;
  l.components = std::move(components);
  return l;
}

inline JWMaskGeometry squareGeometry(int32_t w, int32_t h) {
  JWMaskGeometry g;
  g.width = w;
  g.height = h;
  g.aspect = 1;
  return g;
}

// The fake mask model: texts map to layer lists; every read is counted.
struct FakeMaskModel {
  std::mutex lock;
  std::map<std::string, std::vector<JWMaskLayer>> lists;
  std::atomic<int> reads{0};

  void add(const std::string& text, std::vector<JWMaskLayer> layers) {
    std::lock_guard<std::mutex> l(lock);
    lists[text] = std::move(layers);
  }

  // The mask store's generation now, and a new one (a bitmap stored under an id of the fake's).
  static uint64_t generation() { return maskProviderGeneration(); }
  static uint64_t raiseGeneration() {
    auto bitmap = std::make_shared<JWMaskBitmap>();
    bitmap->width = bitmap->height = 1;
    bitmap->pixels = {255};
    JWMaskBitmapRegistry::shared().put("fake-model-generation", bitmap);
    return maskProviderGeneration();
  }

  // Installs the reader (the other slots stay stand-ins unless given).
  void install(MaskServices extra = {}) {
    extra.readMaskList = [this](const std::string& text, std::vector<JWMaskLayer>& layers) {
      ++reads;
      std::lock_guard<std::mutex> l(lock);
      const auto it = lists.find(text);
      if (it == lists.end()) return false;
      layers = it->second;
      return true;
    };
    JWInstallMaskServices(std::move(extra));
  }

  ~FakeMaskModel() { JWInstallMaskServices({}); }
};

// A brush stroke through the given points (x, y pairs in photo fractions).
inline JWMaskStroke stroke(std::vector<float> points, float radius, float feather, float flow,
                           bool erase = false) {
  JWMaskStroke s;
  s.points = std::move(points);
  s.radius = radius;
  s.feather = feather;
  s.flow = flow;
  s.erase = erase;
  return s;
}

} // namespace mask_test_records
