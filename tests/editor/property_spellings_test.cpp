// SPDX-License-Identifier: GPL-3.0-or-later
// A property spelled as another tool may have written it ("crs:exposure2012", "xmp:rating", a
// lower-case curve element) is read as the field it names, and every road that edits the field
// (the develop write that the editor, the assistant and pmtool editor-sidecar share, the metadata
// record write, the rating and label writes) reads back what it wrote; a name in another case
// altogether is another property and stays as it is.
#include "editor/develop_sidecar.h"

#include "xmp/develop_settings.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_metadata.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace property_spellings_test {

const char* kHead =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
    "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
    "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" crs:HasSettings=\"True\"";
const char* kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>";

// A sidecar of the attributes given, then the elements given.
std::string sidecar(const std::string& attributes, const std::string& elements = {}) {
  return std::string(kHead) + " " + attributes + ">" + elements + kTail;
}

std::string redCurve(const char* name, int top) {
  return std::string("<crs:") + name + "><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, " + std::to_string(top) +
         "</rdf:li></rdf:Seq></crs:" + name + ">";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double developNumber(const std::string& photo, const std::string& key) {
  return pm::editor::developFromSidecar(pm::editor::readSidecarText(photo), photo).get(key).doubleValue();
}

pm::xmp::XMPMetadata record(const std::string& photo) {
  return pm::xmp::XMPParser().parse(pm::test::readFile(pm::xmp::sidecarPathForWriting(photo))).value();
}

std::string setDevelop(const std::string& photo, const std::string& key, double value) {
  return pm::editor::updateDevelopInSidecar(photo, [&](const ns::Dict& current) {
    ns::Dict next = current;
    next.set(key, value);
    return next;
  });
}

std::string setRecord(const std::string& photo,
                      const std::function<void(pm::xmp::CameraRawSettings&)>& edit) {
  return pm::xmp::updateMetadata(pm::xmp::sharedSidecarManager(), photo,
                                 [&](pm::xmp::XMPMetadata& r) {
                                   if (!r.cameraRaw) r.cameraRaw.emplace();
                                   edit(*r.cameraRaw);
                                 })
      .message;
}

struct Case {
  const char* what;
  std::string before;                                  // the sidecar's text
  std::function<std::string(const std::string&)> edit; // on the photo: "" or the refusal
  std::function<void(const std::string&)> readsBack;   // on the photo
  std::vector<std::pair<std::string, size_t>> counts;  // a text and how often the sidecar holds it after
};

TEST(PropertySpellings, EveryEditOfAFieldUnderAnySpellingReadsBack) {
  const std::vector<Case> cases = {
      {"the develop write over a lower-case attribute",
       sidecar("crs:exposure2012=\"0.8\""),
       [](const std::string& p) { return setDevelop(p, "cr.adj.0", 2); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.0"), 2); },
       {{"crs:Exposure2012=\"2\"", 1}, {"exposure2012", 0}}},
      {"the develop write over a lower-case element",
       sidecar("", "<crs:exposure2012>0.8</crs:exposure2012>"),
       [](const std::string& p) { return setDevelop(p, "cr.adj.0", -1.5); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.0"), -1.5); },
       {{"exposure2012", 0}}},
      {"the develop write over both spellings, the lower-case one first",
       sidecar("crs:exposure2012=\"0.8\" crs:Exposure2012=\"1\""),
       [](const std::string& p) { return setDevelop(p, "cr.adj.0", 2); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.0"), 2); },
       {{"crs:Exposure2012=\"2\"", 1}, {"exposure2012", 0}}},
      {"the develop write over a whole number spelled lower-case",
       sidecar("crs:temperature=\"12\""),
       [](const std::string& p) { return setDevelop(p, "cr.adj.1", -5); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.1"), -5); },
       {{"temperature", 0}}},
      {"the develop write back to the default over a lower-case attribute",
       sidecar("crs:contrast2012=\"30\""),
       [](const std::string& p) { return setDevelop(p, "cr.adj.3", 0); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.3"), 0); },
       {{"contrast2012", 0}}},
      {"the develop write over a lower-case curve element",
       sidecar("", redCurve("toneCurvePV2012Red", 200)),
       [](const std::string& p) { return setDevelop(p, "cr.tcR.3", 0.5); },
       [](const std::string& p) { EXPECT_NEAR(developNumber(p, "cr.tcR.3"), 128.0 / 255, 1e-9); },
       {{"toneCurvePV2012Red", 0}, {"<crs:ToneCurvePV2012Red>", 1}}},
      // XMP names are case-sensitive: this is another tool's property, not the exposure.
      {"the develop write beside a name in another case",
       sidecar("crs:EXPOSURE2012=\"0.8\" crs:exPosure2012=\"1\""),
       [](const std::string& p) { return setDevelop(p, "cr.adj.0", 2); },
       [](const std::string& p) { EXPECT_EQ(developNumber(p, "cr.adj.0"), 2); },
       {{"crs:EXPOSURE2012=\"0.8\"", 1}, {"crs:exPosure2012=\"1\"", 1}, {"crs:Exposure2012=\"2\"", 1}}},
      {"the record write over a lower-case attribute",
       sidecar("crs:exposure2012=\"0.8\""),
       [](const std::string& p) { return setRecord(p, [](auto& s) { s.exposure2012 = 2; }); },
       [](const std::string& p) { EXPECT_EQ(record(p).cameraRaw->exposure2012, 2); },
       {{"crs:Exposure2012=\"2\"", 1}, {"exposure2012", 0}}},
      {"the record write over a lower-case slot",
       sidecar("crs:hueAdjustmentRed=\"7\""),
       [](const std::string& p) { return setRecord(p, [](auto& s) { s.hueAdjustmentRed = -3; }); },
       [](const std::string& p) { EXPECT_EQ(record(p).cameraRaw->hueAdjustmentRed, -3); },
       {{"hueAdjustmentRed", 0}}},
      {"the record write over a lower-case curve element",
       sidecar("", redCurve("toneCurvePV2012Red", 200)),
       [](const std::string& p) {
         return setRecord(p, [](auto& s) {
           s.toneCurvePV2012Red = std::vector<pm::xmp::CurvePoint>{{0, 0}, {255, 100}};
         });
       },
       [](const std::string& p) {
         const auto curve = record(p).cameraRaw->toneCurvePV2012Red;
         ASSERT_TRUE(curve && curve->size() == 2);
         EXPECT_EQ((*curve)[1].y, 100);
       },
       {{"toneCurvePV2012Red", 0}}},
      {"the record write removing a lower-case field",
       sidecar("crs:exposure2012=\"0.8\""),
       [](const std::string& p) { return setRecord(p, [](auto& s) { s.exposure2012.reset(); }); },
       [](const std::string& p) { EXPECT_EQ(record(p).cameraRaw->exposure2012, 0); },
       {{"xposure2012", 0}}},
      {"a rating over a lower-case rating",
       sidecar("xmp:rating=\"2\""),
       [](const std::string& p) {
         return pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 4, p).message;
       },
       [](const std::string& p) { EXPECT_EQ(record(p).basic->rating, 4); },
       {{"xmp:Rating=\"4\"", 1}, {"xmp:rating", 0}}},
      {"a label removed under its lower-case spelling",
       sidecar("xmp:label=\"Red\""),
       [](const std::string& p) {
         return pm::xmp::writeSidecarLabel(pm::xmp::sharedSidecarManager(), std::nullopt, p).message;
       },
       [](const std::string& p) {
         const pm::xmp::XMPMetadata r = record(p);
         EXPECT_FALSE(r.basic && r.basic->label);
       },
       {{"abel", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = pm::test::makeTempDir("spelling");
    const std::string photo = dir + "/p.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "not decoded here"));
    ASSERT_TRUE(pm::test::writeFile(dir + "/p.xmp", c.before));
    EXPECT_EQ(c.edit(photo), "");
    pm::xmp::forgetCachedMetadata(photo);
    c.readsBack(photo);
    const std::string after = pm::test::readFile(dir + "/p.xmp");
    for (const auto& [text, times] : c.counts)
      EXPECT_EQ(count(after, text), times) << text << " in " << after;
  }
}

// The spellings the reader takes for one field are the ones a write removes: the table's own
// names and their lower-case-first forms, and nothing the reader would not read.
TEST(PropertySpellings, TheOtherSpellingsAreThoseTheReaderTakes) {
  using pm::xmp::otherDevelopSpellings;
  using V = std::vector<std::string>;
  EXPECT_EQ(otherDevelopSpellings("Exposure2012"), V{"exposure2012"});
  EXPECT_EQ(otherDevelopSpellings("exposure2012"), V{"Exposure2012"});
  EXPECT_EQ(otherDevelopSpellings("JWMasks"), V{"jWMasks"});
  EXPECT_EQ(otherDevelopSpellings("ToneCurvePV2012Red"), V{"toneCurvePV2012Red"});
  EXPECT_EQ(otherDevelopSpellings("EXPOSURE2012"), V{});
  EXPECT_EQ(otherDevelopSpellings("Chain"), V{});
  EXPECT_EQ(pm::xmp::otherSpellingsOf("xmp:Label"), V{"xmp:label"});
  EXPECT_EQ(pm::xmp::otherSpellingsOf("tiff:Orientation"), V{});
  // Every spelling named is read as the same field, and reading is symmetric.
  for (const pm::xmp::DevelopField& row : pm::xmp::developFields())
    for (const std::string& other : otherDevelopSpellings(row.name)) {
      SCOPED_TRACE(other);
      EXPECT_TRUE(pm::xmp::isDevelopPropertyName(other) || pm::xmp::curveListField(other));
      const V back = otherDevelopSpellings(other);
      EXPECT_NE(std::find(back.begin(), back.end(), std::string(row.name)), back.end());
    }
}

} // namespace property_spellings_test
