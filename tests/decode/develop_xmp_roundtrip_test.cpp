// SPDX-License-Identifier: GPL-3.0-or-later
// The develop writer against other tools and against the reader: a packet exiftool wrote, edited,
// stays valid XML, exiftool sees only the fields that changed and the untouched lines keep their
// bytes; fixed-seed random develop maps written into an empty packet and into exiftool's read back
// as written; a packet cut inside a tag is refused.
#include "decode/develop_map.h"
#include "decode/develop_slots.h"
#include "foundation/json.h"
#include "xmp/namespaces.h"
#include "xmp/xml_tokenizer.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace develop_xmp_roundtrip_test {

std::string exiftoolPacket() {
  return pm::test::readFile(pm::test::dataPath("decode/exiftool_develop.xmp"));
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// exiftool's reading of a packet, by group and tag, the file's own facts left out.
std::map<std::string, std::string> exiftoolFields(const std::string& path) {
  std::string output;
  EXPECT_EQ(pm::test::run({"exiftool", "-j", "-G", path}, &output), 0) << output;
  vxjson::JsonValue root;
  EXPECT_TRUE(vxjson::parse(output, &root)) << output;
  std::map<std::string, std::string> fields;
  if (root.kind != vxjson::JsonValue::Kind::Array || root.elements.empty()) return fields;
  for (const auto& m : root.elements.front().members) {
    if (m.key.starts_with("File:") || m.key == "SourceFile") continue;
    fields[m.key] = vxjson::serialize(m.value);
  }
  return fields;
}

struct XmlCheck : pm::xmp::xml::Handler {
  void startElement(const std::string&, const std::optional<std::string>&, const std::string&,
                    std::vector<pm::xmp::xml::Attribute>&) override {}
  void characters(std::string_view) override {}
  void endElement(const std::string&, const std::optional<std::string>&, const std::string&) override {}
};

bool wellFormed(const std::string& text) {
  XmlCheck handler;
  return pm::xmp::xml::parse(text, handler, nullptr);
}

TEST(DevelopXmpRoundTrip, AnExiftoolPacketEditedKeepsEverythingElse) {
  for (const char* tool : {"exiftool", "xmllint"})
    if (!pm::test::haveProgram(tool)) GTEST_SKIP() << tool << " missing (scripts/setup.sh)";
  const std::string old = exiftoolPacket();
  ASSERT_FALSE(old.empty());
  ns::Dict report;
  ns::Dict develop = pm::decode::JWDevelopSettingsFromSidecar(old, &report);
  ASSERT_GT(report.get("fields").integerValue(), 0);
  EXPECT_EQ(develop.get("cr.adj.0").real, 0.65);
  EXPECT_EQ(develop.get("cr.adj.1").real, 0); // a temperature in kelvin is not a slot value
  // The edit: brighter, less vibrance, no crop, a green curve, another look.
  develop.set("cr.adj.0", 1.1);
  develop.set("cr.adj.8", -20.0);
  develop.set("cr.cropL", 0.0);
  develop.set("cr.cropT", 0.0);
  develop.set("cr.cropR", 1.0);
  develop.set("cr.cropB", 1.0);
  const double green[] = {0, 0.1, 0.5, 0.55, 1, 0.9};
  develop.set("cr.tcG.n", 6.0);
  for (int i = 0; i < 6; ++i) develop.set("cr.tcG." + std::to_string(i), green[i]);
  develop.set("cr.profileLook", "Vivid Blue");
  const std::optional<std::string> edited = pm::decode::JWWriteDevelopIntoXMPText(old, develop, "");
  ASSERT_TRUE(edited.has_value());

  const std::string dir = pm::test::makeTempDir("exiftool");
  ASSERT_TRUE(pm::test::writeFile(dir + "/old.xmp", old));
  ASSERT_TRUE(pm::test::writeFile(dir + "/new.xmp", *edited));
  std::string lint;
  EXPECT_EQ(pm::test::run({"xmllint", "--noout", dir + "/new.xmp"}, &lint), 0) << lint << *edited;
  EXPECT_TRUE(wellFormed(*edited));

  const auto before = exiftoolFields(dir + "/old.xmp");
  const auto after = exiftoolFields(dir + "/new.xmp");
  ASSERT_GE(before.size(), 20u);
  std::set<std::string> changed;
  for (const auto& [key, value] : before)
    if (!after.count(key) || after.at(key) != value) changed.insert(key);
  for (const auto& [key, value] : after)
    if (!before.count(key)) changed.insert(key);
  const std::set<std::string> expected = {
      "XMP:Exposure2012", "XMP:Vibrance", "XMP:HasCrop", "XMP:CropLeft", "XMP:CropTop", "XMP:CropRight",
      "XMP:CropBottom", "XMP:ToneCurvePV2012Green", "XMP:LookName", "XMP:LookAmount",
      "XMP:LookParametersExposure2012", "XMP:JWCameraProfileLook",
      // Sharpening is written whole: its detail and masking join its amount and radius.
      "XMP:SharpenDetail", "XMP:SharpenEdgeMasking"};
  EXPECT_EQ(changed, expected);
  EXPECT_EQ(after.at("XMP:Exposure2012"), "1.1");
  EXPECT_EQ(after.at("XMP:ColorTemperature"), "5600");
  EXPECT_EQ(after.at("XMP:Subject"), "[\"Harbour\",\"Boats & Nets\"]");
  EXPECT_EQ(after.at("XMP:LookName"), "\"Vivid Blue\"");

  // Bytes outside the edited ranges stay: with the changed properties cut out of both texts by
  // pattern (the old ones removed, the new ones added or written afresh, the new exposure's value),
  // what is left is the same, byte for byte.
  auto cut = [](std::string text, const std::vector<std::string>& patterns) {
    for (const std::string& p : patterns) text = std::regex_replace(text, std::regex(p), "");
    return text;
  };
  const std::string element = R"(\n[ \t]*<crs:(X)\b[^>]*>[\s\S]*?</crs:\1>)";
  auto elementsNamed = [&](const std::string& names) {
    return std::regex_replace(element, std::regex("X"), names);
  };
  const std::string oldLeft =
      cut(old, {elementsNamed("CropBottom|CropLeft|CropRight|CropTop|HasCrop|Look|ToneCurvePV2012Red"),
                R"(<crs:Exposure2012>0\.65<)"});
  const std::string newLeft =
      cut(*edited, {elementsNamed("Look|ToneCurvePV2012Red|ToneCurvePV2012Green"),
                    R"(\n  crs:(Vibrance|SharpenDetail|SharpenEdgeMasking|JWCameraProfileLook)="[^"]*")",
                    R"(<crs:Exposure2012>1\.1<)"});
  EXPECT_EQ(oldLeft, newLeft);
  EXPECT_LT(oldLeft.size(), old.size() - 400); // the patterns did cut
}

TEST(DevelopXmpRoundTrip, APacketCutInsideATagIsRefused) {
  const std::string old = exiftoolPacket();
  ns::Dict develop;
  develop.set("cr.adj.n", 1.0);
  develop.set("cr.adj.0", 2.0);
  size_t cuts = 0;
  for (size_t open = old.find('<'); open != std::string::npos; open = old.find('<', open + 1)) {
    const size_t close = old.find('>', open);
    ASSERT_NE(close, std::string::npos);
    for (size_t cut : {open + 1, (open + close) / 2, close}) {
      const std::string text = old.substr(0, cut);
      EXPECT_FALSE(pm::decode::JWWriteDevelopIntoXMPText(text, develop, "").has_value()) << cut;
      EXPECT_FALSE(pm::decode::JWWriteChainIntoXMP("[]", text).has_value()) << cut;
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 100u);
}

// ---- Random develop maps read back as written

constexpr int kMaps = 200;

struct Generator {
  std::mt19937 rng{20260404};
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool chance(double p) { return uniform(0, 1) < p; }
  std::string pick(const std::vector<std::string>& options) {
    return options[size_t(integer(0, int(options.size()) - 1))];
  }
  // A curve of 2 to 5 points, x rising; sometimes the identity.
  std::vector<double> curve() {
    if (chance(0.2)) return {0, 0, 1, 1};
    const int n = integer(2, 5);
    std::vector<double> xs;
    for (int i = 0; i < n; ++i) xs.push_back(uniform(0, 1));
    std::sort(xs.begin(), xs.end());
    std::vector<double> out;
    for (double x : xs) {
      out.push_back(x);
      out.push_back(uniform(0, 1));
    }
    return out;
  }
};

void setArray(ns::Dict& d, const std::string& prefix, const std::vector<double>& values) {
  d.set(prefix + "n", double(values.size()));
  for (size_t i = 0; i < values.size(); ++i) d.set(prefix + std::to_string(i), values[i]);
}

std::vector<double> arrayOf(const ns::Dict& d, const std::string& prefix) {
  std::vector<double> out;
  const size_t n = size_t(d.get(prefix + "n").doubleValue());
  for (size_t i = 0; i < n; ++i) out.push_back(d.get(prefix + std::to_string(i)).doubleValue());
  return out;
}

ns::Dict randomDevelop(Generator& g) {
  ns::Dict d;
  std::vector<double> slots;
  for (size_t i = 0; i < pm::editor::developSlots().size(); ++i) {
    const auto& r = pm::editor::kDevelopSlotRanges[i];
    slots.push_back(g.chance(0.5) ? double(r.defaultValue) : g.uniform(r.minValue, r.maxValue));
  }
  setArray(d, "cr.adj.", slots);
  for (const char* prefix : {"cr.tc.", "cr.tcR.", "cr.tcG.", "cr.tcB.", "cr.tcL.", "cr.tcLa.", "cr.tcLb."})
    if (g.chance(0.6)) setArray(d, prefix, g.curve());
  if (g.chance(0.5)) d.set("cr.tcABLink", double(g.integer(0, 1)));
  if (g.chance(0.6)) {
    std::vector<double> wheels;
    for (int i = 0; i < 19; ++i) wheels.push_back(i < 12 ? g.uniform(-1, 1) : g.uniform(0, 2));
    setArray(d, "cr.cw.", wheels);
  }
  if (g.chance(0.6)) {
    std::vector<double> hsl;
    for (int c = 0; c < 6; ++c) {
      const int n = g.integer(0, 3);
      hsl.push_back(n);
      for (int k = 0; k < n; ++k) {
        hsl.push_back(g.uniform(0, 1));
        hsl.push_back(g.uniform(0, 1));
      }
    }
    setArray(d, "cr.hsl.", hsl);
  }
  for (const char* flag : {"cr.wheels", "cr.hslOn", "cr.ph", "cr.pc", "cr.print", "cr.cmyk", "cr.denoise",
                           "cr.lutOn", "cr.maskLimitsNode", "cr.lensAuto"})
    if (g.chance(0.7)) d.set(flag, double(g.integer(0, 1)));
  if (g.chance(0.7)) d.set("cr.bypass", double(g.integer(0, 4095)));
  if (g.chance(0.7)) d.set("cr.straighten", g.chance(0.2) ? 0.004 : g.uniform(-45, 45));
  if (g.chance(0.6)) {
    const double l = g.uniform(0, 0.4), t = g.uniform(0, 0.4);
    d.set("cr.cropL", l);
    d.set("cr.cropT", t);
    d.set("cr.cropR", g.uniform(l + 0.1, 1));
    d.set("cr.cropB", g.uniform(t + 0.1, 1));
  }
  if (g.chance(0.7)) {
    d.set("cr.lutPath", g.pick({"", "/luts/Teal Orange.cube", "/luts/Film.v2.cube"}));
    d.set("cr.lutName", g.pick({"", "Mine", "Warm & Cold"}));
    d.set("cr.lutDomain", double(g.integer(0, 3)));
    d.set("cr.lutInputSpace", g.pick({"", "working", "rec2020"}));
    d.set("cr.lutInputGamma", g.pick({"", "linear", "srgb"}));
  }
  if (g.chance(0.7)) {
    d.set("cr.lensOn", double(g.integer(0, 1)));
    d.set("cr.lensName", g.pick({"", "Lens 35mm f/1.4", "Zoom <24-70>"}));
  }
  if (g.chance(0.6)) d.set("cr.masks", g.pick({"", "[{\"kind\":\"linear\",\"a\":1}]", "[\n\t1]"}));
  if (g.chance(0.6)) d.set("cr.spots", g.pick({"", "[]", "[{\"x\":0.5,\"r\":'a'}]"}));
  if (g.chance(0.6)) d.set("cr.profile", g.pick({"Mine \"A\"", "embedded", "classic", "/p/Camera X.dcp"}));
  if (g.chance(0.6)) d.set("cr.profileLook", g.pick({"Vivid", "B&W's", "Fade <soft>"}));
  if (g.chance(0.6)) d.set("cr.nodeColorSpace", g.pick({"", "working", "rec2020", "p3-d65"}));
  if (g.chance(0.6)) d.set("cr.nodeGamma", g.pick({"", "linear", "srgb"}));
  if (g.chance(0.6)) d.set("cr.colorSpace", g.pick({"", "P3", "hdr", "Pq", "hlg", "standard", "p3-assign"}));
  if (g.chance(0.6)) d.set("cr.source", g.pick({"fennic", "Apple", "classic"}));
  return d;
}

bool near(double a, double b, double tolerance) {
  return std::fabs(a - b) <= tolerance;
}

// What the reader gives back for a curve that was written: a master curve at four decimals, a
// standard or Lab curve on the 0..255 scale, nothing for an identity.
std::vector<double> curveAsWritten(const std::vector<double>& points, bool scaled255) {
  std::vector<float> f(points.begin(), points.end());
  std::vector<double> out;
  if (pm::decode::isIdentityCurve(std::vector<double>(f.begin(), f.end()))) return out;
  if (!scaled255) {
    for (float v : f) out.push_back(std::round(std::clamp(double(v), 0.0, 1.0) * 1e4) / 1e4);
    return out;
  }
  for (const auto& [x, y] : pm::decode::JWCurvePoints255(f)) {
    out.push_back(x / 255.0);
    out.push_back(y / 255.0);
  }
  if (pm::decode::isIdentityCurve(out) || out.size() < 4) out.clear();
  return out;
}

void expectSameArray(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                     const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(near(got[i], want[i], tolerance)) << what << " " << i;
}

std::string text(const ns::Dict& d, const std::string& key) {
  const ns::Any* v = d.find(key);
  return v && v->kind == ns::Any::Kind::String ? v->text : std::string();
}

double number(const ns::Dict& d, const std::string& key, double fallback) {
  const ns::Any* v = d.find(key);
  return v && v->kind != ns::Any::Kind::String && !v->isNull() ? v->doubleValue() : fallback;
}

// Every key both the writer and the reader name, compared as the packet holds it.
void expectReadBackAsWritten(const ns::Dict& w, const ns::Dict& r) {
  const auto& rows = pm::editor::developSlots();
  const std::vector<double> slots = arrayOf(w, "cr.adj."), back = arrayOf(r, "cr.adj.");
  const bool sharpening = std::fabs(float(slots[12])) >= 1e-4;
  const bool vignette = std::fabs(float(slots[19])) >= 1e-4;
  const bool lens = number(w, "cr.lensOn", 0) != 0;
  for (const auto& row : rows) {
    const size_t i = size_t(row.slot);
    const double value = float(slots[i]);
    const double read = i < back.size() ? back[i] : row.defaultValue;
    bool written = std::fabs(value - row.defaultValue) >= 1e-4;
    if (row.group == pm::editor::kSlotGroupSharpening) written = sharpening;
    if (row.group == pm::editor::kSlotGroupVignette) written = vignette;
    if (row.group == pm::editor::kSlotGroupLensProfile) written = lens;
    // Sharpening and the vignette in exiftool's packet: written whole since it held some.
    const double want = written ? value : row.defaultValue;
    const double tolerance = row.decimals > 0 ? 0.5 * std::pow(10.0, -row.decimals) + 1e-6 : 0.5 + 1e-6;
    EXPECT_TRUE(near(read, want, written ? tolerance : 1e-4)) << row.fieldName << " " << value << " " << read;
  }
  expectSameArray(
      arrayOf(r, "cr.tc."),
      [&] {
        const auto c = curveAsWritten(arrayOf(w, "cr.tc."), false);
        return c.empty() ? std::vector<double>{0, 0, 1, 1} : c;
      }(),
      5.1e-5, "cr.tc.");
  bool labWritten = false;
  for (const char* prefix : {"cr.tcR.", "cr.tcG.", "cr.tcB.", "cr.tcL.", "cr.tcLa.", "cr.tcLb."}) {
    const auto want = curveAsWritten(arrayOf(w, prefix), true);
    if (std::string(prefix).starts_with("cr.tcL") && !want.empty()) labWritten = true;
    expectSameArray(arrayOf(r, prefix), want, 1e-9, prefix);
  }
  // A link not given reads as off; with Lab curves the reader's key says so.
  if (w.contains("cr.tcABLink") || labWritten)
    EXPECT_EQ(number(r, "cr.tcABLink", 1) != 0, number(w, "cr.tcABLink", 0) != 0);

  const std::vector<double> wheels = arrayOf(w, "cr.cw.");
  bool neutral = wheels.size() < 16;
  if (!neutral) {
    neutral = true;
    for (size_t i = 0; i < 16; ++i)
      neutral = neutral && std::fabs(float(wheels[i]) - (i < 12 ? 0 : 1)) < 1e-4;
  }
  std::vector<double> wantWheels(std::begin(pm::decode::kColorWheelDefaults),
                                 std::end(pm::decode::kColorWheelDefaults));
  if (!neutral)
    for (size_t i = 0; i < wheels.size() && i < 19; ++i)
      wantWheels[i] = std::round(double(float(wheels[i])) * 1e4) / 1e4;
  expectSameArray(arrayOf(r, "cr.cw."), wantWheels, 5.1e-5, "cr.cw.");
  EXPECT_EQ(number(r, "cr.wheels", 1), !neutral && number(w, "cr.wheels", 1) == 0 ? 0 : 1);

  // The generated HSL arrays hold six curves: each comes back at four decimals, unless every y
  // lies at the neutral 0.5.
  const std::vector<double> hsl = arrayOf(w, "cr.hsl.");
  std::vector<double> wantHsl;
  bool hslShaped = false;
  for (size_t pos = 0; pos < hsl.size();) {
    const size_t count = size_t(hsl[pos++]);
    wantHsl.push_back(double(count));
    for (size_t k = 0; k < 2 * count; ++k, ++pos) {
      const float v = float(hsl[pos]);
      if (k % 2 == 1 && std::fabs(v - 0.5) > 0.0005) hslShaped = true;
      wantHsl.push_back(std::round(double(v) * 1e4) / 1e4);
    }
  }
  if (!hslShaped) wantHsl.clear();
  expectSameArray(arrayOf(r, "cr.hsl."), wantHsl, 5.1e-5, "cr.hsl.");
  EXPECT_EQ(number(r, "cr.hslOn", 1), hslShaped && number(w, "cr.hslOn", 1) == 0 ? 0 : 1);

  EXPECT_EQ(number(r, "cr.bypass", 0), std::max(0.0, std::floor(number(w, "cr.bypass", 0))));
  for (auto [key, fallback] :
       {std::pair{"cr.ph", 1.0}, {"cr.pc", 1.0}, {"cr.print", 0.0}, {"cr.cmyk", 0.0}, {"cr.denoise", 0.0}})
    EXPECT_EQ(number(r, key, fallback) != 0, number(w, key, fallback) != 0) << key;
  const double straighten = number(w, "cr.straighten", 0);
  EXPECT_TRUE(near(number(r, "cr.straighten", 0), std::fabs(straighten) >= 0.01 ? straighten : 0, 5e-5));

  const double crop[4] = {number(w, "cr.cropL", 0), number(w, "cr.cropT", 0), number(w, "cr.cropR", 1),
                          number(w, "cr.cropB", 1)};
  const bool cropped = pm::editor::isValidCrop(crop[0], crop[1], crop[2], crop[3]) &&
                       !(crop[0] == 0 && crop[1] == 0 && crop[2] == 1 && crop[3] == 1);
  const char* cropKeys[4] = {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB"};
  const double full[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(near(number(r, cropKeys[i], -1), cropped ? crop[i] : full[i], 5e-7)) << cropKeys[i];

  const std::string lutPath = text(w, "cr.lutPath"), lutName = text(w, "cr.lutName");
  const bool lut = !lutPath.empty() || !lutName.empty();
  EXPECT_EQ(text(r, "cr.lutPath"), lutPath);
  EXPECT_EQ(text(r, "cr.lutName"),
            lut ? (lutName.empty() ? pm::decode::lutNameFromPath(lutPath) : lutName) : "");
  EXPECT_EQ(number(r, "cr.lutDomain", 0), lut ? number(w, "cr.lutDomain", 0) : 0);
  EXPECT_EQ(number(r, "cr.lutOn", 1), lut && number(w, "cr.lutOn", 1) == 0 ? 0 : 1);
  for (auto [key, neutralText] : {std::pair{"cr.lutInputSpace", "working"}, {"cr.lutInputGamma", "linear"}}) {
    const std::string v = text(w, key);
    EXPECT_EQ(text(r, key), lut && v != neutralText ? v : "") << key;
  }

  if (w.contains("cr.lensOn")) {
    EXPECT_EQ(number(r, "cr.lensOn", 0) != 0, lens);
    EXPECT_EQ(text(r, "cr.lensName"), lens ? text(w, "cr.lensName") : "");
    if (lens) EXPECT_EQ(number(r, "cr.lensAuto", 1), number(w, "cr.lensAuto", 1) != 0 ? 1 : 0);
  }
  if (w.contains("cr.masks")) {
    EXPECT_EQ(text(r, "cr.masks"), text(w, "cr.masks"));
    EXPECT_EQ(number(r, "cr.maskLimitsNode", 0) != 0,
              number(w, "cr.maskLimitsNode", 0) != 0 && !text(w, "cr.masks").empty());
  }
  if (w.contains("cr.spots")) {
    const std::string spots = text(w, "cr.spots");
    EXPECT_EQ(text(r, "cr.spots"), spots == "[]" ? "" : spots);
  }
  EXPECT_EQ(text(r, "cr.profile"), text(w, "cr.profile"));
  EXPECT_EQ(text(r, "cr.profileLook"), text(w, "cr.profileLook"));
  for (auto [key, neutralText] : {std::pair{"cr.nodeColorSpace", "working"}, {"cr.nodeGamma", "linear"}}) {
    const std::string v = text(w, key);
    EXPECT_EQ(text(r, key), v != neutralText ? v : "") << key;
  }
  EXPECT_EQ(text(r, "cr.colorSpace"),
            pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(text(w, "cr.colorSpace"))).id);
  std::string source = text(w, "cr.source");
  for (char& c : source) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(text(r, "cr.source"), source == "fennic" || source == "apple" ? source : "");
}

TEST(DevelopXmpRoundTrip, RandomMapsReadBackAsWritten) {
  // exiftool's packet with its sharpening, and the fields the maps below do not hold, taken out:
  // the comparison is then the writer's and the reader's alone.
  std::string exiftool = exiftoolPacket();
  for (const char* name : {"Sharpness", "SharpenRadius", "Temperature", "Tint", "Contrast2012"})
    exiftool = pm::decode::JWXMPRemoveProperty(exiftool, pm::xmp::ns::kDevelopSettings, name);
  Generator g;
  for (int n = 0; n < kMaps; ++n) {
    const ns::Dict develop = randomDevelop(g);
    const std::string icc = g.chance(0.5) ? "Display P3 & co.icc" : "";
    for (const std::string& base : {std::string(), exiftool}) {
      SCOPED_TRACE("map " + std::to_string(n) +
                   (base.empty() ? " into an empty packet" : " into exiftool's"));
      const auto written = pm::decode::JWWriteDevelopIntoXMPText(base, develop, icc);
      ASSERT_TRUE(written.has_value());
      ASSERT_TRUE(wellFormed(*written)) << *written;
      ns::Dict report;
      const ns::Dict back = pm::decode::JWDevelopSettingsFromSidecar(*written, &report);
      expectReadBackAsWritten(develop, back);
      EXPECT_EQ(report.get("iccName").text, icc);
      if (HasFatalFailure() || HasNonfatalFailure()) {
        ADD_FAILURE() << *written;
        return;
      }
    }
  }
}

} // namespace develop_xmp_roundtrip_test
