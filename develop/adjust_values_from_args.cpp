// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings record built from the render arguments.
#include "develop/adjust_values_from_args.h"

#include "decode/develop_slots.h"
#include "develop/cube_lut.h"
#include "develop/develop_strips.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pm::develop {

namespace adjust_values_from_args_detail {

// A curve as point arrays, usable when it has at least two points and an even count; each
// coordinate limited to 0..1 (NaN and values of 0 or below as 0).
struct Curve {
  std::vector<float> x, y;
  bool usable = false;
  bool differs = false; // some point more than 0.002 off the diagonal
};

// Writing the test as a negated "greater than" is what catches NaN, since every comparison with
// NaN is false. So -0.2 and NaN give 0, and 1.7 gives 1.
float unit(float v) {
  if (!(v > 0)) return 0; // NaN too
  return v >= 1 ? 1.0f : v;
}

// The input alternates x and y, so four floats are the least that make two points. For 0, 0, 0.5,
// 0.6, 1, 1 the middle point is 0.1 off the diagonal and sets differs.
Curve curveOf(const std::vector<float>& points) {
  Curve c;
  if (points.size() < 4 || points.size() % 2 != 0) return c;
  c.usable = true;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    c.x.push_back(unit(points[i]));
    c.y.push_back(unit(points[i + 1]));
    // Measured after the limiting, so a point at 1.2, 1.5 has become 1, 1 and counts as on the
    // diagonal.
    if (std::fabs(c.y.back() - c.x.back()) > 0.002f) c.differs = true;
  }
  return c;
}

// The result only borrows the curve's arrays: the Curve must stay alive and unchanged while it is
// in use.
JWCurvePoints pointsOf(const Curve& c) {
  if (!c.usable) return {};
  return {c.x.data(), c.y.data(), int32_t(c.x.size())};
}

} // namespace adjust_values_from_args_detail

void JWAdjustValuesFromArgs(JWAdjustValues& values, const JWRawDevelopArgs& args) {
  namespace d = adjust_values_from_args_detail;
  // Resets the whole record first, so nothing the caller stored earlier survives and every branch
  // skipped below leaves a default.
  values = JWAdjustValues();
  values.preserveColors = args.preserveColors;
  values.printSimulation = args.printSimulation;
  values.cmykSimulation = args.cmykSimulation;
  if (!args.look.empty()) {
    // The stored number is the index plus one, so "kodak-portra-400" at index 1 gives 2. An
    // unknown name leaves the default.
    for (size_t i = 0; i < std::size(kDevelopLookNames); ++i)
      if (args.look == kDevelopLookNames[i]) values.lookId = int32_t(i + 1);
  }
  values.masksJson = args.masksJson;
  values.maskLimitsNode = args.maskLimitsNode;
  values.spotsJson = args.spotsJson;
  values.profileKey = args.profile;
  // The separator keeps joined pairs apart: "ab" with "c" and "a" with "bc" give different keys.
  if (!args.profileLook.empty()) values.profileKey += '\x1F' + args.profileLook;
  values.nodeColorSpace = args.nodeColorSpace;
  values.nodeGamma = args.nodeGamma;
  values.hdr = args.hdr;
  values.hdrCeiling = args.hdrCeiling;
  values.workingSpaceChosen = args.workingSpaceChosen;

  // Curves: the master when usable (an identity master still gives a strip), the channels when
  // usable; an unusable channel counts as none.
  const d::Curve master = d::curveOf(args.toneCurve);
  // Named locals, because the call below receives pointers into their arrays.
  const std::array<d::Curve, 3> channels = {d::curveOf(args.rgbCurves[0]), d::curveOf(args.rgbCurves[1]),
                                            d::curveOf(args.rgbCurves[2])};
  bool channelsOn = false;
  RasterRef curves = JWCurveLUTImage(
      master.usable ? master.x.data() : nullptr, master.usable ? master.y.data() : nullptr,
      master.usable ? int32_t(master.x.size()) : 0, master.usable,
      {d::pointsOf(channels[0]), d::pointsOf(channels[1]), d::pointsOf(channels[2])}, &channelsOn);
  if (curves) {
    values.toneCurveImage = std::move(curves);
    // An identity master therefore has a strip but is not marked active.
    values.toneCurveActive = master.differs;
    values.rgbCurvesActive = channelsOn;
  }

  if (!args.wheels.empty())
    values.wheels = JWColorWheelsFromArray(args.wheels.data(), int32_t(args.wheels.size()));

  // One table takes both sources: the curve array first, then the sliders, and the image is made
  // once after both.
  JWHSLTable table = neutralHSLTable();
  bool hslCurves = false;
  if (!args.hsl.empty())
    hslCurves = JWHSLCurveTablesFromArray(args.hsl.data(), int32_t(args.hsl.size()), table);

  if (!args.lutPath.empty()) {
    int32_t size = 0;
    RasterRef lut = JWCubeLUTFor(args.lutPath, &size);
    if (lut && size > 1) {
      values.lutImage = std::move(lut);
      values.lutSize = size;
      values.lutDomain = args.lutDomain;
      values.lutInputSpace = args.lutInputSpace;
      values.lutInputGamma = args.lutInputGamma;
    }
  }

  // Missing slots keep their defaults and surplus ones are ignored.
  for (size_t i = 0; i < args.slots.size() && i < size_t(kAdjustSlotCount); ++i) {
    const auto& row = pm::editor::kDevelopSlotRanges[i];
    const float v = args.slots[i];
    // NaN needs its own case because std::clamp would hand it back unchanged. Infinities end at
    // the limits of the range.
    values.slots[i] = std::isnan(v) ? row.minValue : std::clamp(v, row.minValue, row.maxValue);
  }

  // Reads the clamped slots, so it has to follow the loop above.
  const bool mixer = JWHSLSlidersActive(values.slots);
  if (mixer) JWHSLSlidersIntoTables(values.slots, table);
  if (mixer || hslCurves) {
    values.hslImage = JWHSLCurvesLUTImage(table);
    values.hslActive = values.hslImage != nullptr;
  }
}

} // namespace pm::develop
