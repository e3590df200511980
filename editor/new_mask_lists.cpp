// SPDX-License-Identifier: GPL-3.0-or-later
// New mask lists and first-layer edits (see the header).
#include "editor/new_mask_lists.h"

#include <algorithm>

namespace pm::editor {

namespace new_mask_lists_detail {

// A frame must be wider and higher than this to be a frame at all.
constexpr float kMinFrame = 0.001f;

struct Box {
  float left = 0, top = 0, right = 1, bottom = 1;
};

float edge(float v) {
  // At most 1, then at least 0 (NaN ends as 0).
  if (v > 1.0f) v = 1.0f;
  return v >= 0.0f ? v : 0.0f;
}

Box frameBox(float left, float top, float right, float bottom) {
  Box b{edge(left), edge(top), edge(right), edge(bottom)};
  if (!(b.right > b.left + kMinFrame) || !(b.bottom > b.top + kMinFrame)) b = Box{};
  return b;
}

} // namespace new_mask_lists_detail

std::vector<JWMaskLayer> parseMaskList(const std::string& text) {
  std::vector<JWMaskLayer> layers;
  readMaskList(text, layers);
  return layers;
}

float maskListAmount(const std::string& text) {
  const std::vector<JWMaskLayer> layers = parseMaskList(text);
  return layers.empty() ? -1.0f : layers.front().amount;
}

bool maskListInverted(const std::string& text) {
  const std::vector<JWMaskLayer> layers = parseMaskList(text);
  return !layers.empty() && !layers.front().components.empty() && layers.front().components.front().invert;
}

std::optional<std::string> setMaskListAmount(const std::string& text, double amount) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  if (layers.empty()) return std::nullopt;
  layers.front().amount = clampFinite(narrowToFloat(amount), 0, 200);
  return writeMaskList(layers);
}

std::optional<std::string> renameMaskList(const std::string& text, const std::string& name) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  if (layers.empty()) return std::nullopt;
  layers.front().name = name;
  return writeMaskList(layers);
}

std::optional<std::string> invertMaskList(const std::string& text) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  if (layers.empty() || layers.front().components.empty()) return std::nullopt;
  std::vector<JWMaskComponent>& components = layers.front().components;
  components.front().invert = !components.front().invert;
  for (size_t i = 1; i < components.size(); ++i) components[i].subtract = !components[i].subtract;
  return writeMaskList(layers);
}

JWMaskComponent makeMaskComponent(int32_t kind, float left, float top, float right, float bottom) {
  const new_mask_lists_detail::Box b = new_mask_lists_detail::frameBox(left, top, right, bottom);
  JWMaskComponent c;
  c.kind = kind;
  const float w = b.right - b.left, h = b.bottom - b.top;
  if (kind == kMaskRadial) {
    c.cx = b.left + w * 0.5f;
    c.cy = b.top + h * 0.5f;
    c.rx = w * 0.25f;
    c.ry = h * 0.25f;
    c.angle = 0;
    c.feather = 50;
  } else if (kind == kMaskLinear) {
    c.x0 = c.x1 = b.left + w * 0.5f;
    c.y0 = b.top + h * 0.15f;
    c.y1 = b.top + h * 0.55f;
  }
  return c;
}

std::string maskListWithComponent(const JWMaskComponent& component) {
  JWMaskLayer layer;
  layer.components.push_back(component);
  return writeMaskList({layer});
}

std::optional<std::string> newMaskList(std::string_view kind, double x, double y, double width,
                                       double height) {
  const float left = narrowToFloat(std::min(x, x + width)), right = narrowToFloat(std::max(x, x + width));
  const float top = narrowToFloat(std::min(y, y + height)), bottom = narrowToFloat(std::max(y, y + height));
  JWMaskComponent c;
  if (kind == "reflected") {
    c = makeMaskComponent(kMaskLinear, left, top, right, bottom);
    const new_mask_lists_detail::Box b = new_mask_lists_detail::frameBox(left, top, right, bottom);
    c.reflect = true;
    c.x0 = c.x1 = b.left + (b.right - b.left) * 0.5f;
    c.y0 = b.top + (b.bottom - b.top) * 0.5f;
    c.y1 = c.y0 + (b.bottom - b.top) * 0.2f;
  } else if (kind == "objects") {
    c.kind = kMaskRaster;
    c.rasterKind = "objects";
    c.feather = 10;
  } else if (kind == "poly") {
    c.kind = kMaskPolygon;
    c.feather = 10;
  } else if (kind == "color") {
    c.kind = kMaskColor;
  } else if (kind == "lum") {
    c.kind = kMaskLuminance;
  } else if (kind == "radial" || kind == "linear" || kind == "brush") {
    const int32_t k = kind == "radial" ? kMaskRadial : kind == "linear" ? kMaskLinear : kMaskBrush;
    c = makeMaskComponent(k, left, top, right, bottom);
  } else {
    return std::nullopt;
  }
  return maskListWithComponent(c);
}

} // namespace pm::editor
