// SPDX-License-Identifier: GPL-3.0-or-later
// The render arguments from a develop map: defaults, slot clamping, the section bypass, curves and
// the Lab-curve rule, the LUT's resolving and checking, masks, HDR and node spaces, geometry, lens,
// crop carrying, and values (1e300, NaN) whose conversions must stay defined.
#include "develop/render_args.h"

#include "decode/develop_slots.h"
#include "decode/lut_library.h"
#include "develop/node_spaces.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <functional>
#include <string>

namespace render_args_test {

using pm::develop::JWChainArgs;
using pm::develop::JWRawDevelopArgs;

// Stores a list the way a develop map holds one: the count under prefix + "n", then a key per
// position. withArray({}, "cr.adj.", {1, 2}) sets cr.adj.n to 2, cr.adj.0 to 1 and cr.adj.1 to 2.
// The filled map is returned, so calls nest when a case needs several lists.
ns::Dict withArray(ns::Dict d, const std::string& prefix, const std::vector<double>& values) {
  d.set(prefix + "n", double(values.size()));
  for (size_t i = 0; i < values.size(); ++i) d.set(prefix + std::to_string(i), values[i]);
  return d;
}

// Three points as x, y pairs. The middle one lies 0.2 above the diagonal, far enough for the
// Lab-curve rule to count it as a real curve; NormalizeLabCurves below shows that 0.002 is not.
const std::vector<double> kCurve = {0, 0, 0.5, 0.7, 1, 1};

TEST(RenderArgs, AnEmptyDevelopGivesTheDefaults) {
  const JWRawDevelopArgs a = JWChainArgs({});
  // The size must be settled before the loop, which uses the slot count to index the range table.
  ASSERT_EQ(a.slots.size(), 101u);
  // The expected values come from the range table itself, so a default changed there needs no
  // change here. The streamed index names the slot that differs.
  for (size_t i = 0; i < a.slots.size(); ++i)
    EXPECT_EQ(a.slots[i], pm::editor::kDevelopSlotRanges[i].defaultValue) << i;
  EXPECT_TRUE(a.toneCurve.empty() && a.rgbCurves[0].empty() && a.labCurves[0].empty() && a.wheels.empty());
  EXPECT_TRUE(a.lutPath.empty());
  EXPECT_EQ(a.orientation, 1);
  using Rect = std::array<float, 4>;
  // The four crop fields are gathered into one array so that a failure prints the whole rectangle,
  // in the order left, top, right, bottom.
  EXPECT_EQ(Rect({a.cropLeft, a.cropTop, a.cropRight, a.cropBottom}), Rect({0, 0, 1, 1}));
  // 100 is the scale that changes nothing, so a missing cr.tfScale must not be read as 0.
  EXPECT_EQ(a.transformScale, 100);
  // This flag and the next three are on when their key is missing; a develop has to store 0 to
  // switch them off.
  EXPECT_EQ(a.preserveHighlights, 1);
  EXPECT_EQ(a.preserveColors, 1);
  EXPECT_EQ(a.lensAuto, 1);
  EXPECT_EQ(a.transformConstrain, 1);
  EXPECT_EQ(a.device, 0);
  EXPECT_EQ(a.nodeColorSpace, 0);
  EXPECT_EQ(a.hdr, 0);
  EXPECT_EQ(a.inheritedCrop, (std::array<float, 4>{0, 0, 1, 1}));
  // A null chain step is the empty develop.
  EXPECT_EQ(pm::develop::JWPostChainArgs(nullptr).slots, a.slots);
}

// One case: a develop map and what its arguments must hold.
struct Case {
  const char* what;
  ns::Dict develop;
  // A function rather than an expected struct, so that each case states just the fields it is
  // about.
  std::function<void(const JWRawDevelopArgs&)> check;
};

// Each row is built from its own map, so rows can be added or reordered freely. An ASSERT inside a
// check leaves that lambda alone, and the loop goes on with the next row.
TEST(RenderArgs, Cases) {
  // Far more values than the 101 slots; the surplus has to be dropped without being written past
  // the end.
  std::vector<double> many(300, 1.0);
  many[0] = 12; // Exposure beyond its range
  many[5] = 50; // Saturation goes from -100 to 0
  // Index 200 has no slot, so this value must not show up anywhere.
  many[200] = 7;
  const std::vector<Case> cases = {
      {"300 slot values: the first 101 used, each clamped", withArray({}, "cr.adj.", many),
       [](const JWRawDevelopArgs& a) {
         ASSERT_EQ(a.slots.size(), 101u);
         // 12 is cut to the slot's upper limit, 5.
         EXPECT_EQ(a.slots[0], 5);
         // 50 is above this slot's upper limit of 0.
         EXPECT_EQ(a.slots[5], 0);
         EXPECT_EQ(a.slots[13], 1); // SharpenRadius 1 is in range
         // The last slot still takes its stored value; the cut falls after index 100.
         EXPECT_EQ(a.slots[100], 1);
       }},
      {"positions past the stored count keep their defaults", withArray({}, "cr.adj.", {1, 2}),
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.slots[1], 2);
         // This default and the one below are not 0, so slots that were merely zero-filled past
         // the stored count of 2 would be noticed.
         EXPECT_EQ(a.slots[14], 25);
         EXPECT_EQ(a.slots[94], 1);
       }},
      {"NaN and 1e300 slot values", withArray({}, "cr.adj.", {NAN, 1e300, -1e300}),
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.slots[0], -5); // NaN gives the minimum
         // 1e300 is a finite double but too large for a float. It ends at the slot's maximum, and
         // -1e300 below at the minimum.
         EXPECT_EQ(a.slots[1], 100);
         EXPECT_EQ(a.slots[2], -100);
       }},
      {"tone curve bypassed: no curves, both preserve flags on",
       withArray(withArray(ns::Dict{{"cr.bypass", 2.0}, {"cr.ph", 0.0}, {"cr.pc", 0.0}, {"cr.hdr", 1.0}},
                           "cr.tc.", kCurve),
                 "cr.tcL.", kCurve),
       [](const JWRawDevelopArgs& a) {
         // The map turns HDR on because an SDR develop drops its Lab curves anyway; this way the
         // bypass alone explains the empty curve.
         EXPECT_TRUE(a.toneCurve.empty() && a.labCurves[0].empty());
         // The map stores 0 for both flags, so a 1 here means that the bypass overrides the stored
         // value.
         EXPECT_EQ(a.preserveHighlights, 1);
         EXPECT_EQ(a.preserveColors, 1);
       }},
      {"the preserve flags when nothing is bypassed", ns::Dict{{"cr.ph", 0.0}, {"cr.pc", 0.0}},
       [](const JWRawDevelopArgs& a) {
         // The counterpart of the bypassed case above: the same stored zeros now come through.
         EXPECT_EQ(a.preserveHighlights, 0);
         EXPECT_EQ(a.preserveColors, 0);
       }},
      {"masks bypassed",
       ns::Dict{{"cr.bypass", 256.0}, {"cr.masks", "[1]"}, {"cr.spots", "[2]"}, {"cr.maskLimitsNode", 1.0}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_TRUE(a.masksJson.empty() && a.spotsJson.empty());
         // The limit goes with the masks. Left at 1 without masks or spots, it would limit the
         // node to nothing.
         EXPECT_EQ(a.maskLimitsNode, 0);
       }},
      {"masks limit the node", ns::Dict{{"cr.spots", "[2]"}, {"cr.maskLimitsNode", 1.0}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.spotsJson, "[2]");
         // Spots alone are enough to keep the limit; no cr.masks is stored here.
         EXPECT_EQ(a.maskLimitsNode, 1);
       }},
      {"basic bypassed: its slots at their defaults",
       withArray(ns::Dict{{"cr.bypass", 1.0}}, "cr.adj.", {2, 10, 10}),
       [](const JWRawDevelopArgs& a) {
         // The stored 2 lies within the slot's range and would survive the clamp, so the 0 can
         // come only from the bypass.
         EXPECT_EQ(a.slots[0], 0);
         EXPECT_EQ(a.slots[2], 0);
       }},
      {"a bypass beyond every range bypasses every section",
       withArray(ns::Dict{{"cr.bypass", 1e300}, {"cr.masks", "[1]"}, {"cr.look", "bw"}, {"cr.lensOn", 1.0}},
                 "cr.adj.", {2}),
       [](const JWRawDevelopArgs& a) {
         // The bypass number is a set of section bits. One too large to convert counts as having
         // them all, seen here on the slots, the masks, the look and the lens.
         EXPECT_EQ(a.slots[0], 0);
         EXPECT_TRUE(a.masksJson.empty() && a.look.empty());
         EXPECT_EQ(a.lensOn, 0);
       }},
      {"a negative or NaN bypass is none", ns::Dict{{"cr.bypass", -4.0}, {"cr.look", "bw"}},
       [](const JWRawDevelopArgs& a) { EXPECT_EQ(a.look, "bw"); }},
      {"output bypassed: no look", ns::Dict{{"cr.bypass", 32.0}, {"cr.look", "bw"}},
       [](const JWRawDevelopArgs& a) { EXPECT_TRUE(a.look.empty()); }},
      {"detail and lens bypassed",
       ns::Dict{{"cr.bypass", 4.0 + 1024}, {"cr.denoise", 1.0}, {"cr.lensOn", 1.0}},
       [](const JWRawDevelopArgs& a) {
         // 4 + 1024 puts two section bits into one number, and both have to act.
         EXPECT_EQ(a.denoise, 0);
         EXPECT_EQ(a.lensOn, 0);
       }},
      {"film bypassed: no print or CMYK simulation",
       ns::Dict{{"cr.bypass", 8.0}, {"cr.print", 1.0}, {"cr.cmyk", 1.0}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.printSimulation, 0);
         EXPECT_EQ(a.cmykSimulation, 0);
       }},
      {"a Lab curve in an SDR develop is dropped",
       withArray(ns::Dict{{"cr.tcABLink", 1.0}}, "cr.tcLa.", kCurve),
       [](const JWRawDevelopArgs& a) {
         // Index 1 is the a curve and index 2 the b curve. The map has no cr.hdr, so the stored
         // curve is dropped and the link has nothing to copy.
         EXPECT_TRUE(a.labCurves[1].empty() && a.labCurves[2].empty());
         EXPECT_EQ(a.labCurvesActive, 0);
       }},
      {"linked Lab curves in an HDR develop",
       withArray(ns::Dict{{"cr.hdr", 1.0}, {"cr.tcABLink", 1.0}}, "cr.tcLa.", kCurve),
       [](const JWRawDevelopArgs& a) {
         // Only the a curve is stored; the link fills b with a copy of it.
         EXPECT_EQ(a.labCurves[2], a.labCurves[1]);
         // Six floats, the three points of kCurve.
         EXPECT_EQ(a.labCurves[1].size(), 6u);
         EXPECT_EQ(a.labCurvesActive, 1);
         EXPECT_EQ(a.abLink, 1);
       }},
      {"curves and wheels",
       withArray(withArray(withArray({}, "cr.tc.", kCurve), "cr.tcB.", kCurve), "cr.cw.", {1, 2}),
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.toneCurve.size(), 6u);
         // cr.tcB. fills index 2, the last of the three RGB curves.
         EXPECT_EQ(a.rgbCurves[2].size(), 6u);
         EXPECT_EQ(a.wheels, (std::vector<float>{1, 2}));
       }},
      {"wheels off, or colour grading bypassed", withArray(ns::Dict{{"cr.wheels", 0.0}}, "cr.cw.", {1, 2}),
       [](const JWRawDevelopArgs& a) { EXPECT_TRUE(a.wheels.empty()); }},
      {"colour grading bypassed", withArray(ns::Dict{{"cr.bypass", 128.0}}, "cr.cw.", {1, 2}),
       [](const JWRawDevelopArgs& a) { EXPECT_TRUE(a.wheels.empty()); }},
      {"HSL curves, and switched off", withArray(ns::Dict{{"cr.hslOn", 0.0}}, "cr.hsl.", {1, 0.5, 0.7}),
       [](const JWRawDevelopArgs& a) { EXPECT_TRUE(a.hsl.empty()); }},
      {"a lens named by hand needs the automatic choice off",
       ns::Dict{{"cr.lensName", "X"}, {"cr.lensOn", 1.0}},
       [](const JWRawDevelopArgs& a) {
         // cr.lensAuto is missing and therefore on, which makes the stored name void. The lens
         // switch itself is not affected, as the next check shows.
         EXPECT_TRUE(a.lensName.empty());
         EXPECT_EQ(a.lensOn, 1);
       }},
      {"a lens by hand", ns::Dict{{"cr.lensName", "X"}, {"cr.lensAuto", 0.0}},
       [](const JWRawDevelopArgs& a) { EXPECT_EQ(a.lensName, "X"); }},
      {"a LUT path naming a missing file",
       ns::Dict{{"cr.lutPath", "/nowhere/a.cube"}, {"cr.lutInputSpace", "rec2020"}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_TRUE(a.lutPath.empty());
         // rec2020 is a valid name, yet it is dropped too: input space and gamma mean something
         // only with a LUT that is in use.
         EXPECT_EQ(a.lutInputSpace, 0);
         EXPECT_EQ(a.lutInputGamma, 0);
       }},
      {"a LUT domain beyond the integer range", ns::Dict{{"cr.lutDomain", 1e300}},
       [](const JWRawDevelopArgs& a) { EXPECT_EQ(a.lutDomain, INT32_MAX); }},
      {"HDR with P3 and no node space", ns::Dict{{"cr.hdr", 1.0}, {"cr.p3", 1.0}},
       [](const JWRawDevelopArgs& a) {
         // Under HDR, cr.p3 picks the node space when no other key names one.
         EXPECT_EQ(a.nodeColorSpace, pm::develop::JWNodeColorSpaceIndex("p3-d65"));
         // The space came from the P3 switch, not from cr.workingSpace, so it does not count as
         // chosen.
         EXPECT_EQ(a.workingSpaceChosen, 0);
       }},
      {"HDR with a working space",
       ns::Dict{{"cr.hdr", 1.0}, {"cr.workingSpace", "rec2020"}, {"cr.hdrCeiling", 8.0}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.nodeColorSpace, pm::develop::JWNodeColorSpaceIndex("rec2020"));
         // A named working space serves as the node space as well.
         EXPECT_EQ(a.workingSpace, a.nodeColorSpace);
         EXPECT_EQ(a.workingSpaceChosen, 1);
         EXPECT_EQ(a.hdrCeiling, 8);
       }},
      {"HDR without P3 or a working space", ns::Dict{{"cr.hdr", 1.0}, {"cr.hdrCeiling", 1e300}},
       [](const JWRawDevelopArgs& a) {
         // rec2020 is what HDR falls back to when neither P3 nor a working space is given.
         EXPECT_EQ(a.nodeColorSpace, pm::develop::JWNodeColorSpaceIndex("rec2020"));
         // Converting a double beyond float's range is undefined in C++, so the value has to be
         // limited to FLT_MAX first.
         EXPECT_EQ(a.hdrCeiling, FLT_MAX);
       }},
      {"HDR with a node space of its own", ns::Dict{{"cr.hdr", 1.0}, {"cr.nodeGamma", "srgb"}},
       [](const JWRawDevelopArgs& a) {
         // A node gamma alone already counts as a node space of its own, so the rec2020 fallback
         // of the case above stays away and the index remains 0.
         EXPECT_EQ(a.nodeColorSpace, 0);
         EXPECT_EQ(a.nodeGamma, pm::develop::JWNodeGammaIndex("srgb"));
       }},
      {"P3, working space and ceiling need HDR",
       ns::Dict{{"cr.p3", 1.0},
                {"cr.workingSpace", "rec2020"},
                {"cr.hdrCeiling", 8.0},
                {"cr.nodeColorSpace", "P3-D65"}},
       [](const JWRawDevelopArgs& a) {
         // The map has no cr.hdr, so the stored P3 switch, working space and ceiling of 8 all read
         // as 0.
         EXPECT_EQ(a.p3, 0);
         EXPECT_EQ(a.workingSpace, 0);
         EXPECT_EQ(a.hdrCeiling, 0);
         EXPECT_EQ(a.nodeColorSpace, 0); // names are case-sensitive
       }},
      {"colour spaces", ns::Dict{{"cr.colorSpace", "PQ"}},
       [](const JWRawDevelopArgs& a) {
         // PQ both marks how the source is to be read and sets the output space. Mode 1 is also
         // the one that ends the source cache key in "pq".
         EXPECT_EQ(a.assignMode, 1);
         EXPECT_EQ(a.outputSpaceId, 5);
       }},
      {"an output space that assigns nothing", ns::Dict{{"cr.colorSpace", "p3"}},
       [](const JWRawDevelopArgs& a) {
         // p3 sets the output space only; the source keeps its own reading.
         EXPECT_EQ(a.assignMode, 0);
         EXPECT_EQ(a.outputSpaceId, 1);
       }},
      {"geometry, texts and values of the wrong kind",
       ns::Dict{{"cr.straighten", -2.5},
                {"cr.tfScale", "90"},
                {"cr.tfRot", 1e300},
                {"cr.cropR", 0.8},
                {"cr.profile", "p"},
                {"cr.profileLook", "l"},
                {"cr.icc", "x.icc"},
                {"cr.tfConstrain", 0.0},
                {"cr.masks", 5.0}},
       [](const JWRawDevelopArgs& a) {
         EXPECT_EQ(a.straighten, -2.5f);
         EXPECT_EQ(a.transformScale, 100); // a text where a number is wanted counts as missing
         EXPECT_EQ(a.transformRotate, FLT_MAX);
         // Compared with 0.8f, not 0.8: the field is a float, and the double 0.8 would not be
         // equal to it.
         EXPECT_EQ(a.cropRight, 0.8f);
         EXPECT_EQ(a.profile, "p");
         EXPECT_EQ(a.profileLook, "l");
         EXPECT_EQ(a.iccProfile, "x.icc");
         EXPECT_EQ(a.transformConstrain, 0);
         // The reverse of the scale above: a number where a text is wanted counts as missing too.
         EXPECT_TRUE(a.masksJson.empty());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.check(JWChainArgs(c.develop));
  }
}

TEST(RenderArgs, TheLutIsResolvedAndChecked) {
  const std::string dir = pm::test::makeTempDir("luts");
  const std::string cube = dir + "/Warm.cube";
  // The file has to exist, since a path that names no file is dropped, as the table above shows.
  ASSERT_TRUE(pm::test::writeFile(cube, "LUT_3D_SIZE 2\n"));
  auto& slot = pm::decode::lutResolverSlot();
  // The resolver slot is shared by the whole process, so its content is kept and put back at the
  // end. Every check after this point is an EXPECT, so a failed one still reaches that restore; an
  // ASSERT here would skip it.
  const auto saved = slot;
  std::string asked;
  slot = [&](const std::string& name, const std::string& path) {
    asked = name + "|" + path;
    return name == "Warm" ? cube : path;
  };
  const ns::Dict lut{{"cr.lutName", "Warm"},
                     {"cr.lutPath", "/old/Warm.cube"},
                     {"cr.lutDomain", 2.7},
                     {"cr.lutInputSpace", "rec2020"},
                     {"cr.lutInputGamma", "srgb"}};
  JWRawDevelopArgs a = JWChainArgs(lut);
  // The resolver gets the name and the stored path together, so it can fall back on one when the
  // other fails.
  EXPECT_EQ(asked, "Warm|/old/Warm.cube");
  // The stored /old/Warm.cube gives way to the resolver's answer.
  EXPECT_EQ(a.lutPath, cube);
  // 2.7 is cut to 2, not rounded to 3.
  EXPECT_EQ(a.lutDomain, 2);
  EXPECT_EQ(a.lutInputSpace, pm::develop::JWNodeColorSpaceIndex("rec2020"));
  EXPECT_EQ(a.lutInputGamma, pm::develop::JWNodeGammaIndex("srgb"));

  ns::Dict off = lut;
  // The switch alone drops the LUT, even though its name and path are still stored.
  off.set("cr.lutOn", 0.0);
  EXPECT_TRUE(JWChainArgs(off).lutPath.empty());
  ns::Dict bypassed = lut;
  // 16 is the LUT section's bit.
  bypassed.set("cr.bypass", 16.0);
  a = JWChainArgs(bypassed);
  EXPECT_TRUE(a.lutPath.empty());
  // The stored domain of 2.7 goes with the LUT, back to 0.
  EXPECT_EQ(a.lutDomain, 0);
  // The builder's own check decides; without one any resolved path stays.
  pm::develop::JWRawDevelopArgsFromSettings(a, pm::decode::JWSettingsMapFromDict(lut),
                                            [](const std::string&) { return false; });
  // The cube exists and the resolver returns it, but the check passed in refuses every path, and
  // its answer is final.
  EXPECT_TRUE(a.lutPath.empty());
  pm::develop::JWRawDevelopArgsFromSettings(
      a, pm::decode::JWSettingsMapFromDict(ns::Dict{{"cr.lutPath", "/x.cube"}}), nullptr);
  EXPECT_EQ(a.lutPath, "/x.cube");
  slot = saved;
}

// A sidecar's relative LUT path is the photo's folder's, never the process's current folder's;
// and only a LUT file the library accepts is developed.
TEST(RenderArgs, ARelativeLutPathIsTakenFromThePhotosFolder) {
  const std::string photos = pm::test::makeTempDir("photos");
  ASSERT_EQ(mkdir((photos + "/luts").c_str(), 0755), 0);
  const std::string cube = photos + "/luts/Warm.cube";
  ASSERT_TRUE(pm::test::writeFile(cube, "LUT_3D_SIZE 2\n"));
  // The photo is never created; its path serves only to give the folder.
  const std::string photo = photos + "/IMG_1.CR2";
  // The current folder holds a LUT of the same relative name: it must not be the one taken.
  const std::string elsewhere = pm::test::makeTempDir("cwd");
  ASSERT_EQ(mkdir((elsewhere + "/luts").c_str(), 0755), 0);
  ASSERT_TRUE(pm::test::writeFile(elsewhere + "/luts/Warm.cube", "LUT_3D_SIZE 2\n"));
  char before[4096];
  // The current folder belongs to the whole process, so it is noted here and restored at the end;
  // otherwise later tests would run inside this test's folder.
  ASSERT_TRUE(getcwd(before, sizeof before));
  ASSERT_EQ(chdir(elsewhere.c_str()), 0);
  auto& slot = pm::decode::lutResolverSlot();
  const auto saved = slot;
  pm::decode::installLUTResolver();
  const struct {
    const char* what;
    std::string lutPath;
    // Empty when the develop belongs to no photo, which leaves a relative path without a starting
    // folder.
    std::string photo;
    // The exact lutPath expected; empty means that no LUT is used.
    std::string expected;
  } cases[] = {
      {"relative to the photo", "luts/Warm.cube", photo, cube},
      {"relative with dots", "./luts/../luts/Warm.cube", photo, cube},
      {"relative without a photo: not the current folder's", "luts/Warm.cube", "", ""},
      {"out of the folder to a system file", "../../../../../../etc/passwd", photo, ""},
      {"absolute, not a LUT", "/etc/passwd", photo, ""},
      {"absolute LUT", cube, "", cube},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The comparison is of texts, so "./luts/../luts/Warm.cube" must come back with its dots
    // resolved, not merely as a path that reaches the same file.
    EXPECT_EQ(JWChainArgs(ns::Dict{{"cr.lutPath", c.lutPath}}, c.photo).lutPath, c.expected);
  }
  // The resolver goes back before the ASSERT below, which could end the test early.
  slot = saved;
  ASSERT_EQ(chdir(before), 0);
}

// Follows the crop through one step of a chain. The step takes over what earlier steps carried,
// then replaces it only if it has geometry of its own.
TEST(RenderArgs, CarryCrop) {
  struct Case {
    const char* what;
    ns::Dict develop;
    bool carriedBefore;
    bool carriedAfter;
    // 9 lies outside the 0 to 1 range of a crop, so {9, 9, 9, 9} shows that the call left the
    // rectangle alone.
    std::array<float, 4> rectangleAfter;
  } cases[] = {
      {"a crop just inside the frame is no geometry", {{"cr.cropR", 0.9996}}, false, false, {9, 9, 9, 9}},
      {"a carried crop stays when the step has no geometry",
       {{"cr.cropR", 0.9996}},
       true,
       true,
       {9, 9, 9, 9}},
      {"a crop is carried on", {{"cr.cropL", 0.1}, {"cr.cropB", 0.8}}, false, true, {0.1f, 0, 1, 0.8f}},
      {"a straighten carries the full frame", {{"cr.straighten", 0.001}}, true, true, {0, 0, 1, 1}},
      {"a tiny rotation is none",
       {{"cr.tfRot", 0.0005}, {"cr.tfScale", 100.005}},
       false,
       false,
       {9, 9, 9, 9}},
      {"a scale is geometry", {{"cr.tfScale", 100.02}}, false, true, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JWRawDevelopArgs a = JWChainArgs(c.develop);
    bool carried = c.carriedBefore;
    std::array<float, 4> rectangle = {9, 9, 9, 9};
    // The last two arguments go both in and out: they hold the earlier steps' crop on entry and
    // what the next step will inherit on return.
    pm::develop::JWCarryCrop(a, carried, rectangle);
    // The step inherits the state from before it; its own crop must not appear here, only in the
    // carried values.
    EXPECT_EQ(a.hasInheritedCrop, c.carriedBefore);
    using Rect = std::array<float, 4>;
    EXPECT_EQ(a.inheritedCrop, c.carriedBefore ? Rect({9, 9, 9, 9}) : Rect({0, 0, 1, 1}));
    EXPECT_EQ(carried, c.carriedAfter);
    // Small differences do not count as geometry: a right edge of 0.9996 or a scale of 100.005
    // leaves the rectangle, while 100.02 replaces it. A straighten of 0.001 does count, and since
    // that step has no crop, the full frame takes the place of the 9s.
    EXPECT_EQ(rectangle, c.rectangleAfter);
  }
}

// Runs the Lab-curve rule by itself: which curves count, when all three are dropped, and what the
// link does to b.
TEST(RenderArgs, NormalizeLabCurves) {
  struct Case {
    const char* what;
    // In the order L, a, b, each as x, y pairs.
    std::array<std::vector<float>, 3> curves;
    bool link;
    bool active;
    bool linkAfter;
  } cases[] = {
      {"near the diagonal everywhere: dropped with the link",
       {{{0, 0, 0.5f, 0.502f, 1, 1}, {}, {}}},
       true,
       false,
       false},
      {"a single point never counts", {{{0.5f, 0.9f}, {0.5f, 0.9f}, {}}}, true, false, false},
      {"an odd count never counts", {{{0, 0, 0.5f, 0.9f, 1}, {}, {}}}, false, false, false},
      {"an L curve", {{{0, 0, 0.5f, 0.6f, 1, 1}, {}, {}}}, false, true, false},
      {"linked: b copies a", {{{}, {0, 0, 0.5f, 0.4f, 1, 1}, {0, 1, 1, 0}}}, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JWRawDevelopArgs a;
    // The fields are set directly instead of through a map, so neither HDR nor a bypass plays a
    // part.
    a.labCurves = c.curves;
    a.abLink = c.link;
    pm::develop::JWNormalizeLabCurves(a);
    EXPECT_EQ(a.labCurvesActive, c.active);
    // A link with no curve left to apply to is switched off as well.
    EXPECT_EQ(a.abLink, c.linkAfter);
    if (!c.active) {
      // Dropping empties the stored vectors too. In the single-point case both curves lie 0.4 off
      // the diagonal and still have to go.
      EXPECT_TRUE(a.labCurves[0].empty() && a.labCurves[1].empty() && a.labCurves[2].empty());
    } else if (c.link) {
      // The case gives b a falling curve of its own, {0, 1, 1, 0}; the link overwrites it with a.
      EXPECT_EQ(a.labCurves[2], a.labCurves[1]);
    } else {
      // Without a link an active set passes through unchanged, empty curves included.
      EXPECT_EQ(a.labCurves, c.curves);
    }
  }
}

} // namespace render_args_test
