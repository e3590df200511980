// SPDX-License-Identifier: GPL-3.0-or-later
// The current develop state of a source as a render recipe.
#include "cache/develop_state.h"

#include "decode/colour_services.h"
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "decode/recipe_texts.h"
#include "foundation/crypto.h"
#include "xmp/develop_fields_writer.h"
#include "xmp/sidecar_manager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pm::cache {

namespace develop_state_detail {

using Settings = pm::xmp::CameraRawSettings;
using WholeField = std::optional<int32_t> Settings::*;
using RealField = std::optional<double> Settings::*;

struct SlotRow {
  int32_t slot;
  WholeField field;
  WholeField alternative; // null when none
  int32_t defaultValue;
  int32_t sectionBit;
};

const std::vector<SlotRow>& slotRows() {
  static const std::vector<SlotRow> rows = [] {
    std::vector<SlotRow> r;
    auto add = [&](int32_t slot, WholeField field, WholeField alternative, int32_t def, int32_t bit) {
      r.push_back({slot, field, alternative, def, bit});
    };
    add(24, &Settings::jwDesatGray, nullptr, 0, 0x1);
    const WholeField hue[] = {&Settings::hueAdjustmentRed,    &Settings::hueAdjustmentOrange,
                              &Settings::hueAdjustmentYellow, &Settings::hueAdjustmentGreen,
                              &Settings::hueAdjustmentAqua,   &Settings::hueAdjustmentBlue,
                              &Settings::hueAdjustmentPurple, &Settings::hueAdjustmentMagenta};
    const WholeField sat[] = {&Settings::saturationAdjustmentRed,    &Settings::saturationAdjustmentOrange,
                              &Settings::saturationAdjustmentYellow, &Settings::saturationAdjustmentGreen,
                              &Settings::saturationAdjustmentAqua,   &Settings::saturationAdjustmentBlue,
                              &Settings::saturationAdjustmentPurple, &Settings::saturationAdjustmentMagenta};
    const WholeField lum[] = {&Settings::luminanceAdjustmentRed,    &Settings::luminanceAdjustmentOrange,
                              &Settings::luminanceAdjustmentYellow, &Settings::luminanceAdjustmentGreen,
                              &Settings::luminanceAdjustmentAqua,   &Settings::luminanceAdjustmentBlue,
                              &Settings::luminanceAdjustmentPurple, &Settings::luminanceAdjustmentMagenta};
    for (int i = 0; i < 8; ++i) add(31 + i, hue[i], nullptr, 0, 0x200);
    for (int i = 0; i < 8; ++i) add(39 + i, sat[i], nullptr, 0, 0x200);
    for (int i = 0; i < 8; ++i) add(47 + i, lum[i], nullptr, 0, 0x200);
    add(55, &Settings::jwFilmSimulationAmount, nullptr, 100, 0x8);
    add(56, &Settings::jwPrintSimulationAmount, nullptr, 100, 0x8);
    add(57, &Settings::luminanceSmoothing, nullptr, 0, 0x4);
    add(58, &Settings::luminanceNoiseReductionDetail, nullptr, 50, 0x4);
    add(59, &Settings::luminanceNoiseReductionContrast, nullptr, 0, 0x4);
    add(60, &Settings::colorNoiseReduction, nullptr, 0, 0x4);
    add(61, &Settings::colorNoiseReductionDetail, nullptr, 50, 0x4);
    add(62, &Settings::colorNoiseReductionSmoothness, nullptr, 50, 0x4);
    add(63, &Settings::splitToningShadowHue, &Settings::colorGradeShadowHue, 0, 0x80);
    add(64, &Settings::splitToningShadowSaturation, &Settings::colorGradeShadowSat, 0, 0x80);
    add(65, &Settings::colorGradeShadowLum, nullptr, 0, 0x80);
    add(66, &Settings::colorGradeMidtoneHue, nullptr, 0, 0x80);
    add(67, &Settings::colorGradeMidtoneSat, nullptr, 0, 0x80);
    add(68, &Settings::colorGradeMidtoneLum, nullptr, 0, 0x80);
    add(69, &Settings::splitToningHighlightHue, &Settings::colorGradeHighlightHue, 0, 0x80);
    add(70, &Settings::splitToningHighlightSaturation, &Settings::colorGradeHighlightSat, 0, 0x80);
    add(71, &Settings::colorGradeHighlightLum, nullptr, 0, 0x80);
    add(72, &Settings::colorGradeGlobalHue, nullptr, 0, 0x80);
    add(73, &Settings::colorGradeGlobalSat, nullptr, 0, 0x80);
    add(74, &Settings::colorGradeGlobalLum, nullptr, 0, 0x80);
    add(75, &Settings::colorGradeBlending, nullptr, 50, 0x80);
    add(76, &Settings::splitToningBalance, &Settings::colorGradeBalance, 0, 0x80);
    add(77, &Settings::grainSize, nullptr, 25, 0x8);
    add(78, &Settings::grainFrequency, &Settings::grainRoughness, 50, 0x8);
    const WholeField gray[] = {&Settings::grayMixerRed,    &Settings::grayMixerOrange,
                               &Settings::grayMixerYellow, &Settings::grayMixerGreen,
                               &Settings::grayMixerAqua,   &Settings::grayMixerBlue,
                               &Settings::grayMixerPurple, &Settings::grayMixerMagenta};
    for (int i = 0; i < 8; ++i) add(79 + i, gray[i], nullptr, 0, 0x200);
    add(87, &Settings::defringePurpleAmount, nullptr, 0, 0x400);
    add(88, &Settings::defringePurpleHueLo, nullptr, 30, 0x400);
    add(89, &Settings::defringePurpleHueHi, nullptr, 70, 0x400);
    add(90, &Settings::defringeGreenAmount, nullptr, 0, 0x400);
    add(91, &Settings::defringeGreenHueLo, nullptr, 40, 0x400);
    add(92, &Settings::defringeGreenHueHi, nullptr, 60, 0x400);
    add(93, &Settings::shadowTint, nullptr, 0, 0x800);
    add(94, &Settings::postCropVignetteStyle, nullptr, 1, 0x40);
    const WholeField calibration[] = {&Settings::redHue,   &Settings::redSaturation,
                                      &Settings::greenHue, &Settings::greenSaturation,
                                      &Settings::blueHue,  &Settings::blueSaturation};
    for (int i = 0; i < 6; ++i) add(95 + i, calibration[i], nullptr, 0, 0x800);
    return r;
  }();
  return rows;
}

// A number that is not finite never reaches a recipe: NaN would never equal itself, and the
// level made from it would be remade on every request.
std::optional<double> finiteOrNone(const std::optional<double>& x) {
  if (x && !std::isfinite(*x)) return std::nullopt;
  return x;
}

Settings withFiniteNumbers(const Settings& s) {
  Settings out = s;
  for (RealField f :
       {&Settings::exposure,      &Settings::exposure2012,   &Settings::contrast,    &Settings::contrast2012,
        &Settings::highlights,    &Settings::highlights2012, &Settings::shadows,     &Settings::shadows2012,
        &Settings::whites,        &Settings::whites2012,     &Settings::blacks,      &Settings::blacks2012,
        &Settings::brightness,    &Settings::clarity,        &Settings::clarity2012, &Settings::dehaze,
        &Settings::texture,       &Settings::cropTop,        &Settings::cropLeft,    &Settings::cropBottom,
        &Settings::cropRight,     &Settings::cropAngle,      &Settings::cropWidth,   &Settings::cropHeight,
        &Settings::sharpenRadius, &Settings::jwStraighten})
    out.*f = finiteOrNone(out.*f);
  for (auto curve :
       {&Settings::toneCurvePV2012, &Settings::toneCurvePV2012Red, &Settings::toneCurvePV2012Green,
        &Settings::toneCurvePV2012Blue})
    if (out.*curve)
      for (const auto& p : *(out.*curve))
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
          (out.*curve).reset();
          break;
        }
  return out;
}

bool notZero(const std::optional<double>& x) {
  return x && *x != 0;
}

bool notEmpty(const std::optional<std::string>& x) {
  return x && !x->empty();
}

template <class T>
const std::optional<T>& firstPresent(const std::optional<T>& a, const std::optional<T>& b) {
  return a ? a : b;
}

std::optional<double> asDouble(const std::optional<int32_t>& x) {
  if (!x) return std::nullopt;
  return static_cast<double>(*x);
}

std::string fixed(double value, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", precision, value);
  return buffer;
}

using Curve = std::vector<std::pair<float, float>>;

bool leavesDiagonal(const Curve& curve) {
  for (const auto& [x, y] : curve)
    if (std::fabs(y - x) > 0.002f) return true;
  return false;
}

std::optional<Curve> pointCurve(const std::optional<std::vector<pm::xmp::CurvePoint>>& points) {
  if (!points || points->size() < 2) return std::nullopt;
  Curve curve;
  for (const auto& p : *points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    float x = std::clamp(static_cast<float>(p.x / 255.0), 0.0f, 1.0f);
    float y = std::clamp(static_cast<float>(p.y / 255.0), 0.0f, 1.0f);
    curve.emplace_back(x, y);
  }
  if (!leavesDiagonal(curve)) return std::nullopt;
  return curve;
}

std::vector<std::string> splitDropEmpty(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<Curve> textCurve(const std::optional<std::string>& text) {
  if (!text || text->find(';') == std::string::npos) return std::nullopt;
  Curve curve;
  for (const std::string& point : splitDropEmpty(*text, ';')) {
    std::vector<float> numbers;
    for (const std::string& part : splitDropEmpty(point, ',')) {
      char* end = nullptr;
      double v = std::strtod(part.c_str(), &end);
      if (end == part.c_str() || *end != '\0' || !std::isfinite(v))
        continue; // not a number: that part is skipped
      numbers.push_back(std::clamp(static_cast<float>(v), 0.0f, 1.0f));
    }
    if (numbers.size() != 2) return std::nullopt;
    curve.emplace_back(numbers[0], numbers[1]);
  }
  if (curve.size() < 2 || !leavesDiagonal(curve)) return std::nullopt;
  return curve;
}

std::string curveText(const std::optional<Curve>& curve) {
  std::string out;
  if (!curve) return out;
  for (size_t i = 0; i < curve->size(); ++i) {
    if (i) out += ';';
    out += fixed((*curve)[i].first, 4) + "," + fixed((*curve)[i].second, 4);
  }
  return out;
}

std::string profileDisplayForm(const std::string& name) {
  if (name == "Panavision Genesis Daylight Log (derived, Bradford 50%)") return "Film Daylight";
  if (name == "Panavision Genesis Tungsten Log (by Adobe)") return "Film Tungsten";
  return name;
}

std::optional<std::string> localAdjustmentsDigest(const Settings& b) {
  std::string masks = b.jwMasks.value_or("");
  std::string spots = b.jwSpots.value_or("");
  if (spots == "[]") spots.clear();
  std::optional<std::string> layers = pm::xmp::enabledChainLayers(b.chain);
  if (masks.empty() && spots.empty() && !layers) return std::nullopt;
  std::string input = masks;
  input += '\x01';
  input += spots;
  input += '\x01';
  input += (b.jwMaskLimitsNode && *b.jwMaskLimitsNode) ? "1" : "0";
  if (layers) {
    input += '\x01';
    input += 'L';
    input += *layers;
    if (layers->find("\"t\":\"raster\"") != std::string::npos ||
        layers->find("\\\"t\\\":\\\"raster\\\"") != std::string::npos) {
      input += '\x01';
      input += "ai1";
    }
  }
  std::string digest = pm::crypto::sha256Hex(input);
  if (digest.size() < 24) return std::nullopt;
  return digest.substr(0, 24);
}

// The recipe's profile text for the colour profile JWICCProfile assigns, when an installed
// profile has that name: the develop converts through it as through a camera profile naming one
// (cache::developOf gives both as "cr.icc"). None otherwise.
std::optional<std::string> assignedProfileText(const pm::xmp::DevelopRecord* record) {
  if (!record || record->reading.iccName.empty()) return std::nullopt;
  if (!pm::decode::colour::installedProfilePath(record->reading.iccName)) return std::nullopt;
  return record->reading.iccName + "|t2";
}

} // namespace develop_state_detail

pm::xmp::CameraRawSettings applySectionBypass(const pm::xmp::CameraRawSettings& settings) {
  using S = pm::xmp::CameraRawSettings;
  int32_t bits = settings.jwSectionsBypassed.value_or(0);
  if (bits < 0) bits = 0;
  S out = settings;
  if ((bits & 0xFFF) == 0) return out;
  auto clear = [&](auto... fields) { ((out.*fields).reset(), ...); };
  if (bits & 0x1)
    clear(&S::exposure, &S::exposure2012, &S::contrast, &S::contrast2012, &S::highlights, &S::highlights2012,
          &S::shadows, &S::shadows2012, &S::whites, &S::whites2012, &S::blacks, &S::blacks2012, &S::texture,
          &S::clarity, &S::clarity2012, &S::dehaze, &S::temperature, &S::tint, &S::saturation, &S::vibrance,
          &S::jwSaturationSmart, &S::jwSaturationLab, &S::jwDensity, &S::jwDensitySmart, &S::jwContrast2,
          &S::jwContrast3, &S::jwContrast4);
  if (bits & 0x2)
    clear(&S::jwCurve, &S::jwCurveRed, &S::jwCurveGreen, &S::jwCurveBlue, &S::toneCurvePV2012, &S::toneCurvePV2012Red,
          &S::toneCurvePV2012Green, &S::toneCurvePV2012Blue, &S::jwToneCurveLabL, &S::jwToneCurveLabA,
          &S::jwToneCurveLabB, &S::jwToneCurveLabLink, &S::jwPreserveHighlights, &S::jwPreserveColors);
  if (bits & 0x4)
    clear(&S::sharpness, &S::sharpenRadius, &S::sharpenDetail, &S::sharpenEdgeMasking, &S::jwDenoise);
  if (bits & 0x8) clear(&S::grainAmount, &S::jwPrintSimulation, &S::jwCMYKSimulation);
  if (bits & 0x10)
    clear(&S::jwLUTPath, &S::jwLUTName, &S::jwLUTDomain, &S::jwLUTEnabled, &S::jwOFXPlugin, &S::jwOFXParams,
          &S::jwOFXEnabled);
  if (bits & 0x20) clear(&S::cameraProfile, &S::jwLook);
  if (bits & 0x40)
    clear(&S::postCropVignetteAmount, &S::postCropVignetteMidpoint, &S::postCropVignetteFeather,
          &S::postCropVignetteRoundness, &S::postCropVignetteHighlightContrast);
  if (bits & 0x80) clear(&S::jwColorWheels, &S::jwColorWheelsEnabled);
  if (bits & 0x100) clear(&S::jwMasks, &S::jwSpots, &S::jwMaskLimitsNode);
  if (bits & 0x400) out.lensProfileEnable = false;
  for (const auto& row : develop_state_detail::slotRows()) {
    if (!(bits & row.sectionBit)) continue;
    (out.*(row.field)).reset();
    if (row.alternative) (out.*(row.alternative)).reset();
  }
  out.jwSectionsBypassed.reset();
  return out;
}

std::optional<std::string> slotsText(const pm::xmp::CameraRawSettings& settings) {
  using develop_state_detail::finiteOrNone;
  std::string list;
  auto consider = [&](int32_t slot, double value, double def) {
    if (std::fabs(value - def) < 0.0001) return;
    if (!list.empty()) list += ',';
    list += std::to_string(slot) + "=" + develop_state_detail::fixed(value, 2);
  };
  consider(28, finiteOrNone(settings.texture).value_or(0), 0);
  auto clarity = finiteOrNone(settings.clarity2012);
  if (!clarity) clarity = finiteOrNone(settings.clarity);
  consider(29, clarity.value_or(0), 0);
  consider(30, finiteOrNone(settings.dehaze).value_or(0), 0);
  for (const auto& row : develop_state_detail::slotRows()) {
    std::optional<int32_t> value = settings.*(row.field);
    if (!value && row.alternative) value = settings.*(row.alternative);
    consider(row.slot, value.value_or(row.defaultValue), row.defaultValue);
  }
  if (list.empty()) return std::nullopt;
  return list;
}

std::optional<std::string> curveChannelsText(const pm::xmp::CameraRawSettings& settings) {
  using namespace develop_state_detail;
  std::optional<Curve> channels[3] = {pointCurve(settings.toneCurvePV2012Red),
                                      pointCurve(settings.toneCurvePV2012Green),
                                      pointCurve(settings.toneCurvePV2012Blue)};
  if (!channels[0] && !channels[1] && !channels[2]) {
    channels[0] = textCurve(settings.jwCurveRed);
    channels[1] = textCurve(settings.jwCurveGreen);
    channels[2] = textCurve(settings.jwCurveBlue);
  }
  if (!channels[0] && !channels[1] && !channels[2]) return std::nullopt;
  return curveText(channels[0]) + "|" + curveText(channels[1]) + "|" + curveText(channels[2]);
}

bool isNeutralDevelop(const pm::xmp::CameraRawSettings& s) {
  using develop_state_detail::firstPresent;
  // An assigned colour space reads the picture's codes as another space's: another picture.
  if (pm::decode::assignedTransferOf(s.jwColorSpace.value_or(std::string()))) return false;
  std::optional<std::string> profile = lookDisplayName(s.jwLook);
  if (!profile) profile = s.cameraProfile;
  if (profile && !profile->empty() && *profile != "sRGB (default)" && *profile != "sRGB (predefinito)" &&
      *profile != "Embedded")
    return false;
  auto near = [](std::optional<double> value, double def) {
    return !value || std::fabs(*value - def) < 0.0001; // NaN is not near anything
  };
  auto whole = [](const std::optional<int32_t>& x) { return develop_state_detail::asDouble(x); };
  if (!near(firstPresent(s.exposure2012, s.exposure), 0) || !near(whole(s.temperature), 0) ||
      !near(s.tint, 0) || !near(whole(s.jwTemperature), 0) || !near(whole(s.jwTint), 0) ||
      !near(whole(s.incrementalTemperature), 0) || !near(whole(s.incrementalTint), 0) ||
      !near(firstPresent(s.contrast2012, s.contrast), 0) ||
      !near(firstPresent(s.shadows2012, s.shadows), 0) || !near(whole(s.saturation), 0) ||
      !near(whole(s.jwSaturationSmart), 0) || !near(whole(s.jwSaturationLab), 0) ||
      !near(whole(s.vibrance), 0) || !near(whole(s.jwDensity), 0) || !near(whole(s.jwDensitySmart), 0) ||
      !near(whole(s.grainAmount), 0) || !near(whole(s.sharpness), 0) ||
      !near(whole(s.postCropVignetteAmount), 0) || !near(firstPresent(s.highlights2012, s.highlights), 0) ||
      !near(firstPresent(s.whites2012, s.whites), 0) || !near(firstPresent(s.blacks2012, s.blacks), 0) ||
      !near(whole(s.lensProfileDistortionScale), 100) || !near(whole(s.lensProfileVignettingScale), 100) ||
      !near(whole(s.lensProfileChromaticAberrationScale), 100))
    return false;
  return !slotsText(s);
}

const std::vector<std::pair<std::string, std::string>>& builtInLooks() {
  static const std::vector<std::pair<std::string, std::string>> looks{
      {"bw", "Black & White"},
      {"kodak-portra-400", "Kodak Portra 400"},
      {"kodak-kodachrome-64", "Kodak Kodachrome 64"},
      {"kodak-tri-x-400", "Kodak Tri-X 400"},
  };
  return looks;
}

std::optional<std::string> lookDisplayName(const std::optional<std::string>& lookId) {
  if (!lookId || lookId->empty()) return std::nullopt;
  for (const auto& [id, name] : builtInLooks())
    if (id == *lookId) return name;
  return std::nullopt;
}

XMPTransformState transformStateFromSettings(const std::optional<pm::xmp::CameraRawSettings>& settings,
                                             std::optional<int32_t> sidecarOrientation,
                                             const std::string& path, const DevelopStateHooks& hooks) {
  using namespace develop_state_detail;
  XMPTransformState r;
  r.rotation = 0;
  r.orientation = sidecarOrientation;
  if (!settings) return r;
  const Settings s = withFiniteNumbers(*settings);
  bool lensOn = s.lensProfileEnable && *s.lensProfileEnable;
  std::optional<std::string> lensName;
  if (notEmpty(s.lensProfileName)) lensName = s.lensProfileName;

  const Settings b = applySectionBypass(s);
  if (b.lensProfileEnable && !*b.lensProfileEnable) lensOn = false;

  if (auto exposure = firstPresent(b.exposure2012, b.exposure))
    r.exposure = static_cast<double>(static_cast<float>(*exposure));
  r.contrast = firstPresent(b.contrast2012, b.contrast);
  if (auto highlights = firstPresent(b.highlights2012, b.highlights); notZero(highlights))
    r.highlights = highlights;
  r.shadows = b.shadows2012;
  if (auto whites = firstPresent(b.whites2012, b.whites); notZero(whites)) r.whites = whites;
  if (auto blacks = firstPresent(b.blacks2012, b.blacks); notZero(blacks)) r.blacks = blacks;
  r.saturation = asDouble(b.saturation);
  r.vibrance = asDouble(b.vibrance);
  r.density = asDouble(b.jwDensity);
  r.densitySmart = asDouble(b.jwDensitySmart);
  r.saturationSmart = asDouble(b.jwSaturationSmart);
  r.saturationLab = asDouble(b.jwSaturationLab);
  // The white-balance offsets: the program's own, else another program's incremental ones,
  // else the older sidecars' Temperature and Tint.
  const auto offset = [](const auto& own, const auto& incremental, const auto& older) {
    return own ? own : incremental && !older ? incremental : older;
  };
  r.temperature = offset(b.jwTemperature, b.incrementalTemperature, b.temperature);
  const std::optional<int32_t> olderTint = pm::xmp::roundedWhole(b.tint);
  r.tint = offset(b.jwTint, b.incrementalTint, olderTint);

  // Crop.
  float left = 0, top = 0, right = 1, bottom = 1;
  if (b.hasCrop && b.cropLeft && b.cropTop && b.cropRight && b.cropBottom) {
    float l = static_cast<float>(*b.cropLeft), t = static_cast<float>(*b.cropTop);
    float rr = static_cast<float>(*b.cropRight), bb = static_cast<float>(*b.cropBottom);
    if (l >= 0 && t >= 0 && rr <= 1 && bb <= 1 && rr - l > 0.001f && bb - t > 0.001f) {
      left = l;
      top = t;
      right = rr;
      bottom = bb;
    }
  }
  if (left <= 0.0005f && top <= 0.0005f && right >= 0.9995f && bottom >= 0.9995f) {
    r.hasCrop = false;
  } else {
    r.hasCrop = true;
    r.cropTop = top;
    r.cropLeft = left;
    r.cropBottom = bottom;
    r.cropRight = right;
  }

  // Preservation switches matter only when the develop could change what they protect.
  auto positive = [](const std::optional<double>& x) { return x && *x > 0; };
  const bool brightens = positive(r.exposure) || positive(r.highlights) || positive(r.contrast);
  const bool active = brightens || notZero(r.saturation) || notZero(r.vibrance) || notZero(r.density) ||
                      notZero(r.densitySmart) || notZero(r.saturationSmart) || notZero(r.saturationLab) ||
                      (r.temperature && *r.temperature != 0) || (r.tint && *r.tint != 0);
  if (b.jwPreserveHighlights && !*b.jwPreserveHighlights && brightens) r.preserveHighlights = false;
  if (b.jwPreserveColors && !*b.jwPreserveColors && active) r.preserveColors = false;

  if (b.jwPrintSimulation && *b.jwPrintSimulation) r.printSimulation = true;
  if (b.jwCMYKSimulation && *b.jwCMYKSimulation) r.cmykSimulation = true;
  if (b.jwDenoise && *b.jwDenoise) r.denoise = true;
  if (notEmpty(b.jwLUTPath)) r.lutPath = b.jwLUTPath;
  if (notEmpty(b.jwLUTName)) r.lutName = b.jwLUTName;
  if (notEmpty(b.jwLook) && (!hooks.isKnownLook || hooks.isKnownLook(*b.jwLook))) r.look = b.jwLook;
  if (notEmpty(b.cameraProfile) && pm::decode::colour::installedProfilePath(*b.cameraProfile))
    r.profile = profileDisplayForm(*b.cameraProfile) + "|t2";
  if (b.postCropVignetteAmount && *b.postCropVignetteAmount != 0)
    r.vignette = "a" + std::to_string(*b.postCropVignetteAmount) + "|" +
                 std::to_string(b.postCropVignetteMidpoint.value_or(50)) + "|" +
                 std::to_string(b.postCropVignetteRoundness.value_or(0)) + "|" +
                 std::to_string(b.postCropVignetteFeather.value_or(50)) + "|" +
                 std::to_string(b.postCropVignetteHighlightContrast.value_or(0));
  // The program's own master curve and angle first; a sidecar that holds only the standard
  // fields (another editor's) is developed from those, as the develop reads it.
  if (notEmpty(b.jwCurve))
    r.jwCurve = b.jwCurve;
  else if (const std::optional<develop_state_detail::Curve> master = develop_state_detail::pointCurve(b.toneCurvePV2012))
    r.jwCurve = develop_state_detail::curveText(master);
  r.jwCurveChannels = curveChannelsText(b);
  if (const std::optional<double> angle = b.jwStraighten ? b.jwStraighten : b.cropAngle;
      angle && std::fabs(*angle) >= 0.01)
    r.jwStraighten = angle;
  if (notEmpty(b.jwColorWheels) && !(b.jwColorWheelsEnabled && !*b.jwColorWheelsEnabled))
    r.jwColorWheels = b.jwColorWheels;
  if (notEmpty(b.jwHSLCurves) && !(b.jwHSLEnabled && !*b.jwHSLEnabled)) r.jwHSLCurves = b.jwHSLCurves;
  if (b.grainAmount && *b.grainAmount != 0) r.grain = static_cast<double>(*b.grainAmount);
  if (b.sharpness && *b.sharpness > 0) {
    r.sharpness = b.sharpness;
    r.sharpenRadius = b.sharpenRadius.value_or(1.0);
    r.sharpenDetail = b.sharpenDetail.value_or(25);
    r.sharpenEdgeMasking = b.sharpenEdgeMasking.value_or(0);
  }
  if (b.jwLUTDomain && *b.jwLUTDomain != 0) r.lutDomain = b.jwLUTDomain;
  if ((r.lutPath || r.lutName) && b.jwLUTEnabled && !*b.jwLUTEnabled) r.lutEnabled = false;
  if (notEmpty(b.jwOFXPlugin)) {
    r.ofxPlugin = b.jwOFXPlugin;
    if (notEmpty(b.jwOFXParams)) r.ofxParams = b.jwOFXParams;
    if (b.jwOFXEnabled && !*b.jwOFXEnabled) r.ofxEnabled = false;
  }
  if (lensOn) {
    r.lensProfile = lensName.value_or("auto");
    r.lensScales = std::to_string(b.lensProfileDistortionScale.value_or(100)) + "/" +
                   std::to_string(b.lensProfileVignettingScale.value_or(100)) + "/" +
                   std::to_string(b.lensProfileChromaticAberrationScale.value_or(100));
  }
  r.slots = slotsText(b);
  r.localAdjustments = localAdjustmentsDigest(b);

  const bool hasLut = r.lutPath || r.lutName;
  std::string lutPart =
      hasLut ? b.jwLUTInputSpace.value_or("") + "/" + b.jwLUTInputGamma.value_or("") : std::string("/");
  std::string nodeSpace = b.jwNodeColorSpace.value_or("") + "/" + b.jwNodeGamma.value_or("") + "|" + lutPart +
                          (hasLut ? "|lib1" : "");
  if (nodeSpace != "/|/") r.nodeSpace = nodeSpace;

  if (auto lab = pm::xmp::labCurvesText(b)) r.labCurves = r.profile ? "icc1|" + *lab : *lab;
  return r;
}

XMPTransformState completeTransformState(XMPTransformState recipe, const std::string& path,
                                         std::string_view sourceText,
                                         const std::optional<pm::xmp::CameraRawSettings>& settings,
                                         const DevelopStateHooks& hooks) {
  recipe.rawEngine = pm::decode::rawEngineKey(path, sourceText);
  const std::string colourSpace = settings ? settings->jwColorSpace.value_or("") : std::string();
  recipe.assignedTransfer = pm::decode::assignedTransferOf(colourSpace);
  const bool layered = settings && pm::xmp::enabledChainLayers(settings->chain).has_value();
  recipe.working = pm::decode::recipeWorkingText(path, recipe.changesPixels(), recipe.profile.has_value(),
                                                 colourSpace, layered);
  if (hooks.cameraProfileText)
    if (auto text = hooks.cameraProfileText(path, settings ? &*settings : nullptr))
      recipe.rawEngine = recipe.rawEngine ? *recipe.rawEngine + "|" + *text : *text;
  // The levels of what goes through the develop name what made them: the renderer, or the
  // fall-back while there is none, so that neither passes as the other.
  if (isHeavySource(path, recipe)) {
    std::string renderer = pm::decode::engine::developRendererKey();
    recipe.developEngine = renderer.empty() ? std::string(kFallbackDevelopEngine) : std::move(renderer);
  }
  return recipe;
}

XMPTransformState currentTransformState(const std::string& path, pm::xmp::XMPSidecarManager& sidecars,
                                        const DevelopStateHooks& hooks) {
  if (hooks.transformStateOverride)
    if (auto state = hooks.transformStateOverride(path)) return *state;
  if (std::shared_ptr<const pm::xmp::XMPMetadata> metadata = sidecars.metadataFor(path)) {
    // A record that differs in nothing from an empty one carries no develop: the record starts
    // with a few neutral values engaged, which must not read as a develop the sidecar gave.
    // Settings already applied to the pixels are no develop either.
    std::optional<pm::xmp::CameraRawSettings> settings;
    if (metadata->cameraRaw && !(*metadata->cameraRaw == pm::xmp::CameraRawSettings()) &&
        !metadata->cameraRaw->alreadyApplied.value_or(false))
      settings = metadata->cameraRaw;
    XMPTransformState recipe = transformStateFromSettings(settings, metadata->orientation, path, hooks);
    if (!recipe.profile && !(metadata->cameraRaw && metadata->cameraRaw->alreadyApplied.value_or(false)))
      recipe.profile = develop_state_detail::assignedProfileText(metadata->develop.record.get());
    std::string sourceText = settings ? settings->jwSource.value_or("") : std::string();
    return completeTransformState(std::move(recipe), path, sourceText, settings, hooks);
  }
  return completeTransformState(XMPTransformState(), path, "", std::nullopt, hooks);
}

} // namespace pm::cache
