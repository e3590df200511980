// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read from and written into sidecar text.
//
// Index of sections (search for the "// ====" lines):
//   1. The develop map read from a packet: its defaults and indexed arrays
//   2. The develop-settings value reader
//   3. The value parsers of the develop fields' number lists
//   4. The flat settings map the render arguments and the writer read
//   5. The legacy sliders of older sidecars
//   6. The writer of the develop and the chain (the plan of each field group, the number and
//      curve texts, the packet written in place)
//   7. The develop and the chain as dictionaries, read from and written into a packet
#include "decode/develop_map.h"

#include "decode/chain_document.h"
#include "decode/develop_slots.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/compat/number_conversion.h"
#include "foundation/log.h"
#include "xmp/develop_settings.h"
#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

// ==== 1. The develop map read from a packet ====================================================

namespace pm::decode {

namespace develop_map_detail {

void setNumber(JWDevelopSettingMap& map, std::string_view key, double value) {
  map.insert_or_assign(std::string(key), JWDevelopSetting::ofNumber(value));
}

void setText(JWDevelopSettingMap& map, std::string_view key, std::string_view value) {
  map.insert_or_assign(std::string(key), JWDevelopSetting::ofText(std::string(value)));
}

using pm::xmp::CameraRawSettings;
using S = CameraRawSettings;

// The texts of a reading's bounded values.
using Notes = std::vector<std::string>;
using pm::xmp::noteNumber;

// The straighten angle's range, as the crop tool keeps it.
constexpr double kMaxStraighten = 45;

constexpr int32_t kTemperatureSlot = 1, kTintSlot = 2;

// A number field's value as a double; none when the field is empty or not a number field.
std::optional<double> numberOf(const S& s, const pm::xmp::FieldMember& member) {
  return std::visit(
      [&](auto m) -> std::optional<double> {
        const auto& field = s.*m;
        using T = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<T, S::Real>)
          return field;
        else if constexpr (std::is_same_v<T, S::Whole>)
          return field ? std::optional<double>(*field) : std::nullopt;
        else
          return std::nullopt;
      },
      member);
}

// Each slot's fields in the record: under its name and under its other spelling.
struct SlotFields {
  std::optional<pm::xmp::FieldMember> named, older;
};
const std::vector<SlotFields>& slotFields() {
  static const std::vector<SlotFields> table = [] {
    std::vector<SlotFields> out(pm::editor::developSlots().size());
    for (const pm::xmp::DevelopField& row : pm::xmp::developFields()) {
      if (row.slot < 0 || static_cast<size_t>(row.slot) >= out.size()) continue;
      const auto& slot = pm::editor::developSlots()[static_cast<size_t>(row.slot)];
      (row.name == slot.fieldName ? out[static_cast<size_t>(row.slot)].named
                                  : out[static_cast<size_t>(row.slot)].older) = row.field;
    }
    return out;
  }();
  return table;
}

// The white balance when the record says it otherwise than as the slots' own offsets: the
// program's own offset fields, a white balance in kelvin (converted through the photo's
// as-shot white), or the incremental offsets of an ordinary image. None: the Temperature and
// Tint fields hold the offsets, as older sidecars of the program wrote them.
std::optional<JWWhiteOffsets> whiteOffsetsOf(const S& s, const JWAsShotWhite& asShot, Notes& notes) {
  if (s.jwTemperature || s.jwTint)
    return JWWhiteOffsets{double(s.jwTemperature.value_or(0)), double(s.jwTint.value_or(0))};
  if (s.temperature && std::abs(*s.temperature) > 100) {
    const std::string_view mode = s.whiteBalance ? trimmedText(*s.whiteBalance) : std::string_view();
    if (mode.empty() || mode == "As Shot") return JWWhiteOffsets{}; // the shot's own, as recorded
    const double kelvin = *s.temperature;
    if (auto offsets = JWOffsetsFromWrittenKelvin({kelvin, s.tint.value_or(0)}, asShot)) return offsets;
    notes.push_back("Temperature: " + noteNumber(kelvin) + " K not usable, read as shot");
    return JWWhiteOffsets{};
  }
  if (s.incrementalTemperature || s.incrementalTint)
    return JWWhiteOffsets{double(s.incrementalTemperature.value_or(0)),
                          double(s.incrementalTint.value_or(0))};
  return std::nullopt;
}

// The 101 slots; the short form is kept unless a later slot left its default. Every slot ends
// within its range.
void slotsOf(const S& s, JWDevelopSettingMap& map, const std::optional<JWWhiteOffsets>& white, Notes& notes,
             std::vector<int32_t>& olderOnly) {
  const auto& rows = pm::editor::developSlots();
  const std::vector<SlotFields>& fields = slotFields();
  std::vector<double> slots(rows.size(), 0.0);
  for (const auto& row : rows) {
    const auto index = static_cast<size_t>(row.slot);
    if (white && (row.slot == kTemperatureSlot || row.slot == kTintSlot)) {
      const double value = row.slot == kTemperatureSlot ? white->temperature : white->tint;
      slots[index] = pm::editor::boundedSlotValue(row.slot, value);
      continue;
    }
    std::string_view read = row.fieldName;
    std::optional<double> value = fields[index].named ? numberOf(s, *fields[index].named) : std::nullopt;
    if (!value && fields[index].older) {
      value = numberOf(s, *fields[index].older);
      read = row.altName;
      if (value) olderOnly.push_back(row.slot);
    }
    // A kelvin Temperature is not an offset.
    if (value && row.slot == kTemperatureSlot && std::fabs(*value) > 100) value.reset();
    if (!value) {
      slots[index] = row.defaultValue;
      continue;
    }
    const double bounded = pm::editor::boundedSlotValue(row.slot, *value);
    if (bounded != *value)
      notes.push_back(std::string(read) + ": " + noteNumber(*value) + " read as " + noteNumber(bounded));
    slots[index] = bounded;
  }
  bool longForm = false;
  for (size_t i = pm::editor::kDevelopSlotShortCount; i < rows.size(); ++i) {
    if (std::fabs(slots[i] - rows[i].defaultValue) > 1e-6) longForm = true;
  }
  if (!longForm) slots.resize(pm::editor::kDevelopSlotShortCount);
  JWSetIndexedArray(map, "cr.adj.", slots);
}

// A curve of the 0..255 scale as the develop's flat points on 0..1.
std::vector<double> unitPoints(const std::vector<pm::xmp::CurvePoint>& points) {
  std::vector<double> out;
  out.reserve(2 * points.size());
  for (const pm::xmp::CurvePoint& p : points) {
    out.push_back(std::clamp(p.x / 255.0, 0.0, 1.0));
    out.push_back(std::clamp(p.y / 255.0, 0.0, 1.0));
  }
  return out;
}

void curvesOf(const S& s, JWDevelopSettingMap& map, Notes& notes) {
  std::vector<double> points;
  size_t dropped = 0;
  if (s.jwCurve && parseCurvePoints(*s.jwCurve, points, &dropped)) {
    if (dropped)
      notes.push_back("JWCurve: " + std::to_string(points.size() / 2 + dropped) + " points, the first " +
                      std::to_string(points.size() / 2) + " kept");
    JWSetIndexedArray(map, "cr.tc.", points);
  } else if (s.toneCurvePV2012 && s.toneCurvePV2012->size() >= 2) {
    // The master curve as other programs write it, when the program's own is absent.
    points = unitPoints(*s.toneCurvePV2012);
    if (!isIdentityCurve(points)) JWSetIndexedArray(map, "cr.tc.", points);
  }
  const std::pair<const S::Curve*, std::string_view> rgb[] = {{&s.toneCurvePV2012Red, "cr.tcR."},
                                                              {&s.toneCurvePV2012Green, "cr.tcG."},
                                                              {&s.toneCurvePV2012Blue, "cr.tcB."}};
  for (const auto& [curve, prefix] : rgb) {
    if (!*curve || (*curve)->size() < 2) continue;
    points = unitPoints(**curve);
    if (!isIdentityCurve(points)) JWSetIndexedArray(map, prefix, points);
  }
  bool labWritten = false;
  const std::pair<const S::Curve*, std::string_view> lab[] = {
      {&s.jwToneCurveLabL, "cr.tcL."}, {&s.jwToneCurveLabA, "cr.tcLa."}, {&s.jwToneCurveLabB, "cr.tcLb."}};
  for (const auto& [curve, prefix] : lab) {
    if (!*curve || (*curve)->size() < 2) continue;
    points = unitPoints(**curve);
    if (isIdentityCurve(points)) continue;
    JWSetIndexedArray(map, prefix, points);
    labWritten = true;
  }
  if (s.jwToneCurveLabLink == false)
    setNumber(map, "cr.tcABLink", 0);
  else if (labWritten)
    setNumber(map, "cr.tcABLink", 1);
}

void flagOf(const S::Flag& flag, JWDevelopSettingMap& map, std::string_view key) {
  if (flag) setNumber(map, key, *flag ? 1 : 0);
}

// A trimmed text written under the key when it is not empty and not the neutral word.
void trimmedOf(const S::Text& text, JWDevelopSettingMap& map, std::string_view key,
               std::string_view neutral) {
  if (!text) return;
  std::string_view value = trimmedText(*text);
  if (!value.empty() && value != neutral) setText(map, key, value);
}

void cropOf(const S& s, JWDevelopSettingMap& map) {
  if (!s.hasCrop || !s.cropLeft || !s.cropTop || !s.cropRight || !s.cropBottom) return;
  const double l = *s.cropLeft, t = *s.cropTop, r = *s.cropRight, b = *s.cropBottom;
  if (!pm::editor::isValidCrop(l, t, r, b)) return;
  setNumber(map, "cr.cropL", l);
  setNumber(map, "cr.cropT", t);
  setNumber(map, "cr.cropR", r);
  setNumber(map, "cr.cropB", b);
}

void lutOf(const S& s, JWDevelopSettingMap& map) {
  if (s.jwLUTPath) setText(map, "cr.lutPath", *s.jwLUTPath);
  if (s.jwLUTName)
    setText(map, "cr.lutName", *s.jwLUTName);
  else if (s.jwLUTPath && !s.jwLUTPath->empty())
    setText(map, "cr.lutName", lutNameFromPath(*s.jwLUTPath));
  if (s.jwLUTDomain) setNumber(map, "cr.lutDomain", *s.jwLUTDomain);
  flagOf(s.jwLUTEnabled, map, "cr.lutOn");
  trimmedOf(s.jwLUTInputSpace, map, "cr.lutInputSpace", "working");
  trimmedOf(s.jwLUTInputGamma, map, "cr.lutInputGamma", "linear");
}

void lensOf(const S& s, JWDevelopSettingMap& map) {
  flagOf(s.lensProfileEnable, map, "cr.lensOn");
  if (s.lensProfileName) setText(map, "cr.lensName", trimmedText(*s.lensProfileName));
  if (s.lensProfileSetup) setNumber(map, "cr.lensAuto", trimmedText(*s.lensProfileSetup) == "Custom" ? 0 : 1);
}

void colourOf(const S& s, JWDevelopSettingMap& map, JWDevelopXMPReport& report) {
  trimmedOf(s.jwCameraProfile, map, "cr.profile", {});
  trimmedOf(s.jwCameraProfileLook, map, "cr.profileLook", {});
  trimmedOf(s.jwNodeColorSpace, map, "cr.nodeColorSpace", "working");
  trimmedOf(s.jwNodeGamma, map, "cr.nodeGamma", "linear");
  if (s.jwColorSpace && !trimmedText(*s.jwColorSpace).empty()) {
    report.colorSpace = std::string(trimmedText(*s.jwColorSpace));
    const int32_t index = colorSpaceIndexOf(report.colorSpace);
    if (index >= 1) setText(map, "cr.colorSpace", colorSpaceAt(index).id);
  }
  if (s.jwSource) {
    const std::string source = pm::text::asciiLowercase(trimmedText(*s.jwSource));
    if (source == "fennic" || source == "apple") setText(map, "cr.source", source);
  }
}

} // namespace develop_map_detail

std::string lutNameFromPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return std::string(name);
}

void JWSetIndexedArray(JWDevelopSettingMap& map, std::string_view prefix, const std::vector<double>& values) {
  auto it = map.lower_bound(prefix);
  while (it != map.end() && std::string_view(it->first).starts_with(prefix)) it = map.erase(it);
  std::string key(prefix);
  develop_map_detail::setNumber(map, key + "n", static_cast<double>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    develop_map_detail::setNumber(map, key + std::to_string(i), values[i]);
}

std::vector<double> JWIndexedArray(const JWDevelopSettingMap& map, std::string_view prefix) {
  // Matches the develop map's reading rule: at most 256 elements.
  constexpr double kMaxElements = 256;
  std::string key(prefix);
  auto count = map.find(key + "n");
  if (count == map.end() || count->second.isText || !(count->second.number >= 1)) return {};
  const auto n = ns::detail::saturatingCast<size_t>(std::min(count->second.number, kMaxElements));
  std::vector<double> values(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    auto element = map.find(key + std::to_string(i));
    if (element != map.end() && !element->second.isText) values[i] = element->second.number;
  }
  return values;
}

void JWDevelopDefaults(JWDevelopSettingMap& map) {
  namespace d = develop_map_detail;
  const auto& rows = pm::editor::developSlots();
  std::vector<double> slots;
  for (int32_t i = 0; i < pm::editor::kDevelopSlotShortCount; ++i)
    slots.push_back(rows[static_cast<size_t>(i)].defaultValue);
  JWSetIndexedArray(map, "cr.adj.", slots);
  JWSetIndexedArray(map, "cr.tc.", {0, 0, 1, 1});
  JWSetIndexedArray(map, "cr.cw.",
                    std::vector<double>(std::begin(kColorWheelDefaults), std::end(kColorWheelDefaults)));
  JWSetIndexedArray(map, "cr.hsl.", {});
  constexpr std::pair<std::string_view, double> kNumbers[] = {
      {"cr.wheels", 1}, {"cr.hslOn", 1}, {"cr.bypass", 0},  {"cr.ph", 1},         {"cr.pc", 1},
      {"cr.print", 0},  {"cr.cmyk", 0},  {"cr.denoise", 0}, {"cr.straighten", 0}, {"cr.cropL", 0},
      {"cr.cropT", 0},  {"cr.cropR", 1}, {"cr.cropB", 1},
  };
  for (const auto& [key, value] : kNumbers) d::setNumber(map, key, value);
  d::setText(map, "cr.lutPath", "");
  d::setText(map, "cr.lutName", "");
  d::setNumber(map, "cr.lutDomain", 0);
  d::setNumber(map, "cr.lutOn", 1);
}

bool JWDevelopFromXMP(std::string_view xmpText, JWDevelopSettingMap& map, JWDevelopXMPReport* report,
                      std::string_view source, const JWAsShotWhite& asShot) {
  return JWDevelopFromXMP(xmpText.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(xmpText), map, report,
                          source, asShot);
}

bool JWDevelopFromXMP(const pm::xmp::XmpScan& scan, JWDevelopSettingMap& map, JWDevelopXMPReport* report,
                      std::string_view source, const JWAsShotWhite& asShot) {
  JWDevelopXMPReport local;
  JWDevelopXMPReport& out = report ? *report : local;
  out = JWDevelopXMPReport();
  if (scan.text.empty()) {
    JWDevelopDefaults(map);
    return false;
  }
  pm::xmp::DevelopTextReading reading = pm::xmp::readDevelopSettings(scan);
  out.fields = reading.found;
  out.iccName = std::move(reading.iccName);
  out.bounded = std::move(reading.bounded);
  const bool found = JWDevelopFromSettings(reading.settings, map, &out, asShot);
  pm::xmp::logBoundedDevelop(source, out.bounded);
  return found && out.fields > 0;
}

bool JWDevelopFromSettings(const pm::xmp::CameraRawSettings& s, JWDevelopSettingMap& map,
                           JWDevelopXMPReport* report, const JWAsShotWhite& asShot) {
  namespace d = develop_map_detail;
  JWDevelopXMPReport local;
  JWDevelopXMPReport& out = report ? *report : local;
  JWDevelopDefaults(map);
  // Settings another program has already baked into the pixels are not developed again.
  if (s.alreadyApplied == true) {
    out.fields = 0;
    out.alreadyApplied = true;
    return false;
  }
  out.olderOnlySlots.clear();
  d::slotsOf(s, map, d::whiteOffsetsOf(s, asShot, out.bounded), out.bounded, out.olderOnlySlots);
  d::curvesOf(s, map, out.bounded);

  std::vector<double> values;
  size_t dropped = 0;
  if (s.jwColorWheels && parseColorWheels(*s.jwColorWheels, values)) JWSetIndexedArray(map, "cr.cw.", values);
  if (s.jwHSLCurves && parseHslCurveList(*s.jwHSLCurves, values, &dropped)) {
    if (dropped)
      out.bounded.push_back("JWHSLCurves: " + std::to_string(dropped) + " points past the first " +
                            std::to_string(kMaxCurvePoints) + " of a curve dropped");
    JWSetIndexedArray(map, "cr.hsl.", values);
  }
  d::flagOf(s.jwColorWheelsEnabled, map, "cr.wheels");
  d::flagOf(s.jwHSLEnabled, map, "cr.hslOn");
  if (s.jwSectionsBypassed) d::setNumber(map, "cr.bypass", std::max(*s.jwSectionsBypassed, 0));
  d::flagOf(s.jwPreserveHighlights, map, "cr.ph");
  d::flagOf(s.jwPreserveColors, map, "cr.pc");
  d::flagOf(s.jwPrintSimulation, map, "cr.print");
  d::flagOf(s.jwCMYKSimulation, map, "cr.cmyk");
  d::flagOf(s.jwDenoise, map, "cr.denoise");
  // The straighten angle, else the crop angle other programs write.
  if (const std::optional<double> angle = s.jwStraighten ? s.jwStraighten : s.cropAngle) {
    const double kept = std::clamp(*angle, -d::kMaxStraighten, d::kMaxStraighten);
    if (kept != *angle)
      out.bounded.push_back("JWStraighten: " + d::noteNumber(*angle) + " read as " + d::noteNumber(kept));
    d::setNumber(map, "cr.straighten", kept);
  }
  d::cropOf(s, map);
  d::lutOf(s, map);
  d::lensOf(s, map);
  if (s.jwMasks) d::setText(map, "cr.masks", *s.jwMasks);
  if (s.jwSpots) d::setText(map, "cr.spots", *s.jwSpots);
  d::flagOf(s.jwMaskLimitsNode, map, "cr.maskLimitsNode");
  d::colourOf(s, map, out);
  // The look, the film negative and the OpenFX effect the program writes.
  if (s.jwLook && !s.jwLook->empty()) d::setText(map, "cr.look", *s.jwLook);
  if (s.jwNegative && !s.jwNegative->empty()) d::setText(map, "cr.negative", *s.jwNegative);
  if (s.jwOFXPlugin && !s.jwOFXPlugin->empty()) {
    d::setText(map, "cr.ofxPlugin", *s.jwOFXPlugin);
    if (s.jwOFXParams && !s.jwOFXParams->empty()) d::setText(map, "cr.ofxParams", *s.jwOFXParams);
    if (s.jwOFXEnabled == false) d::setNumber(map, "cr.ofxOn", 0);
  }
  out.cameraProfile = s.cameraProfile.value_or(std::string());
  return true;
}

} // namespace pm::decode

// ==== 2. The develop-settings value reader =======================================================

namespace pm::decode {

const pm::xmp::PhotoDescriptions& CrsTextReader::roles() {
  if (given_) return *given_;
  if (!own_) own_ = pm::xmp::photoDescriptions(text_, tags_);
  return *own_;
}

bool CrsTextReader::text(std::string_view localName, std::string& out) {
  XmpValueRange range;
  if (!present_) {
    range = findXmpProperty(text_, tags_, roles(), pm::xmp::ns::kDevelopSettings, localName);
  } else if (const auto at = present_->find(localName); at != present_->end()) {
    range = at->second;
  }
  if (!range.found || range.end < range.start || range.end > text_.size()) return false;
  std::string_view raw = text_.substr(range.start, range.end - range.start);
  if (!range.isAttribute && raw.find('<') != std::string_view::npos)
    out.assign(raw);
  else
    out = decodeXmlEntities(raw);
  ++found_;
  return true;
}

bool CrsTextReader::number(std::string_view localName, double& out) {
  std::string value;
  return text(localName, value) && parseNumberText(value, out);
}

bool CrsTextReader::flag(std::string_view localName, bool& out) {
  std::string value;
  return text(localName, value) && parseFlagText(value, out);
}

} // namespace pm::decode

// ==== 3. The value parsers =======================================================================

namespace pm::decode {

namespace value_parsers_detail {

double clampUnit(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// "x,y" with both parts numbers: the point appended clamped to [0, 1] after dividing by scale.
bool appendPoint(std::string_view text, double scale, std::vector<double>& out) {
  auto parts = splitText(text, ',');
  double x = 0, y = 0;
  if (parts.size() != 2 || !parseNumberText(parts[0], x) || !parseNumberText(parts[1], y)) return false;
  out.push_back(clampUnit(x / scale));
  out.push_back(clampUnit(y / scale));
  return true;
}

} // namespace value_parsers_detail

std::string_view trimmedText(std::string_view text) {
  return pm::xmp::xml::trimmedCSpace(text);
}

std::vector<std::string_view> splitText(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace value_parsers_detail {
// strtod in the C locale over the whole text; false when it stops short.
bool readWholeNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  // strtod needs a terminated copy; an inner NUL would stop it short and fail the whole test.
  const std::string copy(text);
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  out = strtod_l(copy.c_str(), &end, cLocale);
  return end == copy.c_str() + copy.size();
}
} // namespace value_parsers_detail

bool readWholeFiniteNumber(std::string_view text, double& out) {
  double value = 0;
  if (!value_parsers_detail::readWholeNumber(text, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool parseNumberText(std::string_view text, double& out) {
  const std::optional<double> value = pm::xmp::parseFiniteNumber(text);
  if (value) out = *value;
  return value.has_value();
}

bool parseFlagText(std::string_view text, bool& out) {
  const std::string lower = pm::text::asciiLowercase(trimmedText(text));
  if (lower == "true" || lower == "1") {
    out = true;
    return true;
  }
  if (lower == "false" || lower == "0") {
    out = false;
    return true;
  }
  return false;
}

bool parseCurvePoints(std::string_view text, std::vector<double>& out, size_t* dropped) {
  namespace d = value_parsers_detail;
  out.clear();
  if (dropped) *dropped = 0;
  if (text.find(';') != std::string_view::npos) {
    size_t extra = 0;
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view segment = text.substr(start, end - start);
      start = end + 1;
      if (trimmedText(segment).empty()) continue;
      if (out.size() >= 2 * kMaxCurvePoints) {
        ++extra;
        continue;
      }
      if (!d::appendPoint(segment, 1.0, out)) {
        out.clear();
        return false;
      }
    }
    if (out.size() < 4) {
      out.clear();
      return false;
    }
    if (dropped) *dropped = extra;
    return true;
  }
  auto heights = splitText(text, ',');
  if (heights.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    double y = 0;
    if (!parseNumberText(heights[i], y)) {
      out.clear();
      return false;
    }
    out.push_back(kFiveHeightAbscissae[i]);
    out.push_back(d::clampUnit(y));
  }
  return true;
}

bool parseHslCurveList(std::string_view text, std::vector<double>& out, size_t* dropped) {
  namespace d = value_parsers_detail;
  out.clear();
  if (dropped) *dropped = 0;
  size_t extra = 0;
  std::array<std::vector<double>, 6> lists;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = segment.find(':');
    if (colon == std::string_view::npos) continue;
    double h = 0;
    if (!parseNumberText(segment.substr(0, colon), h) || h < 0 || h >= 6) continue;
    auto& list = lists[static_cast<size_t>(h)];
    const std::string_view points = segment.substr(colon + 1);
    for (size_t at = 0; at <= points.size();) {
      size_t bar = points.find('|', at);
      if (bar == std::string_view::npos) bar = points.size();
      const std::string_view point = points.substr(at, bar - at);
      at = bar + 1;
      if (list.size() >= 2 * kMaxCurvePoints) {
        ++extra;
        continue;
      }
      d::appendPoint(point, 1.0, list);
    }
  }
  bool neutral = true;
  for (const auto& list : lists) {
    out.push_back(static_cast<double>(list.size() / 2));
    for (size_t i = 0; i < list.size(); ++i) {
      out.push_back(list[i]);
      if (i % 2 == 1 && std::fabs(list[i] - 0.5) > 0.0005) neutral = false;
    }
  }
  if (neutral) {
    out.clear();
    return false;
  }
  if (dropped) *dropped = extra;
  return true;
}

bool parseRdfPointSequence(std::string_view text, std::vector<double>& out, size_t* dropped) {
  out.clear();
  const auto points = pm::xmp::parseCurveContent(text, dropped);
  if (!points) return false;
  out.reserve(2 * points->size());
  for (const pm::xmp::CurvePoint& p : *points) {
    out.push_back(value_parsers_detail::clampUnit(p.x / 255.0));
    out.push_back(value_parsers_detail::clampUnit(p.y / 255.0));
  }
  return true;
}

bool parseColorWheels(std::string_view text, std::vector<double>& out) {
  out.clear();
  for (std::string_view part : splitText(text, ',')) {
    double v = 0;
    if (parseNumberText(part, v)) out.push_back(v);
  }
  if (out.size() < 16) {
    out.clear();
    return false;
  }
  out.resize(std::min<size_t>(out.size(), 19));
  for (size_t i = out.size(); i < 19; ++i) out.push_back(kColorWheelDefaults[i]);
  return true;
}

bool isIdentityCurve(const std::vector<double>& points) {
  if (points.size() < 4 || points.size() % 2 != 0) return true;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    if (std::fabs(points[i + 1] - points[i]) > 0.002) return false;
  }
  return true;
}

} // namespace pm::decode

// ==== 4. The flat settings map ===================================================================

namespace pm::decode {

namespace settings_map_detail {

// The most elements an indexed array is read with: far above the longest develop array (the
// HSL curves), so a count from a damaged file cannot make a reader allocate without bound.
constexpr double kMaxArrayElements = 256;

const JWDevelopSetting* number(const JWSettingsMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() || it->second.isText ? nullptr : &it->second;
}

// The number under the key of a develop dictionary, when it holds one.
std::optional<double> number(const ns::Dict& map, std::string_view key) {
  const ns::Any* value = map.find(key);
  if (!value) return std::nullopt;
  using K = ns::Any::Kind;
  switch (value->kind) {
  case K::Bool:
  case K::Int:
  case K::UInt:
  case K::Double:
    return value->doubleValue();
  default:
    return std::nullopt;
  }
}

// The indexed array under the prefix, each element through element (missing elements 0).
template <class Map, class Element>
bool readArray(const Map& map, std::string_view prefix, std::vector<float>& out, const Element& element) {
  out.clear();
  std::string key(prefix);
  key += 'n';
  const std::optional<double> count = element(map, key);
  if (!count) return false;
  const double n = std::isnan(*count) ? 0.0 : std::clamp(std::trunc(*count), 0.0, kMaxArrayElements);
  const auto elements = static_cast<size_t>(n);
  out.reserve(elements);
  for (size_t i = 0; i < elements; ++i) {
    key.assign(prefix);
    key += std::to_string(i);
    const std::optional<double> value = element(map, key);
    out.push_back(value ? clampedFloat(*value) : 0.0f);
  }
  return true;
}

} // namespace settings_map_detail

JWSettingsMap JWSettingsMapFromDict(const ns::Dict& dict) {
  using K = ns::Any::Kind;
  JWSettingsMap map;
  for (const auto& [key, value] : dict) {
    switch (value.kind) {
    case K::Bool:
    case K::Int:
    case K::UInt:
    case K::Double:
      map.emplace(key, JWDevelopSetting::ofNumber(value.doubleValue()));
      break;
    case K::String:
      map.emplace(key, JWDevelopSetting::ofText(value.text));
      break;
    default: // null, data, arrays and dictionaries carry no setting
      break;
    }
  }
  return map;
}

ns::Dict JWDevelopDictOf(const JWSettingsMap& map) {
  ns::Dict develop;
  for (const auto& [key, setting] : map) {
    if (setting.isText)
      develop.set(key, setting.text);
    else
      develop.set(key, setting.number);
  }
  return develop;
}

bool boolValue(const JWSettingsMap& map, std::string_view key, bool defaultValue) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  return s ? s->number != 0 : defaultValue; // NaN != 0
}

float floatValue(const JWSettingsMap& map, std::string_view key, float defaultValue) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  return s ? clampedFloat(s->number) : defaultValue;
}

bool doubleValue(const JWSettingsMap& map, std::string_view key, double& out) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  if (!s) return false;
  out = s->number;
  return true;
}

bool stringValue(const JWSettingsMap& map, std::string_view key, std::string& out) {
  auto it = map.find(key);
  if (it == map.end() || !it->second.isText) return false;
  out = it->second.text;
  return true;
}

bool floatArray(const JWSettingsMap& map, std::string_view prefix, std::vector<float>& out) {
  return settings_map_detail::readArray(
      map, prefix, out, [](const JWSettingsMap& m, std::string_view key) -> std::optional<double> {
        const JWDevelopSetting* s = settings_map_detail::number(m, key);
        if (!s) return std::nullopt;
        return s->number;
      });
}

bool boolValue(const ns::Dict& map, std::string_view key, bool defaultValue) {
  const std::optional<double> n = settings_map_detail::number(map, key);
  return n ? *n != 0 : defaultValue; // NaN != 0
}

float floatValue(const ns::Dict& map, std::string_view key, float defaultValue) {
  const std::optional<double> n = settings_map_detail::number(map, key);
  return n ? clampedFloat(*n) : defaultValue;
}

bool doubleValue(const ns::Dict& map, std::string_view key, double& out) {
  const std::optional<double> n = settings_map_detail::number(map, key);
  if (!n) return false;
  out = *n;
  return true;
}

bool stringValue(const ns::Dict& map, std::string_view key, std::string& out) {
  const ns::Any* value = map.find(key);
  if (!value || value->kind != ns::Any::Kind::String) return false;
  out = value->text;
  return true;
}

bool floatArray(const ns::Dict& map, std::string_view prefix, std::vector<float>& out) {
  return settings_map_detail::readArray(map, prefix, out, [](const ns::Dict& m, std::string_view key) {
    return settings_map_detail::number(m, key);
  });
}

float clampedFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

} // namespace pm::decode

// ==== 5. The legacy sliders ======================================================================

namespace pm::decode {

namespace legacy_sliders_detail {

bool isNumber(const ns::Any& value) {
  return value.kind == ns::Any::Kind::Int || value.kind == ns::Any::Kind::UInt ||
         value.kind == ns::Any::Kind::Double;
}

} // namespace legacy_sliders_detail

int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap) {
  if (sidecarText.empty() || developMap.empty()) return 0;
  return restLegacySliders(pm::xmp::scanXmpText(sidecarText), developMap);
}

int32_t restLegacySliders(const pm::xmp::XmpScan& scan, ns::Dict& developMap) {
  if (scan.text.empty() || developMap.empty()) return 0;
  JWDevelopSettingMap map;
  JWDevelopXMPReport report;
  JWDevelopFromSettings(pm::xmp::readDevelopSettings(scan).settings, map, &report);
  return restLegacySliders(report, developMap);
}

int32_t restLegacySliders(const JWDevelopXMPReport& report, ns::Dict& developMap) {
  namespace lsd = legacy_sliders_detail;
  int32_t count = 0;
  for (const int32_t slot : report.olderOnlySlots) {
    const pm::editor::DevelopSlot& row = pm::editor::developSlots()[static_cast<size_t>(slot)];
    const std::string key = "cr.adj." + std::to_string(row.slot);
    const ns::Any* value = developMap.find(key);
    if (!value || !lsd::isNumber(*value)) continue;
    if (std::fabs(value->doubleValue() - row.defaultValue) < 1e-9) continue;
    developMap.set(key, row.defaultValue);
    ++count;
  }
  if (count > 0)
    pm::log::write(
        "develop",
        "PV2003: " + std::to_string(count) +
            " legacy slider(s) of the sidecar are not developed (no ...2012 twin): at rest, as on the "
            "Mac");
  return count;
}

} // namespace pm::decode

// ==== 6. The writer of the develop and the chain ================================================

namespace pm::decode {

namespace develop_xmp_writer_detail {

constexpr std::string_view kNs = pm::xmp::ns::kDevelopSettings;
constexpr std::string_view kPrefix = pm::xmp::ns::kDevelopPrefix;

// Within this of a slot's default a value counts as the default.
constexpr double kSlotTolerance = 0.0001;
// Within this of the frame's edge a crop edge counts as the full frame.
constexpr double kCropTolerance = 0.000001;

// "%.*f" of a value, NaN as 0 and infinities as the largest double (so the text stays a number).
std::string fixed(double value, int decimals) {
  if (std::isnan(value)) value = 0;
  if (std::isinf(value)) value = std::copysign(std::numeric_limits<double>::max(), value);
  // The largest double has 309 integer digits; decimals are at most a handful.
  std::array<char, 400> buffer;
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer.data(), result.ptr);
}

// The properties' names of the slot groups written together.
constexpr int32_t kSharpeningAmountSlot = 12;
constexpr int32_t kVignetteAmountSlot = 19;
constexpr int32_t kTemperatureSlot = 1, kTintSlot = 2;

// The old packet, scanned once, as the decisions read it.
class OldPacket {
public:
  explicit OldPacket(const pm::xmp::XmpScan& scan)
      : scan_(scan), roles_(pm::xmp::photoDescriptions(scan.text, scan.tags)),
        present_(pm::xmp::firstPhotoProperties(scan.text, scan.tags, roles_, kNs)) {}

  bool complete() const { return scan_.complete; }
  bool exists(std::string_view name) const { return present_.contains(name); }
  // An attribute's value unescaped, an element's content unescaped unless it holds markup.
  bool text(std::string_view name, std::string& out) const { return reader().text(name, out); }
  bool number(std::string_view name, double& out) const { return reader().number(name, out); }
  bool flag(std::string_view name, bool& out) const { return reader().flag(name, out); }

private:
  CrsTextReader reader() const { return CrsTextReader(scan_.text, scan_.tags, found_, &roles_, &present_); }
  const pm::xmp::XmpScan& scan_;
  const pm::xmp::PhotoDescriptions roles_; // of the scan's tags, found once
  const pm::xmp::PhotoProperties present_; // the develop's properties among them, found once
  mutable int32_t found_ = 0;              // not needed here
};

// The edits the first phase decides.
struct Plan {
  JWXMPPropertyList sets;
  std::vector<std::string> removals;
  std::vector<std::pair<std::string, JWXMPMarkupForPrefix>> elements;

  void set(std::string_view name, std::string value) {
    sets.emplace_back(std::string(name), std::move(value));
  }
  void remove(std::string_view name) { removals.emplace_back(name); }
  void element(std::string_view name, JWXMPMarkupForPrefix markup) {
    elements.emplace_back(std::string(name), std::move(markup));
  }
  // A flag written only when it differs from its default.
  void flag(std::string_view name, bool on, bool defaultOn) {
    if (on == defaultOn)
      remove(name);
    else
      set(name, on ? "True" : "False");
  }
};

struct Reader {
  const JWSettingsMap& map;

  double number(std::string_view key, double defaultValue) const {
    double v = defaultValue;
    doubleValue(map, key, v);
    return v;
  }
  bool has(std::string_view key) const {
    double ignored = 0;
    return doubleValue(map, key, ignored);
  }
  bool text(std::string_view key, std::string& out) const { return stringValue(map, key, out); }
  bool array(std::string_view prefix, std::vector<float>& out) const { return floatArray(map, prefix, out); }
};

std::vector<double> widened(const std::vector<float>& values) {
  return std::vector<double>(values.begin(), values.end());
}

std::vector<float> narrowed(const std::vector<double>& values) {
  return std::vector<float>(values.begin(), values.end());
}

bool curvePresentAndShaped(const Reader& in, std::string_view prefix, std::vector<float>& points) {
  return in.array(prefix, points) && !isIdentityCurve(widened(points));
}

void planSlots(const Reader& in, const OldPacket& old, Plan& plan, std::vector<double>& slots) {
  const auto& rows = pm::editor::developSlots();
  std::vector<float> stored;
  in.array("cr.adj.", stored);
  slots.assign(rows.size(), 0.0);
  // Every slot is written within its range; a value that is not finite as the slot's default.
  for (size_t i = 0; i < rows.size(); ++i)
    slots[i] =
        i < stored.size() ? pm::editor::boundedSlotValue(rows[i].slot, stored[i]) : rows[i].defaultValue;
  for (const auto& row : rows) {
    if (row.group != pm::editor::kSlotGroupNone) continue;
    if (row.slot == kTemperatureSlot || row.slot == kTintSlot) continue; // planWhite's
    const double value = slots[static_cast<size_t>(row.slot)];
    if (std::fabs(value - row.defaultValue) < kSlotTolerance) {
      double written = 0;
      const bool keep =
          old.number(row.fieldName, written) && std::fabs(written - row.defaultValue) < kSlotTolerance;
      if (!keep) plan.remove(row.fieldName);
    } else {
      plan.set(row.fieldName, JWNumberText(value, row.decimals));
    }
    if (!row.altName.empty()) plan.remove(row.altName);
  }
}

// The white balance: the offsets in the program's own fields, and what they mean in the fields
// other readers know. Unchanged, a white balance another program wrote as shot stays.
void planWhite(const OldPacket& old, Plan& plan, const std::vector<double>& slots,
               const JWPhotoWhite& photo) {
  const double temperature = slots[static_cast<size_t>(kTemperatureSlot)];
  const double tint = slots[static_cast<size_t>(kTintSlot)];
  if (std::fabs(temperature) < kSlotTolerance && std::fabs(tint) < kSlotTolerance) {
    plan.remove("JWTemperature");
    plan.remove("JWTint");
    plan.remove("IncrementalTemperature");
    plan.remove("IncrementalTint");
    std::string mode;
    const bool hasMode = old.text("WhiteBalance", mode);
    if (hasMode && trimmedText(mode) != "As Shot") {
      // Back to the photo's own white.
      plan.set("WhiteBalance", "As Shot");
      plan.remove("Temperature");
      plan.remove("Tint");
      return;
    }
    // As shot: a temperature in kelvin (or 0) and its tint are another program's record of the
    // shot; offsets an older write left go.
    double written = 0;
    const bool kelvin = old.number("Temperature", written) && (written == 0 || std::fabs(written) > 100);
    if (!kelvin) {
      plan.remove("Temperature");
      if (!(old.number("Tint", written) && std::fabs(written) < kSlotTolerance)) plan.remove("Tint");
    }
    return;
  }
  const auto own = [&](std::string_view name, double value) {
    if (std::fabs(value) < kSlotTolerance)
      plan.remove(name);
    else
      plan.set(name, JWNumberText(value, 0));
  };
  own("JWTemperature", temperature);
  own("JWTint", tint);
  plan.set("WhiteBalance", "Custom");
  if (photo.raw) {
    const JWKelvinWhite white = JWKelvinFromOffsets({temperature, tint}, photo.asShot);
    plan.set("Temperature", JWNumberText(white.kelvin, 0));
    plan.set("Tint", JWStandardTintText({temperature, tint}, white, photo.asShot));
    plan.remove("IncrementalTemperature");
    plan.remove("IncrementalTint");
  } else {
    plan.set("IncrementalTemperature", JWNumberText(temperature, 0));
    plan.set("IncrementalTint", JWNumberText(tint, 0));
    plan.remove("Temperature");
    plan.remove("Tint");
  }
}

// Sharpening and the post-crop vignette are written whole or not at all.
void planGroup(const OldPacket& old, Plan& plan, const std::vector<double>& slots, int32_t group,
               int32_t amountSlot) {
  const auto& rows = pm::editor::developSlots();
  bool write = std::fabs(slots[static_cast<size_t>(amountSlot)]) >= kSlotTolerance;
  for (const auto& row : rows)
    if (row.group == group && old.exists(row.fieldName)) write = true;
  for (const auto& row : rows) {
    if (row.group != group) continue;
    if (write)
      plan.set(row.fieldName, JWNumberText(slots[static_cast<size_t>(row.slot)], row.decimals));
    else
      plan.remove(row.fieldName);
  }
}

void planLens(const Reader& in, const OldPacket& old, Plan& plan, const std::vector<double>& slots) {
  if (!in.has("cr.lensOn")) return;
  const auto& rows = pm::editor::developSlots();
  if (in.number("cr.lensOn", 0) != 0) {
    plan.set("LensProfileEnable", "True");
    std::string name;
    if (in.text("cr.lensName", name) && !trimmedText(name).empty())
      plan.set("LensProfileName", std::string(trimmedText(name)));
    else
      plan.remove("LensProfileName");
    plan.set("LensProfileSetup", in.number("cr.lensAuto", 1) != 0 ? "LensDefaults" : "Custom");
    for (const auto& row : rows)
      if (row.group == pm::editor::kSlotGroupLensProfile)
        plan.set(row.fieldName, JWNumberText(slots[static_cast<size_t>(row.slot)], row.decimals));
    return;
  }
  if (old.exists("LensProfileEnable"))
    plan.set("LensProfileEnable", "False");
  else
    plan.remove("LensProfileEnable");
  plan.remove("LensProfileName");
  plan.remove("LensProfileSetup");
  for (const auto& row : rows)
    if (row.group == pm::editor::kSlotGroupLensProfile) plan.remove(row.fieldName);
}

JWXMPMarkupForPrefix seqMarkup(const std::vector<float>& points) {
  return [points = JWCurvePoints255(points)](std::string_view, std::string_view rdfPrefix) {
    return JWRDFSeqText(points, rdfPrefix);
  };
}

void planCurves(const Reader& in, const OldPacket& old, Plan& plan) {
  std::vector<float> points;
  // The master curve also in the form other programs read; a straight one they wrote stays.
  if (curvePresentAndShaped(in, "cr.tc.", points)) {
    // A curve read from another program's master curve and left as it was stays in that form.
    std::string content;
    std::vector<double> written;
    const bool unchangedStandard = !old.exists("JWCurve") && old.text("ToneCurvePV2012", content) &&
                                   parseRdfPointSequence(content, written) &&
                                   JWCurvePoints255(points) == JWCurvePoints255(narrowed(written));
    if (!unchangedStandard) {
      plan.set("JWCurve", JWPointListText(points));
      plan.element("ToneCurvePV2012", seqMarkup(points));
    }
  } else {
    plan.remove("JWCurve");
    std::string content;
    std::vector<double> written;
    if (!(old.text("ToneCurvePV2012", content) && parseRdfPointSequence(content, written) &&
          isIdentityCurve(written)))
      plan.remove("ToneCurvePV2012");
  }

  constexpr std::pair<std::string_view, std::string_view> kRgb[] = {{"cr.tcR.", "ToneCurvePV2012Red"},
                                                                    {"cr.tcG.", "ToneCurvePV2012Green"},
                                                                    {"cr.tcB.", "ToneCurvePV2012Blue"}};
  for (const auto& [prefix, name] : kRgb) {
    if (curvePresentAndShaped(in, prefix, points)) {
      plan.element(name, seqMarkup(points));
      continue;
    }
    // An identity curve another program wrote stays.
    std::string content;
    std::vector<double> written;
    if (old.text(name, content) && parseRdfPointSequence(content, written) && isIdentityCurve(written))
      continue;
    plan.remove(name);
  }
  plan.remove("JWToneCurveMode");

  constexpr std::pair<std::string_view, std::string_view> kLab[] = {
      {"cr.tcL.", "JWToneCurveLabL"}, {"cr.tcLa.", "JWToneCurveLabA"}, {"cr.tcLb.", "JWToneCurveLabB"}};
  bool labWritten = false;
  for (const auto& [prefix, name] : kLab) {
    if (curvePresentAndShaped(in, prefix, points)) {
      plan.element(name, seqMarkup(points));
      labWritten = true;
    } else {
      plan.remove(name);
    }
  }
  // The renderer reads a missing link as off; a reader of the packet reads it as on.
  if (in.has("cr.tcABLink")) {
    if (in.number("cr.tcABLink", 0) != 0)
      plan.remove("JWToneCurveLabLink");
    else
      plan.set("JWToneCurveLabLink", "False");
  } else if (labWritten) {
    plan.set("JWToneCurveLabLink", "False");
  } else {
    plan.remove("JWToneCurveLabLink");
  }
}

bool wheelsNeutral(const std::vector<float>& wheels) {
  if (wheels.size() < 16) return true;
  for (size_t i = 0; i < 12; ++i)
    if (!(std::fabs(wheels[i]) < kSlotTolerance)) return false;
  for (size_t i = 12; i < 16; ++i)
    if (!(std::fabs(wheels[i] - 1.0) < kSlotTolerance)) return false;
  return true;
}

void planWheelsAndHsl(const Reader& in, Plan& plan) {
  std::vector<float> wheels;
  const bool wheelsSet = in.array("cr.cw.", wheels) && !wheelsNeutral(wheels);
  if (wheelsSet) {
    std::string text;
    for (size_t i = 0; i < 19; ++i) {
      if (i) text += ',';
      const double value = i < wheels.size() ? wheels[i] : kColorWheelDefaults[i];
      text += fixed(std::isfinite(value) ? value : kColorWheelDefaults[i], 4);
    }
    plan.set("JWColorWheels", std::move(text));
  } else {
    plan.remove("JWColorWheels");
  }
  if (wheelsSet && in.number("cr.wheels", 1) == 0)
    plan.set("JWColorWheelsEnabled", "False");
  else
    plan.remove("JWColorWheelsEnabled");

  std::vector<float> hsl;
  std::string hslText;
  if (in.array("cr.hsl.", hsl)) hslText = JWHSLCurvesText(hsl);
  const bool hslSet = !hslText.empty();
  if (hslSet)
    plan.set("JWHSLCurves", std::move(hslText));
  else
    plan.remove("JWHSLCurves");
  if (hslSet && in.number("cr.hslOn", 1) == 0)
    plan.set("JWHSLEnabled", "False");
  else
    plan.remove("JWHSLEnabled");
}

void planSwitches(const Reader& in, Plan& plan) {
  const double bypass = in.number("cr.bypass", 0);
  if (bypass > 0)
    plan.set("JWSectionsBypassed", JWNumberText(std::floor(bypass), 0));
  else
    plan.remove("JWSectionsBypassed");
  plan.flag("JWPreserveHighlights", in.number("cr.ph", 1) != 0, true);
  plan.flag("JWPreserveColors", in.number("cr.pc", 1) != 0, true);
  plan.flag("JWPrintSimulation", in.number("cr.print", 0) != 0, false);
  plan.flag("JWCMYKSimulation", in.number("cr.cmyk", 0) != 0, false);
  plan.flag("JWDenoise", in.number("cr.denoise", 0) != 0, false);
  // Within the crop tool's range; NaN fails the test below and is not written.
  const double straighten = std::clamp(in.number("cr.straighten", 0), -45.0, 45.0);
  // The crop angle carries the same angle for other readers.
  if (std::fabs(straighten) >= 0.01) {
    plan.set("JWStraighten", JWNumberText(straighten, 4));
    plan.set("CropAngle", JWNumberText(straighten, 4));
  } else {
    plan.remove("JWStraighten");
    plan.remove("CropAngle");
  }
}

void planCrop(const Reader& in, const OldPacket& old, Plan& plan) {
  constexpr std::string_view kEdges[] = {"CropLeft", "CropTop", "CropRight", "CropBottom"};
  const double edges[4] = {in.number("cr.cropL", 0), in.number("cr.cropT", 0), in.number("cr.cropR", 1),
                           in.number("cr.cropB", 1)};
  constexpr double kFull[4] = {0, 0, 1, 1};
  bool full = true;
  for (int i = 0; i < 4; ++i) full = full && std::fabs(edges[i] - kFull[i]) <= kCropTolerance;
  if (pm::editor::isValidCrop(edges[0], edges[1], edges[2], edges[3]) && !full) {
    plan.set("HasCrop", "True");
    for (int i = 0; i < 4; ++i) plan.set(kEdges[i], JWNumberText(edges[i], 6));
    return;
  }
  bool hasCrop = true;
  if (!(old.flag("HasCrop", hasCrop) && !hasCrop)) plan.remove("HasCrop");
  for (int i = 0; i < 4; ++i) {
    double written = 0;
    if (!(old.number(kEdges[i], written) && std::fabs(written - kFull[i]) <= kCropTolerance))
      plan.remove(kEdges[i]);
  }
}

void planLut(const Reader& in, Plan& plan) {
  std::string path, name;
  const bool hasPath = in.text("cr.lutPath", path);
  const bool hasName = in.text("cr.lutName", name);
  if (!hasPath && !hasName) return;
  const bool present = !path.empty() || !name.empty();
  if (!path.empty())
    plan.set("JWLUTPath", path);
  else
    plan.remove("JWLUTPath");
  if (name.empty() && !path.empty()) name = lutNameFromPath(path);
  if (present && !name.empty())
    plan.set("JWLUTName", name);
  else
    plan.remove("JWLUTName");
  const double domain = in.number("cr.lutDomain", 0);
  if (present && domain != 0)
    plan.set("JWLUTDomain", JWNumberText(domain, 0));
  else
    plan.remove("JWLUTDomain");
  if (present && in.number("cr.lutOn", 1) == 0)
    plan.set("JWLUTEnabled", "False");
  else
    plan.remove("JWLUTEnabled");
  std::string space, gamma;
  if (present && in.text("cr.lutInputSpace", space) && !space.empty() && space != "working")
    plan.set("JWLUTInputSpace", space);
  else
    plan.remove("JWLUTInputSpace");
  if (present && in.text("cr.lutInputGamma", gamma) && !gamma.empty() && gamma != "linear")
    plan.set("JWLUTInputGamma", gamma);
  else
    plan.remove("JWLUTInputGamma");
}

// The name a camera profile is shown under: "Embedded", a profile file's name without its
// extension, a bundled profile without its "bundle:" prefix.
std::string profileDisplayName(const std::string& profile) {
  if (profile == "embedded") return "Embedded";
  if (!profile.empty() && profile.front() == '/') return lutNameFromPath(profile); // same cut as a LUT's name
  constexpr std::string_view kBundle = "bundle:";
  if (std::string_view(profile).starts_with(kBundle)) return profile.substr(kBundle.size());
  return profile;
}

void planColour(const Reader& in, const OldPacket& old, std::string_view iccName, Plan& plan) {
  std::string text;
  if (in.text("cr.colorSpace", text) && !colorSpaceAt(colorSpaceIndexOf(text)).id.empty())
    plan.set("JWColorSpace", std::string(colorSpaceAt(colorSpaceIndexOf(text)).id));
  else
    plan.remove("JWColorSpace");

  std::string source;
  if (in.text("cr.source", source)) source = pm::text::asciiLowercase(source);
  if (source == "fennic" || source == "apple")
    plan.set("JWSource", source);
  else
    plan.remove("JWSource");

  if (!iccName.empty())
    plan.set("JWICCProfile", std::string(iccName));
  else
    plan.remove("JWICCProfile");

  std::string profile;
  // The shown name goes with the program's own choice; a name left from an earlier choice goes
  // with it.
  if (in.text("cr.profile", profile) && !profile.empty()) {
    plan.set("JWCameraProfile", profile);
    if (profile != "classic")
      plan.set("CameraProfile", profileDisplayName(profile));
    else if (old.exists("JWCameraProfile"))
      plan.remove("CameraProfile");
  } else {
    if (old.exists("JWCameraProfile")) plan.remove("CameraProfile");
    plan.remove("JWCameraProfile");
  }

  std::string look;
  if (in.text("cr.profileLook", look) && !look.empty()) {
    plan.set("JWCameraProfileLook", look);
    // The look's own fields are written with the prefix the Look element gets.
    plan.element("Look",
                 [escaped = JWXMPEscapeAttribute(look)](std::string_view prefix, std::string_view rdf) {
                   return "\n    <" + std::string(rdf) + ":Description " + std::string(prefix) + ":Name=\"" +
                          escaped + "\" " + std::string(prefix) + ":Amount=\"1\"/>\n   ";
                 });
  } else {
    plan.remove("JWCameraProfileLook");
  }
}

void planMasksAndSpaces(const Reader& in, Plan& plan) {
  // Masks and spots are written only when the map names them: a map of a few settings (a preset,
  // a script's) leaves the sidecar's own as they are. A whole develop that has none names them
  // with empty texts.
  std::string masks;
  if (in.text("cr.masks", masks)) {
    if (!masks.empty())
      plan.set("JWMasks", masks);
    else
      plan.remove("JWMasks");
    if (in.number("cr.maskLimitsNode", 0) != 0 && !masks.empty())
      plan.set("JWMaskLimitsNode", "True");
    else
      plan.remove("JWMaskLimitsNode");
  }
  std::string spots;
  if (in.text("cr.spots", spots)) {
    if (spots.empty() || spots == "[]")
      plan.remove("JWSpots");
    else
      plan.set("JWSpots", spots);
  }
  std::string space, gamma;
  if (in.text("cr.nodeColorSpace", space) && !space.empty() && space != "working")
    plan.set("JWNodeColorSpace", space);
  else
    plan.remove("JWNodeColorSpace");
  if (in.text("cr.nodeGamma", gamma) && !gamma.empty() && gamma != "linear")
    plan.set("JWNodeGamma", gamma);
  else
    plan.remove("JWNodeGamma");
}

// Rounded half away from zero, limited to [0, limit]; NaN as 0.
size_t roundedCount(float value, size_t limit) {
  if (!(value > 0)) return 0; // negative and NaN
  const double rounded = std::round(static_cast<double>(value));
  return rounded >= static_cast<double>(limit) ? limit : static_cast<size_t>(rounded);
}

int32_t scaled255(float coordinate) {
  const double v = std::isnan(coordinate) ? 0.0 : std::clamp(static_cast<double>(coordinate), 0.0, 1.0);
  return static_cast<int32_t>(std::round(v * 255.0));
}

} // namespace develop_xmp_writer_detail

std::string JWStandardTintText(const JWWhiteOffsets& offsets, const JWKelvinWhite& white,
                               const JWAsShotWhite& asShot) {
  const JWKelvinWhite whole{std::nearbyint(white.kelvin), std::nearbyint(white.tint)};
  const std::optional<JWWhiteOffsets> back = JWOffsetsFromWrittenKelvin(whole, asShot);
  const bool exact = back && std::fabs(back->temperature - offsets.temperature) < 0.5 &&
                     std::fabs(back->tint - offsets.tint) < 0.5;
  return JWNumberText(white.tint, exact ? 0 : 1);
}

std::string JWNumberText(double value, int32_t decimals) {
  namespace d = develop_xmp_writer_detail;
  if (decimals <= 0) {
    const auto whole = clampedInteger<long long>(std::nearbyint(value)); // ties to even
    std::array<char, 24> buffer;
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), whole);
    return std::string(buffer.data(), result.ptr);
  }
  std::string text = d::fixed(value, decimals);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string JWPointListText(const std::vector<float>& points) {
  namespace d = develop_xmp_writer_detail;
  std::string out;
  // Coordinates are written within [0, 1], as they are read.
  const auto unit = [](float v) {
    return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
  };
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    if (i) out += ';';
    out += d::fixed(unit(points[i]), 4);
    out += ',';
    out += d::fixed(unit(points[i + 1]), 4);
  }
  return out;
}

std::vector<std::pair<int32_t, int32_t>> JWCurvePoints255(const std::vector<float>& points) {
  namespace d = develop_xmp_writer_detail;
  std::vector<std::pair<int32_t, int32_t>> out;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const int32_t x = d::scaled255(points[i]);
    const int32_t y = d::scaled255(points[i + 1]);
    if (!out.empty() && x <= out.back().first)
      out.back().second = y;
    else
      out.emplace_back(x, y);
  }
  return out;
}

std::string JWRDFSeqText(const std::vector<std::pair<int32_t, int32_t>>& points, std::string_view rdfPrefix) {
  const std::string rdf(rdfPrefix);
  std::string out = "\n    <" + rdf + ":Seq>";
  for (const auto& [x, y] : points)
    out += "\n     <" + rdf + ":li>" + JWXMPEscapeText(std::to_string(x) + ", " + std::to_string(y)) + "</" +
           rdf + ":li>";
  out += "\n    </" + rdf + ":Seq>\n   ";
  return out;
}

std::string JWHSLCurvesText(const std::vector<float>& values) {
  namespace d = develop_xmp_writer_detail;
  struct Curve {
    size_t index, first, count; // first: position of its first x
  };
  std::vector<Curve> curves;
  bool shaped = false;
  size_t pos = 0;
  for (size_t c = 0; c < 6 && pos < values.size(); ++c) {
    const size_t pairsLeft = (values.size() - pos - 1) / 2;
    const size_t count = d::roundedCount(values[pos], pairsLeft);
    ++pos;
    for (size_t i = 0; i < count; ++i)
      if (!(std::fabs(values[pos + 2 * i + 1] - 0.5) <= 0.0005)) shaped = true;
    curves.push_back({c, pos, count});
    pos += 2 * count;
  }
  if (!shaped) return {};
  std::string out;
  for (const Curve& curve : curves) {
    if (curve.count == 0) continue;
    if (!out.empty()) out += ';';
    out += std::to_string(curve.index) + ":";
    for (size_t i = 0; i < curve.count; ++i) {
      if (i) out += '|';
      const auto unit = [](float v) {
        return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0);
      };
      out += d::fixed(unit(values[curve.first + 2 * i]), 4) + "," +
             d::fixed(unit(values[curve.first + 2 * i + 1]), 4);
    }
  }
  return out;
}

bool JWWriteDevelopToXMP(std::string_view oldText, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo) {
  return JWWriteDevelopToXMP(pm::xmp::scanXmpText(oldText), settings, iccName, out, photo);
}

bool JWWriteDevelopToXMP(const pm::xmp::XmpScan& scan, const JWSettingsMap& settings,
                         std::string_view iccName, std::string& out, const JWPhotoWhite& photo) {
  namespace d = develop_xmp_writer_detail;
  const std::string_view oldText = scan.text;
  const d::OldPacket old(scan);
  if (!old.complete()) return false; // the properties behind the fault would be written twice
  const d::Reader in{settings};
  d::Plan plan;
  std::vector<double> slots;
  d::planSlots(in, old, plan, slots);
  d::planWhite(old, plan, slots, photo);
  plan.remove("AlreadyApplied");
  d::planGroup(old, plan, slots, pm::editor::kSlotGroupSharpening, d::kSharpeningAmountSlot);
  d::planGroup(old, plan, slots, pm::editor::kSlotGroupVignette, d::kVignetteAmountSlot);
  d::planLens(in, old, plan, slots);
  d::planCurves(in, old, plan);
  d::planWheelsAndHsl(in, plan);
  d::planSwitches(in, plan);
  d::planCrop(in, old, plan);
  d::planLut(in, plan);
  d::planColour(in, old, iccName, plan);
  d::planMasksAndSpaces(in, plan);
  // The reader takes a field under either spelling of its name, the first met: a field written
  // or removed loses its other spellings, so that what is written is what is read.
  std::vector<std::string> spellings;
  for (const auto& [name, value] : plan.sets) spellings.push_back(name);
  for (const auto& [name, markup] : plan.elements) spellings.push_back(name);
  spellings.insert(spellings.end(), plan.removals.begin(), plan.removals.end());
  for (const std::string& name : spellings)
    for (std::string& other : pm::xmp::otherDevelopSpellings(name)) plan.remove(other);

  // Each step edits the scan of the text the step before it made, scanned once when a step needs
  // it (a scan borrows its text; the final text is left to the caller to scan).
  std::string text(oldText);
  std::optional<pm::xmp::XmpScan> made;
  const pm::xmp::XmpScan* at = &scan; // null while text is newer than its scan
  auto take = [&](std::string next) {
    if (next == text) return;
    text = std::move(next);
    at = nullptr;
  };
  auto scanned = [&]() -> const pm::xmp::XmpScan& {
    if (!at) at = &made.emplace(pm::xmp::scanXmpText(text, true));
    return *at;
  };
  take(JWXMPRemoveProperties(scanned(), d::kNs, plan.removals));
  std::vector<std::string> elementNames;
  for (const auto& element : plan.elements) elementNames.push_back(element.first);
  take(JWXMPRemoveProperties(scanned(), d::kNs, elementNames)); // written afresh below
  if (!plan.sets.empty()) {
    std::string next;
    if (!JWXMPSetProperties(scanned(), d::kNs, d::kPrefix, plan.sets, next)) return false;
    take(std::move(next));
  }
  for (const auto& [name, markup] : plan.elements) {
    std::string next;
    if (!JWXMPSetElementProperty(scanned(), d::kNs, d::kPrefix, name, markup, next)) return false;
    take(std::move(next));
  }
  if (plan.sets.empty() && plan.elements.empty() &&
      std::all_of(text.begin(), text.end(), pm::xmp::xml::isCSpace))
    text = JWXMPNewPacket(d::kPrefix, d::kNs, {});
  out = std::move(text);
  return true;
}

} // namespace pm::decode

// ==== 7. The develop and the chain as dictionaries ===============================================

namespace pm::decode {

ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report,
                                      const JWAsShotWhite& asShot) {
  return JWDevelopSettingsFromSidecar(packet.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(packet),
                                      report, asShot);
}

ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report,
                                      const JWAsShotWhite& asShot) {
  JWDevelopXMPReport info;
  ns::Dict develop = JWDevelopSettingsFromSidecar(packet, info, asShot);
  if (report) *report = JWDevelopReportDict(info);
  return develop;
}

ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, JWDevelopXMPReport& report,
                                      const JWAsShotWhite& asShot) {
  JWSettingsMap map;
  JWDevelopFromXMP(packet, map, &report, {}, asShot); // the map holds the defaults at least
  return JWDevelopDictOf(map);
}

ns::Dict JWDevelopReportDict(const JWDevelopXMPReport& info) {
  ns::Dict r;
  r.set("fields", int64_t{info.fields});
  r.set("iccName", info.iccName);
  r.set("colorSpace", info.colorSpace);
  r.set("cameraProfile", info.cameraProfile);
  return r;
}

std::optional<std::string> JWWriteDevelopIntoXMPText(std::string_view packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo) {
  return JWWriteDevelopIntoXMPText(pm::xmp::scanXmpText(packet), develop, iccName, photo);
}

std::optional<std::string> JWWriteDevelopIntoXMPText(const pm::xmp::XmpScan& packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo) {
  std::string out;
  if (!JWWriteDevelopToXMP(packet, JWSettingsMapFromDict(develop), iccName, out, photo)) return std::nullopt;
  return out;
}

std::optional<std::string> JWChainFromXMP(std::string_view packet) {
  if (packet.empty()) return std::nullopt;
  return JWChainFromXMP(pm::xmp::scanXmpText(packet));
}

std::optional<std::string> JWChainFromXMP(const pm::xmp::XmpScan& packet) {
  if (packet.text.empty()) return std::nullopt;
  std::string chain;
  if (!JWXMPReadProperty(packet, pm::xmp::ns::kCompanion, "Chain", chain)) return std::nullopt;
  return chain;
}

std::string JWChainVersionOf(std::string_view chainText) {
  const std::optional<ChainStepList> steps = JWChainStepsFromJSON(chainText);
  if (!steps) return "1";
  for (const ChainStep& step : *steps)
    if (step && (step->kind != JWChainNodeKind::develop || step->inputs)) return "2";
  return "1";
}

std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, std::string_view packet) {
  return JWWriteChainIntoXMP(chainText, pm::xmp::XmpScan{packet}); // scanned by the setter
}

std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, const pm::xmp::XmpScan& packet) {
  const std::string chain = chainText.empty() ? std::string("[]") : std::string(chainText);
  const JWXMPPropertyList properties = {
      {"Chain", chain}, {"ChainHash", JWChainHash(chain)}, {"ChainVersion", JWChainVersionOf(chain)}};
  std::string out;
  if (!JWXMPSetProperties(packet, pm::xmp::ns::kCompanion, pm::xmp::ns::kCompanionPrefix, properties, out))
    return std::nullopt;
  return out;
}

std::optional<std::string> JWWriteChainStepsIntoXMP(const ChainStepList& steps, std::string_view packet) {
  return JWWriteChainIntoXMP(JWChainStepsToJSON(steps), packet);
}

std::string JWChainHash(std::string_view chainText) {
  return JWSHA256Hex(chainText);
}

} // namespace pm::decode
