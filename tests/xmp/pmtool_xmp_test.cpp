// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of "pmtool xmp read": what a script sees for a photo with a sidecar (also once the photo is
// gone), for one that is not there, and usage errors.
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

TEST(PmtoolXmp, ReadPrintsTheMergedMetadataAsJson) {
  std::string dir = pm::test::makeTempDir("pmtool");
  ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_1.CR2", "raw"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/IMG_1.xmp",
                                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                                  "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                                  "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
                                  "xmp:Rating=\"3\" xmp:Label=\"Purple\" crs:LookName=\"B&amp;W 05\" "
                                  "crs:Exposure2012=\"+0.25\"/></rdf:RDF></x:xmpmeta>"));
  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "read", dir + "/IMG_1.CR2"}, &out), 0) << out;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  EXPECT_EQ(json.find("rating")->number, 3);
  EXPECT_EQ(json.find("label")->string, "Purple");
  EXPECT_EQ(json.find("sidecar")->string, dir + "/IMG_1.xmp");
  EXPECT_EQ(json.find("develop")->find("LookName")->string, "B&W 05");
  EXPECT_EQ(json.find("develop")->find("Exposure2012")->number, 0.25);

  // A photo that is gone is read through the sidecar it left.
  ASSERT_TRUE(std::remove((dir + "/IMG_1.CR2").c_str()) == 0);
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "read", dir + "/IMG_1.CR2"}, &out), 0) << out;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  EXPECT_EQ(json.find("rating")->number, 3);

  // A photo that is not there, and has no sidecar, is not read as one without metadata.
  std::string err;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "read", dir + "/none.jpg"}, &out, {}, &err),
            1);
  EXPECT_EQ(err, "pmtool: xmp read: " + dir +
                     "/none.jpg: open failed: No such file or directory (and no sidecar)\n");
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp"}, &out), 2);
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "read"}, &out), 2);
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "nope", "x"}, &out), 2);
}

} // namespace
