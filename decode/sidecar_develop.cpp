// SPDX-License-Identifier: GPL-3.0-or-later
// Writing develop settings into an XMP packet: the edits decided field by field against the old
// packet, then applied through the packet text editing; the develop and the chain read from a
// packet and the chain written into one.
#include "decode/sidecar_develop.h"

#include "decode/chain_document.h"
#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "foundation/compat/ns_strings.h"
#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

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
  explicit OldPacket(const pm::xmp::XmpScan& scan) : scan_(scan) {}

  bool complete() const { return scan_.complete; }
  bool exists(std::string_view name) const { return findXmpProperty(scan_.text, scan_.tags, kNs, name).found; }
  // An attribute's value unescaped, an element's content unescaped unless it holds markup.
  bool text(std::string_view name, std::string& out) const { return reader().text(name, out); }
  bool number(std::string_view name, double& out) const { return reader().number(name, out); }
  bool flag(std::string_view name, bool& out) const { return reader().flag(name, out); }

private:
  CrsTextReader reader() const { return CrsTextReader(scan_.text, scan_.tags, found_); }
  const pm::xmp::XmpScan& scan_;
  mutable int32_t found_ = 0; // not needed here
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
      const bool keep = old.number(row.fieldName, written) && std::fabs(written - row.defaultValue) < kSlotTolerance;
      if (!keep) plan.remove(row.fieldName);
    } else {
      plan.set(row.fieldName, JWNumberText(value, row.decimals));
    }
    if (!row.altName.empty()) plan.remove(row.altName);
  }
}

// The white balance: the offsets in the program's own fields, and what they mean in the fields
// other readers know. Unchanged, a white balance another program wrote as shot stays.
void planWhite(const OldPacket& old, Plan& plan, const std::vector<double>& slots, const JWPhotoWhite& photo) {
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
    plan.set("Tint", JWNumberText(white.tint, 0));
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
    const bool unchangedStandard =
        !old.exists("JWCurve") && old.text("ToneCurvePV2012", content) &&
        parseRdfPointSequence(content, written) && JWCurvePoints255(points) == JWCurvePoints255(narrowed(written));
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

bool JWWriteDevelopToXMP(const pm::xmp::XmpScan& scan, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo) {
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

namespace pm::decode {

ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report, const JWAsShotWhite& asShot) {
  return JWDevelopSettingsFromSidecar(packet.empty() ? pm::xmp::XmpScan{} : pm::xmp::scanXmpText(packet), report,
                                      asShot);
}

ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report, const JWAsShotWhite& asShot) {
  JWSettingsMap map;
  JWDevelopXMPReport info;
  JWDevelopFromXMP(packet, map, &info, {}, asShot); // the map holds the defaults at least
  ns::Dict develop;
  for (const auto& [key, setting] : map) {
    if (setting.isText)
      develop.set(key, setting.text);
    else
      develop.set(key, setting.number);
  }
  if (report) {
    ns::Dict r;
    r.set("fields", int64_t{info.fields});
    r.set("iccName", info.iccName);
    r.set("colorSpace", info.colorSpace);
    *report = std::move(r);
  }
  return develop;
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
