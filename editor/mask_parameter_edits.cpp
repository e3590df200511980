// SPDX-License-Identifier: GPL-3.0-or-later
// Mask parameter edits (see the header).
#include "editor/mask_parameter_edits.h"

#include "editor/mask_pixel_source.h"
#include "editor/new_mask_lists.h"
#include "editor/spot_list_json.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pm::editor {

const std::array<MaskRangeName, 8> kMaskRangeNames = {{
    {"rg", "Range"},
    {"cf", "Feather"},
    {"lo", "Range Low"},
    {"hi", "Range High"},
    {"lf", "Feather"},
    {"near", "Near"},
    {"far", "Far"},
    {"df", "Feather"},
}};

namespace mask_parameter_edits_detail {

const double* given(const MaskParameterMap& m, const char* name) {
  const auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

bool isDepth(const JWMaskComponent& c) {
  return c.kind == kMaskRaster && c.rasterKind == "depth";
}

bool hasFeatherParameter(const JWMaskComponent& c) {
  return c.kind != kMaskLinear && c.kind != kMaskBrush;
}

// The pair (low, high) after new values for either or both, each clamped to 0..100, kept in order.
void setOrderedPair(float& low, float& high, const double* newLow, const double* newHigh) {
  const float lo = newLow ? clampFinite(*newLow, 0, 100) : 0.0f;
  const float hi = newHigh ? clampFinite(*newHigh, 0, 100) : 0.0f;
  if (newLow && newHigh) {
    high = std::max(hi, lo);
    low = lo;
  } else if (newLow) {
    low = std::min(high, lo);
  } else if (newHigh) {
    high = std::max(low, hi);
  }
}

// The field a range name addresses and, for an end of an ordered pair, the other end and which
// side of it the value stays on.
struct RangeField {
  float JWMaskComponent::*field;
  float JWMaskComponent::*other = nullptr;
  bool upper = false; // kept at or above the other end (else at or below it)
};

RangeField rangeField(const std::string& name) {
  if (name == "rg") return {&JWMaskComponent::range};
  if (name == "lo") return {&JWMaskComponent::lo, &JWMaskComponent::hi, false};
  if (name == "hi") return {&JWMaskComponent::hi, &JWMaskComponent::lo, true};
  if (name == "near") return {&JWMaskComponent::nearLimit, &JWMaskComponent::farLimit, false};
  if (name == "far") return {&JWMaskComponent::farLimit, &JWMaskComponent::nearLimit, true};
  return {&JWMaskComponent::feather}; // "cf", "lf", "df" and any other name
}

// The first component of the first layer that the range name addresses, or null.
JWMaskComponent* rangeTarget(std::vector<JWMaskLayer>& layers, const std::string& name) {
  if (layers.empty()) return nullptr;
  auto wanted = [&](const JWMaskComponent& c) {
    if (name == "rg" || name == "cf") return c.kind == kMaskColor;
    if (name == "lo" || name == "hi" || name == "lf") return c.kind == kMaskLuminance;
    return isDepth(c);
  };
  for (JWMaskComponent& c : layers.front().components)
    if (wanted(c)) return &c;
  return nullptr;
}

JWMaskComponent* firstColor(std::vector<JWMaskLayer>& layers) {
  if (layers.empty()) return nullptr;
  for (JWMaskComponent& c : layers.front().components)
    if (c.kind == kMaskColor) return &c;
  return nullptr;
}

// writeMaskList of the layers, where `from` holds their text except in the first layer's
// components marked rewritten: a brush component (the large part of a list) not marked is
// copied from it, every other part written again.
std::string writeKeepingBrushes(const std::vector<JWMaskLayer>& layers, const KeptMaskList& from,
                                const std::vector<bool>& rewritten, MaskListLayout& layout) {
  return writeMaskListCopyingBrushes(
      layers, from,
      [&](size_t l, size_t i) -> size_t {
        if (l == 0 && i < rewritten.size() && rewritten[i]) return 0;
        return layers[l].components[i].strokes.size(); // the whole component
      },
      &layout);
}

// The layers set to what the reader reads from the list's text: each layer's opening and every
// component but the brushes read again from their spans. False when a part does not read.
bool readBackFromText(KeptMaskList& list) {
  if (list.layout.size() != list.layers.size()) return false;
  const std::string_view text = list.text;
  for (size_t l = 0; l < list.layers.size(); ++l) {
    const MaskLayerSpans& spans = list.layout[l];
    JWMaskLayer& layer = list.layers[l];
    if (spans.components.size() != layer.components.size()) return false;
    JWMaskLayer opening;
    if (!readMaskLayerOpening(text.substr(spans.begin, spans.openingEnd - spans.begin), opening))
      return false;
    opening.components = std::move(layer.components);
    layer = std::move(opening);
    for (size_t i = 0; i < layer.components.size(); ++i) {
      if (layer.components[i].kind == kMaskBrush) continue;
      const auto [b, e] = spans.components[i];
      if (!readMaskComponentText(text.substr(b, e - b), layer.components[i])) return false;
    }
  }
  return true;
}

} // namespace mask_parameter_edits_detail

std::optional<std::string> applyMaskParameters(const std::string& text, const MaskParameterMap& parameters) {
  namespace d = mask_parameter_edits_detail;
  if (parameters.empty()) return std::nullopt;
  // The list the previous step wrote is edited in place; any other text is read.
  std::shared_ptr<KeptMaskList> list = takeKeptMaskList(text);
  const bool inPlace = list != nullptr;
  std::string before;
  if (inPlace) {
    MaskListLayout layout;
    before = d::writeKeepingBrushes(list->layers, *list, {}, layout);
    list->text = before;
    list->layout = std::move(layout);
  } else {
    list = std::make_shared<KeptMaskList>();
    list->layers = parseMaskList(text);
    if (list->layers.empty()) return std::nullopt;
    before = writeMaskList(list->layers, &list->layout);
    list->text = before;
    // Brushes are copied as written from here on: they read back as these layers only when the
    // text was already the writer's. Otherwise the layers are read again from the writer's text,
    // once, so that the reads of the lists the next steps write copy their layers, not parse them.
    list->readExact = before == text;
    if (!list->readExact) {
      std::vector<JWMaskLayer> again = parseMaskList(before);
      MaskListLayout layout;
      if (!again.empty() && writeMaskList(again, &layout) == before) {
        list->layers = std::move(again);
        list->layout = std::move(layout);
        list->readExact = true;
      }
    }
  }
  std::vector<JWMaskLayer>& layers = list->layers;
  JWMaskLayer& layer = layers.front();
  // Only inverting changes a brush component (its flag, or the operation of the others).
  const bool invertedBefore = !layer.components.empty() && layer.components.front().invert;
  if (const double* a = d::given(parameters, "a")) layer.amount = clampFinite(*a, 0, 200);
  if (!layer.components.empty()) {
    JWMaskComponent& c = layer.components.front();
    if (const double* inv = d::given(parameters, "inv")) {
      const bool wanted = *inv != 0 || std::isnan(*inv);
      if (wanted != c.invert) {
        c.invert = wanted;
        for (size_t i = 1; i < layer.components.size(); ++i)
          layer.components[i].subtract = !layer.components[i].subtract;
      }
    }
    if (const double* f = d::given(parameters, "f"); f && d::hasFeatherParameter(c))
      c.feather = clampFinite(*f, 0, 100);
    if (c.kind == kMaskRadial) {
      if (const double* v = d::given(parameters, "rx")) c.rx = clampFinite(*v, 0.003f, 4);
      if (const double* v = d::given(parameters, "ry")) c.ry = clampFinite(*v, 0.003f, 4);
    } else if (c.kind == kMaskLinear) {
      if (const double* v = d::given(parameters, "x0")) c.x0 = clampFinite(*v, -2, 3);
      if (const double* v = d::given(parameters, "y0")) c.y0 = clampFinite(*v, -2, 3);
      if (const double* v = d::given(parameters, "x1")) c.x1 = clampFinite(*v, -2, 3);
      if (const double* v = d::given(parameters, "y1")) c.y1 = clampFinite(*v, -2, 3);
    } else if (c.kind == kMaskPolygon) {
      if (const double* v = d::given(parameters, "o")) c.offset = clampFinite(*v, -100, 100);
    } else if (c.kind == kMaskColor) {
      if (const double* v = d::given(parameters, "rg")) c.range = clampFinite(*v, 0, 100);
    } else if (c.kind == kMaskLuminance) {
      d::setOrderedPair(c.lo, c.hi, d::given(parameters, "lo"), d::given(parameters, "hi"));
    } else if (d::isDepth(c)) {
      d::setOrderedPair(c.nearLimit, c.farLimit, d::given(parameters, "near"), d::given(parameters, "far"));
    }
  }
  const bool flipped = !layer.components.empty() && layer.components.front().invert != invertedBefore;
  const std::vector<bool> rewritten(layer.components.size(), flipped);
  auto written = std::make_shared<KeptMaskList>();
  written->readExact = list->readExact;
  // A list read whole is written whole, as before there was a kept list.
  written->text = inPlace ? d::writeKeepingBrushes(layers, *list, rewritten, written->layout)
                          : writeMaskList(layers, &written->layout);
  written->layers = std::move(layers);
  const bool changed = written->text != before;
  std::optional<std::string> after;
  if (changed) after = written->text;
  if (d::readBackFromText(*written)) keepMaskList(std::move(written));
  return after;
}

MaskParameterMap maskParameters(const std::string& text) {
  namespace d = mask_parameter_edits_detail;
  const std::vector<JWMaskLayer> layers = parseMaskList(text);
  MaskParameterMap out;
  if (layers.empty() || layers.front().components.empty()) return out;
  const JWMaskLayer& layer = layers.front();
  const JWMaskComponent& c = layer.components.front();
  out["kind"] = c.kind;
  out["a"] = clampFinite(layer.amount, 0, 200);
  out["inv"] = c.invert ? 1 : 0;
  if (d::hasFeatherParameter(c)) out["f"] = c.feather;
  switch (c.kind) {
  case kMaskRadial:
    out["rx"] = c.rx;
    out["ry"] = c.ry;
    break;
  case kMaskLinear:
    out["x0"] = c.x0;
    out["y0"] = c.y0;
    out["x1"] = c.x1;
    out["y1"] = c.y1;
    break;
  case kMaskRaster:
    out["depth"] = d::isDepth(c) ? 1 : 0;
    if (d::isDepth(c)) {
      out["near"] = c.nearLimit;
      out["far"] = c.farLimit;
    }
    break;
  case kMaskColor:
    out["rg"] = c.range;
    break;
  case kMaskLuminance:
    out["lo"] = c.lo;
    out["hi"] = c.hi;
    break;
  case kMaskPolygon:
    out["o"] = c.offset;
    break;
  default:
    break;
  }
  return out;
}

std::optional<std::string> setMaskRangeValue(const std::string& text, const std::string& name, double value) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  JWMaskComponent* c = mask_parameter_edits_detail::rangeTarget(layers, name);
  if (!c) return std::nullopt;
  const mask_parameter_edits_detail::RangeField f = mask_parameter_edits_detail::rangeField(name);
  float v = clampFinite(value, 0, 100);
  if (f.other) v = f.upper ? std::max(c->*f.other, v) : std::min(c->*f.other, v);
  c->*f.field = v;
  return writeMaskList(layers);
}

double maskRangeValue(const std::string& name, const std::string& text) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  const JWMaskComponent* c = mask_parameter_edits_detail::rangeTarget(layers, name);
  if (!c) return -1;
  return c->*mask_parameter_edits_detail::rangeField(name).field;
}

std::vector<int64_t> maskComponentKinds(const std::string& text) {
  const std::vector<JWMaskLayer> layers = parseMaskList(text);
  std::vector<int64_t> kinds;
  if (!layers.empty())
    for (const JWMaskComponent& c : layers.front().components) kinds.push_back(c.kind);
  return kinds;
}

std::optional<std::string> addMaskColorSample(const std::string& text, float x, float y, bool adding) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  JWMaskComponent* c = mask_parameter_edits_detail::firstColor(layers);
  if (!c) return std::nullopt;
  float colour[3] = {0, 0, 0};
  if (!pme::sampleMaskColor(x, y, colour)) return std::nullopt;
  if (!adding) c->samples.clear();
  if (c->samples.size() >= kMaskSamplesMax * kMaskSampleFloats)
    c->samples.erase(c->samples.begin(), c->samples.begin() + kMaskSampleFloats);
  c->samples.insert(c->samples.end(), {colour[0], colour[1], colour[2], x, y});
  return writeMaskList(layers);
}

std::optional<std::string> removeMaskColorSample(const std::string& text, int64_t index) {
  std::vector<JWMaskLayer> layers = parseMaskList(text);
  JWMaskComponent* c = mask_parameter_edits_detail::firstColor(layers);
  // The index is compared with the number of samples, never multiplied (a huge index would wrap).
  if (!c || index < 0 || uint64_t(index) >= c->samples.size() / kMaskSampleFloats) return std::nullopt;
  const auto first = c->samples.begin() + ptrdiff_t(size_t(index) * kMaskSampleFloats);
  c->samples.erase(first, first + kMaskSampleFloats);
  return writeMaskList(layers);
}

MaskParameterMap spotParameters(int64_t index, const std::string& spotList) {
  std::vector<JWSpot> spots;
  readSpotList(spotList, spots);
  MaskParameterMap out;
  if (index < 0 || uint64_t(index) >= spots.size()) return out;
  const JWSpot& s = spots[size_t(index)];
  out["mode"] = s.mode;
  out["size"] = s.size;
  out["feather"] = s.feather;
  out["opacity"] = s.opacity;
  return out;
}

} // namespace pm::editor
