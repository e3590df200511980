// SPDX-License-Identifier: GPL-3.0-or-later
// The render recipe of a cached level (everything about a develop that changes its pixels), its
// eight-character recipe key that names level files, its JSON form and its predicates.
//
// A plain value: pure functions, any thread.
#pragma once

#include "foundation/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pm::cache {

// The develop engine of levels made while no develop renderer is installed.
inline constexpr const char* kFallbackDevelopEngine = "fallback-1";

struct XMPTransformState {
  double rotation = 0;
  std::optional<double> exposure;
  std::optional<double> contrast;
  std::optional<double> highlights;
  std::optional<double> shadows;
  std::optional<double> whites;
  std::optional<double> blacks;
  std::optional<double> saturation;
  std::optional<double> vibrance;
  std::optional<double> density;
  std::optional<double> densitySmart;
  std::optional<double> saturationSmart;
  std::optional<double> saturationLab;
  std::optional<double> contrast2;
  std::optional<double> contrast3;
  std::optional<double> contrast4;
  std::optional<bool> preserveColors;
  std::optional<bool> printSimulation;
  std::optional<std::string> lutPath;
  std::optional<std::string> lutName;
  std::optional<bool> cmykSimulation;
  std::optional<std::string> jwCurve;
  std::optional<std::string> jwCurveChannels;
  std::optional<double> jwStraighten;
  std::optional<std::string> jwColorWheels;
  std::optional<std::string> jwHSLCurves;
  std::optional<double> grain;
  std::optional<int32_t> sharpness;
  std::optional<double> sharpenRadius;
  std::optional<int32_t> sharpenDetail;
  std::optional<int32_t> sharpenEdgeMasking;
  std::optional<int32_t> lutDomain;
  std::optional<bool> lutEnabled;
  std::optional<std::string> ofxPlugin;
  std::optional<std::string> ofxParams;
  std::optional<bool> ofxEnabled;
  std::optional<bool> denoise;
  std::optional<std::string> look;
  std::optional<std::string> profile;
  std::optional<std::string> vignette;
  std::optional<std::string> slots;
  std::optional<std::string> localAdjustments;
  std::optional<std::string> nodeSpace;
  std::optional<int32_t> temperature;
  std::optional<int32_t> tint;
  std::optional<double> cropTop;
  std::optional<double> cropLeft;
  std::optional<double> cropBottom;
  std::optional<double> cropRight;
  bool hasCrop = false;
  std::optional<bool> preserveHighlights;
  std::optional<int32_t> orientation;
  std::optional<std::string> lensProfile;
  std::optional<std::string> lensScales;
  std::optional<std::string> rawEngine;
  std::optional<std::string> labCurves;
  std::optional<std::string> working;
  std::optional<std::string> assignedTransfer;
  // What makes the pixels of a source that goes through the develop: the develop renderer's
  // engine key, or kFallbackDevelopEngine while no renderer is installed (the levels are then
  // fall-backs: the plain decode, the RAW's own rendering). A level made by one never passes as
  // the other's, nor does one stored without the field (from before it existed), so the first
  // develop, and each new renderer version, makes such levels again. Absent for every other
  // source. Counts neither as an edit nor as a pixel change.
  std::optional<std::string> developEngine;

  // "rotation", "hasCrop", then every present optional field in field order.
  vxjson::JsonValue toJson() const;
  // None unless an object with a numeric "rotation" and a boolean "hasCrop"; a member of the
  // wrong type leaves its field absent; int32 fields are rounded to the nearest integer.
  static std::optional<XMPTransformState> fromJson(const vxjson::JsonValue& value);

  // Eight lower-case hexadecimal characters; "00000000" when hashing fails.
  std::string recipeKey() const;
  // The sorted compact JSON text that the key hashes, before the "kq-develop-4" tail.
  std::string keyText() const;

  bool isEdited() const;
  // A develop setting away from its neutral default (adjustments, curves, looks, LUTs, profiles,
  // straightening, a colour conversion of the develop): the picture needs the develop. The
  // orientation, the crop and the source variant of an unedited picture do not count.
  bool hasEdits() const;
  bool changesPixels() const;
  bool hasColourConversion() const;
  bool convertsSource() const;

  // Field by field; doubles compare numerically, so a NaN never equals anything.
  bool operator==(const XMPTransformState& other) const;
};

// "_x" + recipe key for an edited recipe, empty for an unedited one (no host suffix involved).
std::string recipeLevelSuffix(const XMPTransformState& state);

// The part of a level file's stem after its first "_x" (stem at least two characters), else "".
std::string recipeKeyOfLevelFile(std::string_view path);

// Whether a source's levels are made through the develop engine.
bool isHeavySource(std::string_view path, const XMPTransformState& state);

} // namespace pm::cache
