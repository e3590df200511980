// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool develop-xmp (a develop map written into a packet) and pmtool chain (a sidecar's chain
// with its hash and version), and their errors.
#include "decode/develop_map.h"
#include "foundation/json.h"
#include "xmp/namespaces.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace pmtool_develop_xmp_test {

std::string pmtool() {
  return pm::test::binPath("pmtool");
}

// The same develop is given twice, as a JSON file to the program and as a Dict to the library
// function, so the test covers the reading of the JSON as well as the arguments.
TEST(PmtoolDevelopXmp, PrintsThePacketWithTheDevelop) {
  const std::string dir = pm::test::makeTempDir("dx");
  ASSERT_TRUE(
      pm::test::writeFile(dir + "/map.json", R"({"cr.adj.n":1,"cr.adj.0":0.8,"cr.profileLook":"Vivid"})"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/empty.xmp", ""));
  std::string out;
  ASSERT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/empty.xmp", dir + "/map.json", "--icc", "P3.icc"},
                          &out),
            0)
      << out;
  const auto expected = pm::decode::JWWriteDevelopIntoXMPText(
      "", ns::Dict{{"cr.adj.n", 1.0}, {"cr.adj.0", 0.8}, {"cr.profileLook", "Vivid"}}, "P3.icc");
  ASSERT_TRUE(expected);
  // Byte for byte: the program may print nothing before or after the packet, not even a line end
  // of its own.
  EXPECT_EQ(out, *expected);
  EXPECT_NE(out.find("crs:JWICCProfile=\"P3.icc\""), std::string::npos);

  // exiftool's sidecar keeps its other properties.
  ASSERT_EQ(pm::test::run({pmtool(), "develop-xmp", pm::test::dataPath("decode/exiftool_develop.xmp"),
                           dir + "/map.json"},
                          &out),
            0)
      << out;
  // The title must keep its escaped ampersand; a bare "&" would make the packet ill-formed XML.
  EXPECT_NE(out.find("<rdf:li>Boats &amp; Nets</rdf:li>"), std::string::npos) << out;
  // "cr.adj.0" from the map is the exposure, and it is expected here as an element, whereas the
  // profile name above is looked for as an attribute.
  EXPECT_NE(out.find("<crs:Exposure2012>0.8</crs:Exposure2012>"), std::string::npos) << out;
}

TEST(PmtoolDevelopXmp, Errors) {
  const std::string dir = pm::test::makeTempDir("dxe");
  ASSERT_TRUE(pm::test::writeFile(dir + "/map.json", "{}"));
  ASSERT_TRUE(pm::test::writeFile(dir + "/list.json", "[1]"));
  // The packet breaks off inside the rdf:RDF start tag, so it is not well-formed and cannot take a
  // develop.
  ASSERT_TRUE(
      pm::test::writeFile(dir + "/cut.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf"));
  std::string out;
  // Without a map, or with --icc lacking its value, the command line is at fault and the exit code
  // is 2. The cases after these have complete arguments and fail on a file's content or absence
  // with 1.
  EXPECT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/cut.xmp"}, &out), 2);
  EXPECT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/cut.xmp", dir + "/map.json", "--icc"}, &out), 2);
  EXPECT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/missing.xmp", dir + "/map.json"}, &out), 1);
  EXPECT_NE(out.find("missing.xmp"), std::string::npos) << out;
  // Both files are bad here, yet the message is about the map: the list is refused before the
  // broken packet is reported. Only with a valid map, below, does the packet's own error show.
  EXPECT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/cut.xmp", dir + "/list.json"}, &out), 1);
  EXPECT_NE(out.find("not a JSON object"), std::string::npos) << out;
  EXPECT_EQ(pm::test::run({pmtool(), "develop-xmp", dir + "/cut.xmp", dir + "/map.json"}, &out), 1);
  EXPECT_NE(out.find("cannot be edited"), std::string::npos) << out;
}

// The packet is made by the library's writer, so the program must read back what that writer
// stores.
TEST(PmtoolChain, PrintsTheChainItsHashAndVersion) {
  const std::string dir = pm::test::makeTempDir("ch");
  const std::string chain = R"([{"cr":{}},{"kind":"combiner","inputs":["#step0"]}])";
  const auto packet = pm::decode::JWWriteChainIntoXMP(chain, "");
  ASSERT_TRUE(packet);
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.xmp", *packet));
  std::string out;
  ASSERT_EQ(pm::test::run({pmtool(), "chain", dir + "/a.xmp"}, &out), 0) << out;
  vxjson::JsonValue json;
  ASSERT_TRUE(vxjson::parse(out, &json)) << out;
  // The chain is a string inside the reply, not nested JSON, and must equal the written text
  // character for character once parsed.
  EXPECT_EQ(json.getString("chain"), chain);
  EXPECT_EQ(json.getString("hash"), pm::decode::JWChainHash(chain));
  EXPECT_EQ(json.getString("version"), "2");
  // The reply has a hash and version and also a stated pair; for a packet just written the two
  // pairs agree.
  EXPECT_EQ(json.getString("statedChainHash"), pm::decode::JWChainHash(chain));
  EXPECT_EQ(json.getString("statedChainVersion"), "2");

  // A sidecar without a chain; a missing one.
  ASSERT_EQ(pm::test::run({pmtool(), "chain", pm::test::dataPath("decode/exiftool_develop.xmp")}, &out), 0)
      << out;
  // A sidecar without a chain is no error: exit code 0 and null, with no hash or version members.
  // The comparison covers the whole output, its line end included.
  EXPECT_EQ(out, "{\"chain\":null}\n");
  EXPECT_EQ(pm::test::run({pmtool(), "chain", dir + "/missing.xmp"}, &out), 1);
  EXPECT_EQ(pm::test::run({pmtool(), "chain"}, &out), 2);
}

} // namespace pmtool_develop_xmp_test
