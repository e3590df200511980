// SPDX-License-Identifier: GPL-3.0-or-later
// The render arguments built from the flat settings map, and the HDR, Lab-curve and crop-carrying
// rules between steps.
#include "develop/render_args.h"

#include "decode/develop_slots.h"
#include "decode/lut_library.h"
#include "decode/output_color_spaces.h"
#include "develop/adjust_values.h"
#include "develop/develop_preparation.h"
#include "develop/develop_strips.h"
#include "develop/node_spaces.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <system_error>

namespace pm::develop {

namespace render_args_detail {

// Drops stringValue's success flag, so callers can tell a setting only by whether the text is
// empty.
template <class Settings> std::string textOf(const Settings& settings, std::string_view key) {
  std::string value;
  pm::decode::stringValue(settings, key, value);
  return value;
}

// The prefix carries its closing dot ("cr.tc."), which keeps the master curve's keys apart from
// those of "cr.tcR." and the other curves.
template <class Settings> std::vector<float> arrayOf(const Settings& settings, std::string_view prefix) {
  std::vector<float> values;
  pm::decode::floatArray(settings, prefix, values);
  return values;
}

// A slot value in its row's range; NaN gives the minimum.
float clampToSlot(float value, size_t slot) {
  const auto& row = pm::editor::kDevelopSlotRanges[slot];
  // std::clamp hands a NaN back unchanged because its comparisons are all false, so NaN has to be
  // caught before it.
  if (std::isnan(value)) return row.minValue;
  return std::clamp(value, row.minValue, row.maxValue);
}

// The curve is a flat list of x,y pairs. {0,0, 0.5,0.503, 1,1} is active since its middle point
// lies 0.003 off the diagonal; with 0.501 there it counts as the identity. A list with an odd
// length or fewer than two points is never active.
bool labCurveActive(const std::vector<float>& curve) {
  if (curve.size() < 4 || curve.size() % 2 != 0) return false;
  for (size_t i = 0; i + 1 < curve.size(); i += 2)
    if (std::fabs(curve[i + 1] - curve[i]) > 0.002f) return true;
  return false;
}

// The error_code form does not throw: a path that cannot be queried reads as missing, which drops
// the LUT rather than failing the build.
bool pathExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The arguments from settings held as a flat map or as the develop's dictionary, read alike.
template <class Settings>
void argsFromSettings(JWRawDevelopArgs& args, const Settings& settings,
                      const std::function<bool(const std::string& path)>& fileCheck,
                      const std::string& photoPath) {
  namespace d = render_args_detail;
  using pm::decode::boolValue;
  using pm::decode::floatValue;
  // Starts from defaults so that nothing survives from an earlier build in the same object. This
  // also resets the device and the inherited crop, so callers set those after the build.
  args = JWRawDevelopArgs();
  JWAdjustValues scratch; // slot defaults; the bypass resets sections of it

  // A short array leaves the remaining slots at their defaults, and entries past the last slot are
  // ignored.
  std::vector<float> slots = d::arrayOf(settings, "cr.adj.");
  for (size_t i = 0; i < slots.size() && i < size_t(kAdjustSlotCount); ++i)
    scratch.slots[i] = d::clampToSlot(slots[i], i);
  scratch.preserveColors = boolValue(settings, "cr.pc", true);
  scratch.printSimulation = boolValue(settings, "cr.print", false);
  scratch.cmykSimulation = boolValue(settings, "cr.cmyk", false);
  scratch.lutDomain = pm::decode::clampedInteger<int32_t>(floatValue(settings, "cr.lutDomain", 0));
  // Markers the bypass clears: the tone curve's switch and the LUT's size.
  scratch.toneCurveActive = 1;
  scratch.lutSize = 2;

  // The wheels are held twice: parsed into scratch, and as this raw array, which is what the
  // arguments receive further down.
  const std::vector<float> wheels = d::arrayOf(settings, "cr.cw.");
  if (!wheels.empty()) scratch.wheels = JWColorWheelsFromArray(wheels.data(), int32_t(wheels.size()));

  double bypassValue = 0;
  pm::decode::doubleValue(settings, "cr.bypass", bypassValue);
  // A missing, negative or NaN value bypasses nothing, as the comparison with 0 fails. The rest is
  // a sum of section bits: 1028 is 1024 + 4, lens and detail.
  const int32_t bypass = bypassValue > 0 ? pm::decode::clampedInteger<int32_t>(bypassValue) : 0;
  scratch.sectionsBypassed = bypass;

  bool ph = boolValue(settings, "cr.ph", true);

  std::string colorSpace;
  if (pm::decode::stringValue(settings, "cr.colorSpace", colorSpace)) {
    args.assignMode = pm::decode::JWColorSpaceCodeFromName(colorSpace);
    args.outputSpaceId = pm::decode::colorSpaceIndexOf(colorSpace);
  }

  // The bypass must run after scratch is filled and before anything is copied out of it. The
  // slots, the flags, the LUT domain and the two markers are all read from scratch below.
  bool curveBypassed = false;
  JWApplySectionBypass(scratch, &curveBypassed);
  // A bypassed curve turns highlight preservation on, whatever "cr.ph" said.
  if (curveBypassed) ph = true;

  args.slots.assign(scratch.slots.begin(), scratch.slots.end());
  args.preserveHighlights = ph;
  args.preserveColors = scratch.preserveColors;
  args.printSimulation = scratch.printSimulation;
  args.cmykSimulation = scratch.cmykSimulation;

  // With the marker cleared, the curve arrays and the link keep the empty defaults from the reset
  // above.
  if (scratch.toneCurveActive) {
    args.toneCurve = d::arrayOf(settings, "cr.tc.");
    args.rgbCurves = {d::arrayOf(settings, "cr.tcR."), d::arrayOf(settings, "cr.tcG."),
                      d::arrayOf(settings, "cr.tcB.")};
    args.labCurves = {d::arrayOf(settings, "cr.tcL."), d::arrayOf(settings, "cr.tcLa."),
                      d::arrayOf(settings, "cr.tcLb.")};
    args.abLink = boolValue(settings, "cr.tcABLink", false);
  }
  JWNormalizeLabCurves(args);

  // Tests the section bit itself, because the raw array is outside scratch and the bypass cannot
  // reset it. Detail, masks, lens and look are handled the same way below.
  if (!(bypass & kSectionColorGrading) && boolValue(settings, "cr.wheels", true) && !wheels.empty())
    args.wheels = wheels;
  if (boolValue(settings, "cr.hslOn", true)) args.hsl = d::arrayOf(settings, "cr.hsl.");

  std::string lutPath = pm::decode::lutPathForPhoto(d::textOf(settings, "cr.lutPath"), photoPath);
  const std::string lutName = d::textOf(settings, "cr.lutName");
  const auto& resolver = pm::decode::lutResolverSlot();
  // The resolver is asked when either a name or a path is known, so a LUT stored by name alone can
  // still be found. Its answer replaces the path, and an empty answer drops the LUT.
  if (resolver && (!lutName.empty() || !lutPath.empty())) lutPath = resolver(lutName, lutPath);
  // fileCheck comes last, so it is called only for a LUT that would otherwise be used. Without a
  // fileCheck the path is accepted unchecked.
  const bool lutKept = !lutPath.empty() && scratch.lutSize != 0 && boolValue(settings, "cr.lutOn", true) &&
                       (!fileCheck || fileCheck(lutPath));
  args.lutPath = lutKept ? lutPath : std::string();
  args.lutDomain = scratch.lutDomain;
  if (!args.lutPath.empty()) {
    args.lutInputSpace = JWNodeColorSpaceIndex(d::textOf(settings, "cr.lutInputSpace"));
    args.lutInputGamma = JWNodeGammaIndex(d::textOf(settings, "cr.lutInputGamma"));
  }

  args.denoise = boolValue(settings, "cr.denoise", false) && !(bypass & kSectionDetail);
  if (!(bypass & kSectionMasks)) {
    args.masksJson = d::textOf(settings, "cr.masks");
    args.spotsJson = d::textOf(settings, "cr.spots");
  }
  args.maskLimitsNode =
      (!args.masksJson.empty() || !args.spotsJson.empty()) && boolValue(settings, "cr.maskLimitsNode", false);
  args.nodeColorSpace = JWNodeColorSpaceIndex(d::textOf(settings, "cr.nodeColorSpace"));
  args.nodeGamma = JWNodeGammaIndex(d::textOf(settings, "cr.nodeGamma"));

  args.hdr = boolValue(settings, "cr.hdr", false);
  args.p3 = args.hdr && boolValue(settings, "cr.p3", false);
  args.workingSpace = args.hdr ? JWNodeColorSpaceIndex(d::textOf(settings, "cr.workingSpace")) : 0;
  args.hdrCeiling = args.hdr ? floatValue(settings, "cr.hdrCeiling", 0) : 0;
  // Needs the node space and gamma read above, since it fills the node space only when both are 0.
  JWNormalizeHDRArgs(args);

  args.profile = d::textOf(settings, "cr.profile");
  args.profileLook = d::textOf(settings, "cr.profileLook");

  // The fallbacks here are the resting values that JWArgsAtRest compares against exactly (scale
  // 100, crop 0, 0, 1, 1). Changing one alone would make an empty develop count as geometry.
  args.straighten = floatValue(settings, "cr.straighten", 0);
  args.transformVertical = floatValue(settings, "cr.tfV", 0);
  args.transformHorizontal = floatValue(settings, "cr.tfH", 0);
  args.transformRotate = floatValue(settings, "cr.tfRot", 0);
  args.transformAspect = floatValue(settings, "cr.tfAspect", 0);
  args.transformScale = floatValue(settings, "cr.tfScale", 100);
  args.transformX = floatValue(settings, "cr.tfX", 0);
  args.transformY = floatValue(settings, "cr.tfY", 0);
  args.transformConstrain = boolValue(settings, "cr.tfConstrain", true);
  args.cropLeft = floatValue(settings, "cr.cropL", 0);
  args.cropTop = floatValue(settings, "cr.cropT", 0);
  args.cropRight = floatValue(settings, "cr.cropR", 1);
  args.cropBottom = floatValue(settings, "cr.cropB", 1);

  args.lensOn = boolValue(settings, "cr.lensOn", false) && !(bypass & kSectionLens);
  args.lensAuto = boolValue(settings, "cr.lensAuto", true);
  const std::string lensName = d::textOf(settings, "cr.lensName");
  // A stored lens name is passed on only while automatic choice is off.
  if (!lensName.empty() && !args.lensAuto) args.lensName = lensName;

  args.iccProfile = d::textOf(settings, "cr.icc");
  args.orientation = 1;
  args.look.clear();
  if (!(bypass & kSectionOutput)) args.look = d::textOf(settings, "cr.look");
}

} // namespace render_args_detail

// The template lives in this source file, so another kind of settings container needs its own
// overload here.
void JWRawDevelopArgsFromSettings(JWRawDevelopArgs& args, const pm::decode::JWSettingsMap& settings,
                                  const std::function<bool(const std::string& path)>& fileCheck,
                                  const std::string& photoPath) {
  render_args_detail::argsFromSettings(args, settings, fileCheck, photoPath);
}

void JWRawDevelopArgsFromSettings(JWRawDevelopArgs& args, const ns::Dict& settings,
                                  const std::function<bool(const std::string& path)>& fileCheck,
                                  const std::string& photoPath) {
  render_args_detail::argsFromSettings(args, settings, fileCheck, photoPath);
}

JWRawDevelopArgs JWChainArgs(const ns::Dict& develop, const std::string& photoPath) {
  JWRawDevelopArgs args;
  JWRawDevelopArgsFromSettings(args, develop, render_args_detail::pathExists, photoPath);
  return args;
}

// No photo path is passed, so a step's relative LUT path is not taken from a photo's folder.
JWRawDevelopArgs JWPostChainArgs(const pm::decode::ChainStep& step) {
  return JWChainArgs(step ? step->settings : ns::Dict());
}

void JWNormalizeHDRArgs(JWRawDevelopArgs& args) {
  if (!args.hdr) {
    args.p3 = 0;
    args.workingSpace = 0;
    args.labCurvesActive = 0;
    for (auto& curve : args.labCurves) curve.clear();
    return;
  }
  // A node gamma alone is enough to keep the node fields as they are. With both at 0, a working
  // space of 4 gives node space 4 and workingSpaceChosen 1; a working space of 0 gives P3 or Rec.
  // 2020 and leaves the flag 0.
  if (args.nodeColorSpace == 0 && args.nodeGamma == 0) {
    args.nodeColorSpace =
        args.workingSpace != 0 ? args.workingSpace : JWNodeColorSpaceIndex(args.p3 ? "p3-d65" : "rec2020");
    args.workingSpaceChosen = args.workingSpace != 0;
  }
}

// The step receives the incoming crop before its own replaces it, so it never inherits its own
// rectangle. Callers pass the same `carried` and `rectangle` through the steps in order. If step 1
// crops to 0.1..0.9 and step 2 has no geometry, steps 2 and 3 both inherit 0.1..0.9.
void JWCarryCrop(JWRawDevelopArgs& args, bool& carried, std::array<float, 4>& rectangle) {
  args.hasInheritedCrop = carried;
  args.inheritedCrop = carried ? rectangle : std::array<float, 4>{0, 0, 1, 1};
  // Small tolerances absorb rounding: a left crop of 0.0003 is no geometry here, though
  // JWArgsAtRest, which compares exactly, would count it.
  const bool geometry = std::fabs(args.straighten) > 0.0001f || std::fabs(args.transformVertical) >= 0.01f ||
                        std::fabs(args.transformHorizontal) >= 0.01f ||
                        std::fabs(args.transformAspect) >= 0.01f || std::fabs(args.transformX) >= 0.01f ||
                        std::fabs(args.transformY) >= 0.01f || std::fabs(args.transformRotate) >= 0.001f ||
                        std::fabs(args.transformScale - 100) >= 0.01f || args.cropLeft > 0.0005f ||
                        args.cropTop > 0.0005f || args.cropRight < 0.9995f || args.cropBottom < 0.9995f;
  if (!geometry) return;
  // Any geometry replaces the whole rectangle: a step that only straightens hands on its uncropped
  // 0, 0, 1, 1.
  carried = true;
  rectangle = {args.cropLeft, args.cropTop, args.cropRight, args.cropBottom};
}

bool JWArgsAtRest(const JWRawDevelopArgs& args) {
  // Arguments that were never built have no slots and so are not at rest; the check also keeps the
  // loop below inside the vector.
  if (args.slots.size() != size_t(kAdjustSlotCount)) return false;
  for (int32_t k = 0; k < kAdjustSlotCount; ++k)
    if (args.slots[size_t(k)] != adjustSlotDefault(k)) return false;
  // A curve is at rest when every point lies on the diagonal (or it has none).
  auto diagonal = [](const std::vector<float>& curve) {
    if (curve.size() % 2 != 0) return false;
    for (size_t i = 0; i + 1 < curve.size(); i += 2)
      if (curve[i] != curve[i + 1]) return false;
    return true;
  };
  // The Lab curves are judged by their flag, so JWNormalizeLabCurves must have run. The tone and
  // RGB curves have no tolerance: a point at 0.5, 0.501 is already off rest.
  if (!diagonal(args.toneCurve) || !std::all_of(args.rgbCurves.begin(), args.rgbCurves.end(), diagonal) ||
      args.labCurvesActive)
    return false;
  if (!args.wheels.empty() &&
      !std::equal(args.wheels.begin(), args.wheels.end(), kColorWheelsRest.begin(), kColorWheelsRest.end()))
    return false;
  if (!args.hsl.empty()) {
    // The table is only scratch space; the function's result alone decides.
    auto table = std::make_unique<JWHSLTable>();
    if (JWHSLCurveTablesFromArray(args.hsl.data(), int32_t(args.hsl.size()), *table)) return false;
  }
  // An inherited crop counts as geometry, so in a chain JWCarryCrop has to run before this test.
  const bool geometry = args.straighten != 0 || args.transformVertical != 0 ||
                        args.transformHorizontal != 0 || args.transformRotate != 0 ||
                        args.transformAspect != 0 || args.transformScale != 100 || args.transformX != 0 ||
                        args.transformY != 0 || args.cropLeft != 0 || args.cropTop != 0 ||
                        args.cropRight != 1 || args.cropBottom != 1 || args.hasInheritedCrop;
  // The preserve-highlights, preserve-colours, transform-constrain and automatic-lens flags are
  // not consulted: a step that differs only in those is still at rest.
  return !geometry && args.iccProfile.empty() && !args.printSimulation && args.lutPath.empty() &&
         !args.cmykSimulation && !args.denoise && args.look.empty() && !args.lensOn &&
         args.masksJson.empty() && args.spotsJson.empty() && args.nodeColorSpace == 0 &&
         args.nodeGamma == 0 && !args.hdr && args.assignMode == 0 && args.outputSpaceId == 0 &&
         args.profile.empty() && args.profileLook.empty();
}

void JWNormalizeLabCurves(JWRawDevelopArgs& args) {
  namespace d = render_args_detail;
  // Copies before testing, so while linked the b curve's own points are discarded and cannot make
  // the set active.
  if (args.abLink) args.labCurves[2] = args.labCurves[1];
  // One active curve keeps all three, including those on the diagonal.
  for (const auto& curve : args.labCurves) {
    if (d::labCurveActive(curve)) {
      args.labCurvesActive = 1;
      return;
    }
  }
  args.labCurvesActive = 0;
  args.abLink = 0;
  for (auto& curve : args.labCurves) curve.clear();
}

} // namespace pm::develop
