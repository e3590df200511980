// SPDX-License-Identifier: GPL-3.0-or-later
// The develop settings record built from render arguments: curve strips and their switches, the
// look number, the colour mixer and HSL strip, the profile key, the LUT, slot clamping.
#include "develop/adjust_values_from_args.h"

#include "decode/develop_slots.h"
#include "develop/develop_strips.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace adjust_values_from_args_test {

using pm::develop::JWAdjustValues;
using pm::develop::JWRawDevelopArgs;

// The record starts from its defaults on each call, so a field the arguments leave alone shows its
// default and nothing carries over from an earlier call.
JWAdjustValues valuesOf(const JWRawDevelopArgs& args) {
  JWAdjustValues v;
  pm::develop::JWAdjustValuesFromArgs(v, args);
  return v;
}

// Slots are pushed in table order, so an index into the list is also the row in the range table.
// Tests write single slots by index and need the list filled first.
JWRawDevelopArgs restArgs() {
  JWRawDevelopArgs a;
  for (const auto& row : pm::editor::kDevelopSlotRanges) a.slots.push_back(row.defaultValue);
  return a;
}

// Compares the stored half values exactly, with no tolerance. A missing strip on either side
// counts as different, even when both are missing. The sizes are checked first because std::equal
// reads as many values from b as a holds.
bool sameStrip(const pm::develop::RasterRef& a, const pm::develop::RasterRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return false;
  return std::equal(a->halfPixels().begin(), a->halfPixels().end(), b->halfPixels().begin());
}

TEST(AdjustValuesFromArgs, Curves) {
  JWRawDevelopArgs a = restArgs();
  a.toneCurve = {0, 0, 0.5f, 0.501f, 1, 1}; // within 0.002 of the diagonal: a strip, not active
  JWAdjustValues v = valuesOf(a);
  // The strip and its switch are separate results: a usable list gives a strip, and the switch
  // tells whether it departs from the diagonal. Here the middle point is off by only 0.001.
  EXPECT_TRUE(v.toneCurveImage);
  EXPECT_EQ(v.toneCurveActive, 0);
  EXPECT_EQ(v.rgbCurvesActive, 0);

  // A coordinate above 1 is used as 1; below 0 (and NaN) as 0.
  a.toneCurve = {0, 0, 0.5f, 1.3f, 1, 1};
  v = valuesOf(a);
  EXPECT_EQ(v.toneCurveActive, 1);
  const float x[] = {0, 0.5f, 1}, y[] = {0, 1, 1};
  EXPECT_TRUE(sameStrip(v.toneCurveImage, pm::develop::JWMasterCurveLUTImage(x, y, 3)));
  a.toneCurve = {NAN, -1, 0.5f, 0.2f, 1, 1};
  // The first point (NaN, -1) becomes (0, 0), so the x positions above still apply.
  const float y2[] = {0, 0.2f, 1};
  EXPECT_TRUE(sameStrip(valuesOf(a).toneCurveImage, pm::develop::JWMasterCurveLUTImage(x, y2, 3)));

  // Unusable lists (odd count, too short) count as none.
  a.toneCurve = {0, 0, 1};
  a.rgbCurves = {std::vector<float>{0, 0.5f}, {}, {}};
  v = valuesOf(a);
  EXPECT_FALSE(v.toneCurveImage);
  // The master list is still the unusable one, so the strip that now appears comes from this
  // channel curve alone, and only the RGB switch goes on.
  a.rgbCurves[1] = {0, 0.2f, 1, 0.8f};
  v = valuesOf(a);
  EXPECT_TRUE(v.toneCurveImage);
  EXPECT_EQ(v.rgbCurvesActive, 1);
  EXPECT_EQ(v.toneCurveActive, 0);
}

TEST(AdjustValuesFromArgs, LookProfileMasksAndSpaces) {
  struct Look {
    const char* name;
    int32_t id;
  } looks[] = {{"bw", 1},
               {"kodak-portra-400", 2},
               {"kodak-kodachrome-64", 3},
               {"kodak-tri-x-400", 4},
               {"BW", 0},
               {"Kodak-Portra-400", 0},
               {"", 0},
               {"sepia", 0}};
  // Names match exactly, case included; an empty or unknown name gives 0.
  for (const auto& l : looks) {
    JWRawDevelopArgs a = restArgs();
    a.look = l.name;
    EXPECT_EQ(valuesOf(a).lookId, l.id) << l.name;
  }
  JWRawDevelopArgs a = restArgs();
  a.profile = "A";
  a.profileLook = "B";
  // The literal is split because a hex escape takes every hex digit after it: "\x1FB" would be
  // read as one escape.
  EXPECT_EQ(valuesOf(a).profileKey, std::string("A\x1F"
                                                "B"));
  a.profileLook.clear();
  // Without a look the key is the bare profile, with no trailing separator.
  EXPECT_EQ(valuesOf(a).profileKey, "A");

  a.masksJson = "[m]";
  a.spotsJson = "[s]";
  a.maskLimitsNode = 1;
  a.nodeColorSpace = 3;
  a.nodeGamma = 2;
  a.hdr = 1;
  a.hdrCeiling = 8;
  a.workingSpaceChosen = 1;
  // A new record holds 1 here, so only 0 can show that the argument is carried over.
  a.preserveColors = 0;
  a.printSimulation = 1;
  a.cmykSimulation = 1;
  const JWAdjustValues v = valuesOf(a);
  EXPECT_EQ(v.masksJson, "[m]");
  EXPECT_EQ(v.spotsJson, "[s]");
  EXPECT_EQ(v.maskLimitsNode, 1);
  EXPECT_EQ(v.nodeColorSpace, 3);
  EXPECT_EQ(v.nodeGamma, 2);
  EXPECT_EQ(v.hdr, 1);
  EXPECT_EQ(v.hdrCeiling, 8);
  EXPECT_EQ(v.workingSpaceChosen, 1);
  EXPECT_EQ(v.preserveColors, 0);
  EXPECT_EQ(v.printSimulation, 1);
  EXPECT_EQ(v.cmykSimulation, 1);
  EXPECT_EQ(v.sectionsBypassed, 0);
}

TEST(AdjustValuesFromArgs, ColourMixerAndHslStrip) {
  JWRawDevelopArgs a = restArgs();
  a.slots[31] = 0.00005f; // within 0.0001: the mixer stays off
  JWAdjustValues v = valuesOf(a);
  EXPECT_FALSE(v.hslImage);
  EXPECT_EQ(v.hslActive, 0);
  // Slot 31 still holds its tiny value, so slot 87 alone makes the difference.
  a.slots[87] = 0.5f; // a defringe amount turns it on
  v = valuesOf(a);
  EXPECT_TRUE(v.hslImage);
  EXPECT_EQ(v.hslActive, 1);
  a = restArgs();
  a.hsl = {1, 0.5f, 0.7f, 0, 0, 0, 0, 0};
  EXPECT_TRUE(valuesOf(a).hslImage);
  // Only the third number differs from the list above, 0.5 against 0.7, so the leading 1 is not
  // enough to get a strip.
  a.hsl = {1, 0.5f, 0.5f, 0, 0, 0, 0, 0}; // neutral curves
  EXPECT_FALSE(valuesOf(a).hslImage);
}

TEST(AdjustValuesFromArgs, SlotsAndWheels) {
  JWRawDevelopArgs a = restArgs();
  a.slots[0] = 12;
  a.slots[5] = 50;
  a.slots[13] = NAN;
  a.slots.resize(20); // slots past the arguments' count keep their defaults
  a.wheels = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f};
  const JWAdjustValues v = valuesOf(a);
  EXPECT_EQ(v.slots[0], 5);
  EXPECT_EQ(v.slots[5], 0);
  // The slot's default is 1, so 0.5 also shows that NaN does not fall back to the default.
  EXPECT_EQ(v.slots[13], 0.5f); // NaN gives the minimum
  EXPECT_EQ(v.slots[94], 1);
  EXPECT_EQ(v.wheels, pm::develop::JWColorWheelsFromArray(a.wheels.data(), int32_t(a.wheels.size())));
  // Keeps the comparison above from passing with both sides at rest.
  EXPECT_NE(v.wheels, pm::develop::kColorWheelsRest);
}

TEST(AdjustValuesFromArgs, Lut) {
  const std::string dir = pm::test::makeTempDir("cube");
  std::string two = "LUT_3D_SIZE 2\n";
  // A cube of size 2 needs 2 x 2 x 2 = 8 rows.
  for (int i = 0; i < 8; ++i) two += "0 0.5 1\n";
  ASSERT_TRUE(pm::test::writeFile(dir + "/two.cube", two));
  ASSERT_TRUE(pm::test::writeFile(dir + "/one.cube", "LUT_3D_SIZE 1\n0 0 0\n"));
  JWRawDevelopArgs a = restArgs();
  a.lutPath = dir + "/two.cube";
  a.lutDomain = 2;
  a.lutInputSpace = 4;
  a.lutInputGamma = 3;
  JWAdjustValues v = valuesOf(a);
  EXPECT_TRUE(v.lutImage);
  EXPECT_EQ(v.lutSize, 2);
  EXPECT_EQ(v.lutDomain, 2);
  EXPECT_EQ(v.lutInputSpace, 4);
  EXPECT_EQ(v.lutInputGamma, 3);
  // The arguments still carry domain 2 and input space 4, so the zeros below show that these
  // settings reach the record only along with a loaded LUT.
  for (const std::string path : {dir + "/one.cube", dir + "/missing.cube"}) {
    a.lutPath = path;
    v = valuesOf(a);
    EXPECT_FALSE(v.lutImage) << path;
    EXPECT_EQ(v.lutSize, 0);
    EXPECT_EQ(v.lutDomain, 0);
    EXPECT_EQ(v.lutInputSpace, 0);
  }
}

} // namespace adjust_values_from_args_test
