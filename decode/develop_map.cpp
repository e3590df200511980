// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read from sidecar text, its defaults and indexed arrays; the develop-settings
// value reader and the value parsers; the flat settings map; the legacy sliders.
#include "decode/develop_map.h"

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

namespace pm::decode {

namespace develop_map_detail {

void setNumber(JWDevelopSettingMap& map, std::string_view key, double value) {
  map.insert_or_assign(std::string(key), JWDevelopSetting::ofNumber(value));
}

void setText(JWDevelopSettingMap& map, std::string_view key, std::string_view value) {
  map.insert_or_assign(std::string(key), JWDevelopSetting::ofText(std::string(value)));
}

struct FlagKey {
  std::string_view property;
  std::string_view key;
};

// Properties read as flags between the HSL curves and the bypass bits, in reading order.
constexpr FlagKey kSectionFlags[] = {
    {"JWColorWheelsEnabled", "cr.wheels"},
    {"JWHSLEnabled", "cr.hslOn"},
};
constexpr FlagKey kRenderFlags[] = {
    {"JWPreserveHighlights", "cr.ph"}, {"JWPreserveColors", "cr.pc"}, {"JWPrintSimulation", "cr.print"},
    {"JWCMYKSimulation", "cr.cmyk"},   {"JWDenoise", "cr.denoise"},
};

struct CurveKey {
  std::string_view property;
  std::string_view prefix;
};
constexpr CurveKey kRgbCurves[] = {{"ToneCurvePV2012Red", "cr.tcR."},
                                   {"ToneCurvePV2012Green", "cr.tcG."},
                                   {"ToneCurvePV2012Blue", "cr.tcB."}};
constexpr CurveKey kLabCurves[] = {
    {"JWToneCurveLabL", "cr.tcL."}, {"JWToneCurveLabA", "cr.tcLa."}, {"JWToneCurveLabB", "cr.tcLb."}};

// The texts of a reading's bounded values.
using Notes = std::vector<std::string>;
using pm::xmp::noteNumber;

// The straighten angle's range, as the crop tool keeps it.
constexpr double kMaxStraighten = 45;

// A finite number under the property; a text that reads as an infinity or NaN is noted.
bool finiteNumber(CrsTextReader& reader, std::string_view property, double& out, Notes& notes) {
  std::string text;
  if (!reader.text(property, text)) return false;
  if (parseNumberText(text, out)) return true;
  if (isNonFiniteNumberText(text)) notes.push_back(std::string(property) + ": not a finite number, not read");
  return false;
}

constexpr int32_t kTemperatureSlot = 1, kTintSlot = 2;

// The white balance when the packet says it otherwise than as the slots' own offsets: the
// program's own offset fields, a white balance in kelvin (converted through the photo's
// as-shot white), or the incremental offsets of an ordinary image. None: the Temperature and
// Tint fields hold the offsets, as older sidecars of the program wrote them.
std::optional<JWWhiteOffsets> whiteOffsetsRead(CrsTextReader& reader, const JWAsShotWhite& asShot, Notes& notes) {
  double temperature = 0, tint = 0;
  const bool ownTemperature = finiteNumber(reader, "JWTemperature", temperature, notes);
  const bool ownTint = finiteNumber(reader, "JWTint", tint, notes);
  if (ownTemperature || ownTint) return JWWhiteOffsets{temperature, tint};
  std::string mode;
  if (reader.text("WhiteBalance", mode)) mode = std::string(trimmedText(mode));
  double kelvin = 0;
  if (finiteNumber(reader, "Temperature", kelvin, notes) && std::fabs(kelvin) > 100) {
    if (mode.empty() || mode == "As Shot") return JWWhiteOffsets{}; // the shot's own, as recorded
    double standardTint = 0;
    finiteNumber(reader, "Tint", standardTint, notes);
    if (auto offsets = JWOffsetsFromKelvin({kelvin, standardTint}, asShot)) return offsets;
    notes.push_back("Temperature: " + noteNumber(kelvin) + " K not usable, read as shot");
    return JWWhiteOffsets{};
  }
  const bool incrementalTemperature = finiteNumber(reader, "IncrementalTemperature", temperature, notes);
  const bool incrementalTint = finiteNumber(reader, "IncrementalTint", tint, notes);
  if (incrementalTemperature || incrementalTint) return JWWhiteOffsets{temperature, tint};
  return std::nullopt;
}

// whiteOffsetsRead with a reader of its own: the fields count, and what they needed bounded is
// noted, only when they gave the white balance (else the slots' reading reads them again).
std::optional<JWWhiteOffsets> whiteOffsets(std::string_view xmpText, const std::vector<XmpTag>& tags,
                                           const JWAsShotWhite& asShot, Notes& notes, int32_t& fields) {
  int32_t probed = 0;
  Notes probeNotes;
  CrsTextReader reader(xmpText, tags, probed);
  std::optional<JWWhiteOffsets> out = whiteOffsetsRead(reader, asShot, probeNotes);
  if (!out) return out;
  fields += probed;
  notes.insert(notes.end(), probeNotes.begin(), probeNotes.end());
  return out;
}

// Reads the 101 slots; the short form is kept unless a later slot left its default. Every slot
// ends within its range.
void readSlots(CrsTextReader& reader, JWDevelopSettingMap& map, const std::optional<JWWhiteOffsets>& white,
               Notes& notes) {
  const auto& rows = pm::editor::developSlots();
  std::vector<double> slots(rows.size(), 0.0);
  for (const auto& row : rows) {
    double value = 0;
    std::string_view read = row.fieldName;
    if (white && (row.slot == kTemperatureSlot || row.slot == kTintSlot)) {
      value = row.slot == kTemperatureSlot ? white->temperature : white->tint;
      slots[static_cast<size_t>(row.slot)] = pm::editor::boundedSlotValue(row.slot, value);
      continue;
    }
    if (!finiteNumber(reader, row.fieldName, value, notes)) {
      read = row.altName;
      if (row.altName.empty() || !finiteNumber(reader, row.altName, value, notes)) {
        value = row.defaultValue;
        read = {};
      }
    }
    if (row.fieldName == "Temperature" && std::fabs(value) > 100) value = row.defaultValue;
    const double bounded = pm::editor::boundedSlotValue(row.slot, value);
    if (!read.empty() && bounded != value)
      notes.push_back(std::string(read) + ": " + noteNumber(value) + " read as " + noteNumber(bounded));
    slots[static_cast<size_t>(row.slot)] = bounded;
  }
  bool longForm = false;
  for (size_t i = pm::editor::kDevelopSlotShortCount; i < rows.size(); ++i) {
    if (std::fabs(slots[i] - rows[i].defaultValue) > 1e-6) longForm = true;
  }
  if (!longForm) slots.resize(pm::editor::kDevelopSlotShortCount);
  JWSetIndexedArray(map, "cr.adj.", slots);
}

void noteDropped(Notes& notes, std::string_view property, size_t kept, size_t dropped) {
  if (dropped == 0) return;
  notes.push_back(std::string(property) + ": " + std::to_string(kept + dropped) + " points, the first " +
                  std::to_string(kept) + " kept");
}

void readCurves(CrsTextReader& reader, JWDevelopSettingMap& map, Notes& notes) {
  std::string text;
  std::vector<double> points;
  size_t dropped = 0;
  if (reader.text("JWCurve", text) && parseCurvePoints(text, points, &dropped)) {
    noteDropped(notes, "JWCurve", points.size() / 2, dropped);
    JWSetIndexedArray(map, "cr.tc.", points);
  } else if (reader.text("ToneCurvePV2012", text) && parseRdfPointSequence(text, points, &dropped)) {
    // The master curve as other programs write it, when the program's own is absent.
    noteDropped(notes, "ToneCurvePV2012", points.size() / 2, dropped);
    if (!isIdentityCurve(points)) JWSetIndexedArray(map, "cr.tc.", points);
  }
  for (const auto& curve : kRgbCurves) {
    if (reader.text(curve.property, text) && parseRdfPointSequence(text, points, &dropped)) {
      noteDropped(notes, curve.property, points.size() / 2, dropped);
      if (!isIdentityCurve(points)) JWSetIndexedArray(map, curve.prefix, points);
    }
  }
  bool labWritten = false;
  for (const auto& curve : kLabCurves) {
    if (reader.text(curve.property, text) && parseRdfPointSequence(text, points, &dropped)) {
      noteDropped(notes, curve.property, points.size() / 2, dropped);
      if (isIdentityCurve(points)) continue;
      JWSetIndexedArray(map, curve.prefix, points);
      labWritten = true;
    }
  }
  bool link = true;
  if (reader.flag("JWToneCurveLabLink", link) && !link)
    setNumber(map, "cr.tcABLink", 0);
  else if (labWritten)
    setNumber(map, "cr.tcABLink", 1);
}

void readFlag(CrsTextReader& reader, JWDevelopSettingMap& map, std::string_view property,
              std::string_view key) {
  bool on = false;
  if (reader.flag(property, on)) setNumber(map, key, on ? 1 : 0);
}

// A trimmed text written under the key when it is not empty and not the neutral word.
void readTrimmed(CrsTextReader& reader, JWDevelopSettingMap& map, std::string_view property,
                 std::string_view key, std::string_view neutral) {
  std::string text;
  if (!reader.text(property, text)) return;
  std::string_view value = trimmedText(text);
  if (!value.empty() && value != neutral) setText(map, key, value);
}

void readCrop(CrsTextReader& reader, JWDevelopSettingMap& map) {
  bool hasCrop = false;
  if (!reader.flag("HasCrop", hasCrop) || !hasCrop) return;
  double l = 0, t = 0, r = 0, b = 0;
  if (!reader.number("CropLeft", l) || !reader.number("CropTop", t) || !reader.number("CropRight", r) ||
      !reader.number("CropBottom", b))
    return;
  if (!pm::editor::isValidCrop(l, t, r, b)) return;
  setNumber(map, "cr.cropL", l);
  setNumber(map, "cr.cropT", t);
  setNumber(map, "cr.cropR", r);
  setNumber(map, "cr.cropB", b);
}

void readLut(CrsTextReader& reader, JWDevelopSettingMap& map) {
  std::string path, name, text;
  const bool hasPath = reader.text("JWLUTPath", path);
  if (hasPath) setText(map, "cr.lutPath", path);
  if (reader.text("JWLUTName", name))
    setText(map, "cr.lutName", name);
  else if (hasPath && !path.empty())
    setText(map, "cr.lutName", lutNameFromPath(path));
  double domain = 0;
  if (reader.number("JWLUTDomain", domain))
    setNumber(map, "cr.lutDomain", std::clamp(std::floor(domain), -2147483648.0, 2147483647.0));
  readFlag(reader, map, "JWLUTEnabled", "cr.lutOn");
  readTrimmed(reader, map, "JWLUTInputSpace", "cr.lutInputSpace", "working");
  readTrimmed(reader, map, "JWLUTInputGamma", "cr.lutInputGamma", "linear");
}

void readLens(CrsTextReader& reader, JWDevelopSettingMap& map) {
  readFlag(reader, map, "LensProfileEnable", "cr.lensOn");
  std::string text;
  if (reader.text("LensProfileName", text)) setText(map, "cr.lensName", trimmedText(text));
  if (reader.text("LensProfileSetup", text))
    setNumber(map, "cr.lensAuto", trimmedText(text) == "Custom" ? 0 : 1);
}

void readColour(CrsTextReader& reader, JWDevelopSettingMap& map, JWDevelopXMPReport& report) {
  std::string text;
  readTrimmed(reader, map, "JWCameraProfile", "cr.profile", {});
  readTrimmed(reader, map, "JWCameraProfileLook", "cr.profileLook", {});
  readTrimmed(reader, map, "JWNodeColorSpace", "cr.nodeColorSpace", "working");
  readTrimmed(reader, map, "JWNodeGamma", "cr.nodeGamma", "linear");
  if (reader.text("JWColorSpace", text) && !trimmedText(text).empty()) {
    report.colorSpace = std::string(trimmedText(text));
    const int32_t index = colorSpaceIndexOf(report.colorSpace);
    if (index >= 1) setText(map, "cr.colorSpace", colorSpaceAt(index).id);
  }
  if (reader.text("JWSource", text)) {
    const std::string source = pm::text::asciiLowercase(trimmedText(text));
    if (source == "fennic" || source == "apple") setText(map, "cr.source", source);
  }
  if (reader.text("JWICCProfile", text) && !trimmedText(text).empty())
    report.iccName = std::string(trimmedText(text));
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
  return JWDevelopFromXMP(xmpText.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(xmpText), map, report, source,
                          asShot);
}

bool JWDevelopFromXMP(const pm::xmp::XmpScan& scan, JWDevelopSettingMap& map, JWDevelopXMPReport* report,
                      std::string_view source, const JWAsShotWhite& asShot) {
  namespace d = develop_map_detail;
  JWDevelopXMPReport local;
  JWDevelopXMPReport& out = report ? *report : local;
  JWDevelopDefaults(map);
  out = JWDevelopXMPReport();
  const std::string_view xmpText = scan.text;
  if (xmpText.empty()) return false;

  const std::vector<XmpTag>& tags = scan.tags;
  CrsTextReader reader(xmpText, tags, out.fields);
  // Settings another program has already baked into the pixels are not developed again.
  bool applied = false;
  if (reader.flag("AlreadyApplied", applied) && applied) {
    out.fields = 0;
    out.alreadyApplied = true;
    return false;
  }
  d::readSlots(reader, map, d::whiteOffsets(xmpText, tags, asShot, out.bounded, out.fields), out.bounded);
  d::readCurves(reader, map, out.bounded);

  std::string text;
  std::vector<double> values;
  size_t dropped = 0;
  if (reader.text("JWColorWheels", text) && parseColorWheels(text, values))
    JWSetIndexedArray(map, "cr.cw.", values);
  if (reader.text("JWHSLCurves", text) && parseHslCurveList(text, values, &dropped)) {
    if (dropped)
      out.bounded.push_back("JWHSLCurves: " + std::to_string(dropped) + " points past the first " +
                            std::to_string(kMaxCurvePoints) + " of a curve dropped");
    JWSetIndexedArray(map, "cr.hsl.", values);
  }
  for (const auto& f : d::kSectionFlags) d::readFlag(reader, map, f.property, f.key);
  double number = 0;
  if (d::finiteNumber(reader, "JWSectionsBypassed", number, out.bounded))
    d::setNumber(map, "cr.bypass", std::clamp(std::floor(number), 0.0, 2147483647.0));
  for (const auto& f : d::kRenderFlags) d::readFlag(reader, map, f.property, f.key);
  // The straighten angle, else the crop angle other programs write.
  if (d::finiteNumber(reader, "JWStraighten", number, out.bounded) ||
      d::finiteNumber(reader, "CropAngle", number, out.bounded)) {
    const double angle = std::clamp(number, -d::kMaxStraighten, d::kMaxStraighten);
    if (angle != number)
      out.bounded.push_back("JWStraighten: " + d::noteNumber(number) + " read as " + d::noteNumber(angle));
    d::setNumber(map, "cr.straighten", angle);
  }
  d::readCrop(reader, map);
  d::readLut(reader, map);
  d::readLens(reader, map);
  if (reader.text("JWMasks", text)) d::setText(map, "cr.masks", text);
  if (reader.text("JWSpots", text)) d::setText(map, "cr.spots", text);
  d::readFlag(reader, map, "JWMaskLimitsNode", "cr.maskLimitsNode");
  d::readColour(reader, map, out);
  pm::xmp::logBoundedDevelop(source, out.bounded);
  return out.fields > 0;
}

} // namespace pm::decode

namespace pm::decode {

bool CrsTextReader::text(std::string_view localName, std::string& out) {
  const XmpValueRange range = findXmpProperty(text_, tags_, pm::xmp::ns::kDevelopSettings, localName);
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
  while (!text.empty() && pm::xmp::xml::isCSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && pm::xmp::xml::isCSpace(text.back())) text.remove_suffix(1);
  return text;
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

bool isNonFiniteNumberText(std::string_view text) {
  double value = 0;
  return value_parsers_detail::readWholeNumber(trimmedText(text), value) && !std::isfinite(value);
}

bool parseNumberText(std::string_view text, double& out) {
  return readWholeFiniteNumber(trimmedText(text), out);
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
  namespace d = value_parsers_detail;
  out.clear();
  if (dropped) *dropped = 0;
  constexpr std::string_view kOpen = "<rdf:li";
  constexpr std::string_view kClose = "</rdf:li>";
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    if (out.size() >= 2 * kMaxCurvePoints) {
      // The rest is counted, not read.
      size_t extra = 0;
      for (size_t at = open; at != std::string_view::npos; at = text.find(kOpen, at + kOpen.size())) ++extra;
      if (dropped) *dropped = extra;
      break;
    }
    const size_t gt = text.find('>', open);
    if (gt == std::string_view::npos) break;
    const size_t close = text.find(kClose, gt + 1);
    if (close == std::string_view::npos) break;
    const std::string item = decodeXmlEntities(text.substr(gt + 1, close - gt - 1));
    if (!d::appendPoint(item, 255.0, out)) {
      out.clear();
      if (dropped) *dropped = 0;
      return false;
    }
    pos = close + kClose.size();
  }
  if (out.size() < 4) {
    out.clear();
    if (dropped) *dropped = 0;
    return false;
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

namespace pm::decode {

namespace settings_map_detail {

// The most elements an indexed array is read with: far above the longest develop array (the
// HSL curves), so a count from a damaged file cannot make a reader allocate without bound.
constexpr double kMaxArrayElements = 256;

const JWDevelopSetting* number(const JWSettingsMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() || it->second.isText ? nullptr : &it->second;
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
  namespace d = settings_map_detail;
  out.clear();
  std::string key(prefix);
  key += 'n';
  const JWDevelopSetting* count = d::number(map, key);
  if (!count) return false;
  const double n =
      std::isnan(count->number) ? 0.0 : std::clamp(std::trunc(count->number), 0.0, d::kMaxArrayElements);
  const auto elements = static_cast<size_t>(n);
  out.reserve(elements);
  for (size_t i = 0; i < elements; ++i) {
    key.assign(prefix);
    key += std::to_string(i);
    const JWDevelopSetting* element = d::number(map, key);
    out.push_back(element ? clampedFloat(element->number) : 0.0f);
  }
  return true;
}

float clampedFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

} // namespace pm::decode

namespace pm::decode {

namespace legacy_sliders_detail {

// A field holds a finite number when its value parses as one from its first character (trailing
// text is allowed, as the develop's own reader allows it).
bool holdsFiniteNumber(std::string_view text, const std::vector<XmpTag>& tags, std::string_view field) {
  const XmpValueRange range = findXmpProperty(text, tags, pm::xmp::ns::kDevelopSettings, field);
  if (!range.found || range.end <= range.start) return false;
  std::string_view value = text.substr(range.start, range.end - range.start);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  double number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  return ec == std::errc() && end != value.data() && std::isfinite(number);
}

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
  namespace lsd = legacy_sliders_detail;
  const std::string_view sidecarText = scan.text;
  if (sidecarText.empty() || developMap.empty()) return 0;
  const std::vector<XmpTag>& tags = scan.tags;
  int32_t count = 0;
  for (const pm::editor::DevelopSlot& row : pm::editor::developSlots()) {
    if (row.altName.empty()) continue;
    if (lsd::holdsFiniteNumber(sidecarText, tags, row.fieldName)) continue;
    if (!lsd::holdsFiniteNumber(sidecarText, tags, row.altName)) continue;
    const std::string key = "cr.adj." + std::to_string(row.slot);
    const ns::Any* value = developMap.find(key);
    if (!value || !lsd::isNumber(*value)) continue;
    if (std::fabs(value->doubleValue() - row.defaultValue) < 1e-9) continue;
    developMap.set(key, row.defaultValue);
    ++count;
  }
  if (count > 0)
    pm::log::write("develop",
                   "PV2003: " + std::to_string(count) +
                       " legacy slider(s) of the sidecar are not developed (no ...2012 twin): at rest, as on "
                       "the Mac");
  return count;
}

} // namespace pm::decode
