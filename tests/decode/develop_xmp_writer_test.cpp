// SPDX-License-Identifier: GPL-3.0-or-later
// Writing develop settings into XMP packets, byte for byte: the value texts, and the writer's
// decisions field by field against the old packet as one table.
#include "decode/develop_map.h"

#include "decode/develop_slots.h"
#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace develop_xmp_writer_test {

using pm::decode::JWDevelopSetting;
using pm::decode::JWSettingsMap;

const std::string kCrs(pm::xmp::ns::kDevelopSettings);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(DevelopXmpWriter, NumberText) {
  struct Case {
    double value;
    int decimals;
    std::string text;
  } cases[] = {
      {0.5, 2, "0.5"},
      {1.0, 2, "1"},
      {-1.25, 4, "-1.25"},
      {-0.00001, 4, "0"},
      {0.1, 6, "0.1"},
      {100, 0, "100"},
      {2.5, 0, "2"},
      {3.5, 0, "4"}, // ties to even
      {-2.5, 0, "-2"},
      {2.6, -1, "3"},
      {0.123456789, 6, "0.123457"},
      {1e300, 0, "9223372036854775807"}, // beyond the integer range: its bound
      {-1e300, 0, "-9223372036854775808"},
      {kNaN, 0, "0"},
      {kNaN, 2, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::JWNumberText(c.value, c.decimals), c.text) << c.value;
  // A huge value with decimals is still a number that reads back.
  const std::string huge = pm::decode::JWNumberText(1e300, 2);
  EXPECT_EQ(std::stod(huge), 1e300);
  EXPECT_EQ(huge.find('.'), std::string::npos);
}

TEST(DevelopXmpWriter, CurveTexts) {
  EXPECT_EQ(pm::decode::JWPointListText({0, 0, 0.5f, 0.6f, 1, 1}),
            "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
  EXPECT_EQ(pm::decode::JWPointListText({0, 0, 1, 1, 0.5f}), "0.0000,0.0000;1.0000,1.0000");
  EXPECT_EQ(pm::decode::JWPointListText({0.5f}), "");

  using Points = std::vector<std::pair<int32_t, int32_t>>;
  EXPECT_EQ(pm::decode::JWCurvePoints255({0, 0, 0.5f, 0.55f, 1, 1}),
            (Points{{0, 0}, {128, 140}, {255, 255}}));
  // x must rise: a point that does not replaces the last one's y.
  EXPECT_EQ(pm::decode::JWCurvePoints255({0, 0, 0.001f, 0.5f, 1, 1}), (Points{{0, 128}, {255, 255}}));
  EXPECT_EQ(pm::decode::JWCurvePoints255({-1, std::nanf(""), 1.3f, 2}), (Points{{0, 0}, {255, 255}}));
  EXPECT_EQ(pm::decode::JWCurvePoints255({0.5f}), Points{});
  EXPECT_EQ(
      pm::decode::JWRDFSeqText({{0, 0}, {128, 140}}),
      "\n    <rdf:Seq>\n     <rdf:li>0, 0</rdf:li>\n     <rdf:li>128, 140</rdf:li>\n    </rdf:Seq>\n   ");
  EXPECT_EQ(pm::decode::JWRDFSeqText({}), "\n    <rdf:Seq>\n    </rdf:Seq>\n   ");
}

TEST(DevelopXmpWriter, HslCurvesText) {
  struct Case {
    const char* what;
    std::vector<float> values;
    std::string text;
  } cases[] = {
      {"curves 0 and 3",
       {2, 0, 0.6f, 1, 0.4f, 0, 0, 1, 0.5f, 0.7f, 0, 0},
       "0:0.0000,0.6000|1.0000,0.4000;3:0.5000,0.7000"},
      {"neutral", {2, 0, 0.5f, 1, 0.5004f, 0, 0, 0, 0, 0}, ""},
      {"a count is rounded and limited to the pairs left",
       {2.5f, 0, 0.6f, 1, 0.6f},
       "0:0.0000,0.6000|1.0000,0.6000"},
      {"a negative count is 0", {-3, 1, 0.9f}, ""},
      {"a huge count is limited", {1e30f, 0.2f, 0.9f}, "0:0.2000,0.9000"},
      {"a NaN count is 0", {std::nanf(""), 1, 0.2f, 0.9f}, "1:0.2000,0.9000"},
      {"only six curves", {0, 0, 0, 0, 0, 0, 1, 0.2f, 0.9f}, ""},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::JWHSLCurvesText(c.values), c.text) << c.what;
}

// A settings map made of a few keys; slot values go into a full "cr.adj." array of defaults.
class Settings {
public:
  Settings& num(const std::string& key, double value) {
    map_[key] = JWDevelopSetting::ofNumber(value);
    return *this;
  }
  Settings& text(const std::string& key, const std::string& value) {
    map_[key] = JWDevelopSetting::ofText(value);
    return *this;
  }
  Settings& array(const std::string& prefix, const std::vector<double>& values) {
    pm::decode::JWSetIndexedArray(map_, prefix, values);
    return *this;
  }
  Settings& slot(int slot, double value) {
    if (slots_.empty())
      for (const auto& row : pm::editor::developSlots()) slots_.push_back(row.defaultValue);
    slots_[size_t(slot)] = value;
    return array("cr.adj.", slots_);
  }
  const JWSettingsMap& map() const { return map_; }

private:
  JWSettingsMap map_;
  std::vector<double> slots_;
};

// The defaults the XMP reader stores first.
Settings readerDefaults() {
  Settings s;
  JWSettingsMap map;
  pm::decode::JWDevelopDefaults(map);
  for (const auto& [key, value] : map) {
    if (value.isText)
      s.text(key, value.text);
    else
      s.num(key, value.number);
  }
  return s;
}

// A body that leaves the Description open with nothing inside.
const std::string kOpenEmpty = "\x01";

// A packet whose Description carries the attributes (one a line) and the body (self-closing
// without one).
std::string packet(const std::vector<std::string>& attributes, const std::string& body = "",
                   const std::string& declaration = "xmlns:crs=\"" + kCrs + "\"") {
  std::string out =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n    " +
      declaration;
  for (const auto& a : attributes) out += "\n    " + a;
  if (body.empty()) return out + "/>\n </rdf:RDF>\n</x:xmpmeta>\n";
  return out + ">" + (body == kOpenEmpty ? std::string() : body) +
         "\n  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n";
}

std::string curveElement(const std::string& name, const std::vector<std::string>& items,
                         const std::string& prefix = "crs") {
  std::string out = "\n   <" + prefix + ":" + name + ">\n    <rdf:Seq>";
  for (const auto& i : items) out += "\n     <rdf:li>" + i + "</rdf:li>";
  return out + "\n    </rdf:Seq>\n   </" + prefix + ":" + name + ">";
}

struct WriteCase {
  const char* what;
  std::string in;
  Settings settings;
  std::optional<std::string> out; // none: refused
  std::string icc = "";
};

TEST(DevelopXmpWriter, WritesTheSettingsFieldByField) {
  const std::string rating = "xmp:Rating=\"3\"";
  const std::vector<WriteCase> cases = {
      {"the reader's defaults into a packet without develop properties: unchanged", packet({rating}),
       readerDefaults(), packet({rating})},
      {"a value under the older name: the newer set, the older removed",
       packet({rating, "crs:Exposure=\"1\""}), Settings().slot(0, 0.5),
       packet({rating, "crs:Exposure2012=\"0.5\""})},
      {"a temperature in kelvin stays", packet({"crs:Temperature=\"5600\""}), Settings().slot(1, 0),
       packet({"crs:Temperature=\"5600\""})},
      {"a temperature in range at its default goes", packet({"crs:Temperature=\"12\""}),
       Settings().slot(1, 0), packet({})},
      {"a temperature of 0 stays", packet({"crs:Temperature=\"0\""}), Settings().slot(1, 0),
       packet({"crs:Temperature=\"0\""})},
      {"0.00004 counts as the default", packet({"crs:Exposure2012=\"1\""}), Settings().slot(0, 0.00004),
       packet({})},
      {"a property at the default stays", packet({"crs:Contrast2012=\"0\""}), Settings(),
       packet({"crs:Contrast2012=\"0\""})},
      {"one off the default goes", packet({"crs:Contrast2012=\"5\""}), Settings(), packet({})},
      {"a value with its decimals", packet({}), Settings().slot(3, 15.4).slot(0, 0.3456),
       packet({"crs:Exposure2012=\"0.35\"", "crs:Contrast2012=\"15\""})},
      {"sharpening written whole because the packet has one of its fields",
       packet({"crs:SharpenRadius=\"1.5\""}), Settings().slot(13, 1.2),
       packet({"crs:SharpenRadius=\"1.2\"", "crs:Sharpness=\"0\"", "crs:SharpenDetail=\"25\"",
               "crs:SharpenEdgeMasking=\"0\""})},
      {"a vignette written by its amount", packet({}), Settings().slot(19, -20),
       packet({"crs:PostCropVignetteAmount=\"-20\"", "crs:PostCropVignetteMidpoint=\"50\"",
               "crs:PostCropVignetteRoundness=\"0\"", "crs:PostCropVignetteFeather=\"50\"",
               "crs:PostCropVignetteHighlightContrast=\"0\""})},
      {"no lens key: the lens fields are left alone",
       packet(
           {"crs:LensProfileEnable=\"1\"", "crs:LensProfileName=\"L\"", "crs:LensProfileSetup=\"Custom\""}),
       Settings(),
       packet(
           {"crs:LensProfileEnable=\"1\"", "crs:LensProfileName=\"L\"", "crs:LensProfileSetup=\"Custom\""})},
      {"the lens on", packet({}),
       Settings().num("cr.lensOn", 1).text("cr.lensName", " Lens 50 ").slot(16, 80),
       packet({"crs:LensProfileEnable=\"True\"", "crs:LensProfileName=\"Lens 50\"",
               "crs:LensProfileSetup=\"LensDefaults\"", "crs:LensProfileDistortionScale=\"80\"",
               "crs:LensProfileVignettingScale=\"100\"", "crs:LensProfileChromaticAberrationScale=\"100\""})},
      {"the lens off where the packet had it",
       packet({"crs:LensProfileEnable=\"1\"", "crs:LensProfileName=\"L\"",
               "crs:LensProfileDistortionScale=\"80\""}),
       Settings().num("cr.lensOn", 0), packet({"crs:LensProfileEnable=\"False\""})},
      {"the lens by hand", packet({}), Settings().num("cr.lensOn", 1).num("cr.lensAuto", 0),
       packet({"crs:LensProfileEnable=\"True\"", "crs:LensProfileSetup=\"Custom\"",
               "crs:LensProfileDistortionScale=\"100\"", "crs:LensProfileVignettingScale=\"100\"",
               "crs:LensProfileChromaticAberrationScale=\"100\""})},
      {"a master curve, also in the form other programs read", packet({}),
       Settings().array("cr.tc.", {0, 0, 0.5, 0.6, 1, 1}),
       packet({"crs:JWCurve=\"0.0000,0.0000;0.5000,0.6000;1.0000,1.0000\""},
              curveElement("ToneCurvePV2012", {"0, 0", "128, 153", "255, 255"}))},
      {"a straight master curve another program wrote stays", packet({}, curveElement("ToneCurvePV2012", {"0, 0", "255, 255"})),
       Settings().array("cr.tc.", {0, 0, 1, 1}), packet({}, curveElement("ToneCurvePV2012", {"0, 0", "255, 255"}))},
      {"an identity master curve goes", packet({"crs:JWCurve=\"0,0;1,1\"", "crs:JWToneCurveMode=\"1\""}),
       Settings().array("cr.tc.", {0, 0, 1, 1}), packet({})},
      {"a red curve as an element", packet({}), Settings().array("cr.tcR.", {0, 0, 0.5, 0.55, 1, 1}),
       packet({}, curveElement("ToneCurvePV2012Red", {"0, 0", "128, 140", "255, 255"}))},
      {"an identity red curve another program wrote stays",
       packet({}, curveElement("ToneCurvePV2012Red", {"0, 0", "255, 255"})), Settings(),
       packet({}, curveElement("ToneCurvePV2012Red", {"0, 0", "255, 255"}))},
      {"a shaped red curve the map no longer has goes",
       packet({}, curveElement("ToneCurvePV2012Red", {"0, 0", "128, 150", "255, 255"})), Settings(),
       packet({}, kOpenEmpty)},
      {"a Lab curve without a link key is written unlinked", packet({}),
       Settings().array("cr.tcLa.", {0, 0, 0.5, 0.4, 1, 1}),
       packet({"crs:JWToneCurveLabLink=\"False\""},
              curveElement("JWToneCurveLabA", {"0, 0", "128, 102", "255, 255"}))},
      {"a link on goes", packet({"crs:JWToneCurveLabLink=\"False\""}), Settings().num("cr.tcABLink", 1),
       packet({})},
      {"a link off without curves", packet({}), Settings().num("cr.tcABLink", 0),
       packet({"crs:JWToneCurveLabLink=\"False\""})},
      {"16 colour-wheel values completed, the wheels switched off", packet({}),
       Settings()
           .array("cr.cw.", {0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -0.25, 1, 1, 1, 1.5})
           .num("cr.wheels", 0),
       packet({"crs:JWColorWheels=\"0.1000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0."
               "0000,-0."
               "2500,1.0000,1.0000,1.0000,1.5000,0.1200,0.2200,0.2200\"",
               "crs:JWColorWheelsEnabled=\"False\""})},
      {"neutral wheels go (their ranges are not looked at)", packet({"crs:JWColorWheels=\"x\""}),
       Settings()
           .array("cr.cw.", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.3, 0.3, 0.3})
           .num("cr.wheels", 0),
       packet({})},
      {"HSL curves switched off", packet({}),
       Settings().array("cr.hsl.", {1, 0.5, 0.7, 0, 0, 0, 0, 0}).num("cr.hslOn", 0),
       packet({"crs:JWHSLCurves=\"0:0.5000,0.7000\"", "crs:JWHSLEnabled=\"False\""})},
      {"switches that differ from their defaults", packet({}),
       Settings()
           .num("cr.bypass", 6.9)
           .num("cr.ph", 0)
           .num("cr.pc", 1)
           .num("cr.print", 1)
           .num("cr.denoise", 2),
       packet({"crs:JWSectionsBypassed=\"6\"", "crs:JWPreserveHighlights=\"False\"",
               "crs:JWPrintSimulation=\"True\"", "crs:JWDenoise=\"True\""})},
      {"a bypass beyond the integer range", packet({}), Settings().num("cr.bypass", 1e300),
       packet({"crs:JWSectionsBypassed=\"9223372036854775807\""})},
      {"a tiny straighten goes", packet({"crs:JWStraighten=\"3\""}), Settings().num("cr.straighten", 0.005),
       packet({})},
      {"a straighten with its decimals, also as the crop angle", packet({}), Settings().num("cr.straighten", -1.25),
       packet({"crs:JWStraighten=\"-1.25\"", "crs:CropAngle=\"-1.25\""})},
      {"no straighten takes the crop angle with it", packet({"crs:JWStraighten=\"3\"", "crs:CropAngle=\"3\""}),
       Settings(), packet({})},
      {"a crop", packet({}),
       Settings().num("cr.cropL", 0.1).num("cr.cropT", 0.1).num("cr.cropR", 0.9).num("cr.cropB", 0.9),
       packet({"crs:HasCrop=\"True\"", "crs:CropLeft=\"0.1\"", "crs:CropTop=\"0.1\"", "crs:CropRight=\"0.9\"",
               "crs:CropBottom=\"0.9\""})},
      {"the full frame keeps a switched-off crop and edges at the frame",
       packet({"crs:HasCrop=\"False\"", "crs:CropLeft=\"0\"", "crs:CropTop=\"0.2\"", "crs:CropRight=\"1\""}),
       Settings(), packet({"crs:HasCrop=\"False\"", "crs:CropLeft=\"0\"", "crs:CropRight=\"1\""})},
      {"an invalid crop counts as none", packet({"crs:HasCrop=\"True\"", "crs:CropRight=\"0.8\""}),
       Settings().num("cr.cropR", 1.2).num("cr.cropL", 0.1), packet({})},
      {"a LUT named by its path, switched off", packet({}),
       Settings()
           .text("cr.lutPath", "/luts/Film.v2.cube")
           .text("cr.lutName", "")
           .num("cr.lutOn", 0)
           .num("cr.lutDomain", 2)
           .text("cr.lutInputSpace", "working")
           .text("cr.lutInputGamma", "srgb"),
       packet({"crs:JWLUTPath=\"/luts/Film.v2.cube\"", "crs:JWLUTName=\"Film.v2\"", "crs:JWLUTDomain=\"2\"",
               "crs:JWLUTEnabled=\"False\"", "crs:JWLUTInputGamma=\"srgb\""})},
      {"no LUT texts: the LUT fields are left alone", packet({"crs:JWLUTPath=\"a.cube\""}), Settings(),
       packet({"crs:JWLUTPath=\"a.cube\""})},
      {"an empty LUT clears them", packet({"crs:JWLUTPath=\"a.cube\"", "crs:JWLUTDomain=\"1\""}),
       Settings().text("cr.lutPath", "").num("cr.lutDomain", 1), packet({})},
      {"colour space, source and ICC profile", packet({"crs:JWSource=\"apple\""}),
       Settings().text("cr.colorSpace", "P3").text("cr.source", " FENNIC "),
       packet({"crs:JWColorSpace=\"p3\"", "crs:JWICCProfile=\"Display P3.icc\""}), "Display P3.icc"},
      {"the standard space and a known source", packet({"crs:JWColorSpace=\"hdr\""}),
       Settings().text("cr.colorSpace", "Standard").text("cr.source", "FENNIC"),
       packet({"crs:JWSource=\"fennic\""})},
      {"a profile file", packet({}), Settings().text("cr.profile", "/profiles/Camera Neutral.v2.dcp"),
       packet({"crs:JWCameraProfile=\"/profiles/Camera Neutral.v2.dcp\"",
               "crs:CameraProfile=\"Camera Neutral.v2\""})},
      {"the classic profile leaves CameraProfile", packet({"crs:CameraProfile=\"Adobe Standard\""}),
       Settings().text("cr.profile", "classic"),
       packet({"crs:CameraProfile=\"Adobe Standard\"", "crs:JWCameraProfile=\"classic\""})},
      {"the classic profile after a chosen one: the chosen one's name goes",
       packet({"crs:JWCameraProfile=\"bundle:Vivid Warm\"", "crs:CameraProfile=\"Vivid Warm\""}),
       Settings().text("cr.profile", "classic"), packet({"crs:JWCameraProfile=\"classic\""})},
      {"no profile after a chosen one: the chosen one's name goes",
       packet({"crs:JWCameraProfile=\"bundle:Vivid Warm\"", "crs:CameraProfile=\"Vivid Warm\""}), Settings(),
       packet({})},
      {"settings already applied: the flag goes with the program's write",
       packet({"crs:AlreadyApplied=\"True\"", "crs:Exposure2012=\"2\""}), Settings().slot(0, 0.5),
       packet({"crs:Exposure2012=\"0.5\""})},
      {"embedded and bundled profiles", packet({}), Settings().text("cr.profile", "bundle:Vivid Warm"),
       packet({"crs:JWCameraProfile=\"bundle:Vivid Warm\"", "crs:CameraProfile=\"Vivid Warm\""})},
      {"a look with the prefix the packet binds", packet({}, "", "xmlns:cr=\"" + kCrs + "\""),
       Settings().text("cr.profileLook", "Vivid & \"Warm\""),
       packet({"cr:JWCameraProfileLook=\"Vivid &amp; &quot;Warm&quot;\""},
              "\n   <cr:Look>\n    <rdf:Description cr:Name=\"Vivid &amp; &quot;Warm&quot;\" "
              "cr:Amount=\"1\"/>\n   "
              "</cr:Look>",
              "xmlns:cr=\"" + kCrs + "\"")},
      {"a curve and a look where the RDF namespace has another prefix",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF xmlns:r=\"http://www.w3.org/1999/02/"
       "22-rdf-syntax-ns#\"><r:Description r:about=\"\" xmlns:crs=\"" +
           kCrs + "\"/></r:RDF></x:xmpmeta>",
       Settings().array("cr.tcR.", {0, 0, 1, 0.8}).text("cr.profileLook", "Vivid"),
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><r:RDF xmlns:r=\"http://www.w3.org/1999/02/"
       "22-rdf-syntax-ns#\"><r:Description r:about=\"\" xmlns:crs=\"" +
           kCrs +
           "\" crs:JWCameraProfileLook=\"Vivid\">"
           "\n   <crs:ToneCurvePV2012Red>\n    <r:Seq>\n     <r:li>0, 0</r:li>\n     <r:li>255, 204</r:li>"
           "\n    </r:Seq>\n   </crs:ToneCurvePV2012Red>"
           "\n   <crs:Look>\n    <r:Description crs:Name=\"Vivid\" crs:Amount=\"1\"/>\n   </crs:Look>"
           "\n  </r:Description></r:RDF></x:xmpmeta>"},
      {"no look leaves an existing Look",
       packet({"crs:JWCameraProfileLook=\"A\""}, "\n   <crs:Look>x</crs:Look>"), Settings(),
       packet({}, "\n   <crs:Look>x</crs:Look>")},
      {"masks, their node limit, and spots", packet({"crs:JWSpots=\"[1]\""}),
       Settings().text("cr.masks", "[{\"a\":1}]").num("cr.maskLimitsNode", 1).text("cr.spots", "[]"),
       packet({"crs:JWMasks=\"[{&quot;a&quot;:1}]\"", "crs:JWMaskLimitsNode=\"True\""})},
      {"node colour space and gamma", packet({"crs:JWNodeGamma=\"srgb\""}),
       Settings().text("cr.nodeColorSpace", "rec2020").text("cr.nodeGamma", "linear"),
       packet({"crs:JWNodeColorSpace=\"rec2020\""})},
      {"an empty text and the defaults: a packet that declares the namespace", "", readerDefaults(),
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
       "  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"" +
           kCrs + "\"/>\n </rdf:RDF>\n</x:xmpmeta>\n"},
      {"an empty text and Exposure 1", "", Settings().slot(0, 1),
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
       "  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"" +
           kCrs + "\"\n    crs:Exposure2012=\"1\"/>\n </rdf:RDF>\n</x:xmpmeta>\n"},
      {"a packet cut inside a tag is refused", packet({"crs:Tint=\"4\""}).substr(0, 150),
       Settings().slot(2, 5), std::nullopt},
      {"a packet without a Description or an RDF is refused", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
       Settings().slot(2, 5), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    const bool ok = pm::decode::JWWriteDevelopToXMP(c.in, c.settings.map(), c.icc, out);
    ASSERT_EQ(ok, c.out.has_value());
    EXPECT_EQ(out, c.out.value_or("untouched"));
  }
}

} // namespace develop_xmp_writer_test
