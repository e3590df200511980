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

// The written name of a field: "crs:" and its name in the one field table.
std::string nameOf(FieldMember member) {
  return "crs:" + std::string(developFieldName(member)); // every member the writer names has a row
}

bool nonEmpty(const std::optional<std::string>& v) {
  return v && !v->empty();
}

// Turns table rows into property lines. The overload of put is chosen by the field's type and then
// tests the written form, so a row whose form does not suit its type writes nothing.
struct Writer {
  PropertyLines& lines;
  const S& s;

  // nonZeroInteger leaves out both an absent value and 0; integer hands the value on as it is.
  void put(FieldWrite form, const std::string& name, const S::Whole& v) {
    if (form == FieldWrite::integer || (form == FieldWrite::nonZeroInteger && v && *v != 0))
      addOptionalInteger(lines, name, v);
  }
  void put(FieldWrite form, const std::string& name, const S::Real& v) {
    if (!v) return;
    if (form == FieldWrite::rounded) addRoundedInteger(lines, name, *v);
    if (form == FieldWrite::number) addNumber(lines, name, *v);
    if (form == FieldWrite::fixed2 || form == FieldWrite::fixed6)
      addProperty(lines, name, fixedText(*v, form == FieldWrite::fixed2 ? 2 : 6));
  }
  void put(FieldWrite form, const std::string& name, const S::Flag& v) {
    if (v && form == FieldWrite::trueFalse) addProperty(lines, name, *v ? "True" : "False");
    if (v && form == FieldWrite::oneZero) addProperty(lines, name, *v ? "1" : "0");
  }
  // The form text writes an empty string as well, nonEmptyText does not.
  void put(FieldWrite form, const std::string& name, const S::Text& v) {
    if (v && (form == FieldWrite::text || (form == FieldWrite::nonEmptyText && !v->empty())))
      addEscapedText(lines, name, *v);
  }
  // Plain bools and curves have no line of their own here; the empty overloads let std::visit
  // compile for each type a row may hold.
  void put(FieldWrite, const std::string&, bool) {}
  void put(FieldWrite, const std::string&, const S::Curve&) {}

  // A field whose row gives its written form.
  void field(const DevelopField& row) {
    // The byHand rows are written by appendCameraRawLines itself. Writing them here too would
    // repeat an attribute, which XML forbids.
    if (row.write == FieldWrite::none || row.write == FieldWrite::byHand) return;
    const std::string name = "crs:" + std::string(row.name);
    std::visit([&](auto member) { put(row.write, name, s.*member); }, row.field);
  }
  void text(FieldMember member, std::string_view value) { addEscapedText(lines, nameOf(member), value); }
  void property(FieldMember member, std::string_view value) { addProperty(lines, nameOf(member), value); }
  // "False" for a switch turned off while what it switches is there.
  void switchedOff(S::Flag S::*member, bool present) {
    // The comparison holds only for a switch that is set and false; an unset one writes nothing,
    // and neither does one that is on.
    if (s.*member == false && present) property(member, "False");
  }
  // The 2012 form when set, else the legacy form; at most one line.
  void either(S::Real S::*field2012, S::Real S::*legacy, bool roundedForm) {
    // Being set decides, not the value: exposure2012 = 0 beside exposure = 1.5 writes the 2012
    // line with 0 and drops the 1.5.
    const bool modern = (s.*field2012).has_value();
    const auto& v = modern ? s.*field2012 : s.*legacy;
    if (!v) return;
    const std::string name = nameOf(modern ? field2012 : legacy);
    if (roundedForm) {
      addRoundedInteger(lines, name, *v);
    } else {
      addNumber(lines, name, *v);
    }
  }
};

} // namespace

const std::set<std::string>& writtenDevelopNames() {
  static const std::set<std::string> names = [] {
    // The Lab link has no row in the field table, so its name is put in by hand. Rows marked
    // byHand count as written names too.
    std::set<std::string> out = {"crs:JWToneCurveLabLink"};
    for (const DevelopField& row : developFields())
      if (row.write != FieldWrite::none) out.insert("crs:" + std::string(row.name));
    return out;
  }();
  return names;
}

void appendCameraRawLines(PropertyLines& lines, const CameraRawSettings& s) {
  Writer w{lines, s};
  // Version, process version, white balance, camera profile and grayscale get a line even when
  // unset, with the fallback named in the call.
  w.text(&S::version, s.version.value_or("18.0"));
  w.text(&S::processVersion, s.processVersion.value_or("15.4"));
  w.either(&S::exposure2012, &S::exposure, false);
  w.either(&S::contrast2012, &S::contrast, true);
  w.either(&S::highlights2012, &S::highlights, true);
  w.either(&S::shadows2012, &S::shadows, true);
  w.either(&S::whites2012, &S::whites, true);
  w.either(&S::blacks2012, &S::blacks, true);
  w.either(&S::clarity2012, &S::clarity, true);
  w.text(&S::whiteBalance, s.whiteBalance.value_or("As Shot"));
  // The crop values are tested for being set, so cropLeft = 0 is enough to write the switch, as
  // "False" when hasCrop is off.
  if (s.hasCrop || s.cropTop || s.cropLeft || s.cropBottom || s.cropRight || s.cropAngle)
    w.property(&S::hasCrop, s.hasCrop ? "True" : "False");
  w.text(&S::cameraProfile, s.cameraProfile.value_or("Embedded"));
  w.property(&S::convertToGrayscale, s.convertToGrayscale.value_or(false) ? "True" : "False");
  // Follows table order, so the position of a row in kFieldSpecs fixes the place of its line.
  for (const DevelopField& row : developFields()) w.field(row);
  w.switchedOff(&S::jwLUTEnabled, nonEmpty(s.jwLUTPath) || nonEmpty(s.jwLUTName));
  w.switchedOff(&S::jwOFXEnabled, nonEmpty(s.jwOFXPlugin));
  w.switchedOff(&S::jwColorWheelsEnabled, nonEmpty(s.jwColorWheels));
  w.switchedOff(&S::jwHSLEnabled, nonEmpty(s.jwHSLCurves));
  // An unset link counts as linked in labCurves, so leaving out the true case loses nothing.
  if (s.jwToneCurveLabLink == false) addProperty(lines, "crs:JWToneCurveLabLink", "False");
  if (nonEmpty(s.jwNegative) && *s.jwNegative != "{}") w.text(&S::jwNegative, *s.jwNegative);
  // An angle under 0.01 either way is taken as none: 0.004 writes no line, -0.5 does.
  if (s.jwStraighten && std::fabs(*s.jwStraighten) >= 0.01)
    w.property(&S::jwStraighten, fixedText(*s.jwStraighten, 3));
  w.property(&S::hasSettings, "True");
}

std::optional<std::vector<float>> normalisedCurve(const std::optional<std::vector<CurvePoint>>& points) {
  if (!points || points->size() < 2) return std::nullopt;
  std::vector<float> out;
  out.reserve(points->size() * 2);
  auto unit = [](double v) {
    // std::clamp would hand a NaN through, so it is turned into 0 before.
    if (std::isnan(v)) return 0.0f;
    return static_cast<float>(std::clamp(v / 255.0, 0.0, 1.0));
  };
  bool identity = true;
  for (const auto& p : *points) {
    const float x = unit(p.x), y = unit(p.y);
    // Compared after clamping: (300, 255) becomes (1, 1) and lies on the diagonal, while (128,
    // 129) is off by 1 / 255 = 0.0039 and makes the curve a real one.
    if (std::fabs(y - x) > kIdentityTolerance) identity = false;
    out.push_back(x);
    out.push_back(y);
  }
  if (identity) return std::nullopt;
  return out;
}

std::optional<std::string> curveText(const std::vector<float>& values) {
  if (values.size() < 4 || values.size() % 2 != 0) return std::nullopt;
  // The same test as in normalisedCurve, needed again because labCurves fills in {0, 0, 1, 1} for
  // a missing curve, which must give no text here.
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
  // Linked unless the switch is set to false. The b curve is then replaced even by a missing a
  // curve, so a stored b has no effect on its own.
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
    // An identity curve leaves its place empty but keeps its bar: with L alone changed the result
    // is "lab:", the points of L and "||".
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
  // An array without objects also gives true, with out empty; callers must test the size
  // themselves.
  return true;
}

std::optional<std::string> enabledChainLayers(const std::optional<std::string>& chain) {
  using Kind = vxjson::JsonValue::Kind;
  std::vector<vxjson::JsonValue> steps;
  if (!jsonObjectList(chain, steps) || steps.size() < 2) return std::nullopt;
  // The base step is checked too. A step with no "kind", or one that is not a string, passes as a
  // develop step.
  for (const auto& step : steps) {
    const auto* kind = step.find("kind");
    if (kind && kind->kind == Kind::String && kind->string != "develop") return std::nullopt;
  }
  vxjson::JsonValue layers = vxjson::JsonValue::array();
  // Step 0 is the base and stays out. A missing "enabled" counts as on, so of three steps with
  // "enabled": 0 in the last, just the middle one is returned.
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
