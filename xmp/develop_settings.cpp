// SPDX-License-Identifier: GPL-3.0-or-later
// Reading develop settings from sidecar properties: the name tables, the per-kind rules and the
// value readers.
#include "xmp/develop_settings.h"

#include "foundation/log.h"
#include "foundation/profile_folder_registry.h"
#include "foundation/text.h"
#include "xmp/develop_slots.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xml_tokenizer.h"
#include "xmp/xmp_text.h"

#include <algorithm>
#include <atomic>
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

using R = FieldRule;
using W = FieldWrite;

// The curves a sidecar writes as lists of "x, y" items: the six list-only ones first (the RGB and
// Lab curves, which no simple property sets), then the master curves other programs write so too.
struct ListCurve {
  // lower is the name with its first letter alone lowered, hence "jWToneCurveLabL"; curveListField
  // compares both spellings exactly.
  std::string_view name, lower;
  S::Curve S::*field;
};
constexpr ListCurve kListCurves[] = {
    {"ToneCurvePV2012Red", "toneCurvePV2012Red", &S::toneCurvePV2012Red},
    {"ToneCurvePV2012Green", "toneCurvePV2012Green", &S::toneCurvePV2012Green},
    {"ToneCurvePV2012Blue", "toneCurvePV2012Blue", &S::toneCurvePV2012Blue},
    {"JWToneCurveLabL", "jWToneCurveLabL", &S::jwToneCurveLabL},
    {"JWToneCurveLabA", "jWToneCurveLabA", &S::jwToneCurveLabA},
    {"JWToneCurveLabB", "jWToneCurveLabB", &S::jwToneCurveLabB},
    {"ToneCurvePV2012", "toneCurvePV2012", &S::toneCurvePV2012},
    {"ToneCurve", "toneCurve", &S::toneCurve},
    {"ToneCurveRed", "toneCurveRed", &S::toneCurveRed},
    {"ToneCurveGreen", "toneCurveGreen", &S::toneCurveGreen},
    {"ToneCurveBlue", "toneCurveBlue", &S::toneCurveBlue},
};
// The count 6 relies on the order above: a new list-only curve must go among the first ones and
// raise it. The curves after them have rows in kFieldSpecs, and a loop over both the rows and this
// span would otherwise meet them twice.
constexpr std::span<const ListCurve> kListOnlyCurves(kListCurves, 6);

// A row as written below: a develop slot's field takes its name from the slot table (its field
// name, or with `older` its other spelling), so that each name is spelled once.
struct FieldSpec {
  // Empty for a row built by slot() or older(); the Tables constructor fills it in from the slot
  // table.
  std::string_view name;
  // Index into the slot table, -1 for a field without a slot.
  int32_t slot = -1;
  bool older = false;
  FieldRule rule;
  FieldWrite write;
  FieldMember field;
};
FieldSpec named(std::string_view name, R rule, W write, FieldMember field) {
  return {name, -1, false, rule, write, field};
}
FieldSpec slot(int32_t slot, R rule, W write, FieldMember field) {
  return {{}, slot, false, rule, write, field};
}
// Shares the slot number with the row built by slot(), but takes the other spelling and fills a
// field of its own.
FieldSpec older(int32_t slot, R rule, W write, FieldMember field) {
  return {{}, slot, true, rule, write, field};
}

// In the order the tools list the fields and the whole-sidecar writer writes them. Rows read by a
// plain rule first, then the whole numbers, then the JW texts that an empty value clears, then
// the fields only code fills.
const FieldSpec kFieldSpecs[] = {
    named("Version", R::text, W::byHand, &S::version),
    named("ProcessVersion", R::text, W::byHand, &S::processVersion),
    named("HasSettings", R::boolean, W::byHand, &S::hasSettings),
    named("HasCrop", R::boolean, W::byHand, &S::hasCrop),
    older(0, R::real, W::byHand, &S::exposure),
    slot(0, R::real, W::byHand, &S::exposure2012),
    older(3, R::real, W::byHand, &S::contrast),
    slot(3, R::real, W::byHand, &S::contrast2012),
    older(25, R::real, W::byHand, &S::highlights),
    slot(25, R::real, W::byHand, &S::highlights2012),
    older(4, R::real, W::byHand, &S::shadows),
    slot(4, R::real, W::byHand, &S::shadows2012),
    older(26, R::real, W::byHand, &S::whites),
    slot(26, R::real, W::byHand, &S::whites2012),
    older(27, R::real, W::byHand, &S::blacks),
    slot(27, R::real, W::byHand, &S::blacks2012),
    named("Brightness", R::real, W::rounded, &S::brightness),
    older(29, R::real, W::byHand, &S::clarity),
    slot(29, R::real, W::byHand, &S::clarity2012),
    slot(30, R::real, W::rounded, &S::dehaze),
    slot(28, R::real, W::rounded, &S::texture),
    slot(1, R::whole, W::integer, &S::temperature),
    slot(2, R::real, W::number, &S::tint),
    slot(5, R::whole, W::integer, &S::saturation),
    slot(8, R::whole, W::integer, &S::vibrance),
    slot(6, R::whole, W::integer, &S::jwSaturationSmart),
    slot(7, R::whole, W::integer, &S::jwSaturationLab),
    slot(9, R::whole, W::integer, &S::jwDensity),
    slot(10, R::whole, W::integer, &S::jwDensitySmart),
    named("JWContrast2", R::whole, W::integer, &S::jwContrast2),
    named("JWContrast3", R::whole, W::integer, &S::jwContrast3),
    named("JWContrast4", R::whole, W::integer, &S::jwContrast4),
    named("WhiteBalance", R::text, W::byHand, &S::whiteBalance),
    named("CropTop", R::real, W::fixed6, &S::cropTop),
    named("CropLeft", R::real, W::fixed6, &S::cropLeft),
    named("CropBottom", R::real, W::fixed6, &S::cropBottom),
    named("CropRight", R::real, W::fixed6, &S::cropRight),
    named("CropAngle", R::real, W::fixed2, &S::cropAngle),
    named("CropWidth", R::real, W::none, &S::cropWidth),
    named("CropHeight", R::real, W::none, &S::cropHeight),
    named("CropUnits", R::whole, W::none, &S::cropUnits),
    named("ToneCurveName", R::text, W::none, &S::toneCurveName),
    named("ToneCurve", R::curve, W::none, &S::toneCurve),
    named("ToneCurveRed", R::curve, W::none, &S::toneCurveRed),
    named("ToneCurveGreen", R::curve, W::none, &S::toneCurveGreen),
    named("ToneCurveBlue", R::curve, W::none, &S::toneCurveBlue),
    named("ToneCurvePV2012", R::curve, W::none, &S::toneCurvePV2012),
    slot(12, R::whole, W::integer, &S::sharpness),
    slot(13, R::real, W::fixed2, &S::sharpenRadius),
    slot(14, R::whole, W::integer, &S::sharpenDetail),
    slot(15, R::whole, W::integer, &S::sharpenEdgeMasking),
    slot(57, R::whole, W::integer, &S::luminanceSmoothing),
    slot(60, R::whole, W::integer, &S::colorNoiseReduction),
    named("LensProfileEnable", R::flag, W::oneZero, &S::lensProfileEnable),
    named("LensProfileFilename", R::text, W::text, &S::lensProfileFilename),
    named("LensProfileName", R::text, W::text, &S::lensProfileName),
    named("LensProfileSetup", R::text, W::text, &S::lensProfileSetup),
    slot(16, R::whole, W::integer, &S::lensProfileDistortionScale),
    slot(17, R::whole, W::integer, &S::lensProfileVignettingScale),
    slot(18, R::whole, W::integer, &S::lensProfileChromaticAberrationScale),
    named("LensManualDistortionAmount", R::whole, W::integer, &S::lensManualDistortionAmount),
    named("VignetteAmount", R::whole, W::integer, &S::vignetteAmount),
    named("VignetteMidpoint", R::whole, W::integer, &S::vignetteMidpoint),
    named("ChromaticAberrationR", R::whole, W::integer, &S::chromaticAberrationR),
    named("ChromaticAberrationB", R::whole, W::integer, &S::chromaticAberrationB),
    slot(11, R::whole, W::integer, &S::grainAmount),
    slot(19, R::whole, W::integer, &S::postCropVignetteAmount),
    slot(20, R::whole, W::integer, &S::postCropVignetteMidpoint),
    slot(22, R::whole, W::integer, &S::postCropVignetteFeather),
    slot(21, R::whole, W::integer, &S::postCropVignetteRoundness),
    slot(94, R::whole, W::integer, &S::postCropVignetteStyle),
    slot(23, R::whole, W::integer, &S::postCropVignetteHighlightContrast),
    named("CameraProfile", R::profileName, W::byHand, &S::cameraProfile),
    named("LookName", R::text, W::text, &S::lookName),
    named("LookAmount", R::whole, W::integer, &S::lookAmount),
    named("ConvertToGrayscale", R::flag, W::byHand, &S::convertToGrayscale),
    named("RawFileName", R::text, W::text, &S::rawFileName),
    named("JWPreserveHighlights", R::flag, W::trueFalse, &S::jwPreserveHighlights),
    named("JWPreserveColors", R::flag, W::trueFalse, &S::jwPreserveColors),
    named("JWPrintSimulation", R::flag, W::trueFalse, &S::jwPrintSimulation),
    named("JWLook", R::textEmptyClears, W::nonEmptyText, &S::jwLook),
    named("JWLUTPath", R::text, W::nonEmptyText, &S::jwLUTPath),
    named("JWLUTName", R::text, W::nonEmptyText, &S::jwLUTName),
    named("JWLUTDomain", R::wholeFloor, W::nonZeroInteger, &S::jwLUTDomain),
    named("JWLUTEnabled", R::flag, W::byHand, &S::jwLUTEnabled),
    named("JWColorWheelsEnabled", R::flag, W::byHand, &S::jwColorWheelsEnabled),
    named("JWHSLEnabled", R::flag, W::byHand, &S::jwHSLEnabled),
    named("JWSectionsBypassed", R::wholeFloor, W::nonZeroInteger, &S::jwSectionsBypassed),
    named("JWOFXPlugin", R::text, W::nonEmptyText, &S::jwOFXPlugin),
    named("JWOFXParams", R::text, W::nonEmptyText, &S::jwOFXParams),
    named("JWOFXEnabled", R::flag, W::byHand, &S::jwOFXEnabled),
    named("JWCurve", R::text, W::nonEmptyText, &S::jwCurve),
    named("JWCurveRed", R::text, W::nonEmptyText, &S::jwCurveRed),
    named("JWCurveGreen", R::text, W::nonEmptyText, &S::jwCurveGreen),
    named("JWCurveBlue", R::text, W::nonEmptyText, &S::jwCurveBlue),
    named("JWNegative", R::textEmptyClears, W::byHand, &S::jwNegative),
    named("JWStraighten", R::real, W::byHand, &S::jwStraighten),
    named("JWColorWheels", R::text, W::nonEmptyText, &S::jwColorWheels),
    named("JWHSLCurves", R::text, W::nonEmptyText, &S::jwHSLCurves),
    named("JWCMYKSimulation", R::flag, W::trueFalse, &S::jwCMYKSimulation),
    named("JWDenoise", R::flag, W::trueFalse, &S::jwDenoise),
    named("AlreadyApplied", R::flag, W::trueFalse, &S::alreadyApplied),
    slot(31, R::wholeOrNearest, W::integer, &S::hueAdjustmentRed),
    slot(32, R::wholeOrNearest, W::integer, &S::hueAdjustmentOrange),
    slot(33, R::wholeOrNearest, W::integer, &S::hueAdjustmentYellow),
    slot(34, R::wholeOrNearest, W::integer, &S::hueAdjustmentGreen),
    slot(35, R::wholeOrNearest, W::integer, &S::hueAdjustmentAqua),
    slot(36, R::wholeOrNearest, W::integer, &S::hueAdjustmentBlue),
    slot(37, R::wholeOrNearest, W::integer, &S::hueAdjustmentPurple),
    slot(38, R::wholeOrNearest, W::integer, &S::hueAdjustmentMagenta),
    slot(39, R::wholeOrNearest, W::integer, &S::saturationAdjustmentRed),
    slot(40, R::wholeOrNearest, W::integer, &S::saturationAdjustmentOrange),
    slot(41, R::wholeOrNearest, W::integer, &S::saturationAdjustmentYellow),
    slot(42, R::wholeOrNearest, W::integer, &S::saturationAdjustmentGreen),
    slot(43, R::wholeOrNearest, W::integer, &S::saturationAdjustmentAqua),
    slot(44, R::wholeOrNearest, W::integer, &S::saturationAdjustmentBlue),
    slot(45, R::wholeOrNearest, W::integer, &S::saturationAdjustmentPurple),
    slot(46, R::wholeOrNearest, W::integer, &S::saturationAdjustmentMagenta),
    slot(47, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentRed),
    slot(48, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentOrange),
    slot(49, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentYellow),
    slot(50, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentGreen),
    slot(51, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentAqua),
    slot(52, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentBlue),
    slot(53, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentPurple),
    slot(54, R::wholeOrNearest, W::integer, &S::luminanceAdjustmentMagenta),
    slot(63, R::wholeOrNearest, W::integer, &S::splitToningShadowHue),
    slot(64, R::wholeOrNearest, W::integer, &S::splitToningShadowSaturation),
    slot(69, R::wholeOrNearest, W::integer, &S::splitToningHighlightHue),
    slot(70, R::wholeOrNearest, W::integer, &S::splitToningHighlightSaturation),
    slot(76, R::wholeOrNearest, W::integer, &S::splitToningBalance),
    slot(66, R::wholeOrNearest, W::integer, &S::colorGradeMidtoneHue),
    slot(67, R::wholeOrNearest, W::integer, &S::colorGradeMidtoneSat),
    slot(65, R::wholeOrNearest, W::integer, &S::colorGradeShadowLum),
    slot(71, R::wholeOrNearest, W::integer, &S::colorGradeHighlightLum),
    slot(75, R::wholeOrNearest, W::integer, &S::colorGradeBlending),
    slot(72, R::wholeOrNearest, W::integer, &S::colorGradeGlobalHue),
    slot(73, R::wholeOrNearest, W::integer, &S::colorGradeGlobalSat),
    slot(74, R::wholeOrNearest, W::integer, &S::colorGradeGlobalLum),
    slot(58, R::wholeOrNearest, W::integer, &S::luminanceNoiseReductionDetail),
    slot(59, R::wholeOrNearest, W::integer, &S::luminanceNoiseReductionContrast),
    slot(61, R::wholeOrNearest, W::integer, &S::colorNoiseReductionDetail),
    slot(62, R::wholeOrNearest, W::integer, &S::colorNoiseReductionSmoothness),
    slot(87, R::wholeOrNearest, W::integer, &S::defringePurpleAmount),
    slot(90, R::wholeOrNearest, W::integer, &S::defringeGreenAmount),
    slot(77, R::wholeOrNearest, W::integer, &S::grainSize),
    slot(78, R::wholeOrNearest, W::integer, &S::grainFrequency),
    slot(93, R::wholeOrNearest, W::integer, &S::shadowTint),
    slot(95, R::wholeOrNearest, W::integer, &S::redHue),
    slot(96, R::wholeOrNearest, W::integer, &S::redSaturation),
    slot(97, R::wholeOrNearest, W::integer, &S::greenHue),
    slot(98, R::wholeOrNearest, W::integer, &S::greenSaturation),
    slot(99, R::wholeOrNearest, W::integer, &S::blueHue),
    slot(100, R::wholeOrNearest, W::integer, &S::blueSaturation),
    slot(24, R::wholeOrNearest, W::integer, &S::jwDesatGray),
    named("JWTemperature", R::wholeOrNearest, W::integer, &S::jwTemperature),
    named("JWTint", R::wholeOrNearest, W::integer, &S::jwTint),
    named("IncrementalTemperature", R::wholeOrNearest, W::integer, &S::incrementalTemperature),
    named("IncrementalTint", R::wholeOrNearest, W::integer, &S::incrementalTint),
    slot(55, R::wholeOrNearest, W::integer, &S::jwFilmSimulationAmount),
    slot(56, R::wholeOrNearest, W::integer, &S::jwPrintSimulationAmount),
    slot(68, R::wholeOrNearest, W::integer, &S::colorGradeMidtoneLum),
    older(63, R::wholeOrNearest, W::integer, &S::colorGradeShadowHue),
    older(64, R::wholeOrNearest, W::integer, &S::colorGradeShadowSat),
    older(69, R::wholeOrNearest, W::integer, &S::colorGradeHighlightHue),
    older(70, R::wholeOrNearest, W::integer, &S::colorGradeHighlightSat),
    older(76, R::wholeOrNearest, W::integer, &S::colorGradeBalance),
    older(78, R::wholeOrNearest, W::integer, &S::grainRoughness),
    slot(79, R::wholeOrNearest, W::integer, &S::grayMixerRed),
    slot(80, R::wholeOrNearest, W::integer, &S::grayMixerOrange),
    slot(81, R::wholeOrNearest, W::integer, &S::grayMixerYellow),
    slot(82, R::wholeOrNearest, W::integer, &S::grayMixerGreen),
    slot(83, R::wholeOrNearest, W::integer, &S::grayMixerAqua),
    slot(84, R::wholeOrNearest, W::integer, &S::grayMixerBlue),
    slot(85, R::wholeOrNearest, W::integer, &S::grayMixerPurple),
    slot(86, R::wholeOrNearest, W::integer, &S::grayMixerMagenta),
    slot(88, R::wholeOrNearest, W::integer, &S::defringePurpleHueLo),
    slot(89, R::wholeOrNearest, W::integer, &S::defringePurpleHueHi),
    slot(91, R::wholeOrNearest, W::integer, &S::defringeGreenHueLo),
    slot(92, R::wholeOrNearest, W::integer, &S::defringeGreenHueHi),
    named("JWMasks", R::textField, W::none, &S::jwMasks),
    named("JWSpots", R::textField, W::none, &S::jwSpots),
    named("JWNodeColorSpace", R::textField, W::nonEmptyText, &S::jwNodeColorSpace),
    named("JWNodeGamma", R::textField, W::nonEmptyText, &S::jwNodeGamma),
    named("JWLUTInputSpace", R::textField, W::none, &S::jwLUTInputSpace),
    named("JWLUTInputGamma", R::textField, W::none, &S::jwLUTInputGamma),
    named("JWSource", R::textField, W::nonEmptyText, &S::jwSource),
    named("JWColorSpace", R::textField, W::nonEmptyText, &S::jwColorSpace),
    named("JWCameraProfile", R::textField, W::nonEmptyText, &S::jwCameraProfile),
    named("JWCameraProfileLook", R::textField, W::nonEmptyText, &S::jwCameraProfileLook),
    named("PerspectiveVertical", R::none, W::integer, &S::perspectiveVertical),
    named("PerspectiveHorizontal", R::none, W::integer, &S::perspectiveHorizontal),
    named("PerspectiveRotate", R::none, W::fixed2, &S::perspectiveRotate),
    named("PerspectiveScale", R::none, W::integer, &S::perspectiveScale),
    named("PerspectiveAspect", R::none, W::integer, &S::perspectiveAspect),
    named("PerspectiveX", R::none, W::integer, &S::perspectiveX),
    named("PerspectiveY", R::none, W::integer, &S::perspectiveY),
    named("PerspectiveUpright", R::none, W::text, &S::perspectiveUpright),
    named("CropConstrainToWarp", R::none, W::oneZero, &S::cropConstrainToWarp),
    named("CameraProfileDigest", R::none, W::text, &S::cameraProfileDigest),
    named("LookUUID", R::none, W::text, &S::lookUUID),
    named("AutoTone", R::none, W::trueFalse, &S::autoTone),
    named("AutoToneDigest", R::none, W::text, &S::autoToneDigest),
    named("AutoBrightness", R::none, W::trueFalse, &S::autoBrightness),
    named("AutoExposure", R::none, W::trueFalse, &S::autoExposure),
    named("AutoShadows", R::none, W::trueFalse, &S::autoShadows),
    named("AutoContrast", R::none, W::trueFalse, &S::autoContrast),
};

// Lower-case-first spelling of a setter name: "Exposure2012" -> "exposure2012",
// "JWDensity" -> "jwDensity".
std::string lowerFirstName(std::string_view name) {
  std::string out(name);
  // The W is lowered before the first letter, since the test needs the "JW" intact: "JWLook"
  // becomes "jwLook", "Version" becomes "version".
  if (out.starts_with("JW")) out[1] = 'w';
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

// The second name a row answers to: the lower-case-first spelling above, but for a whole number
// or a JW text its name with only the first letter lowered ("jWSpots").
std::string secondSpelling(const DevelopField& row) {
  // So "JWTint", a wholeOrNearest row, answers to "jWTint", while "JWDensity"-like names under the
  // other rules answer to the form with "jw".
  if (row.rule == R::wholeOrNearest || row.rule == R::textField) {
    std::string out(row.name);
    // Counts on a name that starts with an upper-case letter A to Z; a new row must keep to that.
    out[0] = static_cast<char>(out[0] - 'A' + 'a');
    return out;
  }
  return lowerFirstName(row.name);
}

// The field table with its lookup by name. The map holds pointers into fields and views into
// lowerNames, so a copy of a Tables would still point into the one it was copied from.
struct Tables {
  std::vector<DevelopField> fields;
  std::vector<std::string> lowerNames; // owns the second spellings the setter map points at
  std::unordered_map<std::string_view, const DevelopField*> setters;

  Tables() {
    const auto& slots = pm::editor::developSlots();
    fields.reserve(std::size(kFieldSpecs));
    for (const FieldSpec& spec : kFieldSpecs) {
      std::string_view name = spec.name;
      if (spec.slot >= 0) {
        // The number of a row is used as an index as it stands, so each slot given in kFieldSpecs
        // must exist in the slot table.
        const auto& row = slots[static_cast<size_t>(spec.slot)];
        name = spec.older ? row.altName : row.fieldName;
      }
      fields.push_back({name, spec.slot, spec.rule, spec.write, spec.field});
    }
    // One entry for each row, empty where the rule is none, so that one index fits both vectors.
    lowerNames.reserve(fields.size());
    for (const DevelopField& row : fields)
      lowerNames.push_back(row.rule == R::none ? "" : secondSpelling(row));
    // Filled last: from here on neither vector may grow. Short strings keep their characters
    // inside the string object, so moving lowerNames would break the map's keys.
    for (size_t i = 0; i < fields.size(); ++i) {
      // Fields with the rule none cannot be set by name, so applyProperty answers false for
      // "PerspectiveVertical" although the writer writes it.
      if (fields[i].rule == R::none) continue;
      // emplace keeps the entry that is already there, so if two rows shared a spelling the
      // earlier row would win.
      setters.emplace(fields[i].name, &fields[i]);
      setters.emplace(lowerNames[i], &fields[i]);
    }
  }
};

const Tables& tables() {
  static const Tables t; // thread-safe one-time initialisation; read-only afterwards
  return t;
}

// The value's text for a text field: moved out of *owned when the caller handed it over (owned
// is then &value), so a long text is not held twice.
std::string textOf(const std::string& value, std::string* owned) {
  // After a move the text of value is no longer usable, so a rule that asks whether value is empty
  // must do so before calling this.
  return owned ? std::move(*owned) : value;
}

// The slot whose range bounds the property's value; -1 for none. Temperature is bounded only
// when it is within +-100: a larger one is another program's kelvin, kept as written.
int32_t boundingSlot(std::string_view name, double value) {
  const int32_t slot = pm::editor::developSlotOfProperty(name);
  // 60 is held to the slot's range, 5600 is returned as unbounded; 100 itself is still bounded.
  if (slot == 1 && std::fabs(value) > 100) return -1;
  if (slot == 2) return -1; // the tint: bounded where it is used (as an offset, or beside kelvin)
  return slot;
}

std::optional<double> boundedReal(std::string_view name, std::optional<double> value,
                                  std::vector<std::string>* bounded) {
  // An absent value stays absent and adds no note, so the caller's assignment clears the field.
  if (!value) return value;
  // Infinity and NaN are refused before the range is looked at, so an infinite value is dropped
  // and not pulled to the nearest limit.
  if (!std::isfinite(*value)) {
    if (bounded) bounded->push_back(std::string(name) + ": not a finite number, not read");
    return std::nullopt;
  }
  const int32_t slot = boundingSlot(name, *value);
  if (slot < 0) return value;
  const double kept = pm::editor::boundedSlotValue(slot, *value);
  // A note is made only when bounding changed the number. With a limit of 100, a value of 150 is
  // noted as "150 read as 100" after the name.
  if (kept != *value && bounded)
    bounded->push_back(std::string(name) + ": " + noteNumber(*value) + " read as " + noteNumber(kept));
  return kept;
}

std::optional<int32_t> boundedWhole(std::string_view name, std::optional<int32_t> value,
                                    std::vector<std::string>* bounded) {
  if (!value) return value;
  const int32_t slot = boundingSlot(name, *value);
  if (slot < 0) return value;
  // A limit of a slot need not be whole, so the kept value is rounded before it becomes an
  // integer.
  const double kept = std::round(pm::editor::boundedSlotValue(slot, *value));
  if (kept != *value && bounded)
    bounded->push_back(std::string(name) + ": " + std::to_string(*value) + " read as " + noteNumber(kept));
  return static_cast<int32_t>(kept);
}

std::optional<std::vector<CurvePoint>> boundedCurve(std::string_view name, std::string_view value,
                                                    std::vector<std::string>* bounded) {
  size_t dropped = 0;
  auto points = parseCurvePoints(value, &dropped);
  // Points are dropped only after the kept list is full, so whenever dropped is not 0 the list
  // exists and may be dereferenced.
  if (dropped && bounded)
    bounded->push_back(std::string(name) + ": " + std::to_string(points->size() + dropped) +
                       " points, the first " + std::to_string(points->size()) + " kept");
  return points;
}

// Whole numbers written as reals by other tools ("12.5") are rounded, halves away from zero;
// a value that does not read leaves the field as it was.
void applyWholeOrNearest(std::string_view name, std::optional<int32_t>& field, const std::string& value,
                         std::vector<std::string>* bounded) {
  std::string trimmed = pm::text::trimWhitespace(value);
  // Plain integers take the direct way; "12.5" fails here and goes on to the real reader, which
  // gives 13, and "-12.5" gives -13.
  if (auto whole = parseInt32(trimmed)) {
    field = boundedWhole(name, whole, bounded);
    return;
  }
  auto real = parseReal(trimmed);
  // Returns without touching the field, unlike the rules real and whole without a slot, which
  // clear it for a text that does not read.
  if (!real) return;
  if (!std::isfinite(*real)) {
    if (bounded) bounded->push_back(std::string(name) + ": not a finite number, not read");
    return;
  }
  double rounded = std::round(*real);
  // Checked before the cast, because converting a double outside the range of int32_t is
  // undefined.
  if (rounded < -2147483648.0 || rounded > 2147483647.0) return;
  field = boundedWhole(name, static_cast<int32_t>(rounded), bounded);
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord);

void applyRule(const DevelopField& row, const std::string& value, std::string* owned, S& s,
               std::vector<std::string>* bounded) {
  // Each case takes the member pointer of one type out of the variant. A row whose rule and field
  // type do not match would throw std::bad_variant_access here, so the two must be changed
  // together.
  switch (row.rule) {
  case R::none:
    break;
  case R::text:
    s.*std::get<S::Text S::*>(row.field) = textOf(value, owned);
    break;
  case R::textEmptyClears:
    // Emptiness is tested before textOf, which may move the text away.
    if (value.empty())
      (s.*std::get<S::Text S::*>(row.field)).reset();
    else
      s.*std::get<S::Text S::*>(row.field) = textOf(value, owned);
    break;
  case R::profileName:
    // The name is rewritten by normalizeProfileName, so the result is a new string and owned is
    // not used.
    s.*std::get<S::Text S::*>(row.field) = pm::model::normalizeProfileName(value);
    break;
  case R::real:
    // parseReal does not trim, so spaces around the number make it unreadable and clear the field;
    // readDevelopSettings trims before it calls.
    s.*std::get<S::Real S::*>(row.field) = boundedReal(row.name, parseReal(value), bounded);
    break;
  case R::whole: {
    // A row with a slot accepts fractions: "12.5" becomes 13 and is then bounded. Without a slot,
    // as for "VignetteAmount", the same text is not an integer and clears the field.
    if (row.slot >= 0) {
      applyWholeOrNearest(row.name, s.*std::get<S::Whole S::*>(row.field), value, bounded);
      break;
    }
    const std::optional<int32_t> whole = parseInt32(value);
    // The second reading serves the note alone: "inf" is reported, while a fraction or a word
    // clears the field silently.
    if (!whole && bounded) {
      if (const std::optional<double> real = parseReal(value); real && !std::isfinite(*real))
        bounded->push_back(std::string(row.name) + ": not a finite number, not read");
    }
    s.*std::get<S::Whole S::*>(row.field) = boundedWhole(row.name, whole, bounded);
    break;
  }
  // Three outcomes: on, off, or unset for a text that is neither, such as "yes". The rule boolean
  // below knows no unset state and reads such a text as false.
  case R::flag: {
    auto& flag = s.*std::get<S::Flag S::*>(row.field);
    if (value == "1" || equalsIgnoringAsciiCase(value, "true"))
      flag = true;
    else if (value == "0" || equalsIgnoringAsciiCase(value, "false"))
      flag = false;
    else
      flag.reset();
    break;
  }
  case R::wholeFloor: {
    auto& field = s.*std::get<S::Whole S::*>(row.field);
    const std::optional<double> number = parseFiniteNumber(value);
    if (!number) {
      if (const std::optional<double> real = parseReal(pm::text::trimWhitespace(value));
          real && !std::isfinite(*real) && bounded)
        bounded->push_back(std::string(row.name) + ": not a finite number, not read");
      field.reset();
      break;
    }
    // Rounds down, not to the nearest: "2.9" gives 2 and "-0.5" gives -1. The clamp keeps the cast
    // within int32_t.
    field = static_cast<int32_t>(std::clamp(std::floor(*number), -2147483648.0, 2147483647.0));
    break;
  }
  case R::boolean:
    s.*std::get<bool S::*>(row.field) = parseBool(value);
    break;
  case R::curve:
    s.*std::get<S::Curve S::*>(row.field) = boundedCurve(row.name, value, bounded);
    break;
  case R::wholeOrNearest:
    applyWholeOrNearest(row.name, s.*std::get<S::Whole S::*>(row.field), value, bounded);
    break;
  // Acts on the value like textEmptyClears; the two rules differ in the second spelling a row gets
  // from secondSpelling.
  case R::textField:
    if (value.empty())
      (s.*std::get<S::Text S::*>(row.field)).reset();
    else
      s.*std::get<S::Text S::*>(row.field) = textOf(value, owned);
    break;
  }
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  // lowerWord must be in lower case already, as just the characters of text are lowered: "TRUE"
  // matches "true", but nothing with an upper-case letter in lowerWord could match.
  if (text.size() != lowerWord.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerWord[i]) return false;
  }
  return true;
}

} // namespace

std::span<const DevelopField> developFields() {
  // A view of the static table in the order of kFieldSpecs; it stays valid while the program runs
  // and may be read from several threads.
  return tables().fields;
}

namespace {
bool applyProperty(std::string_view localName, const std::string& value, std::string* owned,
                   CameraRawSettings& settings, std::vector<std::string>* bounded) {
  // The result tells whether the name is known, not whether the value could be read:
  // "VignetteAmount" with "abc" clears the field and still gives true.
  const Tables& t = tables();
  if (auto it = t.setters.find(localName); it != t.setters.end()) {
    applyRule(*it->second, value, owned, settings, bounded);
    return true;
  }
  // Two fields have no table row and are matched by name here. Just the first letter is raised, so
  // "jWMaskLimitsNode" is accepted too.
  std::string name(localName);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
  // Any other text than the four known ones unsets the link, which labCurves then takes as linked.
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
  return false;
}
} // namespace

bool applyCameraRawProperty(std::string_view localName, const std::string& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded) {
  // With no owned string the text is copied and the caller's value stays whole.
  return applyProperty(localName, value, nullptr, settings, bounded);
}

bool applyCameraRawProperty(std::string_view localName, std::string&& value, CameraRawSettings& settings,
                            std::vector<std::string>* bounded) {
  // The same string goes in twice, to be read and to be moved from. Text rules may empty it, so
  // the caller must not count on its contents afterwards.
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
    // The lock covers the set alone; the line is written after it is given up, so slow logging
    // holds up no other thread here.
    std::lock_guard lock(mutex);
    // The same line is logged once until 256 different ones have been kept; then the set starts
    // afresh and an old line may appear again.
    if (said.size() >= 256) said.clear();
    if (!said.insert(line).second) return;
  }
  pm::log::write("develop", line);
}

void forEachDevelopValue(const CameraRawSettings& s,
                         const std::function<void(std::string_view, const DevelopValue&)>& visit) {
  for (const DevelopField& row : developFields()) {
    if (row.rule == R::none) continue;
    std::visit(
        [&](auto member) {
          const auto& field = s.*member;
          // A plain bool has no unset state and is visited each time, with its default if nothing
          // set it; the other fields are visited only when they hold a value.
          if constexpr (std::is_same_v<std::decay_t<decltype(field)>, bool>)
            visit(row.name, DevelopValue(field));
          else if (field)
            visit(row.name, DevelopValue(*field));
        },
        row.field);
  }
  // These values have no table row, so the loop above does not reach them.
  if (s.jwToneCurveLabLink) visit("JWToneCurveLabLink", DevelopValue(*s.jwToneCurveLabLink));
  if (s.jwMaskLimitsNode) visit("JWMaskLimitsNode", DevelopValue(*s.jwMaskLimitsNode));
  if (s.chain) visit("Chain", DevelopValue(*s.chain));
  for (const ListCurve& curve : kListOnlyCurves)
    if (s.*curve.field) visit(curve.name, DevelopValue(*(s.*curve.field)));
}

CameraRawSettings::Curve CameraRawSettings::*curveListField(std::string_view local) {
  // Compares both spellings letter for letter and gives a null member pointer for a name that is
  // no curve, which callers use as the test for a list.
  for (const auto& row : kListCurves) {
    if (local == row.name || local == row.lower) return row.field;
  }
  return nullptr;
}

std::string_view developFieldName(FieldMember member) {
  // Compares member pointers, not names. Curves with a table row are found here; the list-only
  // ones need the second search, and the two switches without a row are tested last. A member
  // known to none of these gives an empty name.
  for (const DevelopField& row : developFields())
    if (row.field == member) return row.name;
  if (const auto* curve = std::get_if<S::Curve S::*>(&member))
    for (const auto& row : kListCurves)
      if (row.field == *curve) return row.name;
  if (member == FieldMember(&S::jwToneCurveLabLink)) return "JWToneCurveLabLink";
  if (member == FieldMember(&S::jwMaskLimitsNode)) return "JWMaskLimitsNode";
  return {};
}

namespace {

// A reading's record: every field disengaged, so that what it holds is what the text says.
CameraRawSettings emptyRecord() {
  CameraRawSettings s;
  for (const DevelopField& row : developFields())
    std::visit(
        [&](auto member) {
          auto& field = s.*member;
          if constexpr (!std::is_same_v<std::decay_t<decltype(field)>, bool>) field.reset();
        },
        row.field);
  return s;
}

// What a reading keys the first of a field's properties by: the field's table row, else the
// name with an upper-case first letter (the fields read by their own rules).
std::string_view fieldKey(std::string_view local, std::string& spelled) {
  const Tables& t = tables();
  // A known spelling leads to the name of its row, so "version" and "Version" share one key.
  if (auto it = t.setters.find(local); it != t.setters.end()) return it->second->name;
  // The returned view points into spelled in this case, so it is good only until the next call
  // with the same string.
  spelled.assign(local);
  if (!spelled.empty() && spelled[0] >= 'a' && spelled[0] <= 'z')
    spelled[0] = static_cast<char>(spelled[0] - 32);
  // Brings "jwICCProfile", by now "JwICCProfile", to "JWICCProfile", the form the reading compares
  // with.
  if (spelled.starts_with("Jw")) spelled[1] = 'W';
  return spelled;
}

// An element's character data: its text decoded and its CDATA sections as written; none when it
// holds other markup (a list, a structure).
std::optional<std::string> characterData(std::string_view raw) {
  std::string out;
  size_t pos = 0;
  while (pos < raw.size()) {
    const size_t lt = raw.find('<', pos);
    // Entities are decoded only outside CDATA: "a &amp; <![CDATA[b &amp;]]>" gives "a & b &amp;".
    out +=
        decodeXmlEntities(raw.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos));
    if (lt == std::string_view::npos) break;
    // A comment counts as other markup too, so a text that contains one is not taken as character
    // data.
    if (raw.substr(lt, 9) != "<![CDATA[") return std::nullopt;
    const size_t end = raw.find("]]>", lt + 9);
    // An unclosed CDATA section gives no value at all, not even the text before it.
    if (end == std::string_view::npos) return std::nullopt;
    out.append(raw.substr(lt + 9, end - lt - 9));
    pos = end + 3;
  }
  return out;
}

void trimCSpace(std::string& value) {
  // The trimmed view points into value, so a new string is made of it before the assignment.
  // Nothing is copied when there was nothing to trim.
  if (const std::string_view kept = xml::trimmedCSpace(value); kept.size() != value.size())
    value = std::string(kept);
}

} // namespace

// The name of a look structure (a develop's Look element): its Name field, written as an
// attribute of the element or of its inner Description, or as an element of its own, under the
// prefix the Look element has. The look's Amount and Parameters are the look's, not the photo's.
std::optional<std::string> lookNameOf(std::string_view text, const XmpTag& look, std::string_view raw) {
  // A Look element written as "crs:Look" makes this "crs:Name"; a Name under another prefix is not
  // taken.
  const std::string name = std::string(qualifiedPrefix(look.name)) + ":Name";
  for (const auto& attribute : look.attributes)
    if (attribute.name == name && attribute.valueEnd >= attribute.valueStart &&
        attribute.valueEnd <= text.size())
      return decodeXmlEntities(text.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart));
  // These tags come from raw, so their offsets count from the start of raw, while those of look
  // count from the start of text. The two must not be mixed in the calls to substr.
  const std::vector<XmpTag> inner = scanXmpContentTags(raw);
  for (const XmpTag& tag : inner) {
    if (tag.kind != 0) continue;
    // Only the structure's own fields: those directly in it, or in its one inner Description.
    const bool top = tag.parent < 0;
    const bool inDescription =
        tag.parent >= 0 && inner[static_cast<size_t>(tag.parent)].parent < 0 &&
        qualifiedLocalName(inner[static_cast<size_t>(tag.parent)].name) == "Description";
    // A Description counts only directly in the look, so one that belongs to a deeper structure
    // cannot supply the name.
    if (qualifiedLocalName(tag.name) == "Description" && top) {
      for (const auto& attribute : tag.attributes)
        if (attribute.name == name)
          return decodeXmlEntities(
              raw.substr(attribute.valueStart, attribute.valueEnd - attribute.valueStart));
    }
    // A Name deeper down, for instance inside the look's parameters, belongs to something else.
    // Self-closing and unclosed elements have no content to read.
    if (tag.name != name || !(top || inDescription) || tag.selfClosing || tag.closeIndex < 0) continue;
    const size_t end = inner[static_cast<size_t>(tag.closeIndex)].tagStart;
    if (end < tag.tagEnd) continue;
    // The first matching element settles the answer: if it holds other markup the result is none,
    // and no later element is tried.
    return characterData(raw.substr(tag.tagEnd, end - tag.tagEnd));
  }
  return std::nullopt;
}

namespace {

// Guards the observer function; the flag beside it lets readings skip the lock while nobody
// observes.
std::mutex readingObserverLock;
std::atomic<bool> readingObserved{false};
std::function<void(std::string_view)>& readingObserver() {
  // Never destroyed, so a reading made while the program ends still finds it.
  static auto* observer = new std::function<void(std::string_view)>;
  return *observer;
}

void noteReading(std::string_view text) {
  // The relaxed load is enough because the flag is only a hint: the function itself is read under
  // the lock.
  if (!readingObserved.load(std::memory_order_relaxed)) return;
  std::function<void(std::string_view)> observer;
  {
    std::lock_guard lock(readingObserverLock);
    // The observer is copied and then called without the lock, so it may itself call
    // setDevelopReadingObserver without a deadlock. A call already under way may still run after
    // the observer was replaced.
    observer = readingObserver();
  }
  // The observer may have been taken away between the flag test and the lock.
  if (observer) observer(text);
}

} // namespace

void setDevelopReadingObserver(std::function<void(std::string_view text)> observer) {
  std::lock_guard lock(readingObserverLock);
  // Flag and function change under one lock; an empty function turns the observing off.
  readingObserved.store(static_cast<bool>(observer), std::memory_order_relaxed);
  readingObserver() = std::move(observer);
}

DevelopRecord developRecordOf(const XmpScan& scan) {
  DevelopRecord record;
  record.reading = readDevelopSettings(scan);
  std::string chain;
  // The chain lives in another namespace than the develop settings, so readDevelopSettings does
  // not see it. Without such a property record.chain stays unset.
  if (!scan.text.empty() && JWXMPReadProperty(scan, ns::kCompanion, "Chain", chain))
    record.chain = std::move(chain);
  return record;
}

DevelopTextReading readDevelopSettings(const XmpScan& scan) {
  // Told of each reading, that of an empty text included, since the test for emptiness comes
  // later.
  noteReading(scan.text);
  DevelopTextReading out;
  out.settings = emptyRecord();
  const std::string_view text = scan.text;
  if (text.empty()) return out;
  const std::vector<XmpTag>& tags = scan.tags;
  const PhotoDescriptions roles = photoDescriptions(text, tags);
  // An alias, not a copy: the keys marked here to skip repeats are the same names by which
  // takeReading decides what to copy.
  std::set<std::string, std::less<>>& seen = out.named;
  std::string spelled;
  forEachPhotoProperty(
      text, tags, roles, ns::kDevelopSettings, [&](std::string_view local, const XmpValueRange& r) {
        // A range that does not fit the text is passed over before a key is marked, so it does not
        // block a later property of the same field.
        if (r.end < r.start || r.end > text.size()) return;
        const std::string_view key = fieldKey(local, spelled);
        // The first property of a field wins, whatever its spelling: after "Version" a later
        // "version" is ignored.
        if (seen.contains(key)) return;
        const std::string_view raw = text.substr(r.start, r.end - r.start);
        std::optional<std::string> data;
        // Character data with CDATA sections is turned into plain text here. If that fails the
        // value holds real markup, and the next line marks it as such.
        if (!r.isAttribute && raw.find('<') != std::string_view::npos) data = characterData(raw);
        const bool markup = !r.isAttribute && raw.find('<') != std::string_view::npos && !data;
        if (!r.isAttribute && local == "Look") {
          // A look's name and a LookName property fill the same field, and whichever comes first
          // keeps it. A look without a name claims nothing, so a later LookName is still read.
          if (seen.contains("LookName")) return;
          if (auto name = lookNameOf(text, tags[static_cast<size_t>(r.tag)], raw); name && !name->empty()) {
            seen.emplace("LookName");
            ++out.found;
            out.settings.lookName = std::move(*name);
          }
          return;
        }
        // An empty element value is no value.
        if (!r.isAttribute && raw.find_first_not_of(" \t\r\n") == std::string_view::npos) return;
        // The profile name has no field in the settings; it goes into iccName, so
        // applyCameraRawProperty would not know it.
        if (key == "JWICCProfile") {
          seen.emplace(key);
          ++out.found;
          std::string value = data ? std::move(*data) : decodeXmlEntities(raw);
          trimCSpace(value);
          out.iccName = std::move(value);
          return;
        }
        if (markup) {
          // A list: only the curves are read from one; another field's markup is its raw text.
          if (auto field = curveListField(local)) {
            // The key is marked before the list is parsed, so a list that does not read leaves the
            // curve unset and still counts as given by the text.
            seen.emplace(key);
            ++out.found;
            // A file may bind the RDF namespace to another prefix; "rdf" is used when no binding
            // is found at this tag.
            const std::string rdf = JWXMPPrefixForNamespace(text, tags, r.tag, ns::kRdf);
            size_t dropped = 0;
            auto& curve = out.settings.*field;
            // field is a member pointer, so one branch serves each of the curves in kListCurves.
            curve = parseCurveContent(raw, &dropped, rdf.empty() ? "rdf" : rdf);
            if (dropped)
              out.bounded.push_back(
                  std::string(key) + ": " + std::to_string((curve ? curve->size() : 0) + dropped) +
                  " points, the first " + std::to_string(curve ? curve->size() : 0) + " kept");
            return;
          }
        }
        std::string value = data ? std::move(*data) : markup ? std::string(raw) : decodeXmlEntities(raw);
        // Numbers, switches and curves are read trimmed; a text is kept as written.
        const auto row = tables().setters.find(local);
        // True for the rules that store the text itself. Their spaces belong to the value, while
        // the number readers behind some other rules would refuse them.
        const bool text = row != tables().setters.end() &&
                          (row->second->rule == R::text || row->second->rule == R::textEmptyClears ||
                           row->second->rule == R::textField || row->second->rule == R::profileName);
        if (!text) trimCSpace(value);
        // An unknown name is neither counted nor marked. A known name with an unreadable value is
        // both, so a later spelling of it is not tried.
        if (!applyCameraRawProperty(local, std::move(value), out.settings, &out.bounded)) return;
        seen.emplace(key);
        ++out.found;
      });
  return out;
}

// Copies what the text named, including fields it left unset: "VignetteAmount" with "abc" clears
// the old value in settings. A field the text did not mention keeps what it had. iccName is not
// copied.
void takeReading(const DevelopTextReading& reading, CameraRawSettings& settings) {
  const auto take = [&](std::string_view name, auto member) {
    if (reading.named.contains(name)) settings.*member = reading.settings.*member;
  };
  for (const DevelopField& row : developFields())
    std::visit([&](auto member) { take(row.name, member); }, row.field);
  take("JWToneCurveLabLink", &S::jwToneCurveLabLink);
  take("JWMaskLimitsNode", &S::jwMaskLimitsNode);
  // Only the list-only curves, because the others were taken with their table rows.
  for (const ListCurve& curve : kListOnlyCurves) take(curve.name, curve.field);
}

bool isDevelopPropertyName(std::string_view localName) {
  CameraRawSettings scratch;
  // Applies an empty value to a throwaway record; the answer depends on the name alone.
  return applyCameraRawProperty(localName, std::string(), scratch);
}

namespace {
// The key readDevelopSettings files a property under (of each key, the first property met is
// read); empty when it reads nothing under that name.
std::string readingKey(std::string_view local) {
  if (local.empty()) return {};
  std::string spelled;
  std::string key(fieldKey(local, spelled));
  // The three ways a reading accepts a property: the profile name, a curve list, or a name that
  // applyCameraRawProperty knows. Must stay in step with readDevelopSettings, or
  // findOtherSpellings misses spellings or offers wrong ones.
  const bool read = key == "JWICCProfile" || curveListField(local) || isDevelopPropertyName(local);
  return read ? key : std::string();
}
} // namespace

namespace {
std::vector<std::string> findOtherSpellings(std::string_view localName) {
  std::vector<std::string> out;
  const std::string key = readingKey(localName);
  if (key.empty()) return out;
  // Every name filed under a key is the key with its first letter in either case, and for the
  // program's own fields "Jw" or "jw" for "JW" (fieldKey).
  std::vector<std::string> forms = {key, key};
  if (forms[1][0] >= 'A' && forms[1][0] <= 'Z') forms[1][0] = static_cast<char>(forms[1][0] - 'A' + 'a');
  if (key.starts_with("JW")) {
    forms.push_back("Jw" + key.substr(2));
    forms.push_back("jw" + key.substr(2));
  }
  // Each form is tried with readingKey, because not all are accepted: "JWLook" yields "jwLook"
  // alone, while "JWSpots" yields "jWSpots" alone. The search in out removes doubles.
  for (std::string& form : forms)
    if (form != localName && readingKey(form) == key && std::find(out.begin(), out.end(), form) == out.end())
      out.push_back(std::move(form));
  return out;
}
} // namespace

std::vector<std::string> otherDevelopSpellings(std::string_view localName) {
  // Every sidecar write asks this of each name it sets or may remove (a few hundred), and each
  // answer tries the name on a scratch record: the answers are kept. The names are the program's
  // own, so the table stays small; it stops growing at a bound all the same.
  constexpr size_t kKeptAnswers = 4096;
  // Never destroyed: a write made while the program ends still finds them.
  static std::mutex& mutex = *new std::mutex;
  static auto& answers = *new std::unordered_map<std::string, std::vector<std::string>>;
  {
    std::lock_guard lock(mutex);
    if (const auto found = answers.find(std::string(localName)); found != answers.end()) return found->second;
  }
  // Worked out without the lock, so two threads may do it for the same name; both get the same
  // answer and emplace keeps the first.
  std::vector<std::string> out = findOtherSpellings(localName);
  std::lock_guard lock(mutex);
  // Past the bound the answer is still right, just worked out anew each time.
  if (answers.size() < kKeptAnswers) answers.emplace(std::string(localName), out);
  return out;
}

bool parseBool(std::string_view text) {
  // Only ASCII letters can lower-case to "true", so an ASCII comparison is exact here.
  return text == "1" || equalsIgnoringAsciiCase(text, "true");
}

std::optional<int32_t> parseInt32(std::string_view text) {
  // Reads a sign and digits and nothing else: no spaces, no fraction, and no second sign.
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
    // The limit is one above the largest int32_t, because "-2147483648" is valid. Without the
    // minus the same digits are refused by the check after the loop.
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
    // The sign is taken off by hand because std::from_chars accepts no "+". A second sign is
    // refused here, as from_chars would read the "-5" left of "+-5".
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
    // "5." and ".5" are numbers, a lone "." is not.
    if (mantissaDigits == 0) return std::nullopt;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
      size_t expDigits = 0;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
      // "1e" and "1e+" are refused; from_chars alone would read the 1 and stop before the letter.
      if (expDigits == 0) return std::nullopt;
    }
    // The whole text must fit the form, so "12px" or a trailing space gives none.
    if (i != text.size()) return std::nullopt;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars leaves value unset when the number does not fit a double, so the sign of the
    // exponent decides: "1e-400" becomes 0 and "1e400" infinity. Callers that need a finite number
    // must test for it.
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
  // Takes the items in pairs, x then y: "0, 0, 128, 140, 255, 255" gives three points. A single
  // item left at the end is ignored.
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    auto x = parseReal(items[i]);
    auto y = parseReal(items[i + 1]);
    // A pair that does not read is left out and the rest still counts, unlike in parseCurveItems,
    // where one bad item voids the whole list. It is not counted as dropped either.
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) continue;
    if (points.size() >= kMaxCurvePoints) {
      if (dropped) ++*dropped;
      continue;
    }
    points.push_back({*x, *y});
  }
  // One point is enough for a result here, while parseCurveItems asks for two.
  if (points.empty()) return std::nullopt;
  return points;
}

std::optional<double> parseFiniteNumber(std::string_view text) {
  // Trims first, so it accepts " 12 ", which parseReal refuses.
  const std::optional<double> value = parseReal(xml::trimmedCSpace(text));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<std::vector<CurvePoint>> parseCurveItems(std::span<const std::string> items, size_t more,
                                                       size_t* dropped) {
  // Set to 0 at the start and to the real count only on success, so a list that is refused reports
  // nothing dropped.
  if (dropped) *dropped = 0;
  std::vector<CurvePoint> points;
  points.reserve(std::min(items.size(), kMaxCurvePoints));
  for (const std::string& item : items) {
    // more comes in with the number of items the reader did not hand over and grows here by those
    // beyond the limit.
    if (points.size() >= kMaxCurvePoints) {
      ++more; // counted, not read
      continue;
    }
    // Cut at the first comma: "1,2,3" leaves "2,3" for y, which is no number, and the list is
    // refused.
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
  // The reader gets the same limit as the parser, so a very long list is not held in full; what it
  // left out arrives as list.more.
  const XmpListItems list = readXmpListItems(content, rdfPrefix, kMaxCurvePoints);
  return parseCurveItems(list.items, list.more, dropped);
}

std::optional<int32_t> roundedWhole(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // Clamped before rounding so that the result fits int32_t: 2.5 gives 3, and 3e9 gives 1000000.
  return static_cast<int32_t>(std::lround(std::clamp(*value, -1e6, 1e6)));
}

std::string noteNumber(double value) {
  char text[32];
  // Six significant digits and no trailing zeros: 5600 gives "5600", 1234567 gives "1.23457e+06".
  // Meant for notes, not for values that are read back.
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

} // namespace pm::xmp
