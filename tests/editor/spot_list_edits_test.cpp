// SPDX-License-Identifier: GPL-3.0-or-later
// Spot edits: the automatic source on pictures made here, healing spots for detected dust (the
// region, the size scale, the clamps, what a stored list that does not read gets), one spot's
// parameters, and the visualisation picture.
#include "editor/spot_list_edits.h"
#include "editor/spot_source.h"
#include "tests/editor/masks_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

namespace {

using namespace pm::editor;
using masks_test::greyPixels;
using masks_test::imageOf;
using masks_test::ImageRef;

std::vector<JWSpot> spotsOf(const std::optional<std::string>& text) {
  std::vector<JWSpot> spots;
  EXPECT_TRUE(text && readSpotList(*text, spots)) << (text ? *text : std::string("none"));
  return spots;
}

TEST(AutoSpotSource, AUniformPictureTakesTheFirstCandidate) {
  // Every candidate costs 0, so the first one made wins: factor 2.4, direction 0 (to the right).
  const ImageRef image = imageOf(200, 100, greyPixels(200, 100, 90));
  const std::string list =
      "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.02},{\"m\":\"clone\",\"p\":[0.2,0.2],\"src\":[0.1,"
      "0.1]}]";
  const std::optional<std::string> out = autoSpotSource(list, 0, image.get(), 0, 0, 1, 1);
  const std::vector<JWSpot> spots = spotsOf(out);
  ASSERT_EQ(spots.size(), 2u);
  // 200 pixels a photo width: a radius of 4 pixels, an offset of 9.6 pixels.
  EXPECT_TRUE(spots[0].hasSource);
  EXPECT_NEAR(spots[0].sourceX, 0.048, 1e-9);
  EXPECT_NEAR(spots[0].sourceY, 0, 1e-9);
  // Only the chosen spot's source changed.
  std::vector<JWSpot> before;
  ASSERT_TRUE(readSpotList(list, before));
  masks_test::expectSameSpot(spots[1], before[1]);
  EXPECT_EQ(spots[0].points, before[0].points);
  EXPECT_EQ(*out, writeSpotList(spots));
  // A frame given with negative sides is the same frame.
  EXPECT_EQ(autoSpotSource(list, 0, image.get(), 1, 1, -1, -1), out);
}

TEST(AutoSpotSource, WhenThereIsNoSource) {
  const ImageRef image = imageOf(40, 40, greyPixels(40, 40, 90));
  const std::string corner = "[{\"m\":\"heal\",\"p\":[0,0],\"s\":0.1}]";
  EXPECT_FALSE(autoSpotSource(corner, 0, image.get(), 0, 0, 1, 1)); // every ring leaves the picture
  const std::string middle = "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.01}]";
  EXPECT_TRUE(autoSpotSource(middle, 0, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(autoSpotSource(middle, -1, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(autoSpotSource(middle, 1, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(autoSpotSource(middle, 0, nullptr, 0, 0, 1, 1));
  EXPECT_FALSE(autoSpotSource("[", 0, image.get(), 0, 0, 1, 1));
}

TEST(AutoSpotSource, TheBestMatchIsChosenOnAPattern) {
  // Vertical stripes of 10 pixels: moving by a whole period matches exactly, half a period does
  // not; the search takes an offset whose horizontal part keeps the stripes in phase.
  std::vector<uint8_t> px = greyPixels(300, 300, 0);
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 300; ++x)
      for (int c = 0; c < 3; ++c) px[(size_t(y) * 300 + size_t(x)) * 4 + size_t(c)] = (x / 5) % 2 ? 220 : 30;
  const ImageRef image = imageOf(300, 300, px);
  const std::vector<JWSpot> spots =
      spotsOf(autoSpotSource("[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.02}]", 0, image.get(), 0, 0, 1, 1));
  ASSERT_EQ(spots.size(), 1u);
  ASSERT_TRUE(spots[0].hasSource);
  const double dx = spots[0].sourceX * 300;
  EXPECT_LT(std::fabs(dx - 10 * std::round(dx / 10)), 1.5) << dx;
}

TEST(AddDustSpots, RegionsSizesAndClamps) {
  const ImageRef image = imageOf(1024, 683, greyPixels(1024, 683, 150));
  const std::vector<std::vector<double>> detections = {{0.5, 0.5, 0.01}, {0.1, 0.2, 0.0001}, {0.9, 0.8, 0.5}};
  const std::vector<JWSpot> whole = spotsOf(addDustSpots("", detections, 30, image.get(), 0, 0, 1, 1));
  ASSERT_EQ(whole.size(), 3u);
  EXPECT_DOUBLE_EQ(whole[0].size, 0.01); // a scale of 1 for the whole photo shown undistorted
  EXPECT_DOUBLE_EQ(whole[1].size, 0.001);
  EXPECT_DOUBLE_EQ(whole[2].size, 0.25);
  for (const JWSpot& s : whole) {
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.feather, 30);
    EXPECT_EQ(s.opacity, 100);
  }
  EXPECT_EQ(whole[1].points, (std::vector<double>{0.1, 0.2}));
  // On a uniform picture the source is the first candidate: 2.4 radii to the right, the radius
  // being 0.01 of the drawn picture's 512 pixels.
  EXPECT_TRUE(whole[0].hasSource);
  EXPECT_NEAR(whole[0].sourceX, 0.024, 1e-5);
  EXPECT_NEAR(whole[0].sourceY, 0, 1e-9);

  // The left half of the photo, given with a negative width.
  const std::vector<JWSpot> left =
      spotsOf(addDustSpots("", {{0.5, 0.5, 0.01}}, 50, image.get(), 0.5, 0, -0.5, 1));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].points, (std::vector<double>{0.25, 0.5}));
  EXPECT_DOUBLE_EQ(left[0].size, 0.005); // against the photo's longer side, twice the picture's

  EXPECT_EQ(spotsOf(addDustSpots("", {{0.5, 0.5, 0.01}}, 150, image.get(), 0, 0, 1, 1))[0].feather, 100);
  EXPECT_EQ(spotsOf(addDustSpots("", {{0.5, 0.5, 0.01}}, -5, image.get(), 0, 0, 1, 1))[0].feather, 0);
  EXPECT_FALSE(addDustSpots("", {{0.5, 0.5}}, 50, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(addDustSpots("", {{0.5}, {}, {1, 2}}, 50, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(addDustSpots("", {}, 50, image.get(), 0, 0, 1, 1));
  EXPECT_FALSE(addDustSpots("", detections, 50, nullptr, 0, 0, 1, 1));
}

TEST(AddDustSpots, ExistingSpotsStayInFrontAndAnUnreadableListIsLeftAlone) {
  const ImageRef image = imageOf(400, 300, greyPixels(400, 300, 150));
  const std::string stored = "[ {\"m\":\"clone\", \"p\":[0.3,0.3], \"s\":0.050000, \"src\":[0.1,0]} ]";
  const std::optional<std::string> out =
      addDustSpots(stored, {{0.5, 0.5, 0.01, 9}}, 50, image.get(), 0, 0, 1, 1);
  ASSERT_TRUE(out);
  EXPECT_EQ(
      out->rfind("[{\"m\":\"clone\",\"p\":[[0.3,0.3]],\"s\":0.05,\"f\":50,\"o\":100,\"src\":[0.1,0]},{\"m\":"
                 "\"heal\",\"p\":[[0.5,0.5]],",
                 0),
      0u)
      << *out;
  EXPECT_EQ(spotsOf(out).size(), 2u);
  // A stored text that does not read is never replaced by a list of only the new spots.
  for (const std::string& unreadable : {std::string("[{\"m\":\"clone\""), std::string("{\"p\":[0.5,0.5]}"),
                                        std::string("[] x"), std::string(" ")})
    EXPECT_FALSE(addDustSpots(unreadable, {{0.5, 0.5, 0.01}}, 50, image.get(), 0, 0, 1, 1)) << unreadable;
  // An empty list reads as no spots, and "[]" too.
  EXPECT_TRUE(addDustSpots("[]", {{0.5, 0.5, 0.01}}, 50, image.get(), 0, 0, 1, 1));
}

TEST(AddDustSpots, SourcesFoundApartThenAppendedGiveTheSameList) {
  // A textured picture, so that each spot has its own best source.
  std::vector<uint8_t> px(size_t(600) * 400 * 4, 255);
  for (size_t y = 0; y < 400; ++y)
    for (size_t x = 0; x < 600; ++x)
      for (size_t c = 0; c < 3; ++c)
        px[(y * 600 + x) * 4 + c] = uint8_t((x * 7 + y * 13 + c * 50 + (x * y) % 97) % 256);
  const ImageRef image = imageOf(600, 400, px);
  std::vector<std::vector<double>> detections;
  for (int i = 0; i < 40; ++i) detections.push_back({0.1 + 0.02 * i, 0.2 + 0.015 * i, 0.01 + 0.0005 * i});
  detections.push_back({0.5}); // skipped
  const std::string stored = "[{\"m\":\"clone\",\"p\":[0.3,0.3],\"s\":0.05,\"src\":[0.1,0]}]";
  const std::vector<JWSpot> found = dustHealingSpots(detections, 40, image.get(), 0.1, 0, 0.8, 1);
  ASSERT_EQ(found.size(), 40u);
  const std::optional<std::string> whole = addDustSpots(stored, detections, 40, image.get(), 0.1, 0, 0.8, 1);
  ASSERT_TRUE(whole);
  EXPECT_EQ(appendSpots(stored, found), whole);
  // Each spot's source is the one its detection finds alone.
  for (size_t i = 0; i < 40; i += 7) {
    const std::vector<JWSpot> alone = dustHealingSpots({detections[i]}, 40, image.get(), 0.1, 0, 0.8, 1);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].hasSource, found[i].hasSource) << i;
    EXPECT_EQ(alone[0].sourceX, found[i].sourceX) << i;
    EXPECT_EQ(alone[0].sourceY, found[i].sourceY) << i;
  }
  EXPECT_FALSE(appendSpots(stored, {}));
  EXPECT_FALSE(appendSpots("[{\"m\":", found));
  EXPECT_TRUE(dustHealingSpots(detections, 40, nullptr, 0, 0, 1, 1).empty());
}

TEST(EditSpotParameters, ClampsAndNoChange) {
  const std::string list =
      "[{\"m\":\"heal\",\"p\":[0.5,0.5],\"s\":0.05,\"f\":40,\"o\":90},{\"p\":[0.1,0.1]}]";
  struct Case {
    std::map<std::string, double> parameters;
    std::function<void(const JWSpot&)> check; // null: answers nothing
  };
  const Case cases[] = {
      {{{"mode", 2.9}}, [](const JWSpot& s) { EXPECT_EQ(s.mode, 2); }},
      {{{"mode", -1}}, [](const JWSpot& s) { EXPECT_EQ(s.mode, 0); }},
      {{{"mode", 7}}, [](const JWSpot& s) { EXPECT_EQ(s.mode, 2); }},
      {{{"mode", 1e12}}, [](const JWSpot& s) { EXPECT_EQ(s.mode, 0); }}, // does not fit: the smallest
      {{{"mode", std::numeric_limits<double>::quiet_NaN()}}, [](const JWSpot& s) { EXPECT_EQ(s.mode, 0); }},
      {{{"size", 0.5}}, [](const JWSpot& s) { EXPECT_EQ(s.size, 0.25); }},
      {{{"size", 0}}, [](const JWSpot& s) { EXPECT_EQ(s.size, 0.001); }},
      {{{"opacity", 120}, {"feather", -3}},
       [](const JWSpot& s) {
         EXPECT_EQ(s.opacity, 100);
         EXPECT_EQ(s.feather, 0);
       }},
      {{{"feather", 40}}, nullptr},          // the value it has
      {{{"mode", 1.5}, {"zz", 3}}, nullptr}, // heal again; unknown names are ignored
      {{{"size", 0.0500000001}}, nullptr},   // the same as the writer writes it
      {{}, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> out = editSpotParameters(list, 0, c.parameters);
    EXPECT_EQ(bool(out), bool(c.check)) << (c.parameters.empty() ? "" : c.parameters.begin()->first);
    if (out && c.check) {
      const std::vector<JWSpot> spots = spotsOf(out);
      ASSERT_EQ(spots.size(), 2u);
      c.check(spots[0]);
      EXPECT_EQ(spots[1].points, (std::vector<double>{0.1, 0.1}));
    }
  }
  EXPECT_FALSE(editSpotParameters(list, 2, {{"size", 0.1}}));
  EXPECT_FALSE(editSpotParameters(list, -1, {{"size", 0.1}}));
  EXPECT_FALSE(editSpotParameters("{", 0, {{"size", 0.1}}));
  // A list stored with other number forms is not changed by an edit that changes nothing.
  EXPECT_FALSE(editSpotParameters("[{\"p\":[[0.50000,0.5]],\"s\":2e-2}]", 0, {{"opacity", 100}}));
}

TEST(SpotVisualizationImage, ACopyOfValidPixelsOnly) {
  std::vector<uint8_t> px = greyPixels(4, 4, 100);
  px[5 * 4] = 250;
  const std::vector<uint8_t> before = px;
  EXPECT_FALSE(spotVisualizationImage(px.data(), 63, 4, 4, 50, 4));
  EXPECT_FALSE(spotVisualizationImage(px.data(), 64, 0, 4, 50, 4));
  EXPECT_FALSE(spotVisualizationImage(px.data(), 64, 4, -1, 50, 4));
  EXPECT_FALSE(spotVisualizationImage(nullptr, 64, 4, 4, 50, 4));
  const std::optional<std::vector<uint8_t>> out = spotVisualizationImage(px.data(), 64, 4, 4, 100, 4);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->size(), 64u);
  EXPECT_EQ(px, before);
  EXPECT_EQ((*out)[5 * 4], 255);
  EXPECT_EQ((*out)[3], 255);
  // Bytes past width × height × 4 are copied as they are.
  px.push_back(17);
  EXPECT_EQ(spotVisualizationImage(px.data(), 65, 4, 4, 100, 4)->back(), 17);
}

TEST(SpotListText, EmptyIsAnEmptyArray) {
  EXPECT_EQ(spotListText({}), "[]");
  JWSpot pointless;
  EXPECT_EQ(spotListText({pointless}), "[]");
  JWSpot one;
  one.points = {0.5, 0.25};
  EXPECT_EQ(spotListText({one}), "[{\"m\":\"remove\",\"p\":[[0.5,0.25]],\"s\":0.02,\"f\":50,\"o\":100}]");
}

} // namespace
