// SPDX-License-Identifier: GPL-3.0-or-later
// The develop change-set parser on develop objects built here: the slot lookup, each field's
// accepted and refused values with their texts, the photo checks on a JPEG name and a test-made
// DNG, and sidecar counts that must not run away.
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "mcp/develop_changes.h"
#include "raw/camera_profile_catalog.h"
#include "tests/support/test_support.h"

#include <cmath>
#include <filesystem>
#include <set>
#include <gtest/gtest.h>

namespace pm::mcp {
namespace {

using vxjson::JsonValue;

// A parse failure is only recorded, so the caller goes on with whatever the parser left in the
// value. A mistyped literal in a case table therefore shows up first as this failure with its
// text, then often as a mismatch further on.
JsonValue developJson(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(vxjson::parse(text, &v, &error)) << text << ": " << error;
  return v;
}

// Holds the return value of parseDevelopChanges beside its three outputs, so that a test can look
// at a whole call at once. The texts matter when ok is true, the refusal when it is false.
struct ParseResult {
  bool ok = false;
  // Flat develop keys with their new values. A stored setting that goes back to its default is
  // expected here as a null member, not as a missing one, so tests check the kind as well as the
  // presence of a key.
  JsonValue changes;
  std::vector<std::string> texts;
  std::string refusal;
};

// With the defaults this is a photo that has nothing stored yet and a JPEG's name. The default
// path is not created by these tests: the name alone is enough for the checks made on it.
ParseResult parseChangesOf(const std::string& args, const std::string& develop = "{}", const std::string& path = "/p/a.jpg") {
  ParseResult o;
  o.ok = parseDevelopChanges(developJson(args), developJson(develop), path, o.changes, o.texts, o.refusal);
  return o;
}

// Joining makes one comparison cover the number of texts, their wording and their order.
std::string joinedChangeTexts(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

// The "crs:" prefix may be left out but is matched by case, so "CRS:" finds nothing. An index is
// plain digits from 0 to 100: a sign, a decimal point or a number too large for int32_t gives -1,
// as do an empty key and a bare prefix.
TEST(DevelopChanges, FindSlotByKeyLegacySpellingOrIndex) {
  const struct {
    const char* key;
    int32_t slot;
  } cases[] = {{"Exposure2012", 0}, {"crs:Exposure2012", 0}, {"exposure", 0}, {"crs:Exposure", 0}, {"0", 0},
               {"100", 100},        {"CRS:Exposure2012", -1}, {"+1", -1},      {"1.0", -1},          {"", -1},
               {"101", -1},         {"-1", -1},               {"99999999999", -1}, {"crs:", -1}};
  for (const auto& c : cases) EXPECT_EQ(findSlot(c.key), c.slot) << c.key;
}

// Each case: arguments, develop, whether accepted, then the refusal or the joined change texts.
struct DevelopFieldCase {
  const char* args;
  const char* develop;
  bool ok;
  // An empty text with ok true means the call is accepted and has no change to report, for example
  // when a null asks for the rest value of a slot that is already there.
  const char* text;
};

// Each case parses against its own develop object, so cases do not affect one another and their
// order is free. The checks are not fatal, so one run reports every case that fails.
void runDevelopFieldCases(const std::vector<DevelopFieldCase>& cases, const std::string& path = "/p/a.jpg") {
  for (const DevelopFieldCase& c : cases) {
    const ParseResult o = parseChangesOf(c.args, c.develop, path);
    EXPECT_EQ(o.ok, c.ok) << c.args << " → " << o.refusal;
    // The expected outcome, not the actual one, picks which string is compared. A case that goes
    // the wrong way therefore fails here as well as on the line above, unless both strings happen
    // to match.
    EXPECT_EQ(c.ok ? joinedChangeTexts(o.texts) : o.refusal, c.text) << c.args;
  }
}

// The range has a small tolerance at its ends: 5.0000000005 passes the limit of 5 and is kept
// unrounded, while 5.1 is refused. Strings and booleans are not converted to numbers. Top-level
// names are matched by case and unknown ones are ignored, so "Slots" and "slot" change nothing and
// cause no refusal.
TEST(DevelopChanges, SlotFields) {
  runDevelopFieldCases({
      {R"({"slots": {"Exposure": 0.5}})", "{}", true, "Exposure2012 0 → 0.5"},
      {R"({"slots": {"crs:Exposure2012": 5.0000000005}})", "{}", true, "Exposure2012 0 → 5.0000000005"},
      {R"({"slots": {"crs:Exposure2012": 5.1}})", "{}", false,
       "slots.crs:Exposure2012 (Exposure, slot 0) = 5.1 is outside -5…5"},
      {R"({"slots": {"Exposure": "0.5"}})", "{}", false, "the slot \"Exposure\" takes a number (or null = its rest)"},
      {R"({"slots": {"Exposure": true}})", "{}", false, "the slot \"Exposure\" takes a number (or null = its rest)"},
      {R"({"slots": {"101": 0}})", "{}", false,
       "no slot named \"101\" (describe_develop section=slots lists the 101 slots by crs key and index)"},
      {R"({"slots": [1]})", "{}", false, "slots is an object {slot: value}"},
      {R"({"slots": {"Exposure": null}})", "{}", true, ""},
      {R"({"Slots": {"Exposure": 1}, "slot": 3})", "{}", true, ""},
  });
}

// Slots 0 to 76 form the short array and 77 to 100 the long tail. The count written is 77 while
// the tail is at rest and 101 once a slot in it moves, as GrainSize does here.
TEST(DevelopChanges, ShortSlotArrayUnlessTheLongSlotsMove) {
  ParseResult o = parseChangesOf(R"({"slots": {"Exposure": 0.5}})");
  ASSERT_TRUE(o.ok) << o.refusal;
  EXPECT_EQ(o.changes.find("cr.adj.n")->number, 77);
  EXPECT_EQ(o.changes.find("cr.adj.0")->number, 0.5);
  // Index 77 is the first one past the short array, so its absence shows that the tail was not
  // written.
  EXPECT_FALSE(o.changes.has("cr.adj.77"));
  ASSERT_EQ(o.texts.size(), 1u);

  o = parseChangesOf(R"({"slots": {"GrainSize": 30}})");
  ASSERT_TRUE(o.ok) << o.refusal;
  EXPECT_EQ(o.changes.find("cr.adj.n")->number, 101);
  const JsonValue written = o.changes;
  // The change set of the previous call serves as the stored develop, which works because both use
  // the same flat keys. Resetting slot 77 brings the tail back to rest, so the array shrinks from
  // 101 entries to 77.
  o = parseChangesOf(R"({"slots": {"77": null}})", vxjson::serialize(written));
  ASSERT_TRUE(o.ok) << o.refusal;
  EXPECT_EQ(o.changes.find("cr.adj.n")->number, 77);
  // Shrinking must null all 24 keys from 77 to 100. Lowering the count alone would leave the old
  // values in the stored develop behind it.
  for (int i = 77; i <= 100; ++i) {
    const JsonValue* v = o.changes.find("cr.adj." + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(v->kind, JsonValue::Kind::Null) << i;
  }
}

// A null curve means the straight line of two points. The stored count is of numbers, not points,
// so a linear curve has a count of 4, and asking for it again where it is already stored reports
// nothing. Curve names are accepted in other letter case and reported in lower case.
TEST(DevelopChanges, CurvesSwitchesStraightenCropLens) {
  // The limits worth knowing here: straighten includes 45 itself, an empty crop object means the
  // whole frame, and a crop from 0.5 to 0.50005 is refused although left is less than right, so a
  // sliver does not pass. Setting straighten to its stored value gives no text, but enabling a
  // lens that is already on still does.
  runDevelopFieldCases({
      {R"({"curves": {"Master": null}})", "{}", true, "curve master: 2 points"},
      {R"({"curves": {"Master": null}})", R"({"cr.tc.n": 4, "cr.tc.0": 0, "cr.tc.1": 0, "cr.tc.2": 1, "cr.tc.3": 1})",
       true, ""},
      {R"({"curves": {"red": [[0, 0], [0, 1]]}})", "{}", false,
       "the curve \"red\": points in 0…1 with x strictly increasing"},
      {R"({"curves": {"red": [[0, 0]]}})", "{}", false, "the curve \"red\" needs at least two points (null = linear)"},
      {R"({"curves": {"red": [[0, 0, 1], [1, 1]]}})", "{}", false,
       "the curve \"red\" is a list of [x, y] points in 0…1"},
      {R"({"curves": {"red": 1}})", "{}", false, "the curve \"red\" is a list of [x, y] points, or null"},
      {R"({"curves": {"luma": null}})", "{}", false, "no curve named \"luma\" (master, red, green, blue, l, a, b)"},
      {R"({"lab_link": false})", "{}", true, "lab_link true → false"},
      {R"({"denoise": false})", "{}", true, ""},
      {R"({"denoise": 1})", "{}", false, "denoise is true or false"},
      {R"({"straighten": 45})", "{}", true, "straighten 0° → 45°"},
      {R"({"straighten": 45})", R"({"cr.straighten": 45})", true, ""},
      {R"({"straighten": 45.5})", "{}", false, "straighten is a number of degrees in −45…45"},
      {R"({"crop": {}})", R"({"cr.cropL": 0.1, "cr.cropT": 0.2, "cr.cropR": 0.9, "cr.cropB": 0.8})", true,
       "crop [0.1, 0.2, 0.9, 0.8] → [0, 0, 1, 1]"},
      {R"({"crop": {"left": 0.5, "top": 0, "right": 0.50005, "bottom": 1}})", "{}", false,
       "crop needs left, top, right, bottom in 0…1 with left < right and top < bottom ({} = the whole frame)"},
      {R"({"crop": {"left": 0.1}})", "{}", false,
       "crop needs left, top, right, bottom in 0…1 with left < right and top < bottom ({} = the whole frame)"},
      {R"({"lens": {"enabled": true}})", R"({"cr.lensOn": 1})", true, "lens enabled"},
      {R"({"lens": {"enabled": "yes"}})", "{}", true, ""},
      {R"({"lens": true})", "{}", false, "lens is an object {enabled, name, auto}"},
      // A refusal after an accepted field still refuses the whole call.
      {R"({"slots": {"Exposure": 1}, "crop": 3})", "{}", false,
       "crop is an object {left, top, right, bottom} in 0…1 ({} = the whole frame)"},
  });
}

// The bypass field is a set of bits, changed only for the sections named: basic is 1 and toneCurve
// 2, so closing both gives 3, and opening basic again leaves 2. A panel section's id such as grain
// works too and sets 8. Color Grading is reported by its own text instead of through the number.
TEST(DevelopChanges, ProfileStageOnAJpeg) {
  // Letter case is treated differently from field to field: "Default" and "P3-ASSIGN" are
  // accepted, while the gamma "Linear" is refused and "linear" accepted. The pair icc_profile and
  // look is refused as soon as both are present, even if each of them only clears a setting.
  runDevelopFieldCases({
      {R"({"bypass": {"basic": true, "toneCurve": true}})", "{}", true, "bypass 0 → 3"},
      {R"({"bypass": {"basic": false}})", R"({"cr.bypass": 3})", true, "bypass 3 → 2"},
      {R"({"bypass": {"colorGrading": true}})", "{}", true, "Color Grading eye closed"},
      {R"({"bypass": {"COLORGRADING": false}})", "{}", true, ""},
      {R"({"bypass": {"grain": true}})", "{}", true, "bypass 0 → 8"},
      {R"({"bypass": {"decoding": true}})", "{}", false,
       "bypass: no section \"decoding\" (basic toneCurve detail film look output effects colorGrading masks "
       "colorMixer lens calibration, or a panel section's id: describe_develop section=sections)"},
      {R"({"bypass": {"basic": 1}})", "{}", false, "bypass.basic: true or false"},
      {R"({"icc_profile": "", "look": null})", "{}", false,
       "icc_profile and look are one popup (BASIC ▸ Profile): give one"},
      {R"({"icc_profile": ""})", R"({"cr.look": "bw"})", true, "Profile → sRGB (default)"},
      {R"({"icc_profile": ""})", "{}", true, ""},
      {R"({"icc_profile": "No Such Profile"})", "{}", false,
       "icc_profile: no profile \"No Such Profile\" (describe_develop section=icc)"},
      {R"({"look": "Black & White"})", "{}", true, "Look → bw"},
      {R"({"look": "sepia"})", "{}", false,
       "look: no look \"sepia\" (bw, kodak-portra-400, kodak-kodachrome-64, kodak-tri-x-400)"},
      {R"({"camera_profile": null})", "{}", false, "camera_profile / camera_look: DCP camera profiles are a RAW's"},
      {R"({"source": "Default"})", R"({"cr.source": "classic"})", true, "Source → default"},
      {R"({"source": "APPLE"})", "{}", false,
       "source: apple is the Mac's decoder — Plovermark for Linux has default | classic | fennic"},
      {R"({"source": "dcraw"})", "{}", false, "source: default | classic | fennic | apple"},
      {R"({"color_space": "P3-ASSIGN"})", "{}", true, "Color space → p3-assign"},
      {R"({"color_space": "rec2020"})", "{}", false,
       "color_space: standard | p3 | hdr | pq | hlg | p3-assign | adobergb-assign"},
      {R"({"node_gamma": "Linear"})", "{}", false,
       "node_gamma: no gamma \"Linear\" (describe_develop section=color_spaces)"},
      {R"({"node_gamma": "linear"})", R"({"cr.nodeGamma": "srgb"})", true, "Gamma → default"},
      {R"({"node_color_space": "nowhere"})", "{}", false,
       "node_color_space: no colour space \"nowhere\" (describe_develop section=color_spaces)"},
  });
  // The texts cannot show how a default is stored, so the keys are checked directly. Choosing the
  // default ICC profile also takes away a stored look, since the two share one popup.
  const ParseResult o = parseChangesOf(R"({"icc_profile": ""})", R"({"cr.look": "bw"})");
  EXPECT_EQ(o.changes.find("cr.look")->kind, JsonValue::Kind::Null);
  // A look may be given by its displayed name, but its id is what gets stored.
  EXPECT_EQ(parseChangesOf(R"({"look": "Black & White"})").changes.getString("cr.look"), "bw");
  EXPECT_EQ(parseChangesOf(R"({"source": "Default"})", R"({"cr.source": "classic"})").changes.find("cr.source")->kind,
            JsonValue::Kind::Null);
}

// The rules for camera raws need a real file to look at, so a small DNG is made first. It is the
// same kind of call as on the JPEG, with other answers: HDR and camera profiles are possible, an
// assign is not.
TEST(DevelopChanges, ProfileStageOnADng) {
  // The DNG comes from a separate helper program. A build without it skips this test instead of
  // failing it.
  if (!std::filesystem::exists(pm::test::binPath("mkrawfixture"))) GTEST_SKIP() << "mkrawfixture not built";
  const std::string dng = pm::test::makeTempDir("develop-changes") + "/r.dng";
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", dng, "--size", "64x48"}, &out), 0) << out;
  // The texts follow the parser's own order, not that of the arguments: color_space is given first
  // in the second case, yet the source is reported first.
  runDevelopFieldCases(
      {
          {R"({"color_space": "p3-assign"})", "{}", false,
           "color_space p3-assign: An assign re-reads a file's codes (as Quendry's Assign Profile): a camera raw has "
           "none — choose P3 or HDR"},
          {R"({"color_space": "hdr", "source": "classic"})", "{}", true, "Source → classic | Color space → hdr"},
          {R"({"camera_profile": null})", R"({"cr.profile": "classic", "cr.profileLook": "x"})", true,
           "Camera Profile → the photo's default"},
          {R"({"camera_look": ""})", R"({"cr.profileLook": "x"})", true, "Camera Look → none"},
          {R"({"camera_look": "Vivid"})", "{}", false,
           "camera_look: Adobe Looks are not available in Plovermark for Linux (no Adobe profile folders are read)"},
      },
      dng);
  // "fennic" is the bridge engine where its library is bound, and falls back to Classic where it
  // is not: each side of that, with the bridge's status given here.
  for (const bool bound : {true, false}) {
    pm::decode::ClassicEngineFront front;
    // The flag is captured by value because the callback is installed for use outside this
    // statement and must not refer to a loop variable that has ended.
    front.fennicBridgeStatus = [bound](std::string*) { return bound; };
    pm::decode::installClassicEngineFront(front);
    const ParseResult bridged = parseChangesOf(R"({"color_space": "hdr", "source": "fennic"})", "{}", dng);
    // The same arguments are accepted only when the bridge is not bound, since fennic then
    // resolves to Classic, which can do HDR.
    EXPECT_EQ(bridged.ok, !bound) << bridged.refusal;
    if (bound)
      EXPECT_EQ(bridged.refusal,
                "color_space hdr: Fennic folds the camera's colours into Rec.709 — HDR needs Classic (source: "
                "classic)");
  }
  // The engine front is installed through a free function and outlives the loop, so an empty one
  // is put back before the next check and for the tests that follow.
  pm::decode::installClassicEngineFront({});
  const ParseResult embedded = parseChangesOf(R"({"camera_profile": "embedded"})", "{}", dng);
  // The expectation is taken from the profile catalog, so the test holds whether or not the
  // generated DNG carries a profile. The refusal text is compared only in the case where it has
  // none.
  EXPECT_EQ(embedded.ok, pm::raw::CameraProfileCatalog::hasEmbeddedProfile(dng)) << embedded.refusal;
  if (!embedded.ok) EXPECT_EQ(embedded.refusal, "camera_profile: this file has no embedded profile (a DNG's)");
}

// The value lists have different rules: color_wheels needs exactly 19 numbers, while hsl_curves
// accepts an empty list. The LUT path "/" is absolute and exists but is no file, and
// "relative.cube" is not absolute, so both get the same refusal.
TEST(DevelopChanges, OfxWheelsHslAndLut) {
  runDevelopFieldCases({
      {R"({"ofx": ""})", "{}", true, ""},
      {R"({"ofx": null})", R"({"cr.ofxPlugin": "p"})", true, "OpenFX → none"},
      {R"({"ofx": 3})", "{}", false, "ofx: {plugin, params, enabled}, or null"},
      {R"({"ofx": {"params": 3}})", "{}", false, "ofx.params: {name: value or [values]}"},
      {R"({"color_wheels": {"values": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]}})", "{}", false,
       "color_wheels.values is a list of 19 numbers (get_develop detail=full shows the form it has now)"},
      {R"({"hsl_curves": {"values": ["a"]}})", "{}", false,
       "hsl_curves.values is a list of numbers (get_develop detail=full shows the form it has now)"},
      {R"({"hsl_curves": {"values": []}})", R"({"cr.hsl.n": 2, "cr.hsl.0": 1, "cr.hsl.1": 2})", true,
       "hsl_curves: 0 values"},
      {R"({"hsl_curves": {"enabled": "no"}})", "{}", false, "hsl_curves.enabled is true or false"},
      {R"({"color_wheels": 1})", "{}", false, "color_wheels is an object {values, enabled}"},
      {R"({"lut": null})", "{}", true, ""},
      {R"({"lut": 1})", "{}", false, "lut is an object {name | path, domain, enabled}, or null"},
      {R"({"lut": {"domain": 32.7}})", "{}", true, ""},
      {R"({"lut": {"path": "/"}})", "{}", false, "lut.path must be an existing LUT file's absolute path"},
      {R"({"lut": {"path": "relative.cube"}})", "{}", false, "lut.path must be an existing LUT file's absolute path"},
  });
  // A new plug-in starts from no parameters; a null parameter removes its name.
  ParseResult o = parseChangesOf(R"({"ofx": {"plugin": "x", "params": {"Amount": 2}}})",
                        R"({"cr.ofxPlugin": "y", "cr.ofxParams": "Radius=3"})");
  ASSERT_TRUE(o.ok) << o.refusal;
  // The plug-in's parameters are stored together in one string. Only the names are searched for,
  // which keeps the test free of how the numbers are written.
  const std::string fresh = o.changes.getString("cr.ofxParams");
  EXPECT_NE(fresh.find("Amount"), std::string::npos) << fresh;
  EXPECT_EQ(fresh.find("Radius"), std::string::npos) << fresh;
  // The first change set becomes the stored develop, so Amount is present and the null has
  // something to remove.
  o = parseChangesOf(R"({"ofx": {"params": {"Amount": null}}})", vxjson::serialize(o.changes));
  ASSERT_TRUE(o.ok) << o.refusal;
  // The number in the text counts the parameters named in the call, not those left: one is named
  // here and none remains.
  EXPECT_EQ(joinedChangeTexts(o.texts), "OpenFX parameters: 1");
  EXPECT_EQ(o.changes.getString("cr.ofxParams").find("Amount"), std::string::npos);
  // The domain is cut to a whole number, 32.7 to 32, not rounded to 33. The change is written
  // although the call reports no text for it.
  EXPECT_EQ(parseChangesOf(R"({"lut": {"domain": 32.7}})").changes.find("cr.lutDomain")->number, 32);
  // Emptying a list of two must null its old entries, here the one at index 1.
  EXPECT_EQ(parseChangesOf(R"({"hsl_curves": {"values": []}})", R"({"cr.hsl.n": 2, "cr.hsl.0": 1, "cr.hsl.1": 2})")
                .changes.find("cr.hsl.1")
                ->kind,
            JsonValue::Kind::Null);

  // A LUT file by path keeps its extension in the name.
  const std::string dir = pm::test::makeTempDir("develop-lut");
  ASSERT_TRUE(pm::test::writeFile(dir + "/warm.cube", "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
  // The path is spliced between two raw literals, and its closing quote is the one in the second
  // literal. Nothing is escaped, so this relies on a temporary directory without quotes or
  // backslashes in its name.
  o = parseChangesOf(R"({"lut": {"path": ")" + dir + R"(/warm.cube"}})");
  ASSERT_TRUE(o.ok) << o.refusal;
  EXPECT_EQ(o.changes.getString("cr.lutName"), "warm.cube");
  EXPECT_EQ(o.changes.getString("cr.lutPath"), dir + "/warm.cube");
  EXPECT_EQ(joinedChangeTexts(o.texts), "LUT → warm.cube");
  // The directory itself is absolute and exists, but a LUT has to be a file.
  EXPECT_FALSE(parseChangesOf(R"({"lut": {"path": ")" + dir + R"("}})").ok);
}

TEST(DevelopChanges, ALutChosenByItsLibraryName) {
  // The user's LUT folder (under this test's own XDG_CONFIG_HOME) is the library's.
  const std::string folder = pm::folders::roamingData("LUTs");
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(pm::test::writeFile(folder + "/Teal Fade.cube",
                                  "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n"));
  // Found by its name in other letter case, with or without the extension; stored without it.
  for (const char* name : {"Teal Fade", "teal fade.CUBE"}) {
    const ParseResult o = parseChangesOf(std::string(R"({"lut": {"name": ")") + name + R"("}})");
    ASSERT_TRUE(o.ok) << name << ": " << o.refusal;
    EXPECT_EQ(o.changes.getString("cr.lutName"), "Teal Fade") << name;
    // The stored path has the spelling found on disk, not the one asked for. With "teal fade.CUBE"
    // the request's own spelling would name no file on a case-sensitive file system.
    EXPECT_EQ(o.changes.getString("cr.lutPath"), folder + "/Teal Fade.cube") << name;
    EXPECT_EQ(joinedChangeTexts(o.texts), "LUT → Teal Fade") << name;
  }
  const ParseResult unknown = parseChangesOf(R"({"lut": {"name": "Cold"}})");
  EXPECT_FALSE(unknown.ok);
  EXPECT_NE(unknown.refusal.find("lut.name \"Cold\" is not in the LUT library"), std::string::npos) << unknown.refusal;
}

TEST(DevelopChanges, RunawayCountsAndInfinitiesStayBounded) {
  // A sidecar's count of 1e15 or 1e300 reads at most a longest curve's entries, and a write nulls only the
  // members that exist.
  for (const char* count : {"1e15", "1e300"}) {
    // Only two entries exist under the huge count. The one at index 300 lies far beyond the four
    // numbers of the new curve, so it shows whether stale members are found.
    const std::string develop = std::string(R"({"cr.tc.n": )") + count + R"(, "cr.tc.0": 0.5, "cr.tc.300": 1})";
    // Missing entries still take a place in the list, so it is filled up to the limit. The limit
    // has to apply while the count is still a double, because converting 1e300 to an integer type
    // is undefined in C++.
    EXPECT_EQ(readNumberArray(developJson(develop), "cr.tc.").size(), kMaxDevelopListNumbers) << count;
    const ParseResult o = parseChangesOf(R"({"curves": {"master": null}})", develop);
    ASSERT_TRUE(o.ok) << o.refusal;
    EXPECT_EQ(o.changes.members.size(), 6u) << vxjson::serialize(o.changes); // n, 0..3 and the stale 300
    EXPECT_EQ(o.changes.find("cr.tc.300")->kind, JsonValue::Kind::Null);
  }
  // A count below one gives an empty list, and so does a count stored as a string, which is not
  // converted.
  EXPECT_TRUE(readNumberArray(developJson(R"({"cr.tc.n": 0.5})"), "cr.tc.").empty());
  EXPECT_TRUE(readNumberArray(developJson(R"({"cr.tc.n": "4"})"), "cr.tc.").empty());
  // Infinity never reaches the change set.
  ParseResult o = parseChangesOf(R"({"lut": {"domain": 1e999}})");
  ASSERT_TRUE(o.ok) << o.refusal;
  // The literal 1e999 overflows a double to infinity. The call is still accepted, and the field is
  // left out without a refusal.
  EXPECT_FALSE(o.changes.has("cr.lutDomain"));
  o = parseChangesOf(R"({"ofx": {"plugin": "x", "params": {"Amount": 1e999, "Mix": [1e999, 2]}}})");
  ASSERT_TRUE(o.ok) << o.refusal;
  const std::string params = o.changes.getString("cr.ofxParams");
  EXPECT_EQ(params.find("inf"), std::string::npos) << params;
  // An infinite single value drops the whole parameter, while a list with a finite number in it
  // keeps its name.
  EXPECT_EQ(params.find("Amount"), std::string::npos) << params;
  EXPECT_NE(params.find("Mix"), std::string::npos) << params;
}

// A curve of n points as the arguments write it.
std::string curvePoints(size_t n) {
  std::string points;
  // The x values are i / n, so they rise strictly and stay below 1 as the parser demands: n = 4
  // gives 0, 0.25, 0.5 and 0.75. The y value is the same throughout, as only x has an order to
  // keep.
  for (size_t i = 0; i < n; ++i)
    points += (i ? "," : "") + std::string("[") + vxjson::formatNumber(double(i) / double(n)) + ",0.5]";
  return "[" + points + "]";
}

TEST(DevelopChanges, LongCurvesAreWrittenWholeOrRefusedNamingTheLimit) {
  struct Case {
    std::string args;
    bool ok;
    const char* refusal; // its start
  };
  // The longest curve accepted: 1024 points are 2048 stored numbers.
  const std::string most = curvePoints(1024);
  // One number more than the limit of 2048, so the refusal is tested right at the edge.
  const std::string hsl = [] {
    std::string values;
    for (int i = 0; i < 2049; ++i) values += i ? ",0" : "0";
    return "[" + values + "]";
  }();
  const Case cases[] = {
      {R"({"curves": {"master": )" + most + "}}", true, ""},
      // The same curve named twice: the later list stands, each key once.
      {R"({"curves": {"master": )" + curvePoints(3) + R"(, "Master": )" + most + "}}", true, ""},
      {R"({"curves": {"red": )" + curvePoints(1025) + "}}", false,
       "the curve \"red\" has 1025 points: a curve has at most 1024"},
      {R"({"curves": {"blue": )" + curvePoints(40000) + "}}", false,
       "the curve \"blue\" has 40000 points: a curve has at most 1024"},
      {R"({"hsl_curves": {"values": )" + hsl + "}}", false, "hsl_curves.values has 2049 numbers: at most 2048"},
  };
  for (const Case& c : cases) {
    const ParseResult o = parseChangesOf(c.args);
    // This check is fatal because the lines below read keys that a refused call need not have. The
    // arguments are cut to 80 characters since the longest curve here has 40000 points.
    ASSERT_EQ(o.ok, c.ok) << c.args.substr(0, 80) << " → " << o.refusal;
    if (!c.ok) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(o.refusal.rfind(c.refusal, 0), 0u) << o.refusal;
      continue;
    }
    // The 2048 numbers and the count key make 2049 members.
    ASSERT_EQ(o.changes.members.size(), 2049u);
    EXPECT_EQ(o.changes.getInteger("cr.tc.n"), 2048);
    std::set<std::string> keys;
    // The members form a list that could hold a key twice, which a lookup by key would not reveal.
    // Comparing with the size of a set does.
    for (const vxjson::JsonMember& m : o.changes.members) keys.insert(m.key);
    EXPECT_EQ(keys.size(), o.changes.members.size());
    // Each point takes two places, so the last one, number 1023, has its x at 2046. The fraction
    // 1023/1024 is exact in binary, which allows comparing without a tolerance.
    EXPECT_EQ(o.changes.find("cr.tc.2046")->number, 1023.0 / 1024.0);
    // What was written reads back whole.
    EXPECT_EQ(readNumberArray(o.changes, "cr.tc.").size(), 2048u);
  }
}

} // namespace
} // namespace pm::mcp
