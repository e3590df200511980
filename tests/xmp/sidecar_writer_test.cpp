// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the new-sidecar writer and the develop block: forms, order, escaping, and files
// that xmllint and exiftool accept.
#include "xmp/develop_fields_writer.h"
#include "xmp/develop_slots.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace pm::xmp {
namespace {

using S = CameraRawSettings;

// Settings with no field engaged (the record's defaults cleared).
CameraRawSettings emptySettings() {
  // A fresh record already has values in some fields, for example 0 for exposure2012 and 50 for
  // brightness. Tests that expect an exact set of lines need them gone.
  CameraRawSettings s;
  // Pointers to members let one loop reset them all. A double field that gains a default in the
  // record has to be added here too, or its line turns up in the exact list that DevelopBlockRules
  // expects from an empty record.
  for (std::optional<double> S::*f :
       {&S::exposure2012, &S::contrast, &S::contrast2012, &S::highlights, &S::highlights2012, &S::shadows,
        &S::shadows2012, &S::whites, &S::whites2012, &S::blacks, &S::blacks2012, &S::brightness, &S::clarity,
        &S::clarity2012, &S::dehaze, &S::texture}) {
    (s.*f).reset();
  }
  return s;
}

// Runs the develop block writer alone and returns its lines, one name="value" text per attribute
// with the value already escaped. The error text is passed on when the caller wants it.
std::vector<std::string> developLines(const CameraRawSettings& s, std::string* error = nullptr) {
  PropertyLines lines;
  lines.error = error;
  appendCameraRawLines(lines, s);
  return lines.lines;
}

// Compares whole lines, so crs:Exposure="1" is not found inside a longer property name or value.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(SidecarWriter, NumberAndDateForms) {
  // Whole values lose their decimals and others get two. 1.005 gives 1.00 because the nearest
  // double lies just below it, and negative zero loses its sign. Values beyond 64 bits are held at
  // the integer limits and reported. The rounded form takes halves away from zero, so 0.5 gives 1,
  // -0.5 gives -1 and 2.5 gives 3; NaN and infinity become 0 with an error.
  const struct {
    double value;
    bool rounded;
    const char* text;
    bool error;
  } cases[] = {
      {2.0, false, "2", false},
      {2.25, false, "2.25", false},
      {1.005, false, "1.00", false},
      {-0.0, false, "0", false},
      {1e20, false, "9223372036854775807", true},
      {-1e20, false, "-9223372036854775808", true},
      {NAN, false, "nan", true},
      {0.5, true, "1", false},
      {-0.5, true, "-1", false},
      {2.5, true, "3", false},
      {NAN, true, "0", true},
      {INFINITY, true, "0", true},
  };
  for (const auto& c : cases) {
    std::string error;
    PropertyLines lines;
    lines.error = &error;
    if (c.rounded) {
      addRoundedInteger(lines, "crs:Exposure2012", c.value);
    } else {
      addNumber(lines, "crs:Exposure2012", c.value);
    }
    // A value that does not fit is still written, next to the error, so exactly one line is
    // expected in every case.
    ASSERT_EQ(lines.lines.size(), 1u);
    EXPECT_EQ(lines.lines[0], std::string("crs:Exposure2012=\"") + c.text + "\"") << c.value;
    EXPECT_EQ(error, c.error ? "the value of crs:Exposure2012 is not a number that fits an integer" : "")
        << c.value;
  }
  // The second 1700000000 is 22:13:20 UTC. The fraction .9996 rounds to 1000 milliseconds, which
  // has to carry into the seconds; without the carry the text would end in 20.1000Z.
  EXPECT_EQ(xmpDateText(1700000000.9996), "2023-11-14T22:13:21.000Z");
  EXPECT_EQ(fixedText(-0.25, 3), "-0.250");
  // A negative number of decimals acts as in printf, where it counts as not given and six are
  // used.
  EXPECT_EQ(fixedText(1.5, -1), "1.500000");
}

TEST(SidecarWriter, LabelsAndTopLevelLines) {
  // Spaces around the name and its case do not matter, and Violet and Purple share index 4.
  EXPECT_EQ(labelIndexOf(std::string(" Violet ")), 4);
  EXPECT_EQ(labelIndexOf(std::string("PURPLE")), 4);
  EXPECT_EQ(labelIndexOf(std::string("Orange")), std::nullopt);
  EXPECT_EQ(labelIndexOf(std::nullopt), std::nullopt);
  EXPECT_EQ(labelName(2), "Green");
  // An index past the last label gives an empty name.
  EXPECT_EQ(labelName(5), "");

  XMPMetadata m;
  EXPECT_EQ(sidecarPropertyLines(m), std::vector<std::string>{});
  const std::string empty = newSidecarText(m);
  // Even with nothing to write, the new text has a Description with its namespaces and a separate
  // end tag, which later edits can fill.
  EXPECT_NE(empty.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n      </rdf:Description>"),
            std::string::npos)
      << empty;

  // An ID of nothing but blanks counts as none, so neither the ID nor its kq declaration is
  // written.
  m.assetID = "  ";
  m.basic = XmpBasicInfo{};
  m.basic->rating = -1;
  // The tab has to be written as &#9;, since a literal one in an attribute would be read back as a
  // space.
  m.basic->label = "Red \"x\"\tdone";
  EXPECT_EQ(sidecarPropertyLines(m),
            (std::vector<std::string>{"xmp:Rating=\"-1\"", "xmp:Label=\"Red &quot;x&quot;&#9;done\""}));
  // The ID is trimmed first and escaped afterwards. Its namespace declaration is a line of its
  // own, placed ahead of the ID, and appears only together with it.
  m.assetID = " ab&c ";
  const auto lines = sidecarPropertyLines(m);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "xmlns:kq=\"http://ns.plovermark.org/kq/1.0/\"");
  EXPECT_EQ(lines[1], "kq:AssetID=\"ab&amp;c\"");
}

TEST(SidecarWriter, DevelopBlockRules) {
  // These six lines are written whether or not a setting is engaged. The comparison is exact, so
  // it also fixes their order.
  EXPECT_EQ(developLines(emptySettings()),
            (std::vector<std::string>{"crs:Version=\"18.0\"", "crs:ProcessVersion=\"15.4\"",
                                      "crs:WhiteBalance=\"As Shot\"", "crs:CameraProfile=\"Embedded\"",
                                      "crs:ConvertToGrayscale=\"False\"", "crs:HasSettings=\"True\""}));
  const auto defaults = developLines(CameraRawSettings{});
  EXPECT_TRUE(contains(defaults, "crs:Exposure2012=\"0\""));
  EXPECT_TRUE(contains(defaults, "crs:Brightness=\"50\""));

  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything.
    void (*change)(CameraRawSettings&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Where both forms are set, the 2012 one suppresses the legacy one; a legacy value alone is
  // written rounded, 12.4 as 12. A crop angle of 0 is still written because the field is engaged.
  // Straightening counts by its size: 0.009 is below 0.01 and dropped, -0.25 is kept. The LUT
  // switch means nothing without a LUT path and is left out, and a negative of "{}" counts as
  // empty.
  const Case cases[] = {
      {"2012 form wins",
       [](S& s) { s.exposure2012 = 0.5, s.exposure = 1.0; },
       {"crs:Exposure2012=\"0.50\""},
       {"crs:Exposure=\"1\""}},
      {"legacy form alone", [](S& s) { s.contrast = 12.4; }, {"crs:Contrast=\"12\""}, {}},
      {"crop angle only",
       [](S& s) { s.cropAngle = 0.0; },
       {"crs:HasCrop=\"False\"", "crs:CropAngle=\"0.00\""},
       {}},
      {"straighten below 0.01", [](S& s) { s.jwStraighten = 0.009; }, {}, {"crs:JWStraighten=\"0.009\""}},
      {"straighten", [](S& s) { s.jwStraighten = -0.25; }, {"crs:JWStraighten=\"-0.250\""}, {}},
      {"LUT switch without LUT", [](S& s) { s.jwLUTEnabled = false; }, {}, {"crs:JWLUTEnabled=\"False\""}},
      {"LUT switch with LUT",
       [](S& s) { s.jwLUTEnabled = false, s.jwLUTPath = "a&b.cube"; },
       {"crs:JWLUTPath=\"a&amp;b.cube\"", "crs:JWLUTEnabled=\"False\""},
       {}},
      {"empty negative", [](S& s) { s.jwNegative = "{}"; }, {}, {"crs:JWNegative=\"{}\""}},
      {"negative with quotes",
       [](S& s) { s.jwNegative = "{\"a\":1}"; },
       {"crs:JWNegative=\"{&quot;a&quot;:1}\""},
       {}},
      {"look name escaped", [](S& s) { s.lookName = "B&W 05"; }, {"crs:LookName=\"B&amp;W 05\""}, {}},
      {"table pass",
       [](S& s) { s.grayMixerRed = -7, s.jwSource = "src<1>", s.hueAdjustmentRed = 3; },
       {"crs:GrayMixerRed=\"-7\"", "crs:JWSource=\"src&lt;1&gt;\"", "crs:HueAdjustmentRed=\"3\""},
       {}},
  };
  for (const auto& c : cases) {
    CameraRawSettings s = emptySettings();
    c.change(s);
    const auto lines = developLines(s);
    for (const auto& line : c.present) EXPECT_TRUE(contains(lines, line)) << c.what << ": " << line;
    for (const auto& line : c.absent) EXPECT_FALSE(contains(lines, line)) << c.what << ": " << line;
    // The closing line has to stay last, also after the fields that the table pass adds.
    EXPECT_EQ(lines.back(), "crs:HasSettings=\"True\"") << c.what;
    // Guards against a field being written by two passes: a repeated attribute would make the XML
    // not well-formed.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](auto& l) { return l.starts_with("crs:HueAdjustmentRed="); }),
              s.hueAdjustmentRed ? 1 : 0)
        << c.what;
  }
}

TEST(SidecarWriter, EveryWrittenFieldReadsBack) {
  // Each field of the table with a written form, set to a value off its default, is written under
  // its name once and read back to the same value.
  for (const DevelopField& row : developFields()) {
    // Fields without a written form have nothing to check here, and those written by hand follow
    // rules of their own that a value chosen from the table might not meet.
    if (row.write == FieldWrite::none || row.write == FieldWrite::byHand) continue;
    CameraRawSettings s = emptySettings();
    // Within the slot's range, so that the reader keeps it as written.
    double middle = 7.25;
    if (row.slot >= 0) {
      const auto& range = pm::editor::kDevelopSlotRanges[static_cast<size_t>(row.slot)];
      // For a range from -100 to 100 this gives 0.25: off the centre, and held exactly by both a
      // double and two decimals, so the comparison after reading back can be exact.
      middle = (range.minValue + range.maxValue) / 2.0 + 0.25;
    }
    // The table stores pointers to members of different types. The visitor picks a value that
    // suits the member's type and sets just that field.
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(s.*member)>;
          if constexpr (std::is_same_v<T, S::Whole>) s.*member = static_cast<int32_t>(std::round(middle));
          // A field written as an integer needs a whole value here; 7.25 would be written as 7 and
          // not compare equal afterwards.
          if constexpr (std::is_same_v<T, S::Real>)
            s.*member = row.write == FieldWrite::rounded ? std::round(middle) : middle;
          if constexpr (std::is_same_v<T, S::Flag>) s.*member = true;
          if constexpr (std::is_same_v<T, S::Text>) s.*member = "a&b";
        },
        row.field);
    // The equals sign keeps a name such as Exposure from also matching Exposure2012.
    const std::string prefix = "crs:" + std::string(row.name) + "=";
    const auto lines = developLines(s);
    // Besides ruling out a double or missing line, this makes the dereference of find_if below
    // valid.
    ASSERT_EQ(std::count_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(prefix); }), 1)
        << row.name;
    const auto& line =
        *std::find_if(lines.begin(), lines.end(), [&](auto& l) { return l.starts_with(prefix); });
    // Fields without a reading rule are checked for their written line and no further.
    if (row.rule == FieldRule::none) continue;
    CameraRawSettings back = emptySettings();
    const std::string raw = line.substr(prefix.size() + 1, line.size() - prefix.size() - 2);
    // The reader's function expects a decoded value. The test text is the one value here that
    // needs escaping, so it is decoded by hand.
    ASSERT_TRUE(applyCameraRawProperty(row.name, raw == "a&amp;b" ? std::string("a&b") : raw, back)) << line;
    std::visit([&](auto member) { EXPECT_EQ(back.*member, s.*member) << line; }, row.field);
  }
}

TEST(SidecarWriter, LabCurveTexts) {
  CameraRawSettings s = emptySettings();
  EXPECT_FALSE(hasLabCurves(s));
  s.jwToneCurveLabL = std::vector<CurvePoint>{{0, 0}, {128, 140}, {255, 255}};
  // Points on the 0 to 255 scale are divided by 255: 128 gives 0.5020 and 140 gives 0.5490. The
  // two bars at the end separate the curves that are not set, which stay empty.
  EXPECT_EQ(labCurvesText(s), "lab:0.0000,0.0000;0.5020,0.5490;1.0000,1.0000||");
  // A straight line from corner to corner changes nothing, so it counts as no curve.
  s.jwToneCurveLabL = std::vector<CurvePoint>{{0, 0}, {255, 255}};
  EXPECT_FALSE(hasLabCurves(s));
  // Takes a flat list of x and y values already between 0 and 1. An odd count leaves a point
  // without its y and gives nullopt.
  EXPECT_EQ(curveText({0, 0, 0.5f, 0.6f, 1, 1}), "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
  EXPECT_EQ(curveText({0, 0, 1}), std::nullopt);
}

TEST(SidecarWriter, EnabledChainLayers) {
  // The leading entry does not come back in any result, and neither do masks, entries that are not
  // objects, or layers whose enabled is false or 0. A layer without enabled counts as on. What
  // remains is written with sorted keys, so {"z":1,"a":3} becomes {"a":3,"z":1}. If nothing
  // remains, or the text is not a JSON list, the result is nullopt.
  const struct {
    const char* chain;
    std::optional<std::string> expected;
  } cases[] = {
      {R"([{"kind":"develop"}])", std::nullopt},
      {R"([{"kind":"develop"},{"kind":"mask","x":1}])", std::nullopt},
      {R"([{"kind":"develop"},{"b":2,"enabled":false},{"z":1,"a":3}])", R"([{"a":3,"z":1}])"},
      {R"([{},{"enabled":0},7,{"kind":5,"enabled":true}])", R"([{"enabled":true,"kind":5}])"},
      {R"([{},{"enabled":0}])", std::nullopt},
      {"{}", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(enabledChainLayers(std::string(c.chain)), c.expected) << c.chain;
  EXPECT_EQ(enabledChainLayers(std::nullopt), std::nullopt);
  // Starts with a leftover value to show that the list is replaced and not appended to; a failed
  // parse has to clear it as well.
  std::vector<vxjson::JsonValue> out{vxjson::JsonValue()};
  // Entries that are not objects are dropped without failing the call, so one of the three
  // remains.
  EXPECT_TRUE(jsonObjectList(std::string("[1, {}, []]"), out));
  EXPECT_EQ(out.size(), 1u);
  EXPECT_FALSE(jsonObjectList(std::string(""), out));
  EXPECT_TRUE(out.empty());
}

// A new sidecar is well-formed XML and exiftool reads back every value written.
TEST(SidecarWriter, NewSidecarReadByOtherTools) {
  if (!test::haveProgram("exiftool") || !test::haveProgram("xmllint"))
    GTEST_SKIP() << "exiftool and xmllint needed";
  XMPMetadata m;
  m.assetID = "id-1&2";
  m.basic = XmpBasicInfo{};
  m.basic->rating = 4;
  m.basic->label = "Rosso \"scuro\" & <chiaro>";
  m.basic->modifyDate = 1700000000.25;
  m.cameraRaw = emptySettings();
  m.cameraRaw->exposure2012 = 0.35;
  m.cameraRaw->temperature = 5600;
  m.cameraRaw->lookName = "B&W 05";
  m.cameraRaw->hasCrop = true;
  m.cameraRaw->cropTop = 0.125;
  m.cameraRaw->jwOFXParams = "a=\"1\"\tb=2";
  const std::string dir = test::makeTempDir("new");
  const std::string path = dir + "/n.xmp";
  const std::string text = newSidecarText(m);
  ASSERT_TRUE(test::writeFile(path, text));
  std::string out;
  EXPECT_EQ(test::run({"xmllint", "--noout", path}, &out), 0);
  EXPECT_EQ(out, "");
  ASSERT_EQ(test::run({"exiftool", "-s", "-n", "-XMP:all", path}, &out), 0);
  // With -n exiftool prints values unconverted, and the padding is part of each line compared. It
  // lists crs:Temperature under its own name, ColorTemperature.
  const char* expected[] = {
      "AssetID                         : id-1&2",
      "Rating                          : 4",
      "Label                           : Rosso \"scuro\" & <chiaro>",
      "ModifyDate                      : 2023:11:14 22:13:20.250Z",
      "Exposure2012                    : 0.35",
      "ColorTemperature                : 5600",
      "LookName                        : B&W 05",
      "HasCrop                         : True",
      "CropTop                         : 0.125000",
      "HasSettings                     : True",
  };
  for (const char* line : expected) EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  // Every attribute written is one exiftool lists (the kq prefix is unknown to it, so it
  // reports the raw name).
  const auto tag = findDescriptionTag(text);
  ASSERT_TRUE(tag.found);
  // Each property line is one attribute, and the start tag brings five of its own. A line lost or
  // split by bad quoting would upset the sum.
  EXPECT_EQ(tag.attributes.size(), 5 + sidecarPropertyLines(m).size());
  // This value is not among the exiftool lines above, so it is read back here; its quotes and tab
  // must survive the escaping.
  EXPECT_EQ(propertyValue(text, "crs:JWOFXParams"), "a=\"1\"\tb=2");
}

} // namespace
} // namespace pm::xmp
