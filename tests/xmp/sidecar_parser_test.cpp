// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the XMP packet parser: property routing, lists, structures, dates, and sidecars
// written by exiftool and exiv2 read with the values exiftool reports.
#include "xmp/namespaces.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

namespace {

using pm::xmp::CurvePoint;
using pm::xmp::XMPMetadata;
using pm::xmp::XMPParser;

// Feeds XMP text to the parser and compares the fields that come out. The tests on hand-written
// text mostly wrap it with packet() in one rdf:Description and read it through parsed(), which
// reports a refused text and carries on with an empty record. The bounding and rejection tests
// call the parser themselves, since they look at its notes or its refusal. The last two tests let
// exiftool and exiv2 write a sidecar, and expectSameAsExiftool() then holds the parsed fields
// against the values exiftool prints for that file.
std::string packet(const std::string& descriptionAttributes, const std::string& body = "",
                   const std::string& extraNamespaces = "") {
  // Nothing is escaped here, so callers pass finished XML, entities included. A test that uses a
  // prefix beyond the ones declared below hands its declaration over in extraNamespaces.
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:kq=\"http://ns.plovermark.org/kq/1.0/\" " +
         extraNamespaces + " " + descriptionAttributes + ">" + body +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

XMPMetadata parsed(const std::string& text) {
  XMPParser parser;
  auto m = parser.parse(text);
  // An ASSERT would not compile here, because the function returns a value. A refused text
  // therefore fails the test but still gives the caller a default record.
  EXPECT_TRUE(m) << text;
  return m.value_or(XMPMetadata());
}

TEST(SidecarParser, SimplePropertiesByNamespaceAndPrefix) {
  auto m = parsed(packet("xmp:Rating=\"5\""));
  EXPECT_EQ(m.basic->rating, 5);
  ASSERT_TRUE(m.cameraRaw);
  // A description without a single crs property still gets a settings record, equal to a
  // default-built one.
  EXPECT_TRUE(*m.cameraRaw == pm::xmp::CameraRawSettings());
  // The record keeps the input text unchanged.
  EXPECT_EQ(m.xmlText, packet("xmp:Rating=\"5\""));

  struct Case {
    std::string text;
    // An empty optional means that the text must not set the field.
    std::optional<int32_t> rating;
    std::optional<int32_t> orientation;
  };
  // Blanks around element text are ignored, but an attribute of " 4" gives no rating. A leading
  // plus sign is read. In the fourth row the attribute's 6 stays although an element says 9. The
  // last two rows show that either the standard URI or the usual prefix is enough to recognise a
  // property.
  const Case cases[] = {
      {packet("", "<xmp:Rating> 4 </xmp:Rating>"), 4, std::nullopt},
      {packet("xmp:Rating=\" 4\""), std::nullopt, std::nullopt},
      {packet("xmp:Rating=\"-1\" tiff:Orientation=\"+6\""), -1, 6},
      {packet("tiff:Orientation=\"6\"", "<tiff:Orientation>9</tiff:Orientation>"), std::nullopt, 6},
      // Unusual prefix bound to the standard URI, and the usual prefix bound to another URI.
      {packet("", "<b:Rating>2</b:Rating>", "xmlns:b=\"http://ns.adobe.com/xap/1.0/\""), 2, std::nullopt},
      {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "<rdf:Description xmlns:xmp=\"urn:other\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>",
       3, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parsed(c.text);
    // A text without a rating may leave the whole basic record empty, so an absent record counts
    // the same as an absent rating.
    EXPECT_EQ(r.basic ? r.basic->rating : std::nullopt, c.rating) << c.text;
    EXPECT_EQ(r.orientation, c.orientation) << c.text;
  }

  // Two prefixes bound to one URI must fill the same settings record.
  auto crs = parsed(packet("", "<q:Exposure2012>1.5</q:Exposure2012><crs:Contrast2012>7</crs:Contrast2012>",
                           "xmlns:q=\"http://ns.adobe.com/camera-raw-settings/1.0/\""));
  EXPECT_EQ(crs.cameraRaw->exposure2012, 1.5);
  EXPECT_EQ(crs.cameraRaw->contrast2012, 7.0);

  // Both texts are accepted as XML, which parsed() checks, yet they get no settings record: the
  // first has no rdf:RDF, and the second binds rdf to another URI.
  EXPECT_FALSE(parsed("<a/>").cameraRaw);
  EXPECT_FALSE(parsed("<rdf:RDF xmlns:rdf=\"r\"><rdf:Description/></rdf:RDF>").cameraRaw);
}

TEST(SidecarParser, ListsAndLanguageAlternatives) {
  auto m = parsed(packet("", R"(<dc:title><rdf:Alt><rdf:li xml:lang="de">Titel</rdf:li>
      <rdf:li xml:lang="x-default">Title</rdf:li></rdf:Alt></dc:title>
    <dc:rights><rdf:Alt><rdf:li xml:lang="it">Diritti</rdf:li><rdf:li xml:lang="en">Rights</rdf:li></rdf:Alt></dc:rights>
    <dc:creator><rdf:Seq><rdf:li>Ada</rdf:li><rdf:li>Bob</rdf:li></rdf:Seq></dc:creator>
    <dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li> </rdf:li><rdf:li>two &amp; three</rdf:li></rdf:Bag></dc:subject>)"));
  // The x-default entry wins even though the German one comes first.
  EXPECT_EQ(m.dc->title, "Title");
  // Without an x-default entry the first one is taken, here the Italian before the English.
  EXPECT_EQ(m.dc->rights, "Diritti");
  // Several creators end up in one string, joined with a comma and a blank.
  EXPECT_EQ(m.dc->creator, "Ada, Bob");
  // The item holding just a blank is dropped, and the entity is decoded.
  EXPECT_EQ(m.dc->subject, (std::vector<std::string>{"one", "two & three"}));

  auto attr = parsed(packet("dc:subject=\"a, b,,c\""));
  // A list given as an attribute is split at the commas and its parts are trimmed. Unlike the
  // blank list item above, the empty part between two commas stays, so four items come out.
  EXPECT_EQ(attr.dc->subject, (std::vector<std::string>{"a", "b", "", "c"}));

  auto iptc =
      parsed(packet("",
                    "<Iptc4xmpCore:Keywords><rdf:Bag><rdf:li>k</rdf:li></rdf:Bag></Iptc4xmpCore:Keywords>"
                    "<Iptc4xmpCore:City>Roma</Iptc4xmpCore:City>",
                    "xmlns:Iptc4xmpCore=\"http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/\""));
  EXPECT_EQ(iptc.iptc->keywords, std::vector<std::string>{"k"});
  EXPECT_EQ(iptc.iptc->city, "Roma");
}

TEST(SidecarParser, OnlyDirectChildrenOfTheDescriptionAreProperties) {
  // A look's parameters and other structure fields must not become the photo's settings.
  auto m = parsed(packet("crs:Exposure2012=\"0.25\"", R"(
    <crs:Look rdf:parseType="Resource">
      <crs:Name>B&amp;W 05</crs:Name>
      <crs:Amount>0.8</crs:Amount>
      <crs:Parameters rdf:parseType="Resource">
        <crs:Exposure2012>3</crs:Exposure2012>
        <crs:ConvertToGrayscale>True</crs:ConvertToGrayscale>
        <crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 9</rdf:li><rdf:li>255, 9</rdf:li></rdf:Seq></crs:ToneCurvePV2012Red>
      </crs:Parameters>
    </crs:Look>
    <xmpMM:History><rdf:Seq><rdf:li rdf:parseType="Resource"><stEvt:action>saved</stEvt:action></rdf:li></rdf:Seq></xmpMM:History>
    <crs:Other><rdf:Description crs:Contrast2012="50"/></crs:Other>
    <crs:Shadows2012 crs:Clarity2012="40">12</crs:Shadows2012>)",
                         "xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" xmlns:stEvt=\"urn:e\""));
  ASSERT_TRUE(m.cameraRaw);
  EXPECT_EQ(m.cameraRaw->exposure2012, 0.25);
  // The look's name is the one field taken out of the structure.
  EXPECT_EQ(m.cameraRaw->lookName, "B&W 05");
  EXPECT_FALSE(m.cameraRaw->convertToGrayscale);
  // The curve is unset, so the two points at 9 in the look's parameters were not taken.
  EXPECT_FALSE(m.cameraRaw->toneCurvePV2012Red);
  // Zero is expected here and for clarity, not an unset value. The 50 sits in a nested
  // description, and the 40 is an attribute on another property's element.
  EXPECT_EQ(m.cameraRaw->contrast2012, 0.0);
  EXPECT_EQ(m.cameraRaw->clarity2012, 0.0);
  // The attribute on this element does not stop its own text from being read.
  EXPECT_EQ(m.cameraRaw->shadows2012, 12.0);
}

TEST(SidecarParser, CurvesChainAssetAndSeveralDescriptions) {
  // The curve points come with and without a blank after the comma, and the properties are spread
  // over three descriptions that must merge into one record.
  std::string text =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\">"
      "<crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>128,140</rdf:li><rdf:li>255, "
      "255</rdf:li>"
      "</rdf:Seq></crs:ToneCurvePV2012Red>"
      "<crs:JWToneCurveLabL><rdf:Seq><rdf:li>0, 5</rdf:li><rdf:li>255, "
      "250</rdf:li></rdf:Seq></crs:JWToneCurveLabL>"
      "<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, "
      "250</rdf:li></rdf:Seq></crs:ToneCurvePV2012>"
      "</rdf:Description>"
      "<rdf:Description rdf:about=\"\" xmlns:kq=\"http://ns.plovermark.org/kq/1.0/\" "
      "xmlns:vorsk=\"http://ns.plovermark.org/vorsk/1.0/\" kq:AssetID=\"  A-1 \" vorsk:Chain=\"[1]\"/>"
      "<rdf:Description rdf:about=\"\" xmlns:kq=\"http://ns.plovermark.org/kq/1.0/\" kq:AssetID=\"  \"/>"
      "</rdf:RDF></x:xmpmeta>";
  auto m = parsed(text);
  using V = std::vector<CurvePoint>;
  EXPECT_EQ(m.cameraRaw->toneCurvePV2012Red, (V{{0, 0}, {128, 140}, {255, 255}}));
  EXPECT_EQ(m.cameraRaw->jwToneCurveLabL, (V{{0, 5}, {255, 250}}));
  EXPECT_EQ(m.cameraRaw->toneCurvePV2012, (V{{0, 0}, {255, 250}}));
  // The blanks around the ID are trimmed, and the blank ID in the third description does not wipe
  // out the one found before it.
  EXPECT_EQ(m.assetID, "A-1");
  // The chain has a namespace of its own but is stored with the camera raw settings.
  EXPECT_EQ(m.cameraRaw->chain, "[1]");
  auto cleared = parsed(packet("vorsk:Chain=\"x\"", "<vorsk:Chain></vorsk:Chain>",
                               "xmlns:vorsk=\"http://ns.plovermark.org/vorsk/1.0/\""));
  EXPECT_EQ(cleared.cameraRaw->chain, "x"); // an empty element value is no value
  // An empty attribute leaves the chain unset as well.
  EXPECT_FALSE(parsed(packet("vorsk:Chain=\"\"", "", "xmlns:vorsk=\"urn:v\"")).cameraRaw->chain);
}

// Develop values are bounded as they are read, and the parser says what it bounded.
TEST(SidecarParser, DevelopValuesAreBoundedAsTheyAreRead) {
  std::string items;
  // The x values wrap at 256, item 1029 becoming "5, 10", so the number of points is what goes
  // past the limit, not a coordinate.
  for (int i = 0; i < 1030; ++i) items += "<rdf:li>" + std::to_string(i % 256) + ", 10</rdf:li>";
  // A number beyond its range is pulled to the limit and noted, as 1e308 is to 5, while an
  // infinite value or NaN leaves the field unset. The hue of 150.4 loses its fraction before it is
  // bounded, which is why its note says 150. A value within range, such as 5500 kelvin, passes
  // without a note.
  struct Case {
    const char* what;
    std::string text;
    std::function<bool(const pm::xmp::CameraRawSettings&)> check;
    std::string note; // part of the bounded texts; empty for none
  } cases[] = {
      {"huge exposure", packet("crs:Exposure2012=\"1e308\""),
       [](const auto& s) { return s.exposure2012 == 5.0; }, "Exposure2012: 1e+308 read as 5"},
      {"infinite exposure not read", packet("crs:Exposure2012=\"inf\""),
       [](const auto& s) { return !s.exposure2012; }, "Exposure2012: not a finite number"},
      {"NaN tint not read", packet("crs:Tint=\"nan\""), [](const auto& s) { return !s.tint; },
       "Tint: not a finite number"},
      {"huge hue adjustment", packet("crs:HueAdjustmentRed=\"150.4\""),
       [](const auto& s) { return s.hueAdjustmentRed == 100; }, "HueAdjustmentRed: 150 read as 100"},
      {"kelvin temperature kept", packet("crs:Temperature=\"5500\""),
       [](const auto& s) { return s.temperature == 5500; }, ""},
      {"curve of 1030 points",
       packet("", "<crs:ToneCurvePV2012Red><rdf:Seq>" + items + "</rdf:Seq></crs:ToneCurvePV2012Red>"),
       [](const auto& s) { return s.toneCurvePV2012Red && s.toneCurvePV2012Red->size() == 1024; },
       "ToneCurvePV2012Red: 1030 points, the first 1024 kept"},
      {"curve with NaN points", packet("crs:ToneCurve=\"0, 0, nan, 5, 255, 255\""),
       [](const auto& s) {
         // The pair "nan, 5" is dropped as a whole, so the numbers after it stay paired. The empty
         // note below means that this happens without a report.
         return s.toneCurve == std::vector<CurvePoint>{{0, 0}, {255, 255}};
       },
       ""},
  };
  for (const auto& c : cases) {
    // A new parser for each row keeps the notes of one row out of the next.
    XMPParser parser;
    const auto m = parser.parse(c.text);
    // The check dereferences the settings, so a missing record has to end the test here.
    ASSERT_TRUE(m && m->cameraRaw) << c.what;
    EXPECT_TRUE(c.check(*m->cameraRaw)) << c.what;
    std::string notes;
    for (const std::string& note : parser.boundedValues()) notes += note + ";";
    // An empty note demands that nothing was bounded. Otherwise a matching part is enough, so
    // further notes do not fail the row.
    if (c.note.empty())
      EXPECT_EQ(notes, "") << c.what;
    else
      EXPECT_NE(notes.find(c.note), std::string::npos) << c.what << ": " << notes;
  }
}

TEST(SidecarParser, RejectsBadTextAndXml) {
  XMPParser parser;
  // One parser takes all three texts, so a refusal must not spoil the good text that follows. The
  // byte FF cannot occur in UTF-8, and it costs the whole packet, not just the title.
  EXPECT_FALSE(parser.parse(packet("xmp:Rating=\"5\"", "<dc:title>\xFF</dc:title>")));
  // The end tag does not match its start tag, so the valid rating is refused along with it.
  EXPECT_FALSE(parser.parse(packet("xmp:Rating=\"5\"", "<dc:title></dc:titel>")));
  EXPECT_TRUE(parser.parse(packet("xmp:Rating=\"5\"")));
}

TEST(SidecarParser, Dates) {
  using pm::xmp::parseXMPDate;
  const double may1 = 1714557600; // 2024-05-01T10:00:00Z
  struct Case {
    const char* text;
    // Passed as the second argument, it allows colons in the date part: "2024:05:01 10:00:00" is
    // read with true and refused with false. Dates with hyphens are read with either.
    bool colon;
    std::optional<double> value;
  };
  // An offset is taken off to reach UTC: 10:00 at +02:00 is 08:00Z, 7200 seconds earlier, and
  // 10:00 at -01:30 is 11:30Z, 5400 later. A date alone means midnight, 36000 seconds before ten.
  // Days missing from the calendar, such as February 30, hour 24 and an unknown zone letter give
  // no value.
  const Case cases[] = {
      {"2024-05-01T10:00:00Z", true, may1},
      {"2024-05-01T10:00:00+02:00", true, may1 - 7200},
      {"2024-05-01T10:00:00.25-01:30", true, may1 + 5400 + 0.25},
      {"2024-05-01T10:00:00", true, may1}, // local time: tests run with TZ=UTC
      {"2024-05-01T10:00", false, may1},
      {"2024-05-01", false, may1 - 36000},
      {" 2024-05-01 ", false, may1 - 36000},
      {"2024:05:01 10:00:00", true, may1},
      {"2024:05:01 10:00:00", false, std::nullopt},
      {"2024-02-30T10:00:00", true, std::nullopt},
      {"2024-13-01", true, std::nullopt},
      {"2024-05-01T24:00:00", true, std::nullopt},
      {"2024-05-01T10:00:00Q", true, std::nullopt},
      {"", true, std::nullopt},
  };
  // Exact comparison works because whole seconds and the quarter second have exact double values.
  for (const auto& c : cases) EXPECT_EQ(parseXMPDate(c.text, c.colon), c.value) << c.text;
  EXPECT_TRUE(pm::xmp::isBasicPropertyName("metadataDate"));
  EXPECT_FALSE(pm::xmp::isBasicPropertyName("Orientation"));
}

// ---- Sidecars written by other tools -------------------------------------------------------

// exiftool's view of a file: tag name -> value (-n: raw numbers; list items joined with "|").
std::map<std::string, std::string> exiftoolValues(const std::string& path) {
  std::string out;
  EXPECT_EQ(pm::test::run({"exiftool", "-args", "-n", "-sep", "|", "-XMP:all", path}, &out), 0) << out;
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The first equals sign splits the line, so a value may contain more of them. In "-Rating=4"
    // it stands at 7, and the six characters from 1 on give "Rating". Lines without a leading
    // hyphen or an equals sign are skipped.
    size_t eq = line.find('=');
    if (line.size() > 1 && line[0] == '-' && eq != std::string::npos)
      values[line.substr(1, eq - 1)] = line.substr(eq + 1);
  }
  return values;
}

std::string curveText(const std::optional<std::vector<CurvePoint>>& curve) {
  if (!curve) return "<none>";
  std::string s;
  for (const auto& p : *curve) {
    if (!s.empty()) s += "|";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g, %g", p.x, p.y);
    s += buf;
  }
  return s;
}

// Joins the items with the same separator that exiftool is told to use, so the two texts can be
// compared directly.
std::string listText(const std::optional<std::vector<std::string>>& list) {
  if (!list) return "<none>";
  std::string s;
  for (const auto& item : *list) s += (s.empty() ? "" : "|") + item;
  return s;
}

std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, since that would match everywhere.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// Reads the number at the start of the text, with a plus sign allowed, and gives 0 when there is
// none.
double number(const std::string& s) {
  return std::strtod(s.c_str(), nullptr);
}

// Parses the file, has exiftool read the same file, and compares the listed tags one by one. Tags
// outside the list are not looked at. A failed ASSERT ends this function but not the test that
// called it.
void expectSameAsExiftool(const std::string& path, const std::vector<std::string>& expectedTags) {
  std::string text = pm::test::readFile(path);
  auto m = parsed(text);
  auto tool = exiftoolValues(path);
  ASSERT_TRUE(m.cameraRaw);
  const auto& crs = *m.cameraRaw;
  for (const auto& tag : expectedTags) {
    // Has to come before the lookup below, because operator[] would add an empty value for a
    // missing tag.
    ASSERT_TRUE(tool.count(tag)) << "exiftool did not report " << tag;
    const std::string& want = tool[tag];
    // Picks the field that carries the tag, and the names can differ: ColorTemperature is held
    // against temperature. An unset exposure or contrast turns into NaN, which equals nothing and
    // so fails. A tag without a branch fails too, so a new entry in a caller's list needs a branch
    // here.
    if (tag == "Rating")
      EXPECT_EQ(m.basic->rating, number(want));
    else if (tag == "Label")
      EXPECT_EQ(m.basic->label, want);
    else if (tag == "Subject")
      EXPECT_EQ(listText(m.dc->subject), want);
    else if (tag == "Title")
      EXPECT_EQ(m.dc->title, want);
    else if (tag == "Description") // -args writes a line feed as "."
      EXPECT_EQ(replaced(m.dc->description.value_or(""), "\n", "."), want);
    else if (tag == "Creator")
      EXPECT_EQ(m.dc->creator, replaced(want, "|", ", "));
    else if (tag == "Orientation")
      EXPECT_EQ(m.orientation, number(want));
    else if (tag == "Exposure2012")
      EXPECT_DOUBLE_EQ(crs.exposure2012.value_or(NAN), number(want));
    else if (tag == "Contrast2012")
      EXPECT_DOUBLE_EQ(crs.contrast2012.value_or(NAN), number(want));
    else if (tag == "ColorTemperature")
      EXPECT_EQ(crs.temperature, number(want));
    else if (tag == "HueAdjustmentRed")
      EXPECT_EQ(crs.hueAdjustmentRed, number(want));
    else if (tag == "ConvertToGrayscale")
      EXPECT_EQ(crs.convertToGrayscale, want == "1" || want == "True");
    else if (tag == "LookName")
      EXPECT_EQ(crs.lookName, want);
    else if (tag == "ToneCurvePV2012")
      EXPECT_EQ(curveText(crs.toneCurvePV2012), want);
    else if (tag == "ToneCurvePV2012Red")
      EXPECT_EQ(curveText(crs.toneCurvePV2012Red), want);
    else if (tag == "ToneCurvePV2012Blue")
      EXPECT_EQ(curveText(crs.toneCurvePV2012Blue), want);
    else
      ADD_FAILURE() << "no comparison for " << tag;
  }
}

TEST(SidecarParser, ReadsWhatExiftoolWrites) {
  // Without the program the test counts as skipped, not failed.
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing (scripts/setup.sh installs it)";
  std::string dir = pm::test::makeTempDir("exiftool");
  std::string path = dir + "/IMG_1.xmp";
  std::string out;
  // With -o and no source file, exiftool builds a new sidecar from the tags alone. "#=" writes the
  // raw number 8 instead of a worded orientation, and "+=" appends a point to the curve's list.
  // The look gets a tone curve of its own to tempt the parser.
  ASSERT_EQ(pm::test::run({"exiftool",
                           "-q",
                           "-o",
                           path,
                           "-XMP-xmp:Rating=4",
                           "-XMP-xmp:Label=Red",
                           "-XMP-dc:Subject=alpha",
                           "-XMP-dc:Subject=beta & gamma",
                           "-XMP-dc:Title-de=Titel",
                           "-XMP-dc:Title=Sunset <over> the \"bay\"",
                           "-XMP-dc:Description=line1\nline2",
                           "-XMP-dc:Creator=Ada",
                           "-XMP-dc:Creator=Bob",
                           "-XMP-tiff:Orientation#=8",
                           "-XMP-crs:Exposure2012=-0.35",
                           "-XMP-crs:Contrast2012=+12",
                           "-XMP-crs:ColorTemperature=5600",
                           "-XMP-crs:HueAdjustmentRed=-7",
                           "-XMP-crs:ConvertToGrayscale=True",
                           "-XMP-crs:LookName=B&W 05",
                           "-XMP-crs:LookAmount=0.8",
                           "-XMP-crs:LookParametersToneCurvePV2012=0, 40",
                           "-XMP-crs:LookParametersToneCurvePV2012+=255, 200",
                           "-XMP-crs:ToneCurvePV2012=0, 0",
                           "-XMP-crs:ToneCurvePV2012+=64, 60",
                           "-XMP-crs:ToneCurvePV2012+=255, 255",
                           "-XMP-crs:ToneCurvePV2012Red=0, 0",
                           "-XMP-crs:ToneCurvePV2012Red+=128, 140",
                           "-XMP-crs:ToneCurvePV2012Red+=255, 255",
                           "-XMP-crs:ToneCurvePV2012Blue=0, 10",
                           "-XMP-crs:ToneCurvePV2012Blue+=255, 245"},
                          &out),
            0)
      << out;
  expectSameAsExiftool(path, {"Rating", "Label", "Subject", "Title", "Description", "Creator", "Orientation",
                              "Exposure2012", "Contrast2012", "ColorTemperature", "HueAdjustmentRed",
                              "ConvertToGrayscale", "LookName", "ToneCurvePV2012", "ToneCurvePV2012Red",
                              "ToneCurvePV2012Blue"});
  // The look's own tone curve did not replace the photo's.
  auto m = parsed(pm::test::readFile(path));
  // The first point tells the curves apart: the look's starts at 0, 40 and the photo's at 0, 0.
  EXPECT_EQ(m.cameraRaw->toneCurvePV2012->front(), (CurvePoint{0, 0}));
}

TEST(SidecarParser, ReadsWhatExiv2Writes) {
  // Here convert makes the picture, exiv2 writes the properties and exiftool supplies the expected
  // values, so all three are needed.
  if (!pm::test::haveProgram("exiv2") || !pm::test::haveProgram("exiftool") ||
      !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "exiv2, exiftool or convert missing (scripts/setup.sh installs them)";
  std::string dir = pm::test::makeTempDir("exiv2");
  std::string jpg = dir + "/a.jpg", out;
  // This small gray picture only serves to carry the packet that exiv2 edits.
  ASSERT_EQ(pm::test::run({"convert", "-size", "8x8", "xc:gray", jpg}, &out), 0) << out;
  ASSERT_EQ(
      pm::test::run({"exiv2", "-M", "set Xmp.xmp.Rating 2", "-M", "set Xmp.xmp.Label Blue", "-M",
                     "set Xmp.dc.subject XmpBag kw1", "-M", "set Xmp.dc.subject XmpBag kw 2", "-M",
                     "set Xmp.dc.title lang=x-default Ein & Titel", "-M", "set Xmp.crs.Exposure2012 +0.70",
                     "-M", "set Xmp.crs.Temperature 5200", "-M", "set Xmp.tiff.Orientation 6", jpg},
                    &out),
      0)
      << out;
  // Extracts the packet into a sidecar beside the picture, so a.jpg gives a.xmp. With -f an
  // existing file is overwritten without a question.
  ASSERT_EQ(pm::test::run({"exiv2", "-f", "-eX", jpg}, &out), 0) << out;
  // The property set as crs Temperature is listed as ColorTemperature, the name exiftool reports
  // it under.
  expectSameAsExiftool(dir + "/a.xmp", {"Rating", "Label", "Subject", "Title", "Orientation", "Exposure2012",
                                        "ColorTemperature"});
}

} // namespace
