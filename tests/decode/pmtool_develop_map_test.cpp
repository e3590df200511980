// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop-map: the develop map of a sidecar as JSON, and its errors.
#include "foundation/json.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace pmtool_develop_map_test {

// The output must parse as JSON from start to end, so a stray message beside the reply would fail
// the test. The values are looked up inside "map" by their full dotted names, as "cr.adj.0" is one
// key and not a path.
TEST(PmtoolDevelopMap, PrintsTheMapOfASidecar) {
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "develop-map",
                           pm::test::dataPath("decode/exiv2_attribute.xmp")},
                          &out),
            0)
      << out;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  EXPECT_TRUE(json.find("found")->boolean);
  EXPECT_EQ(json.find("fields")->number, 12); // the look's name counts too
  const vxjson::JsonValue* map = json.find("map");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->find("cr.adj.0")->number, 1.25);
  EXPECT_EQ(map->find("cr.adj.1")->number, -40);
  EXPECT_EQ(map->find("cr.cropB")->number, 0.8);
  EXPECT_EQ(map->find("cr.lutName")->string, "");
  EXPECT_EQ(map->find("cr.tcR.n")->number, 3 * 2);
}

// Exit code 2 stands for an incomplete command line and 1 for a file that cannot be used; the
// message for a missing file names it.
TEST(PmtoolDevelopMap, Errors) {
  std::string out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "develop-map"}, &out), 2);
  const std::string dir = pm::test::makeTempDir("dm");
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "develop-map", dir + "/missing.xmp"}, &out), 1);
  EXPECT_NE(out.find("missing.xmp"), std::string::npos) << out;
  // The folder exists, so this reaches a different error from that of the missing file.
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "develop-map", dir}, &out), 1);
  EXPECT_NE(out.find("not a regular file"), std::string::npos) << out;
  // An empty sidecar is no error: the neutral develop, nothing found.
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty.xmp", ""));
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "develop-map", dir + "/empty.xmp"}, &out), 0) << out;
  // The search is for the exact text, so it also relies on the reply having no space after the
  // colon.
  EXPECT_NE(out.find("\"found\":false"), std::string::npos) << out;
}

} // namespace pmtool_develop_map_test
