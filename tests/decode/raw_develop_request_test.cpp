// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW preview develop request over the engine stand-ins: failures, the JSON develop map,
// overrides, colour keys, OpenFX attributes, layers, engine reporting and the developed picture.
#include "decode/raw_develop_request.h"

#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/cg_color_space.h"
#include "foundation/compat/cg_image.h"
#include "tests/decode/decode_test_support.h"
#include "tests/decode/fake_develop.h"
#include "xmp/namespaces.h"
#include "xmp/xmp_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

using pm::decode::RawDevelopRequest;
using pm::decode::RawDevelopResult;
using pm::decode::test::freshEngines;
using pm::decode::test::installRecordingDevelop;
using pm::decode::test::LogWatch;

// Builds a one-description XMP packet with the crs prefix bound to the develop settings namespace.
// The attributes land inside the start tag and the elements between the tags. Both are pasted in
// as they are, so a caller must escape quotes and ampersands in its values and declare other
// prefixes itself.
std::string sidecar(const std::string& attributes, const std::string& elements = {}) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:crs=\"" +
         std::string(pm::xmp::ns::kDevelopSettings) + "\" " + attributes + ">" + elements +
         "</rdf:Description></rdf:RDF></x:xmpmeta>";
}

RawDevelopRequest request(const std::string& path = "/photos/a.nef", uint32_t longEdge = 60) {
  RawDevelopRequest r;
  r.path = path;
  r.longEdge = longEdge;
  return r;
}

// The photo's own step as the last develop received it.
ns::Dict firstStepSettings() {
  // With no recorded step this gives an empty dictionary, so a check that a key is absent would
  // also pass if no develop had run. The tests therefore assert that the develop succeeded before
  // they read the settings.
  const auto s = pm::decode::detail::standInState();
  return s.lastSteps.empty() ? ns::Dict{} : s.lastSteps.front()->settings;
}

// Gives the tests a bound bridge, the fennic preference and a develop that succeeds and records
// its arguments. Tests that need another renderer or no bridge install or restart those
// themselves, after this setup.
class RawDevelopTest : public ::testing::Test {
protected:
  void SetUp() override {
    freshEngines(true);
    installRecordingDevelop(); // what the develop is handed is recorded
    pm::decode::startRawEngines({"fennic", "", "", false});
  }
};

// Pins the usable long edge to 1 through 65535 by trying the values just outside, 0 and 65536, and
// the upper end itself. An empty path is refused with the same message.
TEST_F(RawDevelopTest, RequestFailuresComeBeforeAnyDevelop) {
  struct Case {
    std::string path;
    uint32_t longEdge;
  };
  for (const Case& c : {Case{"/p/a.nef", 0}, Case{"/p/a.nef", 65536}, Case{"", 100}}) {
    auto r = request(c.path, c.longEdge);
    // Unreadable settings would give a different message, so the error expected below also shows
    // that the path and size are checked before the settings are parsed.
    r.developJson = "not json"; // never looked at
    RawDevelopResult result;
    // The result object may be reused by a caller. A value left from an earlier request must be
    // gone even when the new request is refused at once.
    result.engine = "stale";
    EXPECT_FALSE(pm::decode::developRawPreview(r, result));
    EXPECT_EQ(result.error, "the develop request has no file or no usable long edge");
    EXPECT_EQ(result.engine, "");
  }
  EXPECT_EQ(pm::decode::detail::standInState().developCalls, 0);

  // 65535 is accepted: the develop itself is asked (and fails with its message here).
  pm::decode::detail::updateStandInState([](auto& s) {
    s.developFailure = pm::decode::JWDevelopError{"no room", 12, ""};
  });
  RawDevelopResult result;
  EXPECT_FALSE(pm::decode::developRawPreview(request("/p/a.nef", 65535), result));
  EXPECT_EQ(result.error, "no room");
  EXPECT_EQ(pm::decode::detail::standInState().lastLongEdge, 65535);

  // A failure without a message is still a failure. The request then fills in its general
  // sentence, so the error is not left empty, and the picture stays empty too.
  pm::decode::detail::updateStandInState([](auto& s) { s.developFailure = pm::decode::JWDevelopError{}; });
  EXPECT_FALSE(pm::decode::developRawPreview(request(), result));
  EXPECT_EQ(result.error, "the develop engine could not read or develop this file");
  EXPECT_TRUE(result.image.pixels.empty());
}

TEST_F(RawDevelopTest, ModeIsClampedAndTheGpuModeFollowsCpuOnly) {
  // A mode outside the accepted range becomes 1, not the nearest end: 9 is handed on as 1 and not
  // as 8, and so are 0 and -3. 5 and 8 pass through unchanged.
  for (auto [given, handed] : {std::pair{0, 1}, {9, 1}, {-3, 1}, {5, 5}, {8, 8}}) {
    auto r = request();
    r.mode = given;
    // The case with mode 5 is the one that asks for the CPU, so the same loop covers both GPU
    // modes handed to the develop.
    r.cpuOnly = given == 5;
    RawDevelopResult result;
    ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
    const auto s = pm::decode::detail::standInState();
    EXPECT_EQ(s.lastMode, handed);
    EXPECT_EQ(s.lastGpuMode, given == 5 ? pm::decode::kGpuModeCpu : pm::decode::kGpuModeRendererChoice);
  }
}

TEST_F(RawDevelopTest, DevelopMapFromJson) {
  auto r = request();
  r.developJson = R"({"cr.adj.0": 1.5, "cr.lutOn": true, "cr.lutName": "Warm", "cr.nothing": null,
                      "cr.list": [1], "cr.obj": {}})";
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
  // Six keys go in and three are counted: the number, the switch and the text. The null, the list
  // and the nested object are dropped and not stored as empty values.
  EXPECT_EQ(result.developKeyCount, 3u);
  const ns::Dict map = firstStepSettings();
  EXPECT_EQ(map.get("cr.adj.0").kind, ns::Any::Kind::Double);
  EXPECT_EQ(map.get("cr.adj.0").real, 1.5);
  // A JSON boolean is stored as the integer 1 or 0, which is what lets a switch such as cr.ofxOn
  // be read as a number.
  EXPECT_EQ(map.get("cr.lutOn").kind, ns::Any::Kind::Int);
  EXPECT_EQ(map.get("cr.lutOn").integer, 1);
  EXPECT_EQ(map.get("cr.lutName").text, "Warm");
  EXPECT_FALSE(map.contains("cr.nothing"));
  EXPECT_FALSE(map.contains("cr.list"));

  std::string error;
  ns::Dict ignored;
  // Well-formed JSON of the wrong type gets the plain sentence. Text that does not parse gets the
  // same sentence followed by a detail in parentheses.
  EXPECT_FALSE(pm::decode::developMapFromJson("[1, 2]", ignored, error));
  EXPECT_EQ(error, "the develop settings are not a JSON object");
  EXPECT_FALSE(pm::decode::developMapFromJson("{\"a\":", ignored, error));
  // Searching from position 0 makes this a starts-with test. The wording between the parentheses
  // is left open, so a change in the parser's own message does not break the test.
  EXPECT_EQ(error.rfind("the develop settings are not a JSON object (", 0), 0u) << error;
  EXPECT_EQ(error.back(), ')');

  r.developJson = "17";
  // The request passes on the map reader's error as it is, without adding to it.
  EXPECT_FALSE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.error, "the develop settings are not a JSON object");
}

// Settles which source wins when the settings and the request name the same thing. The colour
// space and the profile come from the request, while the look and the ICC profile come from the
// settings if these name one.
TEST_F(RawDevelopTest, SidecarSettingsAndTheRequestsOverrides) {
  auto r = request();
  r.sidecarText =
      sidecar("crs:Exposure2012=\"1.25\" crs:JWICCProfile=\" Wide Print \" crs:JWColorSpace=\"HLG\"");
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
  EXPECT_EQ(result.developKeyCount, 3u);
  // The spaces around the stored name are trimmed. The name is reported here and not put into the
  // map as cr.icc, and this is why the request's own ICC file can still apply further down.
  EXPECT_EQ(result.iccName, "Wide Print");
  EXPECT_EQ(result.outputSpace, "hdr"); // the sidecar's colour space applies
  ns::Dict map = firstStepSettings();
  EXPECT_EQ(map.get("cr.adj.0").real, 1.5 - 0.25);
  EXPECT_EQ(map.get("cr.adj.n").doubleValue(), 77);
  EXPECT_FALSE(map.contains("cr.icc"));

  // The request's ICC profile applies because the settings name none, and clears the name.
  r.icc = "Print.icc";
  // The profile look takes effect together with a profile, so the two are set as a pair here.
  r.profile = "Film Daylight";
  r.profileLook = "Soft";
  r.look = "Mono";
  r.colorSpace = "p3";
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  map = firstStepSettings();
  EXPECT_EQ(map.get("cr.icc").text, "Print.icc");
  EXPECT_EQ(result.iccName, "");
  EXPECT_EQ(map.get("cr.profile").text, "Film Daylight");
  EXPECT_EQ(map.get("cr.profileLook").text, "Soft");
  EXPECT_EQ(map.get("cr.look").text, "Mono");
  EXPECT_EQ(result.outputSpace, "p3-d65"); // the request's colour space wins over the sidecar's

  // Settings that name a look and an ICC profile keep them; the request's profile always wins;
  // a profile look alone is ignored.
  auto j = request();
  // These settings name all four values themselves, so every override tried below meets an
  // existing one.
  j.developJson = R"({"cr.look":"Own","cr.icc":"own.icc","cr.profile":"Old","cr.profileLook":"OldLook"})";
  j.look = "Mono";
  j.icc = "Print.icc";
  j.profileLook = "Soft";
  ASSERT_TRUE(pm::decode::developRawPreview(j, result));
  map = firstStepSettings();
  EXPECT_EQ(map.get("cr.look").text, "Own");
  EXPECT_EQ(map.get("cr.icc").text, "own.icc");
  // The request gives a profile look but no profile. Applying it would pair the look "Soft" with
  // the settings' profile "Old", so both stored values must stay.
  EXPECT_EQ(map.get("cr.profile").text, "Old");
  EXPECT_EQ(map.get("cr.profileLook").text, "OldLook");
  // With a profile in the request, the profile and its look are replaced together, and "OldLook"
  // does not survive beside "New".
  j.profile = "New";
  ASSERT_TRUE(pm::decode::developRawPreview(j, result));
  EXPECT_EQ(firstStepSettings().get("cr.profile").text, "New");
  EXPECT_EQ(firstStepSettings().get("cr.profileLook").text, "Soft");
}

// Checks the colour keys written for each colour space id. Ids are read in any letter case, as
// "PQ" shows, and an empty or unknown id such as "rec2020" gives srgb.
TEST_F(RawDevelopTest, ColourKeysOfEachColourSpace) {
  struct Case {
    const char* id;
    const char* output;
    double ceiling; // 0: absent
    double peak;    // 0: absent
  };
  const Case cases[] = {
      {"", "srgb", 0, 0},
      {"p3", "p3-d65", 0, 0},
      {"hdr", "hdr", 64, 0},
      {"p3-assign", "p3-d65", 0, 0},
      {"adobergb-assign", "adobe-rgb", 0, 0},
      {"pq", "hdr", 64, 0},
      {"PQ", "hdr", 64, 0},
      {"hlg", "hdr", 4.92, 4.92},
      {"rec2020", "srgb", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // The map starts with a ceiling and a peak from some other colour space. For "p3" both must be
    // removed, for "pq" the ceiling becomes 64 and the peak goes, and for "hlg" both become 4.92.
    // The adjustment must come through untouched.
    ns::Dict map{{"cr.hdrCeiling", 10.0}, {"cr.hdrPeak", 3.0}, {"cr.adj.0", 1.0}};
    EXPECT_EQ(pm::decode::applyOutputSpace("/p/a.nef", c.id, map), c.output);
    EXPECT_EQ(map.get("cr.hdr").kind, ns::Any::Kind::Int);
    // The switch is 1 for the srgb and P3 outputs as well, so it does not tell whether the output
    // is HDR; cr.output does.
    EXPECT_EQ(map.get("cr.hdr").integer, 1);
    EXPECT_EQ(map.get("cr.workingSpace").text, "prophoto");
    EXPECT_EQ(map.get("cr.output").text, c.output);
    EXPECT_EQ(map.contains("cr.hdrCeiling"), c.ceiling != 0);
    EXPECT_EQ(map.contains("cr.hdrPeak"), c.peak != 0);
    // A key that is absent reads as 0, which matches the table's mark for absent, so this
    // comparison holds in both cases.
    EXPECT_EQ(map.get("cr.hdrCeiling").real, c.ceiling);
    EXPECT_EQ(map.get("cr.hdrPeak").real, c.peak);
    EXPECT_EQ(map.get("cr.adj.0").real, 1.0);
  }
}

TEST_F(RawDevelopTest, WhichColourSpaceApplies) {
  // An id given by the request comes back with its letter case kept. Without one, the answer is an
  // empty optional and not an empty string.
  EXPECT_EQ(pm::decode::sourceSpaceFor("/p/a.jpg", "Pq"), "Pq");
  EXPECT_FALSE(pm::decode::sourceSpaceFor("/p/a.nef", "").has_value());
  EXPECT_FALSE(pm::decode::sourceSpaceFor("/p/a.pdf", "").has_value());
  EXPECT_FALSE(pm::decode::sourceSpaceFor("/p/a.jpg", "").has_value()); // an ordinary picture
}

TEST_F(RawDevelopTest, OpenFxAttributesOfTheSidecar) {
  struct Case {
    std::string attributes;
    bool on;
  };
  // The value is encoded twice. The XML references are undone when the sidecar is read, giving "&"
  // and a tab, while the percent escape belongs to the parameter text and is undone later, when
  // the parameters are taken apart.
  const std::string plugin = "crs:JWOFXPlugin=\"org.example.Blur&amp;Co\" "
                             "crs:JWOFXParams=\"radius=2.5;label=a&#9;b;mode=%31\" ";
  const Case cases[] = {
      {plugin, true},
      {plugin + "crs:JWOFXEnabled=\"FALSE\"", false}, // a switch reads in any letter case
      {plugin + "crs:JWOFXEnabled=\"True\"", true},
      {plugin + "crs:JWOFXEnabled=\"0\"", false},
      {plugin + "crs:JWOFXEnabled=\"false\"", false},
      {plugin + "crs:JWOFXEnabled=\"False\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    auto r = request();
    r.sidecarText = sidecar(c.attributes);
    RawDevelopResult result;
    ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
    const auto steps = pm::decode::detail::standInState().lastSteps;
    ASSERT_EQ(steps.size(), 1u);
    const auto& step = *steps.front();
    EXPECT_EQ(step.settings.get("cr.ofxPlugin").text, "org.example.Blur&Co");
    EXPECT_EQ(step.settings.get("cr.ofxParams").text, "radius=2.5;label=a\tb;mode=%31");
    // The switch is stored when it turns the effect off. An effect that is on leaves the key out,
    // whether the attribute is absent or says "True".
    EXPECT_EQ(step.settings.contains("cr.ofxOn"), !c.on);
    // Switching off keeps the plugin and its parameters in the settings but leaves them off the
    // step, so the develop does not run the effect and the stored values are not lost.
    EXPECT_EQ(step.ofxPlugin.has_value(), c.on);
    EXPECT_EQ(step.ofxParams.has_value(), c.on);
    if (c.on) {
      EXPECT_EQ(*step.ofxPlugin, "org.example.Blur&Co");
      // A parameter's value is held as an array even when there is a single one, so it is read
      // through its first element.
      EXPECT_EQ(step.ofxParams->get("radius").arrayValue().at(0).real, 2.5);
      EXPECT_EQ(step.ofxParams->get("label").arrayValue().at(0).text, "a\tb");
      EXPECT_EQ(step.ofxParams->get("mode").arrayValue().at(0).text, "1");
    }
  }

  // A property written as an element is the same property; JSON settings never read the sidecar's.
  auto r = request();
  r.sidecarText = sidecar("", "<crs:JWOFXPlugin>org.example.Blur</crs:JWOFXPlugin>");
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(firstStepSettings().get("cr.ofxPlugin").text, "org.example.Blur");
  // Settings given as JSON replace the sidecar's as a whole. Even an empty object does so, which
  // is why neither the effect nor any key is left.
  r.sidecarText = sidecar(plugin);
  r.developJson = "{}";
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_FALSE(firstStepSettings().contains("cr.ofxPlugin"));
  EXPECT_EQ(result.developKeyCount, 0u);
}

TEST_F(RawDevelopTest, TheSidecarIsScannedOnceForItsSettingsEffectAndChain) {
  const std::string chain = R"([{"cr":{"cr.adj.0":9}},{"nodeID":"n1","cr":{"cr.adj.0":0.5}}])";
  std::string escaped;
  // Quotes are the one character of this chain that would end the attribute early, so they alone
  // are escaped.
  for (char c : chain) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  auto r = request();
  r.sidecarText = sidecar("crs:Exposure2012=\"1\" crs:Contrast=\"20\" crs:JWOFXPlugin=\"org.example.Blur\" "
                          "xmlns:vorsk=\"" +
                          std::string(pm::xmp::ns::kCompanion) + "\" vorsk:Chain=\"" + escaped + "\"");
  std::atomic<int> scans{0};
  // The whole text is compared, so scans of other texts, such as parts taken from the sidecar, do
  // not count.
  pm::xmp::setTextScanObserver([&](std::string_view text) {
    if (text == r.sidecarText) ++scans;
  });
  RawDevelopResult result;
  const bool developed = pm::decode::developRawPreview(r, result);
  // The observer refers to locals of this test. It is removed before the first assertion that can
  // leave the test, so it cannot outlive them on a failure either.
  pm::xmp::setTextScanObserver({});
  ASSERT_TRUE(developed) << result.error;
  EXPECT_EQ(scans.load(), 1);
  // Every reader still answered from the one scan.
  EXPECT_EQ(result.layerCount, 1u);
  EXPECT_EQ(firstStepSettings().get("cr.ofxPlugin").text, "org.example.Blur");
  // The value 1.0 comes from the exposure attribute. The 9 in the chain's first entry is the
  // photo's own step and is not used, so of the two entries one counts as a layer.
  EXPECT_EQ(firstStepSettings().get("cr.adj.0").doubleValue(), 1.0);
}

TEST_F(RawDevelopTest, OpenFxSwitchInTheMapIsNumericOnly) {
  auto r = request();
  // The text "0" does not switch the effect off in the map, unlike the same text in the sidecar
  // attribute, so the plugin still reaches the step. The false further down is stored as the
  // integer 0 and does switch it off.
  r.developJson = R"({"cr.ofxPlugin":"org.example.Blur","cr.ofxOn":"0","cr.ofxParams":"r=1"})";
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(pm::decode::detail::standInState().lastSteps.front()->ofxPlugin, "org.example.Blur");
  r.developJson = R"({"cr.ofxPlugin":"org.example.Blur","cr.ofxOn":false})";
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_FALSE(pm::decode::detail::standInState().lastSteps.front()->ofxPlugin.has_value());
}

TEST_F(RawDevelopTest, LayersFromTheChainGetThePhotosColourKeys) {
  // The chain as the sidecar keeps it: the photo's own step, then the layers; a layer's settings
  // may be an object or JSON text, and a disabled layer is not developed.
  const std::string chain =
      R"([{"cr":{"cr.adj.0":9}},)"
      R"({"nodeID":"n1","title":"Warm","cr":{"cr.adj.0":0.5,"cr.output":"srgb","cr.list":[1]}},)"
      R"({"nodeID":"off","enabled":false,"cr":{"cr.adj.0":1}},)"
      R"({"nodeID":"s","enabled":"1","settings":"{\"cr.adj.1\":10}"}])";
  std::string escaped;
  // The backslashes of the nested JSON text need no XML escape and must arrive unchanged, or the
  // last layer's settings would not parse.
  for (char c : chain) escaped += c == '"' ? std::string("&quot;") : std::string(1, c);
  auto r = request();
  r.sidecarText = sidecar("crs:Exposure2012=\"1\" xmlns:vorsk=\"" + std::string(pm::xmp::ns::kCompanion) +
                          "\" vorsk:Chain=\"" + escaped + "\"");
  r.developJson = "{}"; // the stored chain still gives layers
  r.colorSpace = "hlg";
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
  // Of the four entries the first is the photo's own step and one is disabled, which leaves n1 and
  // s. The develop therefore receives three steps, the photo's settings first.
  EXPECT_EQ(result.layerCount, 2u);
  const auto steps = pm::decode::detail::standInState().lastSteps;
  ASSERT_EQ(steps.size(), 3u);
  // A missing key reads as the null kind. The empty JSON settings apply to the photo, so the 9 of
  // the chain's first entry must not appear here.
  EXPECT_EQ(steps[0]->settings.get("cr.adj.0").kind, ns::Any::Kind::Null); // the request's own develop
  const auto& layer = *steps[1];
  EXPECT_EQ(layer.kind, pm::decode::JWChainNodeKind::develop);
  EXPECT_EQ(layer.settings.get("cr.adj.0").real, 0.5);
  // The layer stored srgb for itself. The photo's keys for hlg are written over it, so that all
  // the steps work towards one output.
  EXPECT_EQ(layer.settings.get("cr.output").text, "hdr"); // the photo's colour keys win
  EXPECT_EQ(layer.settings.get("cr.hdrPeak").real, 4.92);
  // A layer's settings follow the same rule as the photo's JSON map, and a list is dropped.
  EXPECT_FALSE(layer.settings.contains("cr.list"));
  EXPECT_EQ(layer.nodeID, "n1");
  EXPECT_EQ(layer.title, "Warm");
  EXPECT_FALSE(layer.ofxPlugin.has_value());
  EXPECT_EQ(steps[2]->nodeID, "s");
  // This layer kept its settings as JSON text and its switch as the text "1". Both forms must be
  // understood for the 10 to arrive here.
  EXPECT_EQ(steps[2]->settings.get("cr.adj.1").integerValue(), 10);
  EXPECT_EQ(steps[2]->settings.get("cr.output").text, "hdr");

  // The request's chain text replaces the stored one; a chain with graph nodes has no layers here.
  r.chainText = R"([{"kind":"develop"}])";
  // A single entry is the photo's own step, so no layer remains. The same holds for the chain with
  // a splitter below, although it has two plain entries before the graph node.
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.layerCount, 0u);
  r.chainText = R"([{"cr":{}},{"cr":{}},{"kind":"splitter","inputs":["#step1"]}])";
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.layerCount, 0u);
  r.chainText = R"([{"cr":{}},{"cr":{"cr.adj.0":2}}])";
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.layerCount, 1u);
}

TEST_F(RawDevelopTest, TheThreadsSelectionIsRestoredAfterSuccessAndFailure) {
  namespace e = pm::decode::engine;
  // A thread without an override reads -1, so -2 can remain here only if the renderer was not
  // called at all.
  int32_t during = -2;
  bool wideDuring = false;
  pm::decode::DevelopRendererFunctions renderer;
  renderer.JWRawDevelopChainImage = [&](const std::string&, const std::vector<pm::decode::ChainStep>&,
                                        int32_t, int64_t, const void*, int32_t,
                                        pm::decode::JWDevelopError& error) -> CGImageRef {
    during = e::JWRawThreadDecoderEngine();
    wideDuring = e::JWRawThreadWideDecode();
    error.message = "the file is truncated";
    return nullptr;
  };
  // Takes the place of the recording develop installed by the setup, so that the selection can be
  // read from inside the develop.
  pm::decode::installDevelopRendererFunctions(renderer);
  // The thread has its own override before the request. The develop must see the request's engine,
  // 3 for "Classic" in any letter case, and the thread must have 1 back afterwards and not the
  // default.
  e::JWRawSetThreadDecoderEngine(1);
  auto r = request("/p/a.cr3");
  r.engine = "Classic";
  RawDevelopResult result;
  EXPECT_FALSE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.error, "the file is truncated");
  EXPECT_EQ(during, 3);
  EXPECT_TRUE(wideDuring);
  EXPECT_EQ(e::JWRawThreadDecoderEngine(), 1);
  EXPECT_FALSE(e::JWRawThreadWideDecode());
}

TEST_F(RawDevelopTest, EngineReporting) {
  struct Case {
    // The columns are the inputs that decide the reported engine: whether the bridge is bound, its
    // answer about the file, the preference, and whether classic has already failed on this path.
    // An empty note end means that no note is expected.
    const char* name;
    bool bound;
    int32_t supports;
    const char* preference;
    bool classicFailed;
    std::string path;
    std::string engine;
    std::string noteEnd;
  };
  const Case cases[] = {
      {"classic develops", true, 1, "classic", false, "/p/a.nef", "mossgrain", ""},
      {"bridge develops", true, 1, "fennic", false, "/p/a.nef", "fennic", ""},
      {"bridge declines", true, 0, "fennic", false, "/p/b.nef", "system-codec",
       " (fennic does not recognise the file)"},
      {"classic failed before, no bridge", false, 0, "", true, "/p/c.nef", "system-codec",
       " (libfennic_ffi.so is missing beside the program)"},
      {"not a RAW file", true, 0, "classic", false, "/p/a.tif", "fennic", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The engines start anew for every case, so a failed path or a noted path does not leak into
    // the next one. The develop is installed again after that and the answers are set before the
    // engines start.
    freshEngines(c.bound);
    installRecordingDevelop();
    pm::decode::detail::updateStandInState([&](auto& s) {
      s.bridgeSupports = c.supports;
      if (c.classicFailed) s.classicFailedPaths.insert(c.path);
    });
    pm::decode::startRawEngines({c.preference, "", "", false});
    RawDevelopResult result;
    LogWatch log;
    ASSERT_TRUE(pm::decode::developRawPreview(request(c.path), result)) << result.error;
    EXPECT_EQ(result.engine, c.engine);
    if (c.noteEnd.empty()) {
      EXPECT_EQ(result.engineNote, "");
      continue;
    }
    EXPECT_EQ(
        result.engineNote.rfind("no Divaza Duz decoder read this RAW file: the system RAW decoder (LibRaw) "
                                "decoded it",
                                0),
        0u);
    EXPECT_TRUE(result.engineNote.ends_with(c.noteEnd)) << result.engineNote;
    // Drops the three characters of "/p/", since the log line names the file without its folder.
    const std::string name = c.path.substr(3);
    // The whole list is compared, so a second message in this category would fail the test as
    // well.
    EXPECT_EQ(log.messages("raw-engine"), std::vector<std::string>{name + " \u2014 " + result.engineNote});
  }
}

TEST_F(RawDevelopTest, TheDevelopedPictureAndGpuUse) {
  pm::decode::detail::updateStandInState([](auto& s) {
    s.bridgeSupports = 1;
    s.developUsesGpu = true;
  });
  auto r = request("/p/a.nef", 90);
  RawDevelopResult result;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_TRUE(result.usedGpu);
  EXPECT_EQ(result.image.width, 90);
  EXPECT_EQ(result.image.height, 60);
  EXPECT_EQ(result.image.format, vxlib::imageio::PixelFormat::rgba8);
  EXPECT_EQ(result.image.rowBytes, 360u);
  EXPECT_EQ(result.image.pixels.size(), 360u * 60);
  EXPECT_TRUE(result.image.reduced);
  EXPECT_EQ(result.image.colorSpace, vxlib::imageio::ColorSpaceKind::sRGB);
  EXPECT_TRUE(result.image.iccProfile.empty());
  EXPECT_EQ(result.image.bitsPerComponent, 8u);
  r.cpuOnly = true;
  ASSERT_TRUE(pm::decode::developRawPreview(r, result));
  EXPECT_FALSE(result.usedGpu);
}

// Without a develop renderer the chain develop's stand-in fails, never handing out a picture; a
// RAW file then gets the develop core's own rendering, under the file's engine, with a note.
TEST(NoDevelopRenderer, TheStandInFailsAndARawFileGetsItsOwnRendering) {
  freshEngines(true);
  pm::decode::detail::updateStandInState([](auto& s) { s.bridgeSupports = 1; });
  pm::decode::startRawEngines({"fennic", "", "", false});
  LogWatch log;
  RawDevelopResult result;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(pm::decode::developRawPreview(request("/p/a.tif"), result));
    EXPECT_EQ(result.error, "the develop renderer is not available");
    EXPECT_TRUE(result.image.pixels.empty());
  }
  EXPECT_FALSE(pm::decode::engine::developRendererInstalled());
  EXPECT_EQ(pm::decode::detail::standInState().restImageCalls, 0); // only RAW files have one
  EXPECT_FALSE(pm::decode::developRawPreview(request("/p/a.nef"), result));
  // When the fallback fails too, both reasons are joined in one message, the renderer's first.
  EXPECT_EQ(result.error, "the develop renderer is not available; the RAW's own rendering failed too: the "
                          "develop core's own rendering is not available");
  const auto develop = log.messages("develop");
  // The chain develop was asked three times by now, twice for the TIFF and once for the NEF, and
  // has logged a single line.
  EXPECT_EQ(std::count(develop.begin(), develop.end(), "stand-in: JWRawDevelopChainImage"), 1);
  EXPECT_EQ(std::count(develop.begin(), develop.end(), "stand-in: JWRawRestImage"), 1);

  struct Seen {
    std::string path;
    int64_t longEdge = 0;
    int32_t mode = 0, engine = -2;
    bool wide = false;
    int calls = 0;
  } seen;
  pm::decode::DevelopCoreRendering rendering;
  rendering.JWRawRestImage = [&](const std::string& path, int64_t longEdge, int32_t mode,
                                 vxlib::imageio::Image& out, std::string&) {
    // The right side is built before the assignment, so the count goes on from the previous call
    // while the other fields are replaced.
    seen = {path,
            longEdge,
            mode,
            pm::decode::engine::JWRawThreadDecoderEngine(),
            pm::decode::engine::JWRawThreadWideDecode(),
            seen.calls + 1};
    out.width = 40;
    out.height = 60;
    // Forty pixels of four bytes make a row of 160 bytes, which the buffer size below must match.
    out.rowBytes = 160;
    out.pixels.assign(160 * 60, 0x20);
    out.pixels[5] = 0xE0;
    out.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
    return true;
  };
  pm::decode::installDevelopCoreRendering(rendering);
  auto r = request("/p/b.nef", 60);
  r.mode = 6;
  r.sidecarText = sidecar("crs:Exposure2012=\"1\"");
  // The second round must give the same picture and the same note in the result, while the log
  // keeps a single line for this path.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pm::decode::developRawPreview(r, result)) << result.error;
    EXPECT_EQ(result.image.width, 40);
    EXPECT_EQ(result.image.height, 60);
    EXPECT_TRUE(result.image.reduced);
    EXPECT_EQ(result.engine, "fennic");
    EXPECT_EQ(result.outputSpace, "srgb");
    EXPECT_EQ(result.engineNote, "the develop is not available (the develop renderer is not available): the "
                                 "picture is the RAW's own rendering at rest, without the sidecar's look");
  }
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.path, "/p/b.nef");
  EXPECT_EQ(seen.longEdge, 60);
  EXPECT_EQ(seen.mode, 6);
  EXPECT_EQ(seen.engine, 0); // the file's engine is selected around the rendering, then restored
  EXPECT_TRUE(seen.wide);
  // The thread had no override before the request, so restoring it means going back to -1 and not
  // to the engine just used.
  EXPECT_EQ(pm::decode::engine::JWRawThreadDecoderEngine(), -1);
  const auto notes = log.messages("develop");
  EXPECT_EQ(std::count(notes.begin(), notes.end(), "b.nef \u2014 " + result.engineNote), 1); // once per path

  // A renderer that is installed and fails is the answer: its failure is not papered over.
  pm::decode::DevelopRendererFunctions failing;
  failing.JWRawDevelopChainImage = [](const std::string&, const std::vector<pm::decode::ChainStep>&, int32_t,
                                      int64_t, const void*, int32_t, pm::decode::JWDevelopError& error) {
    error.message = "the file is truncated";
    return CGImageRef(nullptr);
  };
  // The core rendering stays installed, so the unchanged call count below shows that the request
  // did not turn to it.
  pm::decode::installDevelopRendererFunctions(failing);
  EXPECT_TRUE(pm::decode::engine::developRendererInstalled());
  EXPECT_FALSE(pm::decode::developRawPreview(r, result));
  EXPECT_EQ(result.error, "the file is truncated");
  EXPECT_EQ(seen.calls, 2);
}

TEST(SystemCodecNote, LoggedOncePerPathUntilTheSetIsFull) {
  freshEngines(true);
  LogWatch log;
  auto count = [&](const std::string& name) {
    const auto lines = log.messages("raw-engine");
    // The name must stand at the start of the line and be followed by the dash, so one file name
    // cannot match a longer one.
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(name + " \u2014", 0) == 0; });
  };
  pm::decode::systemCodecNote(request("/p/first.nef"));
  pm::decode::systemCodecNote(request("/p/first.nef"));
  EXPECT_EQ(count("first.nef"), 1);
  // The first path and these 4095 make 4096, the largest set in which a repeated path is still
  // recognised.
  for (int i = 0; i < 4095; ++i)
    pm::decode::systemCodecNote(request("/p/other" + std::to_string(i) + ".nef"));
  pm::decode::systemCodecNote(request("/p/first.nef"));
  EXPECT_EQ(count("first.nef"), 1);                    // 4096 paths kept
  // The size is tested before a path is added, so a set of 4096 still takes one more and grows to
  // 4097.
  pm::decode::systemCodecNote(request("/p/last.nef")); // the 4097th
  EXPECT_EQ(pm::decode::detail::systemCodecNotedPathCount(), 4097u);
  // This path is in the set, yet it is logged again. The set is found too large and emptied before
  // the path is looked up, and then holds this one path.
  pm::decode::systemCodecNote(request("/p/first.nef")); // the set is emptied first
  EXPECT_EQ(count("first.nef"), 2);
  EXPECT_EQ(pm::decode::detail::systemCodecNotedPathCount(), 1u);
}

// A picture of one pixel row in the given layout and space.
CGImageRef picture(std::vector<uint8_t> bytes, uint64_t width, uint64_t bits, uint64_t bitsPerPixel,
                   uint32_t info, CFStringRef spaceName) {
  // Must be read before the bytes are moved away. There is one row, so the whole buffer is the
  // row.
  const uint64_t rowBytes = bytes.size();
  CFDataRef data = CFDataCreateWithVector(std::move(bytes));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGColorSpaceRef space = spaceName ? CGColorSpaceCreateWithName(spaceName) : nullptr;
  // The caller owns the image returned and has to release it; the tests hand it to a CFRef. The
  // objects it was made from are released here, as the image keeps what it needs.
  CGImageRef image = CGImageCreate(width, 1, bits, bitsPerPixel, rowBytes, space, info, provider);
  CFRelease(space);
  CFRelease(provider);
  CFRelease(data);
  return image;
}

TEST(DevelopedPicture, FormatsTagsAndProfiles) {
  using vxlib::imageio::ColorSpaceKind;
  using vxlib::imageio::PixelFormat;
  // Half floats 1.0 and 0.5 in extended linear sRGB.
  std::vector<uint8_t> half = {0x00, 0x3C, 0x00, 0x38, 0x00, 0x3C, 0x00, 0x3C};
  CFRef<const __CGImage> hdr(picture(
      half, 1, 16, 64, kBitmapFloatComponents | kBitmapAlphaPremultipliedLast | kBitmapByteOrder16Little,
      kCGColorSpaceExtendedLinearSRGB));
  ASSERT_TRUE(hdr);
  vxlib::imageio::Image image;
  std::string error;
  ASSERT_TRUE(pm::decode::imageFromDevelopedPicture(hdr.get(), image, error)) << error;
  EXPECT_EQ(image.format, PixelFormat::rgba16f);
  EXPECT_EQ(image.colorSpace, ColorSpaceKind::linearSRGB);
  EXPECT_EQ(image.bitsPerComponent, 16u);
  EXPECT_EQ(image.rowBytes, 8u);
  EXPECT_FALSE(image.iccProfile.empty());
  EXPECT_EQ(image.pixels, half);
  EXPECT_FALSE(image.reduced);

  // Premultiplied 8-bit pixels come back straight; a P3 picture carries its profile.
  CFRef<const __CGImage> p3(
      picture({64, 32, 16, 128}, 1, 8, 32, kBitmapAlphaPremultipliedLast, kCGColorSpaceDisplayP3));
  ASSERT_TRUE(pm::decode::imageFromDevelopedPicture(p3.get(), image, error)) << error;
  EXPECT_EQ(image.format, PixelFormat::rgba8);
  EXPECT_EQ(image.colorSpace, ColorSpaceKind::displayP3);
  EXPECT_TRUE(image.hasAlpha);
  EXPECT_FALSE(image.premultiplied);
  // Dividing by the alpha gives 64 × 255 / 128 = 127.5, rounded to 128. In the same way 32 becomes
  // 64 and 16 becomes 32, and the alpha itself stays 128.
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{128, 64, 32, 128}));
  EXPECT_FALSE(image.iccProfile.empty());

  // 16-bit pixels whose fourth channel is skipped: the colours as they were, opaque.
  CFRef<const __CGImage> deep(picture({1, 2, 3, 4, 5, 6, 0x12, 0x34, 7, 8, 9, 10, 11, 12, 0, 0}, 2, 16, 64,
                                      kBitmapAlphaNoneSkipLast | kBitmapByteOrder16Little,
                                      kCGColorSpaceSRGB));
  ASSERT_TRUE(pm::decode::imageFromDevelopedPicture(deep.get(), image, error)) << error;
  EXPECT_EQ(image.format, PixelFormat::rgba16);
  EXPECT_EQ(image.colorSpace, ColorSpaceKind::sRGB);
  // Plain sRGB is told by the tag alone, while the P3 and the linear picture above also carry a
  // profile.
  EXPECT_TRUE(image.iccProfile.empty());
  EXPECT_FALSE(image.hasAlpha);
  EXPECT_EQ(image.rowBytes, 16u);
  // The skipped channel held 12 34 in one pixel and zeros in the other. Both become FF FF, so a
  // reader that takes the fourth channel as alpha sees opaque pixels.
  EXPECT_EQ(image.pixels,
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xFF, 0xFF, 7, 8, 9, 10, 11, 12, 0xFF, 0xFF}));

  // A layout no reader takes leaves the image alone.
  CFRef<const __CGImage> odd(
      picture(std::vector<uint8_t>(3, 0), 1, 8, 24, kBitmapAlphaLast, kCGColorSpaceSRGB));
  vxlib::imageio::Image untouched;
  untouched.width = 7;
  EXPECT_FALSE(pm::decode::imageFromDevelopedPicture(odd.get(), untouched, error));
  EXPECT_EQ(error, "the developed picture has a pixel layout this build cannot read");
  EXPECT_EQ(untouched.width, 7);
  EXPECT_FALSE(pm::decode::imageFromDevelopedPicture(nullptr, untouched, error));
}

TEST(DevelopRequestEntities, PredefinedAndNumericReferences) {
  // Character references are read in decimal and in hexadecimal, here a tab, a line feed and a
  // carriage return.
  EXPECT_EQ(pm::decode::decodePredefinedEntities("a&#9;b&#x0A;c&#13;"), "a\tb\nc\r");
  EXPECT_EQ(pm::decode::decodePredefinedEntities("&quot;&apos;&lt;&gt;&amp;"), "\"'<>&");
  // The text is decoded in a single pass. "&amp;lt;" becomes "&lt;" and is not decoded again into
  // "<", while an unknown name and a lone ampersand stay as written.
  EXPECT_EQ(pm::decode::decodePredefinedEntities("&amp;lt; &unknown; & x"), "&lt; &unknown; & x");
}

} // namespace
