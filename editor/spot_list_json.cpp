// SPDX-License-Identifier: GPL-3.0-or-later
// The spot list reader and writer (see the header).
#include "editor/spot_list_json.h"

#include "editor/mask_json_parser.h"
#include "editor/mask_list_json.h"

#include <cmath>

namespace pm::editor {

namespace spot_list_json_detail {

bool finiteNumber(const MaskJsonValue& v) {
  return v.kind == MaskJsonValue::kNumber && std::isfinite(v.number);
}

// A first element of two finite numbers: the pair.
bool pairOf(const MaskJsonValue& v, double* x, double* y) {
  if (v.kind != MaskJsonValue::kArray || v.elements.size() < 2 || !finiteNumber(v.elements[0]) ||
      !finiteNumber(v.elements[1]))
    return false;
  *x = v.elements[0].number;
  *y = v.elements[1].number;
  return true;
}

bool readSpot(const MaskJsonValue& o, JWSpot& spot) {
  const MaskJsonValue* m = o.find("m");
  const std::string mode = m && m->kind == MaskJsonValue::kText ? m->text : std::string("remove");
  spot.mode = mode == "heal" ? 1 : mode == "clone" ? 2 : 0;
  if (const MaskJsonValue* p = o.find("p"); p && p->kind == MaskJsonValue::kArray) {
    for (const MaskJsonValue& e : p->elements) {
      double x = 0, y = 0;
      if (pairOf(e, &x, &y)) {
        spot.points.push_back(clampFiniteDouble(x, -1, 2));
        spot.points.push_back(clampFiniteDouble(y, -1, 2));
      } else if (finiteNumber(e)) {
        spot.points.push_back(clampFiniteDouble(e.number, -1, 2));
      }
    }
    if (spot.points.size() % 2) spot.points.pop_back();
  }
  if (spot.points.empty()) return false;
  spot.size = clampFiniteDouble(o.numberOr("s", 0.02), 0.0001, 0.5);
  spot.feather = clampFiniteDouble(o.numberOr("f", 50), 0, 100);
  spot.opacity = clampFiniteDouble(o.numberOr("o", 100), 0, 100);
  double sx = 0, sy = 0;
  if (const MaskJsonValue* src = o.find("src"); src && pairOf(*src, &sx, &sy)) {
    spot.hasSource = true;
    spot.sourceX = clampFiniteDouble(sx, -2, 2);
    spot.sourceY = clampFiniteDouble(sy, -2, 2);
  }
  return true;
}

} // namespace spot_list_json_detail

bool readSpotList(const std::string& text, std::vector<JWSpot>& spots, std::string* error) {
  spots.clear();
  MaskJsonValue root;
  if (!parseMaskJsonText(text, root, error)) return false;
  if (root.kind != MaskJsonValue::kArray) {
    if (error) *error = "the root is not an array";
    return false;
  }
  spots.reserve(root.elements.size());
  for (const MaskJsonValue& element : root.elements) {
    if (element.kind != MaskJsonValue::kObject) continue;
    JWSpot spot;
    if (spot_list_json_detail::readSpot(element, spot)) spots.push_back(std::move(spot));
  }
  if (error) error->clear();
  return true;
}

std::string writeSpotList(const std::vector<JWSpot>& spots) {
  std::string out;
  for (const JWSpot& spot : spots) {
    if (spot.points.size() < 2) continue;
    out += out.empty() ? "[{\"m\":" : ",{\"m\":";
    appendJsonString(out, spot.mode == 1 ? "heal" : spot.mode == 2 ? "clone" : "remove");
    out += ",\"p\":[";
    for (size_t i = 0; i + 1 < spot.points.size(); i += 2) {
      out += i ? ",[" : "[";
      appendJsonNumber(out, spot.points[i]);
      out += ',';
      appendJsonNumber(out, spot.points[i + 1]);
      out += ']';
    }
    out += ']';
    appendJsonNumberField(out, "s", spot.size);
    appendJsonNumberField(out, "f", spot.feather);
    appendJsonNumberField(out, "o", spot.opacity);
    if (spot.hasSource) {
      out += ",\"src\":[";
      appendJsonNumber(out, spot.sourceX);
      out += ',';
      appendJsonNumber(out, spot.sourceY);
      out += ']';
    }
    out += '}';
  }
  if (!out.empty()) out += ']';
  return out;
}

size_t spotCount(const std::string& text) {
  std::vector<JWSpot> spots;
  return readSpotList(text, spots) ? spots.size() : 0;
}

bool spotHasSource(const std::string& text, int64_t index) {
  std::vector<JWSpot> spots;
  if (!readSpotList(text, spots) || index < 0 || uint64_t(index) >= spots.size()) return false;
  return spots[size_t(index)].hasSource;
}

} // namespace pm::editor
