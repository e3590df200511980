// SPDX-License-Identifier: GPL-3.0-or-later
// Writing tone curves into sidecar text in place: the RGB curves (crs:ToneCurvePV2012Red/Green/
// Blue) and the program's Lab curves (crs:JWToneCurveLabL/A/B), each an element holding an
// rdf:Seq of "x, y" items. Every other byte of the text is left alone.
#pragma once

#include "xmp/develop_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

struct IntCurvePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const IntCurvePoint&) const = default;
};

// The curve part of a sidecar edit. A curve that is absent, has fewer than two points, or lies on
// the diagonal is "not effective": the edit then removes the property instead of writing it.
struct ToneCurveRequest {
  bool rgbCurvesGiven = false;
  std::optional<std::vector<CurvePoint>> red, green, blue;
  bool labCurvesGiven = false;
  std::optional<std::vector<CurvePoint>> l, a, b;
};

// Without a request the text comes back unchanged. Empty on failure: a curve must be added and
// the text has no "xmlns:crs=" declaration or no usable rdf:Description; nothing is then written.
std::optional<std::string> writeToneCurves(const std::string& text,
                                           const std::optional<ToneCurveRequest>& request);

// One triple; rgb selects the RGB rule (an existing identity curve is kept) over the Lab one.
std::optional<std::string>
writeCurveTriple(std::string text, const std::array<std::string_view, 3>& names,
                 const std::array<const std::optional<std::vector<CurvePoint>>*, 3>& curves, bool rgb);

// Real points to integers: NaN is 0, values are clamped to +-1e9 and rounded half away from zero.
std::vector<IntCurvePoint> curvePoints(const std::vector<CurvePoint>& points);
// An existing property element ("<name>...</name>") read as points by the develop readers' rules
// (parseCurveContent), then as integers (curvePoints); empty when that curve does not read.
std::optional<std::vector<IntCurvePoint>> parseCurveSeq(std::string_view elementText);

const std::array<std::string_view, 3>& rgbToneCurveNames();
const std::array<std::string_view, 3>& labToneCurveNames();

} // namespace pm::xmp
