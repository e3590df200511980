// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool grid over ImageMagick photos: a Portrait filter and name order in the JSON items; ratings
// and labels kept in the photos themselves.
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Runs pmtool grid over folders of tiny photos and checks the JSON items it prints. The first test
// looks at which names come out and in what order, the second at the rating and label of each item
// under several filters. Nothing is skipped when ImageMagick or exiftool is missing: the
// assertions that prepare the photos fail instead.
TEST(PmtoolGrid, FiltersAndSortsTheFolder) {
  const std::string root = pm::test::makeTempDir("pmgrid");
  std::filesystem::create_directories(root + "/sub");
  // Two photos are taller than wide and one is wider than tall. The numbers 2 and 10 tell natural
  // order from plain character order, which would put IMG_10 before IMG_2.
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{
           {"IMG_10.jpg", "40x60"}, {"IMG_2.jpg", "40x60"}, {"wide.jpg", "60x40"}})
    ASSERT_EQ(pm::test::run({"convert", "-size", size, "xc:red", root + "/" + name}, nullptr), 0);
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "grid", root, "--sort", "name:asc", "--filter",
                           "orientation=Portrait", "--json"},
                          &out),
            0)
      << out;
  vxjson::JsonValue value;
  ASSERT_TRUE(vxjson::parse(out, &value)) << out;
  std::vector<std::string> names;
  for (const vxjson::JsonValue& item : value.find("items")->elements) names.push_back(item.getString("name"));
  // The folder sub has no orientation, yet it passes the Portrait filter and comes before the
  // photos; wide.jpg is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "IMG_2.jpg", "IMG_10.jpg"}));
  // An unknown filter name must end the run with an error status rather than be ignored.
  EXPECT_NE(
      pm::test::run({pm::test::binPath("pmtool"), "grid", root, "--filter", "nothing=1", "--json"}, &out), 0);
}

// Ratings and labels exiftool wrote into the JPEGs themselves are the items' and pass the rating
// and label filters; beside a sidecar, the sidecar's rating wins.
TEST(PmtoolGrid, RatingsAndLabelsKeptInThePhotosAreShownAndFiltered) {
  const std::string root = pm::test::makeTempDir("pmgrid-own");
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    ASSERT_EQ(pm::test::run({"convert", "-size", "8x6", "xc:red", root + "/" + name}, nullptr), 0);
  std::string out;
  // The photos a, b and c carry rating 5 in their own data, while d keeps neither rating nor
  // label.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Rating=5", root + "/a.jpg",
                           root + "/b.jpg", root + "/c.jpg"},
                          &out),
            0)
      << out;
  // Writing the label leaves the rating of b in place, so b ends up with both 5 and Red.
  ASSERT_EQ(
      pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Label=Red", root + "/b.jpg"}, &out),
      0)
      << out;
  // The sidecar says 2 while c.jpg itself still says 5. So c must be listed with 2, pass the
  // filter for 2 and be missing from the one for 5.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", root + "/c.xmp", "-XMP-xmp:Rating=2"}, &out), 0) << out;
  // The first case has no filter and lists the whole folder. The last one asks for red in lower
  // case and must still find the label Red.
  const struct {
    std::vector<std::string> filter;
    std::string listed; // name:rating:label of each item
  } cases[] = {
      {{}, "a.jpg:5:- b.jpg:5:Red c.jpg:2:- d.jpg:-:-"},
      {{"--filter", "rating=5"}, "a.jpg:5:- b.jpg:5:Red"},
      {{"--filter", "rating=2"}, "c.jpg:2:-"},
      {{"--filter", "colorLabel=red"}, "b.jpg:5:Red"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {pm::test::binPath("pmtool"), "grid", root, "--json"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    ASSERT_EQ(pm::test::run(args, &out), 0) << out;
    vxjson::JsonValue value;
    ASSERT_TRUE(vxjson::parse(out, &value)) << out;
    std::string listed;
    for (const vxjson::JsonValue& item : value.find("items")->elements) {
      const vxjson::JsonValue* rating = item.find("rating");
      const vxjson::JsonValue* label = item.find("colorLabel");
      // A value that is absent or of another kind is written as a dash, so d.jpg becomes
      // "d.jpg:-:-". The kind is checked before the number or string is read.
      listed +=
          (listed.empty() ? "" : " ") + item.getString("name") + ":" +
          (rating && rating->kind == vxjson::JsonValue::Kind::Number ? std::to_string(int(rating->number))
                                                                     : "-") +
          ":" + (label && label->kind == vxjson::JsonValue::Kind::String ? label->string : "-");
    }
    EXPECT_EQ(listed, c.listed) << ::testing::PrintToString(c.filter);
  }
}

} // namespace
