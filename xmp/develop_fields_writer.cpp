// SPDX-License-Identifier: GPL-3.0-or-later
// How develop settings become attribute lines of a written sidecar, and the texts other
// subsystems derive from the same settings (normalised Lab curves).
#include "xmp/develop_fields_writer.h"

#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm::xmp {
namespace {

// A curve counts as the identity when every point lies this close to the diagonal.
constexpr float kIdentityTolerance = 0.002f;

using S = CameraRawSettings;

struct Writer {
  PropertyLines& lines;
  const S& s;

  void integer(const char* name, const std::optional<int32_t>& v) { addOptionalInteger(lines, name, v); }
  void rounded(const char* name, const std::optional<double>& v) {
    if (v) addRoundedInteger(lines, name, *v);
  }
  void fixed(const char* name, const std::optional<double>& v, int decimals) {
    if (v) addProperty(lines, name, fixedText(*v, decimals));
  }
  void trueFalse(const char* name, const std::optional<bool>& v) {
    if (v) addProperty(lines, name, *v ? "True" : "False");
  }
  void oneZero(const char* name, const std::optional<bool>& v) {
    if (v) addProperty(lines, name, *v ? "1" : "0");
  }
  void text(const char* name, const std::optional<std::string>& v) {
    if (v) addEscapedText(lines, name, *v);
  }
  void nonEmptyText(const char* name, const std::optional<std::string>& v) {
    if (v && !v->empty()) addEscapedText(lines, name, *v);
  }
  // The 2012 form when set, else the legacy form; at most one line.
  void either(const char* name2012, const std::optional<double>& v2012, const char* legacy,
              const std::optional<double>& vLegacy, bool roundedForm) {
    const char* name = v2012 ? name2012 : legacy;
    const auto& v = v2012 ? v2012 : vLegacy;
    if (!v) return;
    if (roundedForm) {
      addRoundedInteger(lines, name, *v);
    } else {
      addNumber(lines, name, *v);
    }
  }
};

bool nonEmpty(const std::optional<std::string>& v) {
  return v && !v->empty();
}

} // namespace

const std::set<std::string>& namesWrittenExplicitly() {
  static const std::set<std::string> names = {
      "HueAdjustmentRed",
      "HueAdjustmentOrange",
      "HueAdjustmentYellow",
      "HueAdjustmentGreen",
      "HueAdjustmentAqua",
      "HueAdjustmentBlue",
      "HueAdjustmentPurple",
      "HueAdjustmentMagenta",
      "SaturationAdjustmentRed",
      "SaturationAdjustmentOrange",
      "SaturationAdjustmentYellow",
      "SaturationAdjustmentGreen",
      "SaturationAdjustmentAqua",
      "SaturationAdjustmentBlue",
      "SaturationAdjustmentPurple",
      "SaturationAdjustmentMagenta",
      "LuminanceAdjustmentRed",
      "LuminanceAdjustmentOrange",
      "LuminanceAdjustmentYellow",
      "LuminanceAdjustmentGreen",
      "LuminanceAdjustmentAqua",
      "LuminanceAdjustmentBlue",
      "LuminanceAdjustmentPurple",
      "LuminanceAdjustmentMagenta",
      "LuminanceNoiseReductionDetail",
      "LuminanceNoiseReductionContrast",
      "ColorNoiseReductionDetail",
      "ColorNoiseReductionSmoothness",
      "SplitToningShadowHue",
      "SplitToningShadowSaturation",
      "SplitToningHighlightHue",
      "SplitToningHighlightSaturation",
      "SplitToningBalance",
      "ColorGradeMidtoneHue",
      "ColorGradeMidtoneSat",
      "ColorGradeShadowLum",
      "ColorGradeHighlightLum",
      "ColorGradeBlending",
      "ColorGradeGlobalHue",
      "ColorGradeGlobalSat",
      "ColorGradeGlobalLum",
      "GrainSize",
      "GrainFrequency",
      "DefringePurpleAmount",
      "DefringeGreenAmount",
      "ShadowTint",
      "RedHue",
      "RedSaturation",
      "GreenHue",
      "GreenSaturation",
      "BlueHue",
      "BlueSaturation",
  };
  return names;
}

namespace {
constexpr const char* kTablePassTextNames[] = {"JWSource",    "JWColorSpace",    "JWNodeColorSpace",
                                               "JWNodeGamma", "JWCameraProfile", "JWCameraProfileLook"};
} // namespace

const std::set<std::string>& tableFieldNames() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    for (const auto& row : crsWholeNumberTable()) out.insert("crs:" + std::string(row.name));
    for (const char* name : kTablePassTextNames) out.insert(std::string("crs:") + name);
    return out;
  }();
  return names;
}

namespace {

void appendTablePass(PropertyLines& lines, const S& s) {
  const auto& skipped = namesWrittenExplicitly();
  for (const auto& row : crsWholeNumberTable()) {
    if (skipped.count(std::string(row.name))) continue;
    addOptionalInteger(lines, "crs:" + std::string(row.name), s.*(row.field));
  }
  for (const char* name : kTablePassTextNames) {
    for (const auto& row : crsTextFieldTable()) {
      if (row.name != name) continue;
      const auto& value = s.*(row.field);
      if (nonEmpty(value)) addEscapedText(lines, std::string("crs:") + name, *value);
    }
  }
}

} // namespace

std::vector<std::string> tableDrivenCameraRawLines(const XMPMetadata& metadata) {
  PropertyLines lines;
  if (metadata.cameraRaw) appendTablePass(lines, *metadata.cameraRaw);
  return std::move(lines.lines);
}

void appendCameraRawLines(PropertyLines& lines, const CameraRawSettings& s) {
  Writer w{lines, s};
  addEscapedText(lines, "crs:Version", s.version.value_or("18.0"));
  addEscapedText(lines, "crs:ProcessVersion", s.processVersion.value_or("15.4"));
  w.either("crs:Exposure2012", s.exposure2012, "crs:Exposure", s.exposure, false);
  w.either("crs:Contrast2012", s.contrast2012, "crs:Contrast", s.contrast, true);
  w.either("crs:Highlights2012", s.highlights2012, "crs:Highlights", s.highlights, true);
  w.either("crs:Shadows2012", s.shadows2012, "crs:Shadows", s.shadows, true);
  w.either("crs:Whites2012", s.whites2012, "crs:Whites", s.whites, true);
  w.either("crs:Blacks2012", s.blacks2012, "crs:Blacks", s.blacks, true);
  w.rounded("crs:Brightness", s.brightness);
  w.rounded("crs:Texture", s.texture);
  w.integer("crs:Temperature", s.temperature);
  w.integer("crs:Tint", s.tint);
  w.integer("crs:Saturation", s.saturation);
  w.integer("crs:Vibrance", s.vibrance);
  addEscapedText(lines, "crs:WhiteBalance", s.whiteBalance.value_or("As Shot"));
  w.either("crs:Clarity2012", s.clarity2012, "crs:Clarity", s.clarity, true);
  w.rounded("crs:Dehaze", s.dehaze);
  w.integer("crs:Sharpness", s.sharpness);
  w.fixed("crs:SharpenRadius", s.sharpenRadius, 2);
  w.integer("crs:SharpenDetail", s.sharpenDetail);
  w.integer("crs:SharpenEdgeMasking", s.sharpenEdgeMasking);
  w.integer("crs:LuminanceSmoothing", s.luminanceSmoothing);
  w.integer("crs:LuminanceNoiseReductionDetail", s.luminanceNoiseReductionDetail);
  w.integer("crs:LuminanceNoiseReductionContrast", s.luminanceNoiseReductionContrast);
  w.integer("crs:ColorNoiseReduction", s.colorNoiseReduction);
  w.integer("crs:ColorNoiseReductionDetail", s.colorNoiseReductionDetail);
  w.integer("crs:ColorNoiseReductionSmoothness", s.colorNoiseReductionSmoothness);
  w.integer("crs:VignetteAmount", s.vignetteAmount);
  w.integer("crs:VignetteMidpoint", s.vignetteMidpoint);
  w.integer("crs:ChromaticAberrationR", s.chromaticAberrationR);
  w.integer("crs:ChromaticAberrationB", s.chromaticAberrationB);
  w.oneZero("crs:LensProfileEnable", s.lensProfileEnable);
  w.text("crs:LensProfileFilename", s.lensProfileFilename);
  w.text("crs:LensProfileName", s.lensProfileName);
  w.text("crs:LensProfileSetup", s.lensProfileSetup);
  w.integer("crs:LensProfileDistortionScale", s.lensProfileDistortionScale);
  w.integer("crs:LensProfileVignettingScale", s.lensProfileVignettingScale);
  w.integer("crs:LensProfileChromaticAberrationScale", s.lensProfileChromaticAberrationScale);
  w.integer("crs:LensManualDistortionAmount", s.lensManualDistortionAmount);
  w.integer("crs:DefringePurpleAmount", s.defringePurpleAmount);
  w.integer("crs:DefringeGreenAmount", s.defringeGreenAmount);
  w.integer("crs:PerspectiveVertical", s.perspectiveVertical);
  w.integer("crs:PerspectiveHorizontal", s.perspectiveHorizontal);
  w.fixed("crs:PerspectiveRotate", s.perspectiveRotate, 2);
  w.integer("crs:PerspectiveScale", s.perspectiveScale);
  w.integer("crs:PerspectiveAspect", s.perspectiveAspect);
  w.integer("crs:PerspectiveX", s.perspectiveX);
  w.integer("crs:PerspectiveY", s.perspectiveY);
  w.text("crs:PerspectiveUpright", s.perspectiveUpright);
  if (s.hasCrop || s.cropTop || s.cropLeft || s.cropBottom || s.cropRight || s.cropAngle) {
    addProperty(lines, "crs:HasCrop", s.hasCrop ? "True" : "False");
  }
  w.fixed("crs:CropTop", s.cropTop, 6);
  w.fixed("crs:CropLeft", s.cropLeft, 6);
  w.fixed("crs:CropBottom", s.cropBottom, 6);
  w.fixed("crs:CropRight", s.cropRight, 6);
  w.fixed("crs:CropAngle", s.cropAngle, 2);
  w.oneZero("crs:CropConstrainToWarp", s.cropConstrainToWarp);
  w.integer("crs:GrainAmount", s.grainAmount);
  w.integer("crs:GrainSize", s.grainSize);
  w.integer("crs:GrainFrequency", s.grainFrequency);
  w.integer("crs:PostCropVignetteAmount", s.postCropVignetteAmount);
  w.integer("crs:PostCropVignetteMidpoint", s.postCropVignetteMidpoint);
  w.integer("crs:PostCropVignetteFeather", s.postCropVignetteFeather);
  w.integer("crs:PostCropVignetteRoundness", s.postCropVignetteRoundness);
  w.integer("crs:PostCropVignetteHighlightContrast", s.postCropVignetteHighlightContrast);
  w.integer("crs:PostCropVignetteStyle", s.postCropVignetteStyle);
  w.integer("crs:HueAdjustmentRed", s.hueAdjustmentRed);
  w.integer("crs:HueAdjustmentOrange", s.hueAdjustmentOrange);
  w.integer("crs:HueAdjustmentYellow", s.hueAdjustmentYellow);
  w.integer("crs:HueAdjustmentGreen", s.hueAdjustmentGreen);
  w.integer("crs:HueAdjustmentAqua", s.hueAdjustmentAqua);
  w.integer("crs:HueAdjustmentBlue", s.hueAdjustmentBlue);
  w.integer("crs:HueAdjustmentPurple", s.hueAdjustmentPurple);
  w.integer("crs:HueAdjustmentMagenta", s.hueAdjustmentMagenta);
  w.integer("crs:SaturationAdjustmentRed", s.saturationAdjustmentRed);
  w.integer("crs:SaturationAdjustmentOrange", s.saturationAdjustmentOrange);
  w.integer("crs:SaturationAdjustmentYellow", s.saturationAdjustmentYellow);
  w.integer("crs:SaturationAdjustmentGreen", s.saturationAdjustmentGreen);
  w.integer("crs:SaturationAdjustmentAqua", s.saturationAdjustmentAqua);
  w.integer("crs:SaturationAdjustmentBlue", s.saturationAdjustmentBlue);
  w.integer("crs:SaturationAdjustmentPurple", s.saturationAdjustmentPurple);
  w.integer("crs:SaturationAdjustmentMagenta", s.saturationAdjustmentMagenta);
  w.integer("crs:LuminanceAdjustmentRed", s.luminanceAdjustmentRed);
  w.integer("crs:LuminanceAdjustmentOrange", s.luminanceAdjustmentOrange);
  w.integer("crs:LuminanceAdjustmentYellow", s.luminanceAdjustmentYellow);
  w.integer("crs:LuminanceAdjustmentGreen", s.luminanceAdjustmentGreen);
  w.integer("crs:LuminanceAdjustmentAqua", s.luminanceAdjustmentAqua);
  w.integer("crs:LuminanceAdjustmentBlue", s.luminanceAdjustmentBlue);
  w.integer("crs:LuminanceAdjustmentPurple", s.luminanceAdjustmentPurple);
  w.integer("crs:LuminanceAdjustmentMagenta", s.luminanceAdjustmentMagenta);
  w.integer("crs:SplitToningShadowHue", s.splitToningShadowHue);
  w.integer("crs:SplitToningShadowSaturation", s.splitToningShadowSaturation);
  w.integer("crs:SplitToningHighlightHue", s.splitToningHighlightHue);
  w.integer("crs:SplitToningHighlightSaturation", s.splitToningHighlightSaturation);
  w.integer("crs:SplitToningBalance", s.splitToningBalance);
  w.integer("crs:ColorGradeMidtoneHue", s.colorGradeMidtoneHue);
  w.integer("crs:ColorGradeMidtoneSat", s.colorGradeMidtoneSat);
  w.integer("crs:ColorGradeShadowLum", s.colorGradeShadowLum);
  w.integer("crs:ColorGradeHighlightLum", s.colorGradeHighlightLum);
  w.integer("crs:ColorGradeBlending", s.colorGradeBlending);
  w.integer("crs:ColorGradeGlobalHue", s.colorGradeGlobalHue);
  w.integer("crs:ColorGradeGlobalSat", s.colorGradeGlobalSat);
  w.integer("crs:ColorGradeGlobalLum", s.colorGradeGlobalLum);
  w.integer("crs:ShadowTint", s.shadowTint);
  w.integer("crs:RedHue", s.redHue);
  w.integer("crs:RedSaturation", s.redSaturation);
  w.integer("crs:GreenHue", s.greenHue);
  w.integer("crs:GreenSaturation", s.greenSaturation);
  w.integer("crs:BlueHue", s.blueHue);
  w.integer("crs:BlueSaturation", s.blueSaturation);
  addEscapedText(lines, "crs:CameraProfile", s.cameraProfile.value_or("Embedded"));
  w.text("crs:CameraProfileDigest", s.cameraProfileDigest);
  w.text("crs:LookName", s.lookName);
  w.integer("crs:LookAmount", s.lookAmount);
  w.text("crs:LookUUID", s.lookUUID);
  w.trueFalse("crs:AutoTone", s.autoTone);
  w.text("crs:AutoToneDigest", s.autoToneDigest);
  w.trueFalse("crs:AutoBrightness", s.autoBrightness);
  w.trueFalse("crs:AutoExposure", s.autoExposure);
  w.trueFalse("crs:AutoShadows", s.autoShadows);
  w.trueFalse("crs:AutoContrast", s.autoContrast);
  addProperty(lines, "crs:ConvertToGrayscale", s.convertToGrayscale.value_or(false) ? "True" : "False");
  w.trueFalse("crs:JWPreserveHighlights", s.jwPreserveHighlights);
  w.integer("crs:JWDensity", s.jwDensity);
  w.integer("crs:JWSaturationSmart", s.jwSaturationSmart);
  w.integer("crs:JWSaturationLab", s.jwSaturationLab);
  w.integer("crs:JWDensitySmart", s.jwDensitySmart);
  w.integer("crs:JWContrast2", s.jwContrast2);
  w.integer("crs:JWContrast3", s.jwContrast3);
  w.integer("crs:JWContrast4", s.jwContrast4);
  w.trueFalse("crs:JWPreserveColors", s.jwPreserveColors);
  w.trueFalse("crs:JWPrintSimulation", s.jwPrintSimulation);
  w.nonEmptyText("crs:JWLUTPath", s.jwLUTPath);
  w.nonEmptyText("crs:JWLUTName", s.jwLUTName);
  if (s.jwLUTDomain && *s.jwLUTDomain != 0) w.integer("crs:JWLUTDomain", s.jwLUTDomain);
  if (s.jwLUTEnabled == false && (nonEmpty(s.jwLUTPath) || nonEmpty(s.jwLUTName))) {
    addProperty(lines, "crs:JWLUTEnabled", "False");
  }
  w.nonEmptyText("crs:JWOFXPlugin", s.jwOFXPlugin);
  w.nonEmptyText("crs:JWOFXParams", s.jwOFXParams);
  if (s.jwOFXEnabled == false && nonEmpty(s.jwOFXPlugin)) addProperty(lines, "crs:JWOFXEnabled", "False");
  w.nonEmptyText("crs:JWCurve", s.jwCurve);
  w.nonEmptyText("crs:JWCurveRed", s.jwCurveRed);
  w.nonEmptyText("crs:JWCurveGreen", s.jwCurveGreen);
  w.nonEmptyText("crs:JWCurveBlue", s.jwCurveBlue);
  if (s.jwToneCurveLabLink == false) addProperty(lines, "crs:JWToneCurveLabLink", "False");
  if (nonEmpty(s.jwNegative) && *s.jwNegative != "{}") addEscapedText(lines, "crs:JWNegative", *s.jwNegative);
  if (s.jwStraighten && std::fabs(*s.jwStraighten) >= 0.01) w.fixed("crs:JWStraighten", s.jwStraighten, 3);
  w.nonEmptyText("crs:JWColorWheels", s.jwColorWheels);
  w.nonEmptyText("crs:JWHSLCurves", s.jwHSLCurves);
  if (s.jwColorWheelsEnabled == false && nonEmpty(s.jwColorWheels)) {
    addProperty(lines, "crs:JWColorWheelsEnabled", "False");
  }
  if (s.jwHSLEnabled == false && nonEmpty(s.jwHSLCurves)) addProperty(lines, "crs:JWHSLEnabled", "False");
  if (s.jwSectionsBypassed && *s.jwSectionsBypassed != 0)
    w.integer("crs:JWSectionsBypassed", s.jwSectionsBypassed);
  w.trueFalse("crs:JWCMYKSimulation", s.jwCMYKSimulation);
  w.trueFalse("crs:JWDenoise", s.jwDenoise);
  w.trueFalse("crs:AlreadyApplied", s.alreadyApplied);
  w.nonEmptyText("crs:JWLook", s.jwLook);
  w.text("crs:RawFileName", s.rawFileName);
  appendTablePass(lines, s);
  addProperty(lines, "crs:HasSettings", "True");
}

std::optional<std::vector<float>> normalisedCurve(const std::optional<std::vector<CurvePoint>>& points) {
  if (!points || points->size() < 2) return std::nullopt;
  std::vector<float> out;
  out.reserve(points->size() * 2);
  auto unit = [](double v) {
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v / 255.0, 0.0, 1.0));
  };
  bool identity = true;
  for (const auto& p : *points) {
    const float x = unit(p.x), y = unit(p.y);
    if (std::fabs(y - x) > kIdentityTolerance) identity = false;
    out.push_back(x);
    out.push_back(y);
  }
  if (identity) return std::nullopt;
  return out;
}

std::optional<std::string> curveText(const std::vector<float>& values) {
  if (values.size() < 4 || values.size() % 2 != 0) return std::nullopt;
  bool identity = true;
  for (std::size_t i = 0; i < values.size(); i += 2) {
    if (std::fabs(values[i + 1] - values[i]) > kIdentityTolerance) identity = false;
  }
  if (identity) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < values.size(); i += 2) {
    if (i) out += ';';
    out += fixedText(values[i], 4) + "," + fixedText(values[i + 1], 4);
  }
  return out;
}

std::optional<std::array<std::vector<float>, 3>> labCurves(const CameraRawSettings& s) {
  auto l = normalisedCurve(s.jwToneCurveLabL);
  auto a = normalisedCurve(s.jwToneCurveLabA);
  auto b = normalisedCurve(s.jwToneCurveLabB);
  if (!s.jwToneCurveLabLink || *s.jwToneCurveLabLink) b = a;
  if (!l && !a && !b) return std::nullopt;
  const std::vector<float> identity = {0, 0, 1, 1};
  return std::array<std::vector<float>, 3>{l.value_or(identity), a.value_or(identity), b.value_or(identity)};
}

bool hasLabCurves(const CameraRawSettings& settings) {
  return labCurves(settings).has_value();
}

std::optional<std::string> labCurvesText(const CameraRawSettings& settings) {
  const auto curves = labCurves(settings);
  if (!curves) return std::nullopt;
  std::string out = "lab:";
  for (int i = 0; i < 3; ++i) {
    if (i) out += '|';
    out += curveText((*curves)[i]).value_or("");
  }
  return out;
}

bool jsonObjectList(const std::optional<std::string>& text, std::vector<vxjson::JsonValue>& out) {
  out.clear();
  if (!text || text->empty()) return false;
  vxjson::JsonValue value;
  if (!vxjson::parse(*text, &value) || value.kind != vxjson::JsonValue::Kind::Array) return false;
  for (auto& element : value.elements) {
    if (element.kind == vxjson::JsonValue::Kind::Object) out.push_back(std::move(element));
  }
  return true;
}

std::optional<std::string> enabledChainLayers(const std::optional<std::string>& chain) {
  using Kind = vxjson::JsonValue::Kind;
  std::vector<vxjson::JsonValue> steps;
  if (!jsonObjectList(chain, steps) || steps.size() < 2) return std::nullopt;
  for (const auto& step : steps) {
    const auto* kind = step.find("kind");
    if (kind && kind->kind == Kind::String && kind->string != "develop") return std::nullopt;
  }
  vxjson::JsonValue layers = vxjson::JsonValue::array();
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const auto* enabled = steps[i].find("enabled");
    if (enabled && ((enabled->kind == Kind::Bool && !enabled->boolean) ||
                    (enabled->kind == Kind::Number && enabled->number == 0))) {
      continue;
    }
    layers.push(steps[i]);
  }
  if (layers.elements.empty()) return std::nullopt;
  return vxjson::serialize(layers, true);
}

} // namespace pm::xmp
