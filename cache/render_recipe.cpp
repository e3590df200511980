// SPDX-License-Identifier: GPL-3.0-or-later
// The render recipe: JSON form, recipe key and predicates.
#include "cache/render_recipe.h"

#include "foundation/crypto.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"

#include <cmath>

namespace pm::cache {

namespace render_recipe_detail {

// Calls f(key, field of each state...) for every optional field in field order (2 to 49, then
// 51 to 59).
template <class Fn, class... States> void visitOptionalFields(Fn&& f, States&... s) {
  f("exposure", s.exposure...);
  f("contrast", s.contrast...);
  f("highlights", s.highlights...);
  f("shadows", s.shadows...);
  f("whites", s.whites...);
  f("blacks", s.blacks...);
  f("saturation", s.saturation...);
  f("vibrance", s.vibrance...);
  f("density", s.density...);
  f("densitySmart", s.densitySmart...);
  f("saturationSmart", s.saturationSmart...);
  f("saturationLab", s.saturationLab...);
  f("contrast2", s.contrast2...);
  f("contrast3", s.contrast3...);
  f("contrast4", s.contrast4...);
  f("preserveColors", s.preserveColors...);
  f("printSimulation", s.printSimulation...);
  f("lutPath", s.lutPath...);
  f("lutName", s.lutName...);
  f("cmykSimulation", s.cmykSimulation...);
  f("jwCurve", s.jwCurve...);
  f("jwCurveChannels", s.jwCurveChannels...);
  f("jwStraighten", s.jwStraighten...);
  f("jwColorWheels", s.jwColorWheels...);
  f("jwHSLCurves", s.jwHSLCurves...);
  f("grain", s.grain...);
  f("sharpness", s.sharpness...);
  f("sharpenRadius", s.sharpenRadius...);
  f("sharpenDetail", s.sharpenDetail...);
  f("sharpenEdgeMasking", s.sharpenEdgeMasking...);
  f("lutDomain", s.lutDomain...);
  f("lutEnabled", s.lutEnabled...);
  f("ofxPlugin", s.ofxPlugin...);
  f("ofxParams", s.ofxParams...);
  f("ofxEnabled", s.ofxEnabled...);
  f("denoise", s.denoise...);
  f("look", s.look...);
  f("profile", s.profile...);
  f("vignette", s.vignette...);
  f("slots", s.slots...);
  f("localAdjustments", s.localAdjustments...);
  f("nodeSpace", s.nodeSpace...);
  f("temperature", s.temperature...);
  f("tint", s.tint...);
  f("cropTop", s.cropTop...);
  f("cropLeft", s.cropLeft...);
  f("cropBottom", s.cropBottom...);
  f("cropRight", s.cropRight...);
  f("preserveHighlights", s.preserveHighlights...);
  f("orientation", s.orientation...);
  f("lensProfile", s.lensProfile...);
  f("lensScales", s.lensScales...);
  f("rawEngine", s.rawEngine...);
  f("labCurves", s.labCurves...);
  f("working", s.working...);
  f("assignedTransfer", s.assignedTransfer...);
  f("developEngine", s.developEngine...);
}

vxjson::JsonValue recipeJsonOf(double x) {
  return vxjson::JsonValue::makeNumber(x);
}
vxjson::JsonValue recipeJsonOf(int32_t x) {
  return vxjson::JsonValue::makeNumber(x);
}
vxjson::JsonValue recipeJsonOf(bool x) {
  return vxjson::JsonValue::makeBool(x);
}
vxjson::JsonValue recipeJsonOf(const std::string& x) {
  return vxjson::JsonValue::makeString(x);
}

void recipeReadInto(const vxjson::JsonValue& v, std::optional<double>& field) {
  if (v.kind == vxjson::JsonValue::Kind::Number) field = v.number;
}
void recipeReadInto(const vxjson::JsonValue& v, std::optional<int32_t>& field) {
  if (v.kind != vxjson::JsonValue::Kind::Number || !std::isfinite(v.number)) return;
  double r = std::round(v.number);
  if (r < -2147483648.0 || r > 2147483647.0)
    return; // out of the field's range: treated as a badly typed member
  field = static_cast<int32_t>(r);
}
void recipeReadInto(const vxjson::JsonValue& v, std::optional<bool>& field) {
  if (v.kind == vxjson::JsonValue::Kind::Bool) field = v.boolean;
}
void recipeReadInto(const vxjson::JsonValue& v, std::optional<std::string>& field) {
  if (v.kind == vxjson::JsonValue::Kind::String) field = v.string;
}

bool presentNotZero(const std::optional<double>& x) {
  return x && *x != 0; // a NaN is not 0
}
bool presentNotZero(const std::optional<int32_t>& x) {
  return x && *x != 0;
}
bool presentTrue(const std::optional<bool>& x) {
  return x && *x;
}
bool presentNotEmpty(const std::optional<std::string>& x) {
  return x && !x->empty();
}

bool anyToneDoubleSet(const XMPTransformState& s) {
  for (const auto* d : {&s.exposure, &s.contrast, &s.highlights, &s.shadows, &s.whites, &s.blacks,
                        &s.saturation, &s.vibrance, &s.density, &s.densitySmart, &s.saturationSmart,
                        &s.saturationLab, &s.contrast2, &s.contrast3, &s.contrast4})
    if (presentNotZero(*d)) return true;
  return false;
}

bool anyLookTextSet(const XMPTransformState& s) {
  for (const auto* t : {&s.lutPath, &s.lutName, &s.jwCurve, &s.jwCurveChannels, &s.jwColorWheels,
                        &s.jwHSLCurves, &s.ofxPlugin, &s.look, &s.profile, &s.lensProfile, &s.vignette,
                        &s.slots, &s.localAdjustments, &s.nodeSpace, &s.labCurves})
    if (presentNotEmpty(*t)) return true;
  return false;
}

// Whether the levels of a recipe show a wide-gamut picture in standard range: a develop into
// Display P3 or Adobe RGB (an ordinary picture's "...>p3-d65|" or "...>adobe-rgb|", a RAW file's
// "out=p3-d65|" or "out=adobe-rgb|") or an unedited wide-gamut picture ("src=wide|").
bool showsWideStandardRange(const std::optional<std::string>& working) {
  if (!working) return false;
  if (working->rfind("src=wide|", 0) == 0) return true;
  for (const char* space : {"p3-d65|", "adobe-rgb|"})
    if (working->find(std::string(">") + space) != std::string::npos ||
        working->rfind(std::string("out=") + space, 0) == 0)
      return true;
  return false;
}

} // namespace render_recipe_detail

vxjson::JsonValue XMPTransformState::toJson() const {
  vxjson::JsonValue object = vxjson::JsonValue::object();
  object.set("rotation", vxjson::JsonValue::makeNumber(rotation));
  object.set("hasCrop", vxjson::JsonValue::makeBool(hasCrop));
  render_recipe_detail::visitOptionalFields(
      [&](const char* key, const auto& field) {
        if (field) object.set(key, render_recipe_detail::recipeJsonOf(*field));
      },
      *this);
  return object;
}

std::optional<XMPTransformState> XMPTransformState::fromJson(const vxjson::JsonValue& value) {
  if (value.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  const vxjson::JsonValue* rotation = value.find("rotation");
  const vxjson::JsonValue* hasCrop = value.find("hasCrop");
  if (!rotation || rotation->kind != vxjson::JsonValue::Kind::Number || !hasCrop ||
      hasCrop->kind != vxjson::JsonValue::Kind::Bool)
    return std::nullopt;
  XMPTransformState state;
  state.rotation = rotation->number;
  state.hasCrop = hasCrop->boolean;
  render_recipe_detail::visitOptionalFields(
      [&](const char* key, auto& field) {
        if (const vxjson::JsonValue* member = value.find(key))
          render_recipe_detail::recipeReadInto(*member, field);
      },
      state);
  return state;
}

std::string XMPTransformState::keyText() const {
  return vxjson::serialize(toJson(), true);
}

std::string XMPTransformState::recipeKey() const {
  std::string text = keyText();
  text += "kq-develop-4";
  if (denoise && *denoise) text += "apple-neutral-2";
  // Such levels are made in sRGB, as the grid and the viewer draw them; earlier ones kept the
  // wide space and are made again.
  if (render_recipe_detail::showsWideStandardRange(working)) text += "srgb-levels-1";
  std::string digest = pm::crypto::sha256Hex(text);
  if (digest.size() < 8) return "00000000";
  return digest.substr(0, 8);
}

bool XMPTransformState::hasColourConversion() const {
  if (!working) return false;
  const std::string& w = *working;
  return w.find(">p3-d65|") != std::string::npos || w.find(">hdr|") != std::string::npos ||
         w.find(">adobe-rgb|") != std::string::npos || w.rfind("out=", 0) == 0 || w.rfind("src=", 0) == 0;
}

bool XMPTransformState::convertsSource() const {
  return working && working->rfind("src=", 0) == 0;
}

bool XMPTransformState::isEdited() const {
  using namespace render_recipe_detail;
  if (rotation != 0) // a NaN counts as not 0
    return true;
  if (orientation && *orientation != 1) return true;
  if (anyToneDoubleSet(*this) || presentNotZero(temperature) || presentNotZero(tint) || hasCrop) return true;
  if (presentTrue(printSimulation) || presentTrue(cmykSimulation) || presentTrue(denoise)) return true;
  if (anyLookTextSet(*this)) return true;
  double straighten = jwStraighten ? *jwStraighten : 0.0;
  if (std::fabs(straighten) >= 0.01) return true;
  if (presentNotZero(grain) || presentNotZero(sharpness)) return true;
  return hasColourConversion();
}

bool XMPTransformState::hasEdits() const {
  if (changesPixels()) return true;
  if (std::fabs(jwStraighten.value_or(0.0)) >= 0.01) return true;
  return hasColourConversion() && !convertsSource();
}

bool XMPTransformState::changesPixels() const {
  using namespace render_recipe_detail;
  if (anyToneDoubleSet(*this) || presentNotZero(temperature) || presentNotZero(tint)) return true;
  if (presentTrue(printSimulation) || presentTrue(cmykSimulation) || presentTrue(denoise)) return true;
  if (presentNotZero(grain) || presentNotZero(sharpness)) return true;
  return anyLookTextSet(*this) || presentNotEmpty(assignedTransfer);
}

bool XMPTransformState::operator==(const XMPTransformState& other) const {
  if (!(rotation == other.rotation) || hasCrop != other.hasCrop) return false;
  bool equal = true;
  render_recipe_detail::visitOptionalFields(
      [&](const char*, const auto& mine, const auto& theirs) {
        if (mine.has_value() != theirs.has_value() || (mine && !(*mine == *theirs))) equal = false;
      },
      *this, other);
  return equal;
}

std::string recipeLevelSuffix(const XMPTransformState& state) {
  return state.isEdited() ? "_x" + state.recipeKey() : std::string();
}

std::string recipeKeyOfLevelFile(std::string_view path) {
  std::string stem = pm::path::stem(pm::path::lastComponent(path));
  if (stem.size() < 2) return {};
  size_t at = stem.find("_x");
  if (at == std::string::npos) return {};
  return stem.substr(at + 2);
}

bool isHeavySource(std::string_view path, const XMPTransformState& state) {
  if (pm::filetypes::isPreviewOnlyRaw(path)) return false;
  if (pm::filetypes::isRawFile(path)) return true;
  if (pm::filetypes::isVectorDocument(path) || pm::filetypes::isMediaFile(path)) return false;
  return state.changesPixels();
}

} // namespace pm::cache
