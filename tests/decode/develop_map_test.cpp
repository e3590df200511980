// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read from sidecar text: sidecars written by exiftool and exiv2, the reading
// rules as one table, the defaults, the colour-space table and the slot table.
#include "decode/develop_map.h"
#include "decode/develop_slots.h"

#include "foundation/log.h"
#include "xmp/namespaces.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace develop_map_test {

using pm::decode::JWDevelopFromXMP;
using pm::decode::JWDevelopSetting;
using pm::decode::JWDevelopSettingMap;
using pm::decode::JWDevelopXMPReport;
using pm::decode::JWIndexedArray;

// Wraps the pieces in a full packet with one rdf:Description and binds crs to the develop
// namespace, so cases can write crs: names directly. Both arguments are pasted in as they are:
// attribute values sit in single quotes, so JSON with double quotes passes unchanged, while an
// apostrophe would end the value early. A case that wants character references has to write them
// itself, as the masks row with &quot; does.
std::string sidecar(const std::string& attributes, const std::string& body = "") {
  return "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n<rdf:RDF "
         "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         "<rdf:Description rdf:about='' xmlns:crs='" +
         std::string(pm::xmp::ns::kDevelopSettings) + "' " + attributes + ">\n" + body +
         "\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n";
}

// Builds an element holding an ordered list; seq("X", {"0, 0"}) gives <crs:X><rdf:Seq><rdf:li>0,
// 0</rdf:li></rdf:Seq></crs:X>. It uses the crs prefix without declaring it, so the result belongs
// in the body of sidecar(), which does.
std::string seq(const std::string& name, const std::vector<std::string>& items) {
  std::string out = "<crs:" + name + "><rdf:Seq>";
  for (const auto& i : items) out += "<rdf:li>" + i + "</rdf:li>";
  return out + "</rdf:Seq></crs:" + name + ">";
}

// A slot missing from the map comes back as NaN, which compares unequal to every number, so an
// EXPECT_EQ on it fails instead of reading past the end. A negative index turns into a huge size_t
// and takes the same way out.
double slot(const JWDevelopSettingMap& map, int i) {
  auto values = JWIndexedArray(map, "cr.adj.");
  return static_cast<size_t>(i) < values.size() ? values[static_cast<size_t>(i)] : NAN;
}

// Starts from an empty map, so comparing a read map with this one also shows that the reading
// added no key beyond the defaults.
JWDevelopSettingMap defaults() {
  JWDevelopSettingMap map;
  pm::decode::JWDevelopDefaults(map);
  return map;
}

TEST(DevelopMap, DefaultsAreTheNeutralDevelop) {
  JWDevelopSettingMap map;
  JWDevelopXMPReport report;
  // The report starts with stale values on purpose: the checks for 0 and "" below then show that a
  // reading resets it, even when the text is empty.
  report.fields = 9;
  report.iccName = "x";
  // False means that no develop property was found, not that the map was left alone: the defaults
  // are filled in all the same.
  EXPECT_FALSE(JWDevelopFromXMP("", map, &report));
  EXPECT_EQ(map, defaults());
  EXPECT_EQ(report.fields, 0);
  EXPECT_EQ(report.iccName, "");
  // The short form holds slots 0 to 76, so the count is 77 and cr.adj.77 must be missing. The long
  // form, with 101 slots, appears once a later slot leaves its default.
  EXPECT_EQ(map.at("cr.adj.n").number, 77);
  EXPECT_EQ(map.at("cr.adj.13").number, 1);   // SharpenRadius
  EXPECT_EQ(map.at("cr.adj.16").number, 100); // LensProfileDistortionScale
  EXPECT_FALSE(map.contains("cr.adj.77"));
  // Curves are stored flat as x, y, x, y, so these four numbers are the two points (0, 0) and (1,
  // 1), the identity.
  EXPECT_EQ(JWIndexedArray(map, "cr.tc."), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(JWIndexedArray(map, "cr.cw.").size(), 19u);
  EXPECT_EQ(map.at("cr.hsl.n").number, 0);
  EXPECT_EQ(map.at("cr.cropR").number, 1);
  EXPECT_TRUE(map.at("cr.lutPath").isText);
  EXPECT_EQ(map.at("cr.lutOn").number, 1);
  // A text without any develop property: false, defaults, nothing else.
  map.clear();
  // The packet declares crs but uses no name from it, and the dc property belongs to another
  // namespace, so nothing counts. The map was cleared first, so the defaults compared next can
  // only come from this call.
  EXPECT_FALSE(JWDevelopFromXMP(sidecar("xmlns:dc='http://purl.org/dc/elements/1.1/' dc:format='x'"), map));
  EXPECT_EQ(map, defaults());
}

TEST(DevelopMap, SidecarsWrittenByExiftoolAndExiv2) {
  struct Case {
    const char* file;
    double exposure, temperature;
    // The number of develop properties found, not of keys written. The look-only sidecar gives 2:
    // the look's name and the photo's own tint of 12, which is checked for all four files below.
    int fields;
    bool crop;
  } cases[] = {
      // Each counts its look's name too.
      {"exiftool_element.xmp", 1.25, -40, 12, true},
      {"exiftool_attribute.xmp", 1.25, -40, 12, true},
      {"exiv2_attribute.xmp", 1.25, -40, 12, true},
      // The look's own Exposure2012 and Temperature are not the photo's: defaults, not counted
      // (its name is).
      {"exiv2_look_only.xmp", 0, 0, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = pm::test::readFile(pm::test::dataPath(std::string("decode/") + c.file));
    // Stops here when a fixture yields no text. Otherwise the reader would hand back plain
    // defaults and the failures below would point at the reading rules.
    ASSERT_FALSE(text.empty());
    JWDevelopSettingMap map;
    JWDevelopXMPReport report;
    EXPECT_TRUE(JWDevelopFromXMP(text, map, &report));
    EXPECT_EQ(report.fields, c.fields);
    // Exact comparison works because 1.25 and the whole numbers used here have exact binary forms.
    EXPECT_EQ(slot(map, 0), c.exposure);
    EXPECT_EQ(slot(map, 1), c.temperature);
    EXPECT_EQ(slot(map, 2), 12);
    EXPECT_EQ(map.at("cr.adj.n").number, 77);
    if (c.crop) {
      EXPECT_EQ(map.at("cr.cropL").number, 0.1);
      EXPECT_EQ(map.at("cr.cropT").number, 0.2);
      EXPECT_EQ(map.at("cr.cropR").number, 0.9);
      EXPECT_EQ(map.at("cr.cropB").number, 0.8);
      // Six numbers are three points. The middle one, at indexes 2 and 3, was written as 128, 160
      // on the 0 to 255 scale and is stored divided by 255, hence the small tolerance.
      auto red = JWIndexedArray(map, "cr.tcR.");
      ASSERT_EQ(red.size(), 6u);
      EXPECT_NEAR(red[2], 128 / 255.0, 1e-12);
      EXPECT_NEAR(red[3], 160 / 255.0, 1e-12);
      EXPECT_EQ(JWIndexedArray(map, "cr.tcG.").size(), 4u);
      EXPECT_FALSE(map.contains("cr.tcB.n")); // identity: not written
    } else {
      // Without a crop the right edge stays at its default of 1, the full frame, and no red curve
      // may turn up either.
      EXPECT_EQ(map.at("cr.cropR").number, 1);
      EXPECT_FALSE(map.contains("cr.tcR.n"));
    }
  }
}

using Value = std::optional<JWDevelopSetting>; // nothing: the key is absent
// Shorthand for an expected number, so a table row can mix numbers, texts and std::nullopt in one
// list.
Value num(double v) {
  return JWDevelopSetting::ofNumber(v);
}
Value txt(std::string v) {
  return JWDevelopSetting::ofText(std::move(v));
}

// One row of the rule tables. Only the keys listed are checked, so a row says nothing about the
// others; a key paired with std::nullopt must be missing from the map. Unlike fields, colorSpace
// has no "not checked" value: a row that leaves it empty demands that the reader reports no colour
// space.
struct ReadCase {
  const char* what;
  std::string text;
  std::vector<std::pair<std::string, Value>> keys;
  int fields = -1; // -1: not checked
  std::string colorSpace = "";
};

TEST(DevelopMap, ReadingRules) {
  // Some counts follow from the flat layouts. Five curve heights get evenly spaced x values, so
  // point 1 lies at 1 / 4 = 0.25 and n is 5 * 2 = 10. HSL data is a point count per curve,
  // followed by that curve's points: '2:0,0.7' becomes 0, 0, 1, 0, 0.7, 0, 0, 0, so n is 8 and
  // cr.hsl.2 is 1. Sixteen wheel numbers are completed with three defaults to 19.
  const std::vector<ReadCase> cases = {
      {"Exposure2012 alone",
       sidecar("crs:Exposure2012='1.5'"),
       {{"cr.adj.0", num(1.5)}, {"cr.adj.n", num(77)}},
       1},
      {"older Exposure", sidecar("crs:Exposure='0.7'"), {{"cr.adj.0", num(0.7)}}, 1},
      {"Exposure2012 wins", sidecar("crs:Exposure='0.7' crs:Exposure2012='-1'"), {{"cr.adj.0", num(-1)}}, 2},
      {"unparsable Exposure2012 falls back, still counted",
       sidecar("crs:Exposure='0.7' crs:Exposure2012='bright'"),
       {{"cr.adj.0", num(0.7)}},
       2},
      {"newer alternative name",
       sidecar("crs:ColorGradeShadowHue='200' crs:GrainRoughness='60'"),
       {{"cr.adj.63", num(200)}, {"cr.adj.78", num(60)}, {"cr.adj.n", num(101)}}},
      {"Temperature in kelvin left at default", sidecar("crs:Temperature='5500'"), {{"cr.adj.1", num(0)}}, 1},
      {"Temperature -40 taken", sidecar("crs:Temperature='-40'"), {{"cr.adj.1", num(-40)}}},
      {"Tint beyond 100 read at its range's end", sidecar("crs:Tint='150'"), {{"cr.adj.2", num(100)}}},
      {"GrainSize off default: long form",
       sidecar("crs:GrainSize='30'"),
       {{"cr.adj.n", num(101)}, {"cr.adj.77", num(30)}, {"cr.adj.100", num(0)}}},
      {"later slots at default: short form",
       sidecar("crs:GrainSize='25' crs:PostCropVignetteStyle='1'"),
       {{"cr.adj.n", num(77)}, {"cr.adj.77", std::nullopt}},
       2},
      {"identity RGB curve not written",
       sidecar("", seq("ToneCurvePV2012Red", {"0, 0", "255, 255"})),
       {{"cr.tcR.n", std::nullopt}},
       1},
      {"JW curve identity written",
       sidecar("crs:JWCurve='0,0;1,1'"),
       {{"cr.tc.n", num(4)}, {"cr.tc.3", num(1)}}},
      {"JW curve five heights",
       sidecar("crs:JWCurve='0,0.3,0.5,0.7,1'"),
       {{"cr.tc.n", num(10)}, {"cr.tc.2", num(0.25)}}},
      {"Lab link false without Lab curves",
       sidecar("crs:JWToneCurveLabLink='False'"),
       {{"cr.tcABLink", num(0)}}},
      {"Lab link true without Lab curves",
       sidecar("crs:JWToneCurveLabLink='True'"),
       {{"cr.tcABLink", std::nullopt}}},
      {"Lab curve without link",
       sidecar("", seq("JWToneCurveLabA", {"0, 0", "128, 100", "255, 255"})),
       {{"cr.tcABLink", num(1)}, {"cr.tcLa.n", num(6)}, {"cr.tcL.n", std::nullopt}}},
      {"wheels and HSL",
       sidecar("crs:JWColorWheels='1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16' crs:JWHSLCurves='2:0,0.7'"),
       {{"cr.cw.n", num(19)},
        {"cr.cw.15", num(16)},
        {"cr.cw.16", num(0.12)},
        {"cr.hsl.n", num(8)},
        {"cr.hsl.2", num(1)}}},
      {"neutral HSL keeps none", sidecar("crs:JWHSLCurves='2:0,0.5'"), {{"cr.hsl.n", num(0)}}},
      {"section switches",
       sidecar("crs:JWColorWheelsEnabled='false' crs:JWHSLEnabled='1' crs:JWDenoise='True' "
               "crs:JWPreserveHighlights='maybe'"),
       {{"cr.wheels", num(0)}, {"cr.hslOn", num(1)}, {"cr.denoise", num(1)}, {"cr.ph", num(1)}}},
      {"bypass rounded down", sidecar("crs:JWSectionsBypassed='6.9'"), {{"cr.bypass", num(6)}}},
      {"negative bypass is 0", sidecar("crs:JWSectionsBypassed='-3'"), {{"cr.bypass", num(0)}}},
      {"straighten", sidecar("crs:JWStraighten='-2.5'"), {{"cr.straighten", num(-2.5)}}},
      {"crop",
       sidecar("crs:HasCrop='True' crs:CropLeft='0.1' crs:CropTop='0.1' crs:CropRight='0.9' "
               "crs:CropBottom='0.9'"),
       {{"cr.cropL", num(0.1)}, {"cr.cropT", num(0.1)}, {"cr.cropR", num(0.9)}, {"cr.cropB", num(0.9)}},
       5},
      {"crop beyond the frame",
       sidecar("crs:HasCrop='True' crs:CropLeft='0.1' crs:CropTop='0.1' crs:CropRight='1.2' "
               "crs:CropBottom='0.9'"),
       {{"cr.cropL", num(0)}, {"cr.cropR", num(1)}}},
      {"crop too narrow",
       sidecar("crs:HasCrop='True' crs:CropLeft='0.5' crs:CropTop='0.1' crs:CropRight='0.50005' "
               "crs:CropBottom='0.9'"),
       {{"cr.cropL", num(0)}, {"cr.cropR", num(1)}}},
      {"crop without HasCrop",
       sidecar("crs:CropLeft='0.1' crs:CropTop='0.1' crs:CropRight='0.9' crs:CropBottom='0.9'"),
       {{"cr.cropL", num(0)}}},
      {"crop needs every edge",
       sidecar("crs:HasCrop='1' crs:CropLeft='x' crs:CropTop='0.1' crs:CropRight='0.9' crs:CropBottom='0.9'"),
       {{"cr.cropT", num(0)}},
       5},
      {"LUT name from a path",
       sidecar("crs:JWLUTPath='C:/looks/Warm.cube'"),
       {{"cr.lutPath", txt("C:/looks/Warm.cube")}, {"cr.lutName", txt("Warm")}}},
      {"LUT name of a dot file", sidecar("crs:JWLUTPath='.cube'"), {{"cr.lutName", txt(".cube")}}},
      {"LUT path with backslashes",
       sidecar("crs:JWLUTPath='C:\\looks\\Warm.cube'"),
       {{"cr.lutName", txt("C:\\looks\\Warm")}}},
      {"LUT name given",
       sidecar("crs:JWLUTPath='a/b.cube' crs:JWLUTName=' Mine '"),
       {{"cr.lutName", txt(" Mine ")}}},
      {"LUT settings",
       sidecar("crs:JWLUTDomain='2.7' crs:JWLUTEnabled='false' crs:JWLUTInputSpace=' working ' "
               "crs:JWLUTInputGamma='srgb'"),
       {{"cr.lutDomain", num(2)},
        {"cr.lutOn", num(0)},
        {"cr.lutInputSpace", std::nullopt},
        {"cr.lutInputGamma", txt("srgb")}}},
      {"node space and gamma",
       sidecar("crs:JWNodeColorSpace='rec2020' crs:JWNodeGamma='linear'"),
       {{"cr.nodeColorSpace", txt("rec2020")}, {"cr.nodeGamma", std::nullopt}}},
      {"lens Custom",
       sidecar("crs:LensProfileSetup='Custom' crs:LensProfileEnable='1' crs:LensProfileName=' L '"),
       {{"cr.lensAuto", num(0)}, {"cr.lensOn", num(1)}, {"cr.lensName", txt("L")}}},
      {"lens custom in lower case", sidecar("crs:LensProfileSetup='custom'"), {{"cr.lensAuto", num(1)}}},
      {"masks, spots, profile",
       sidecar("crs:JWMasks='[1]' crs:JWSpots='' crs:JWCameraProfile=' ' crs:JWCameraProfileLook='Vivid'"),
       {{"cr.masks", txt("[1]")},
        {"cr.spots", std::nullopt}, // an empty list is no list
        {"cr.profile", std::nullopt},
        {"cr.profileLook", txt("Vivid")}}},
      {"colour space P3", sidecar("crs:JWColorSpace=' P3 '"), {{"cr.colorSpace", txt("p3")}}, 1, "P3"},
      {"colour space standard",
       sidecar("crs:JWColorSpace='standard'"),
       {{"cr.colorSpace", std::nullopt}},
       1,
       "standard"},
      {"source Apple", sidecar("crs:JWSource='Apple'"), {{"cr.source", txt("apple")}}},
      {"source classic", sidecar("crs:JWSource='classic'"), {{"cr.source", std::nullopt}}},
      // Every road develops these from the one reading (the editor used to read them apart).
      {"look, negative and effect",
       sidecar("crs:JWLook='bw' crs:JWNegative='{\"base\":1}' crs:JWOFXPlugin='org.example.Blur' "
               "crs:JWOFXEnabled='FALSE'"),
       {{"cr.look", txt("bw")},
        {"cr.negative", txt("{\"base\":1}")},
        {"cr.ofxPlugin", txt("org.example.Blur")},
        {"cr.ofxParams", std::nullopt},
        {"cr.ofxOn", num(0)}}},
      {"an effect's switch alone is no effect",
       sidecar("crs:JWOFXEnabled='False' crs:JWOFXParams='a=1'"),
       {{"cr.ofxOn", std::nullopt}, {"cr.ofxParams", std::nullopt}}},
      {"masks JSON with references",
       sidecar("crs:JWMasks='{&quot;a&quot;:&#9;1}'"),
       {{"cr.masks", txt("{\"a\":\t1}")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh map for each row matters because a reading leaves some older keys in place; a curve
    // left from an earlier row would break the checks for missing keys.
    JWDevelopSettingMap map;
    JWDevelopXMPReport report;
    const bool result = JWDevelopFromXMP(c.text, map, &report);
    // The return value and the count must agree in every row, including rows whose property is
    // counted although its value could not be used.
    EXPECT_EQ(result, report.fields > 0);
    if (c.fields >= 0) EXPECT_EQ(report.fields, c.fields);
    EXPECT_EQ(report.colorSpace, c.colorSpace);
    for (const auto& [key, value] : c.keys) {
      auto it = map.find(key);
      // Handles the expected absence first and moves on, since an empty optional must not be
      // dereferenced by the comparison below.
      if (!value) {
        EXPECT_TRUE(it == map.end()) << key;
        continue;
      }
      // ASSERT rather than EXPECT, because the iterator is dereferenced next and end() must not
      // be. It leaves the whole test function, so the rows after a missing key are not checked in
      // that run.
      ASSERT_TRUE(it != map.end()) << key;
      // Compares the whole setting through its own equality, without a tolerance. Rows whose
      // expected value needs rounding arithmetic belong in the renderer's table below, which
      // allows 1e-12.
      EXPECT_EQ(it->second, *value) << key;
    }
  }
}

// The cases the renderer's reading adds: other prefixes for the namespace, a prefix bound to
// another one, element and attribute forms, single-point HSL curves, short wheel lists, LUT names,
// sources and colour spaces as reported.
TEST(DevelopMap, ReadingRulesOfTheRenderer) {
  const std::string crsUri(pm::xmp::ns::kDevelopSettings);
  // Unlike sidecar(), this binds no prefix for the develop namespace; each row supplies its own
  // declaration. That lets a row bind the namespace to cr, or give crs to a foreign namespace.
  auto withPrefix = [&](const std::string& declaration, const std::string& attributes,
                        const std::string& body = "") {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' " +
           declaration + " " + attributes + ">" + body + "</rdf:Description></rdf:RDF></x:xmpmeta>";
  };
  // Names count by the namespace their prefix is bound to, not by the prefix itself. With crs
  // bound elsewhere and c bound to the develop namespace, crs:Exposure2012 is ignored and c:Tint
  // is read, so fields is 1 and slot 0 stays 0. The curve '0,0;0.5;1,1' shows another rule: one
  // bad point drops the whole curve, leaving the identity's four numbers, yet the property still
  // counts as found.
  const std::vector<ReadCase> cases = {
      {"the namespace under the prefix cr",
       withPrefix("xmlns:cr='" + crsUri + "'", "cr:Exposure2012='0.5'"),
       {{"cr.adj.0", num(0.5)}},
       1},
      {"crs bound to another namespace",
       withPrefix("xmlns:crs='http://example.com/crs/' xmlns:c='" + crsUri + "'",
                  "crs:Exposure2012='0.5' c:Tint='4'"),
       {{"cr.adj.0", num(0)}, {"cr.adj.2", num(4)}},
       1},
      {"Exposure as an element",
       sidecar("", "<crs:Exposure2012> 0.5 </crs:Exposure2012>"),
       {{"cr.adj.0", num(0.5)}},
       1},
      {"a JW curve of three points",
       sidecar("crs:JWCurve='0,0;0.5,0.6;1,1'"),
       {{"cr.tc.n", num(6)}, {"cr.tc.3", num(0.6)}}},
      {"a JW curve with one bad point keeps the identity",
       sidecar("crs:JWCurve='0,0;0.5;1,1'"),
       {{"cr.tc.n", num(4)}, {"cr.tc.2", num(1)}},
       1},
      {"a red curve through (128, 140)",
       sidecar("", seq("ToneCurvePV2012Red", {"0, 0", "128, 140", "255, 255"})),
       {{"cr.tcR.n", num(6)}, {"cr.tcR.2", num(128 / 255.0)}, {"cr.tcR.3", num(140 / 255.0)}}},
      {"an HSL curve of a single point",
       sidecar("crs:JWHSLCurves='0:0.5,0.7'"),
       {{"cr.hsl.n", num(8)},
        {"cr.hsl.0", num(1)},
        {"cr.hsl.1", num(0.5)},
        {"cr.hsl.2", num(0.7)},
        {"cr.hsl.3", num(0)},
        {"cr.hsl.7", num(0)}}},
      {"neutral HSL points", sidecar("crs:JWHSLCurves='2:0,0.5|1,0.5'"), {{"cr.hsl.n", num(0)}}},
      {"16 colour-wheel numbers completed",
       sidecar("crs:JWColorWheels='0.1,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1.5'"),
       {{"cr.cw.n", num(19)},
        {"cr.cw.0", num(0.1)},
        {"cr.cw.15", num(1.5)},
        {"cr.cw.16", num(0.12)},
        {"cr.cw.17", num(0.22)},
        {"cr.cw.18", num(0.22)}}},
      {"15 colour-wheel numbers are not enough",
       sidecar("crs:JWColorWheels='1,1,1,1,1,1,1,1,1,1,1,1,1,1,1'"),
       {{"cr.cw.0", num(0)}}},
      {"a LUT name with a dot",
       sidecar("crs:JWLUTPath='/luts/Film.v2.cube'"),
       {{"cr.lutName", txt("Film.v2")}}},
      {"a source with spaces around", sidecar("crs:JWSource=' FENNIC '"), {{"cr.source", txt("fennic")}}},
      {"the standard space reported, not stored",
       sidecar("crs:JWColorSpace='Standard'"),
       {{"cr.colorSpace", std::nullopt}},
       1,
       "Standard"},
      {"a crop beyond the frame",
       sidecar("crs:HasCrop='True' crs:CropLeft='0' crs:CropTop='0' crs:CropRight='1.2' "
               "crs:CropBottom='1'"),
       {{"cr.cropR", num(1)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JWDevelopSettingMap map;
    JWDevelopXMPReport report;
    const bool found = JWDevelopFromXMP(c.text, map, &report);
    EXPECT_EQ(found, report.fields > 0);
    if (c.fields >= 0) EXPECT_EQ(report.fields, c.fields);
    EXPECT_EQ(report.colorSpace, c.colorSpace);
    for (const auto& [key, value] : c.keys) {
      auto it = map.find(key);
      if (!value) {
        EXPECT_TRUE(it == map.end()) << key;
        continue;
      }
      ASSERT_TRUE(it != map.end()) << key;
      // The kind is checked before the value, because only the member that matches the kind is
      // compared afterwards; a number stored where text is expected fails here.
      EXPECT_EQ(it->second.isText, value->isText) << key;
      // Numbers may differ by 1e-12, so that a value such as 140 / 255 need not be computed by the
      // reader in exactly the way the table computes it.
      if (value->isText)
        EXPECT_EQ(it->second.text, value->text) << key;
      else
        EXPECT_NEAR(it->second.number, value->number, 1e-12) << key;
    }
  }
}

// Every value read is finite and within its slot's range; what was bounded is reported and
// logged once, naming the source.
TEST(DevelopMap, ValuesAreBoundedAsTheyAreRead) {
  // Both coordinates stay below 256, so no point is out of range and only the length of the list
  // gets bounded. Of the 1500 points 1024 are kept, which gives the 2048 numbers expected for
  // cr.tcR.n.
  std::string items;
  for (int i = 0; i < 1500; ++i)
    items += "<rdf:li>" + std::to_string(i % 256) + ", " + std::to_string(i % 200) + "</rdf:li>";
  const std::string bigCurve =
      "<crs:ToneCurvePV2012Red><rdf:Seq>" + items + "</rdf:Seq></crs:ToneCurvePV2012Red>";
  // Not every replaced value leaves a note. A number out of range or not finite is noted, while
  // text that is no number, such as 'warm', falls back silently, and the huge bypass is held at
  // 2147483647 without a note. An unusable Exposure2012 falls back to the older Exposure first,
  // and 1.5 is taken from there.
  struct Case {
    const char* what;
    std::string text;
    std::string key;
    double value;
    std::string note; // a part of the one bounded text; empty: nothing bounded
  } cases[] = {
      {"huge exposure", sidecar("crs:Exposure2012='1e308'"), "cr.adj.0", 5, "Exposure2012: 1e+308 read as 5"},
      {"negative huge tint", sidecar("crs:Tint='-1e300'"), "cr.adj.2", -100, "Tint: -1e+300 read as -100"},
      {"infinite exposure: the older name", sidecar("crs:Exposure2012='inf' crs:Exposure='1.5'"), "cr.adj.0",
       1.5, "Exposure2012: not a finite number"},
      {"overflowing tint: the default", sidecar("crs:Tint='1e999'"), "cr.adj.2", 0,
       "Tint: not a finite number"},
      {"NaN grain size: the default", sidecar("crs:GrainSize='nan' crs:GrainFrequency='20'"), "cr.adj.77", 25,
       "GrainSize: not a finite number"},
      {"in range", sidecar("crs:Exposure2012='-4.5'"), "cr.adj.0", -4.5, ""},
      {"not a number is no note", sidecar("crs:Tint='warm'"), "cr.adj.2", 0, ""},
      {"straighten", sidecar("crs:JWStraighten='90'"), "cr.straighten", 45, "JWStraighten: 90 read as 45"},
      {"infinite straighten", sidecar("crs:JWStraighten='-inf'"), "cr.straighten", 0,
       "JWStraighten: not a finite"},
      {"huge bypass", sidecar("crs:JWSectionsBypassed='1e300'"), "cr.bypass", 2147483647, ""},
      {"long curve", sidecar("", bigCurve), "cr.tcR.n", 2048,
       "ToneCurvePV2012Red: 1500 points, the first 1024 kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JWDevelopSettingMap map;
    JWDevelopXMPReport report;
    // The source name contains the row's own description, so the log line searched for below can
    // only belong to this row, although all rows write to the same log.
    JWDevelopFromXMP(c.text, map, &report, std::string("bounded-") + c.what + ".xmp");
    // Checked with ASSERT because at() throws on a missing key.
    ASSERT_TRUE(map.count(c.key));
    EXPECT_EQ(map.at(c.key).number, c.value);
    // The notes are joined into one text, so a single search finds the expected part wherever it
    // stands, and a failure prints all of them.
    std::string notes;
    for (const std::string& note : report.bounded) notes += note + ";";
    // Rows without a note must report nothing at all. They skip the log check, which looks for a
    // line that is only expected when something was bounded.
    if (c.note.empty()) {
      EXPECT_EQ(notes, "");
      continue;
    }
    EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
    // One line naming the source, however often the text is read.
    JWDevelopFromXMP(c.text, map, &report, std::string("bounded-") + c.what + ".xmp");
    // Read after the second reading of the same text and source, so a repeated line would already
    // be in the file. The check also relies on the log holding no such line from before the test.
    const std::string log = pm::test::readFile(pm::log::filePath());
    const std::string line = std::string("develop settings of bounded-") + c.what + ".xmp bounded: ";
    const size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos) << log;
    // Searching on from just behind the first hit finds any second copy, so npos here means
    // exactly one line.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
  }
}

// The name is stripped of its outer spaces and counts as a property found, hence the true result,
// yet the map must equal the plain defaults: whoever needs the profile has to take it from the
// report.
TEST(DevelopMap, IccNameGoesToTheReportOnly) {
  JWDevelopSettingMap map;
  JWDevelopXMPReport report;
  EXPECT_TRUE(JWDevelopFromXMP(sidecar("crs:JWICCProfile=' Display P3.icc '"), map, &report));
  EXPECT_EQ(report.iccName, "Display P3.icc");
  EXPECT_EQ(map, defaults());
}

TEST(DevelopMap, RereadingLeavesNoStaleKeysAndKeepsForeignOnes) {
  JWDevelopSettingMap map;
  // A key outside the reader's own names stands for settings that other code keeps in the same
  // map; both readings below must leave it alone.
  map["pm.chain"] = JWDevelopSetting::ofText("keep");
  // The first reading is chosen to leave much behind: a grain size of 30 forces the long form with
  // slots up to 100, and the bent red curve writes cr.tcR keys.
  JWDevelopFromXMP(sidecar("crs:GrainSize='30'", seq("ToneCurvePV2012Red", {"0, 0", "128, 150", "255, 255"})),
                   map);
  ASSERT_TRUE(map.contains("cr.adj.100"));
  ASSERT_TRUE(map.contains("cr.tcR.n"));
  // Reads into the same map on purpose. The slots return to the short form, so keys 77 to 100 must
  // go along with the lower count; otherwise old grain values would survive beside n = 77.
  JWDevelopFromXMP(sidecar("crs:Exposure2012='1'"), map);
  EXPECT_EQ(map.at("cr.adj.n").number, 77);
  EXPECT_FALSE(map.contains("cr.adj.77"));
  EXPECT_FALSE(map.contains("cr.adj.100"));
  EXPECT_EQ(map.at("pm.chain").text, "keep");
  // Keys the reading does not write and that have no default stay from before.
  EXPECT_TRUE(map.contains("cr.tcR.n"));
}

// The dot at the end of the prefix keeps the arrays apart: "cr.tcR.0" begins with "cr.tc" but not
// with "cr.tc.", so rewriting the main curve must leave the red one as it was.
TEST(DevelopMap, IndexedArraysTouchOnlyTheirPrefix) {
  JWDevelopSettingMap map;
  pm::decode::JWSetIndexedArray(map, "cr.tcR.", {1, 2});
  pm::decode::JWSetIndexedArray(map, "cr.tc.", {0, 0, 1, 1, 0.5, 0.5});
  // Writing two numbers over six has to remove elements 2 to 5 as well as lower the count, which
  // the check for cr.tc.2 shows.
  pm::decode::JWSetIndexedArray(map, "cr.tc.", {0, 1});
  EXPECT_EQ(JWIndexedArray(map, "cr.tc."), (std::vector<double>{0, 1}));
  EXPECT_FALSE(map.contains("cr.tc.2"));
  EXPECT_EQ(JWIndexedArray(map, "cr.tcR."), (std::vector<double>{1, 2}));
}

TEST(DevelopMap, ColorSpaceTable) {
  // Case does not matter, but spaces do: " p3" gives 0 here, although the sidecar reader accepts '
  // P3 ' because it trims the value first. Unknown names such as "srgb" share index 0 with the
  // standard space, so 0 cannot be told apart from "not recognised".
  struct Case {
    const char* text;
    int32_t index;
  } cases[] = {{"", 0},   {"standard", 0}, {"p3", 1},  {"HDR", 2}, {"P3-Assign", 3}, {"adobergb-assign", 4},
               {"pq", 5}, {"HLG", 6},      {" p3", 0}, {"srgb", 0}};
  for (const auto& c : cases) EXPECT_EQ(pm::decode::colorSpaceIndexOf(c.text), c.index) << c.text;
  EXPECT_EQ(pm::decode::colorSpaceAt(3).outputSpace, "p3-d65");
  EXPECT_EQ(pm::decode::colorSpaceAt(5).hdrCeiling, 64.0f);
  EXPECT_EQ(pm::decode::colorSpaceAt(5).hdrPeak, 0.0f);
  EXPECT_EQ(pm::decode::colorSpaceAt(6).hdrPeak, 4.92f);
  // Index 7 lies just past the last entry and -1 before the first; both are answered with the
  // standard entry instead of reading outside the table.
  EXPECT_EQ(pm::decode::colorSpaceAt(7).id, "");
  EXPECT_EQ(pm::decode::colorSpaceAt(-1).outputSpace, "srgb");
  // Each entry's id must lead back to its own index. Entry 0 is left out because 0 is also the
  // answer for unknown text, so a match there would prove nothing.
  for (int32_t i = 1; i < pm::decode::kColorSpaceCount; ++i)
    EXPECT_EQ(pm::decode::colorSpaceIndexOf(pm::decode::colorSpaceAt(i).id), i);
}

// The reader takes an older or newer spelling for exactly these slots.
TEST(DevelopSlots, SlotsWithAlternativeNames) {
  // Gathers the slot numbers into one text, so a mismatch shows the whole list at once. The
  // trailing space belongs to the expected value, and giving another row an alternative name means
  // adding its slot there.
  std::string alternatives;
  for (const auto& row : pm::editor::developSlots())
    if (!row.altName.empty()) alternatives += std::to_string(row.slot) + " ";
  EXPECT_EQ(alternatives, "0 3 4 25 26 27 29 63 64 69 70 76 78 ");
}

} // namespace develop_map_test
