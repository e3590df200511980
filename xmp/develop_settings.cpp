// SPDX-License-Identifier: GPL-3.0-or-later
// Reading develop settings from sidecar properties: the name tables, the per-kind rules and the
// value readers.
#include "xmp/develop_settings.h"

#include "foundation/log.h"
#include "foundation/profile_folder_registry.h"
#include "foundation/text.h"
#include "xmp/develop_slots.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xml_tokenizer.h"
#include "xmp/xmp_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <type_traits>
#include <unordered_map>
#include <variant>

namespace pm::xmp {

namespace {

using S = CameraRawSettings;

enum class Rule { text, textEmptyClears, profileName, real, whole, flag, boolean, curve };

struct SetterRow {
  std::string_view name; // upper-case-first property name
  Rule rule;
  std::variant<S::Text S::*, S::Real S::*, S::Whole S::*, S::Flag S::*, bool S::*, S::Curve S::*> field;
};

// One row per property that a plain rule sets; every row answers to two names (see setterTable).
const SetterRow kSetterRows[] = {
    {"Version", Rule::text, &S::version},
    {"ProcessVersion", Rule::text, &S::processVersion},
    {"HasSettings", Rule::boolean, &S::hasSettings},
    {"HasCrop", Rule::boolean, &S::hasCrop},
    {"Exposure", Rule::real, &S::exposure},
    {"Exposure2012", Rule::real, &S::exposure2012},
    {"Contrast", Rule::real, &S::contrast},
    {"Contrast2012", Rule::real, &S::contrast2012},
    {"Highlights", Rule::real, &S::highlights},
    {"Highlights2012", Rule::real, &S::highlights2012},
    {"Shadows", Rule::real, &S::shadows},
    {"Shadows2012", Rule::real, &S::shadows2012},
    {"Whites", Rule::real, &S::whites},
    {"Whites2012", Rule::real, &S::whites2012},
    {"Blacks", Rule::real, &S::blacks},
    {"Blacks2012", Rule::real, &S::blacks2012},
    {"Brightness", Rule::real, &S::brightness},
    {"Clarity", Rule::real, &S::clarity},
    {"Clarity2012", Rule::real, &S::clarity2012},
    {"Dehaze", Rule::real, &S::dehaze},
    {"Texture", Rule::real, &S::texture},
    {"Temperature", Rule::whole, &S::temperature},
    {"Tint", Rule::whole, &S::tint},
    {"Saturation", Rule::whole, &S::saturation},
    {"Vibrance", Rule::whole, &S::vibrance},
    {"JWSaturationSmart", Rule::whole, &S::jwSaturationSmart},
    {"JWSaturationLab", Rule::whole, &S::jwSaturationLab},
    {"JWDensity", Rule::whole, &S::jwDensity},
    {"JWDensitySmart", Rule::whole, &S::jwDensitySmart},
    {"JWContrast2", Rule::whole, &S::jwContrast2},
    {"JWContrast3", Rule::whole, &S::jwContrast3},
    {"JWContrast4", Rule::whole, &S::jwContrast4},
    {"WhiteBalance", Rule::text, &S::whiteBalance},
    {"CropTop", Rule::real, &S::cropTop},
    {"CropLeft", Rule::real, &S::cropLeft},
    {"CropBottom", Rule::real, &S::cropBottom},
    {"CropRight", Rule::real, &S::cropRight},
    {"CropAngle", Rule::real, &S::cropAngle},
    {"CropWidth", Rule::real, &S::cropWidth},
    {"CropHeight", Rule::real, &S::cropHeight},
    {"CropUnits", Rule::whole, &S::cropUnits},
    {"ToneCurveName", Rule::text, &S::toneCurveName},
    {"ToneCurve", Rule::curve, &S::toneCurve},
    {"ToneCurveRed", Rule::curve, &S::toneCurveRed},
    {"ToneCurveGreen", Rule::curve, &S::toneCurveGreen},
    {"ToneCurveBlue", Rule::curve, &S::toneCurveBlue},
    {"ToneCurvePV2012", Rule::curve, &S::toneCurvePV2012},
    {"Sharpness", Rule::whole, &S::sharpness},
    {"SharpenRadius", Rule::real, &S::sharpenRadius},
    {"SharpenDetail", Rule::whole, &S::sharpenDetail},
    {"SharpenEdgeMasking", Rule::whole, &S::sharpenEdgeMasking},
    {"LuminanceSmoothing", Rule::whole, &S::luminanceSmoothing},
    {"ColorNoiseReduction", Rule::whole, &S::colorNoiseReduction},
    {"LensProfileEnable", Rule::flag, &S::lensProfileEnable},
    {"LensProfileFilename", Rule::text, &S::lensProfileFilename},
    {"LensProfileName", Rule::text, &S::lensProfileName},
    {"LensProfileSetup", Rule::text, &S::lensProfileSetup},
    {"LensProfileDistortionScale", Rule::whole, &S::lensProfileDistortionScale},
    {"LensProfileVignettingScale", Rule::whole, &S::lensProfileVignettingScale},
    {"LensProfileChromaticAberrationScale", Rule::whole, &S::lensProfileChromaticAberrationScale},
    {"LensManualDistortionAmount", Rule::whole, &S::lensManualDistortionAmount},
    {"VignetteAmount", Rule::whole, &S::vignetteAmount},
    {"VignetteMidpoint", Rule::whole, &S::vignetteMidpoint},
    {"ChromaticAberrationR", Rule::whole, &S::chromaticAberrationR},
    {"ChromaticAberrationB", Rule::whole, &S::chromaticAberrationB},
    {"GrainAmount", Rule::whole, &S::grainAmount},
    {"PostCropVignetteAmount", Rule::whole, &S::postCropVignetteAmount},
    {"PostCropVignetteMidpoint", Rule::whole, &S::postCropVignetteMidpoint},
    {"PostCropVignetteFeather", Rule::whole, &S::postCropVignetteFeather},
    {"PostCropVignetteRoundness", Rule::whole, &S::postCropVignetteRoundness},
    {"PostCropVignetteStyle", Rule::whole, &S::postCropVignetteStyle},
    {"PostCropVignetteHighlightContrast", Rule::whole, &S::postCropVignetteHighlightContrast},
    {"CameraProfile", Rule::profileName, &S::cameraProfile},
    {"LookName", Rule::text, &S::lookName},
    {"LookAmount", Rule::whole, &S::lookAmount},
    {"ConvertToGrayscale", Rule::flag, &S::convertToGrayscale},
    {"RawFileName", Rule::text, &S::rawFileName},
    {"JWPreserveHighlights", Rule::flag, &S::jwPreserveHighlights},
    {"JWPreserveColors", Rule::flag, &S::jwPreserveColors},
    {"JWPrintSimulation", Rule::flag, &S::jwPrintSimulation},
    {"JWLook", Rule::textEmptyClears, &S::jwLook},
    {"JWLUTPath", Rule::text, &S::jwLUTPath},
    {"JWLUTName", Rule::text, &S::jwLUTName},
    {"JWLUTDomain", Rule::whole, &S::jwLUTDomain},
    {"JWLUTEnabled", Rule::flag, &S::jwLUTEnabled},
    {"JWColorWheelsEnabled", Rule::flag, &S::jwColorWheelsEnabled},
    {"JWHSLEnabled", Rule::flag, &S::jwHSLEnabled},
    {"JWSectionsBypassed", Rule::whole, &S::jwSectionsBypassed},
    {"JWOFXPlugin", Rule::text, &S::jwOFXPlugin},
    {"JWOFXParams", Rule::text, &S::jwOFXParams},
    {"JWOFXEnabled", Rule::flag, &S::jwOFXEnabled},
    {"JWCurve", Rule::text, &S::jwCurve},
    {"JWCurveRed", Rule::text, &S::jwCurveRed},
    {"JWCurveGreen", Rule::text, &S::jwCurveGreen},
    {"JWCurveBlue", Rule::text, &S::jwCurveBlue},
    {"JWNegative", Rule::textEmptyClears, &S::jwNegative},
    {"JWStraighten", Rule::real, &S::jwStraighten},
    {"JWColorWheels", Rule::text, &S::jwColorWheels},
    {"JWHSLCurves", Rule::text, &S::jwHSLCurves},
    {"JWCMYKSimulation", Rule::flag, &S::jwCMYKSimulation},
    {"JWDenoise", Rule::flag, &S::jwDenoise},
    {"AlreadyApplied", Rule::flag, &S::alreadyApplied},
};

const WholeNumberField kWholeNumberRows[] = {
    {"HueAdjustmentRed", &S::hueAdjustmentRed},
    {"HueAdjustmentOrange", &S::hueAdjustmentOrange},
    {"HueAdjustmentYellow", &S::hueAdjustmentYellow},
    {"HueAdjustmentGreen", &S::hueAdjustmentGreen},
    {"HueAdjustmentAqua", &S::hueAdjustmentAqua},
    {"HueAdjustmentBlue", &S::hueAdjustmentBlue},
    {"HueAdjustmentPurple", &S::hueAdjustmentPurple},
    {"HueAdjustmentMagenta", &S::hueAdjustmentMagenta},
    {"SaturationAdjustmentRed", &S::saturationAdjustmentRed},
    {"SaturationAdjustmentOrange", &S::saturationAdjustmentOrange},
    {"SaturationAdjustmentYellow", &S::saturationAdjustmentYellow},
    {"SaturationAdjustmentGreen", &S::saturationAdjustmentGreen},
    {"SaturationAdjustmentAqua", &S::saturationAdjustmentAqua},
    {"SaturationAdjustmentBlue", &S::saturationAdjustmentBlue},
    {"SaturationAdjustmentPurple", &S::saturationAdjustmentPurple},
    {"SaturationAdjustmentMagenta", &S::saturationAdjustmentMagenta},
    {"LuminanceAdjustmentRed", &S::luminanceAdjustmentRed},
    {"LuminanceAdjustmentOrange", &S::luminanceAdjustmentOrange},
    {"LuminanceAdjustmentYellow", &S::luminanceAdjustmentYellow},
    {"LuminanceAdjustmentGreen", &S::luminanceAdjustmentGreen},
    {"LuminanceAdjustmentAqua", &S::luminanceAdjustmentAqua},
    {"LuminanceAdjustmentBlue", &S::luminanceAdjustmentBlue},
    {"LuminanceAdjustmentPurple", &S::luminanceAdjustmentPurple},
    {"LuminanceAdjustmentMagenta", &S::luminanceAdjustmentMagenta},
    {"SplitToningShadowHue", &S::splitToningShadowHue},
    {"SplitToningShadowSaturation", &S::splitToningShadowSaturation},
    {"SplitToningHighlightHue", &S::splitToningHighlightHue},
    {"SplitToningHighlightSaturation", &S::splitToningHighlightSaturation},
    {"SplitToningBalance", &S::splitToningBalance},
    {"ColorGradeMidtoneHue", &S::colorGradeMidtoneHue},
    {"ColorGradeMidtoneSat", &S::colorGradeMidtoneSat},
    {"ColorGradeShadowLum", &S::colorGradeShadowLum},
    {"ColorGradeHighlightLum", &S::colorGradeHighlightLum},
    {"ColorGradeBlending", &S::colorGradeBlending},
    {"ColorGradeGlobalHue", &S::colorGradeGlobalHue},
    {"ColorGradeGlobalSat", &S::colorGradeGlobalSat},
    {"ColorGradeGlobalLum", &S::colorGradeGlobalLum},
    {"LuminanceNoiseReductionDetail", &S::luminanceNoiseReductionDetail},
    {"LuminanceNoiseReductionContrast", &S::luminanceNoiseReductionContrast},
    {"ColorNoiseReductionDetail", &S::colorNoiseReductionDetail},
    {"ColorNoiseReductionSmoothness", &S::colorNoiseReductionSmoothness},
    {"DefringePurpleAmount", &S::defringePurpleAmount},
    {"DefringeGreenAmount", &S::defringeGreenAmount},
    {"GrainSize", &S::grainSize},
    {"GrainFrequency", &S::grainFrequency},
    {"ShadowTint", &S::shadowTint},
    {"RedHue", &S::redHue},
    {"RedSaturation", &S::redSaturation},
    {"GreenHue", &S::greenHue},
    {"GreenSaturation", &S::greenSaturation},
    {"BlueHue", &S::blueHue},
    {"BlueSaturation", &S::blueSaturation},
    {"JWDesatGray", &S::jwDesatGray},
    {"JWTemperature", &S::jwTemperature},
    {"JWTint", &S::jwTint},
    {"IncrementalTemperature", &S::incrementalTemperature},
    {"IncrementalTint", &S::incrementalTint},
    {"JWFilmSimulationAmount", &S::jwFilmSimulationAmount},
    {"JWPrintSimulationAmount", &S::jwPrintSimulationAmount},
    {"ColorGradeMidtoneLum", &S::colorGradeMidtoneLum},
    {"ColorGradeShadowHue", &S::colorGradeShadowHue},
    {"ColorGradeShadowSat", &S::colorGradeShadowSat},
    {"ColorGradeHighlightHue", &S::colorGradeHighlightHue},
    {"ColorGradeHighlightSat", &S::colorGradeHighlightSat},
    {"ColorGradeBalance", &S::colorGradeBalance},
    {"GrainRoughness", &S::grainRoughness},
    {"GrayMixerRed", &S::grayMixerRed},
    {"GrayMixerOrange", &S::grayMixerOrange},
    {"GrayMixerYellow", &S::grayMixerYellow},
    {"GrayMixerGreen", &S::grayMixerGreen},
    {"GrayMixerAqua", &S::grayMixerAqua},
    {"GrayMixerBlue", &S::grayMixerBlue},
    {"GrayMixerPurple", &S::grayMixerPurple},
    {"GrayMixerMagenta", &S::grayMixerMagenta},
    {"DefringePurpleHueLo", &S::defringePurpleHueLo},
    {"DefringePurpleHueHi", &S::defringePurpleHueHi},
    {"DefringeGreenHueLo", &S::defringeGreenHueLo},
    {"DefringeGreenHueHi", &S::defringeGreenHueHi},
};

const TextField kTextFieldRows[] = {
    {"JWMasks", &S::jwMasks},
    {"JWSpots", &S::jwSpots},
    {"JWNodeColorSpace", &S::jwNodeColorSpace},
    {"JWNodeGamma", &S::jwNodeGamma},
    {"JWLUTInputSpace", &S::jwLUTInputSpace},
    {"JWLUTInputGamma", &S::jwLUTInputGamma},
    {"JWSource", &S::jwSource},
    {"JWColorSpace", &S::jwColorSpace},
    {"JWCameraProfile", &S::jwCameraProfile},
    {"JWCameraProfileLook", &S::jwCameraProfileLook},
};

// Lower-case-first spelling of a setter name: "Exposure2012" -> "exposure2012",
// "JWDensity" -> "jwDensity".
std::string lowerFirstName(std::string_view name) {
  std::string out(name);
  if (out.starts_with("JW")) out[1] = 'w';
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

struct Tables {
  std::vector<std::string> lowerNames; // owns the second spellings the setter map points at
  std::unordered_map<std::string_view, const SetterRow*> setters;
  std::unordered_map<std::string_view, std::optional<int32_t> S::*> wholeNumbers;
  std::unordered_map<std::string_view, std::optional<std::string> S::*> textFields;

  Tables() {
    lowerNames.reserve(std::size(kSetterRows));
    for (const auto& row : kSetterRows) lowerNames.push_back(lowerFirstName(row.name));
    for (size_t i = 0; i < std::size(kSetterRows); ++i) {
      setters.emplace(kSetterRows[i].name, &kSetterRows[i]);
      setters.emplace(lowerNames[i], &kSetterRows[i]);
    }
    for (const auto& row : kWholeNumberRows) wholeNumbers.emplace(row.name, row.field);
    for (const auto& row : kTextFieldRows) textFields.emplace(row.name, row.field);
  }
};

const Tables& tables() {
  static const Tables t; // thread-safe one-time initialisation; read-only afterwards
  return t;
}

// The value's text for a text field: moved out of *owned when the caller handed it over (owned
// is then &value), so a long text is not held twice.
std::string textOf(const std::string& value, std::string* owned) {
  return owned ? std::move(*owned) : value;
}

// The slot whose range bounds the property's value; -1 for none. Temperature is bounded only
// when it is within +-100: a larger one is another program's kelvin, kept as written.
int32_t boundingSlot(std::string_view name, double value) {
  const int32_t slot = pm::editor::developSlotOfProperty(name);
  if (slot == 1 && std::fabs(value) > 100) return -1;
  return slot;
}

std::optional<double> boundedReal(std::string_view name, std::optional<double> value,
                                  std::vector<std::string>* bounded) {
  if (!value) return value;
  if (!std::isfinite(*value)) {
    if (bounded) bounded->push_back(std::string(name) + ": not a finite number, not read");
    return std::nullopt;
  }
  const int32_t slot = boundingSlot(name, *value);
  if (slot < 0) return value;
  const double kept = pm::editor::boundedSlotValue(slot, *value);
  if (kept != *value && bounded)
    bounded->push_back(std::string(name) + ": " + noteNumber(*value) + " read as " + noteNumber(kept));
  return kept;
}

std::optional<int32_t> boundedWhole(std::string_view name, std::optional<int32_t> value,
                                    std::vector<std::string>* bounded) {
  if (!value) return value;
  const int32_t slot = boundingSlot(name, *value);
  if (slot < 0) return value;
  const double kept = std::round(pm::editor::boundedSlotValue(slot, *value));
  if (kept != *value && bounded)
    bounded->push_back(std::string(name) + ": " + std::to_string(*value) + " read as " + noteNumber(kept));
  return static_cast<int32_t>(kept);
}

std::optional<std::vector<CurvePoint>> boundedCurve(std::string_view name, std::string_view value,
                                                    std::vector<std::string>* bounded) {
  size_t dropped = 0;
  auto points = parseCurvePoints(value, &dropped);
  if (dropped && bounded)
    bounded->push_back(std::string(name) + ": " + std::to_string(points->size() + dropped) +
                       " points, the first " + std::to_string(points->size()) + " kept");
  return points;
}

void applyRule(const SetterRow& row, const std::string& value, std::string* owned, S& s,
               std::vector<std::string>* bounded) {
  switch (row.rule) {
  case Rule::text:
    s.*std::get<S::Text S::*>(row.field) = textOf(value, owned);
    break;
  case Rule::textEmptyClears:
    if (value.empty())
      (s.*std::get<S::Text S::*>(row.field)).reset();
    else
      s.*std::get<S::Text S::*>(row.field) = textOf(value, owned);
    break;
  case Rule::profileName:
    s.*std::get<S::Text S::*>(row.field) = pm::model::normalizeProfileName(value);
    break;
  case Rule::real:
    s.*std::get<S::Real S::*>(row.field) = boundedReal(row.name, parseReal(value), bounded);
    break;
  case Rule::whole: {
    const std::optional<int32_t> whole = parseInt32(value);
    if (!whole && bounded) {
      if (const std::optional<double> real = parseReal(value); real && !std::isfinite(*real))
        bounded->push_back(std::string(row.name) + ": not a finite number, not read");
    }
    s.*std::get<S::Whole S::*>(row.field) = boundedWhole(row.name, whole, bounded);
    break;
  }
  case Rule::flag:
    s.*std::get<S::Flag S::*>(row.field) = parseBool(value);
    break;
  case Rule::boolean:
    s.*std::get<bool S::*>(row.field) = parseBool(value);
    break;
  case Rule::curve:
    s.*std::get<S::Curve S::*>(row.field) = boundedCurve(row.name, value, bounded);
    break;
  }
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

// Whole numbers written as reals by other tools ("12.5") are rounded, halves away from zero;
// a value that does not read leaves the field as it was.
void applyWholeOrNearest(std::string_view name, std::optional<int32_t>& field, const std::string& value,
                         std::vector<std::string>* bounded) {
  std::string trimmed = pm::text::trimWhitespace(value);
  if (auto whole = parseInt32(trimmed)) {
    field = boundedWhole(name, whole, bounded);
    return;
  }
  auto real = parseReal(trimmed);
  if (!real) return;
  if (!std::isfinite(*real)) {
    if (bounded) bounded->push_back(std::string(name) + ": not a finite number, not read");
    return;
  }
  double rounded = std::round(*real);
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return;
  field = boundedWhole(name, static_cast<int32_t>(rounded), bounded);
}

} // namespace

std::span<const WholeNumberField> crsWholeNumberTable() {
  return kWholeNumberRows;
}
std::span<const TextField> crsTextFieldTable() {
  return kTextFieldRows;
}

namespace {
bool applyProperty(std::string_view localName, const std::string& value, std::string* owned,
                   CameraRawSettings& settings, std::vector<std::string>* bounded) {
  const Tables& t = tables();
  if (auto it = t.setters.find(localName); it != t.setters.end()) {
    applyRule(*it->second, value, owned, settings, bounded);
    return true;
  }
  std::string name(localName);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  if (auto it = t.wholeNumbers.find(name); it != t.wholeNumbers.end()) {
    applyWholeOrNearest(name, settings.*(it->second), value, bounded);
    return true;
  }
  if (name == "JWToneCurveLabLink") {
    std::string lower = pm::text::lowercase(value);
    if (lower == "true" || lower == "1")
      settings.jwToneCurveLabLink = true;
    else if (lower == "false" || lower == "0")
      settings.jwToneCurveLabLink = false;
    else
      settings.jwToneCurveLabLink.reset();
    return true;
  }
  if (name == "JWMaskLimitsNode") {
    settings.jwMaskLimitsNode = parseBool(value);
    return true;
  }
  if (auto it = t.textFields.find(name); it != t.textFields.end()) {
    if (value.empty())
      (settings.*(it->second)).reset();
    else
      settings.*(it->second) = textOf(value, owned);
    return true;
  }
  return false;
}
} // namespace

bool applyCameraRawProperty(std::string_view localName, const std::string& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded) {
  return applyProperty(localName, value, nullptr, settings, bounded);
}

bool applyCameraRawProperty(std::string_view localName, std::string&& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded) {
  return applyProperty(localName, value, &value, settings, bounded);
}

void logBoundedDevelop(std::string_view source, const std::vector<std::string>& bounded) {
  if (bounded.empty()) return;
  std::string line =
      "develop settings of " + std::string(source.empty() ? "XMP text" : source) + " bounded: ";
  for (size_t i = 0; i < bounded.size(); ++i) line += (i ? "; " : "") + bounded[i];
  static std::mutex mutex;
  static std::set<std::string> said; // bounded: emptied when full
  {
    std::lock_guard lock(mutex);
    if (said.size() >= 256) said.clear();
    if (!said.insert(line).second) return;
  }
  pm::log::write("develop", line);
}

void forEachDevelopValue(const CameraRawSettings& s,
                         const std::function<void(std::string_view, const DevelopValue&)>& visit) {
  for (const auto& row : kSetterRows) {
    std::visit(
        [&](auto member) {
          const auto& field = s.*member;
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>)
            visit(row.name, DevelopValue(field));
          else if (field)
            visit(row.name, DevelopValue(*field));
        },
        row.field);
  }
  for (const auto& row : kWholeNumberRows) {
    if (s.*row.field) visit(row.name, DevelopValue(*(s.*row.field)));
  }
  for (const auto& row : kTextFieldRows) {
    if (s.*row.field) visit(row.name, DevelopValue(*(s.*row.field)));
  }
  if (s.jwToneCurveLabLink) visit("JWToneCurveLabLink", DevelopValue(*s.jwToneCurveLabLink));
  if (s.jwMaskLimitsNode) visit("JWMaskLimitsNode", DevelopValue(*s.jwMaskLimitsNode));
  if (s.chain) visit("Chain", DevelopValue(*s.chain));
  const std::pair<std::string_view, const S::Curve*> lists[] = {
      {"ToneCurvePV2012Red", &s.toneCurvePV2012Red},   {"ToneCurvePV2012Green", &s.toneCurvePV2012Green},
      {"ToneCurvePV2012Blue", &s.toneCurvePV2012Blue}, {"JWToneCurveLabL", &s.jwToneCurveLabL},
      {"JWToneCurveLabA", &s.jwToneCurveLabA},         {"JWToneCurveLabB", &s.jwToneCurveLabB}};
  for (const auto& [name, curve] : lists) {
    if (*curve) visit(name, DevelopValue(**curve));
  }
}

bool isDevelopPropertyName(std::string_view localName) {
  CameraRawSettings scratch;
  return applyCameraRawProperty(localName, std::string(), scratch);
}

bool parseBool(std::string_view text) {
  // Only ASCII letters can lower-case to "true", so an ASCII comparison is exact here.
  return text == "1" || equalsIgnoringAsciiCase(text, "true");
}

std::optional<int32_t> parseInt32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > 2147483648LL) return std::nullopt; // checked per digit, so no overflow
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<double> parseReal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  }
  double value;
  if (equalsIgnoringAsciiCase(text, "inf") || equalsIgnoringAsciiCase(text, "infinity")) {
    value = std::numeric_limits<double>::infinity();
  } else if (equalsIgnoringAsciiCase(text, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
  } else {
    // digits [. digits] [(e|E) [sign] digits], at least one mantissa digit.
    size_t i = 0, mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
    if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++mantissaDigits;
    }
    if (mantissaDigits == 0) return std::nullopt;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
      size_t expDigits = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
      if (expDigits == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
      value = negativeExponent ? 0.0 : std::numeric_limits<double>::infinity();
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

std::optional<std::vector<CurvePoint>> parseCurvePoints(std::string_view text, size_t* dropped) {
  if (dropped) *dropped = 0;
  // Items are separated by commas with or without spaces around them.
  const std::vector<std::string> items = splitCommaList(text);
  std::vector<CurvePoint> points;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    auto x = parseReal(items[i]);
    auto y = parseReal(items[i + 1]);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) continue;
    if (points.size() >= kMaxCurvePoints) {
      if (dropped) ++*dropped;
      continue;
    }
    points.push_back({*x, *y});
  }
  if (points.empty()) return std::nullopt;
  return points;
}

std::optional<double> parseFiniteNumber(std::string_view text) {
  while (!text.empty() && xml::isCSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && xml::isCSpace(text.back())) text.remove_suffix(1);
  const std::optional<double> value = parseReal(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<std::vector<CurvePoint>> parseCurveItems(std::span<const std::string> items, size_t more,
                                                       size_t* dropped) {
  if (dropped) *dropped = 0;
  std::vector<CurvePoint> points;
  points.reserve(std::min(items.size(), kMaxCurvePoints));
  for (const std::string& item : items) {
    if (points.size() >= kMaxCurvePoints) {
      ++more; // counted, not read
      continue;
    }
    const size_t comma = item.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const std::string_view text(item);
    const std::optional<double> x = parseFiniteNumber(text.substr(0, comma));
    const std::optional<double> y = parseFiniteNumber(text.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    points.push_back({*x, *y});
  }
  if (points.size() < 2) return std::nullopt;
  if (dropped) *dropped = more;
  return points;
}

std::optional<std::vector<CurvePoint>> parseCurveContent(std::string_view content, size_t* dropped,
                                                         std::string_view rdfPrefix) {
  const XmpListItems list = readXmpListItems(content, rdfPrefix, kMaxCurvePoints);
  return parseCurveItems(list.items, list.more, dropped);
}

std::string noteNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

} // namespace pm::xmp
