// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool grid over ImageMagick photos: a Portrait filter and name order in the JSON items.
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PmtoolGrid, FiltersAndSortsTheFolder) {
  const std::string root = pm::test::makeTempDir("pmgrid");
  std::filesystem::create_directories(root + "/sub");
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
  EXPECT_EQ(names, (std::vector<std::string>{"sub", "IMG_2.jpg", "IMG_10.jpg"}));
  EXPECT_NE(pm::test::run({pm::test::binPath("pmtool"), "grid", root, "--filter", "nothing=1", "--json"}, &out), 0);
}

} // namespace
