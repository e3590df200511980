// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool scan over a generated folder: the JSON items, the tally and the sidecar counts.
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Writes a small folder to a temporary directory, runs the pmtool binary on it and checks what it
// prints and how it exits. The same files serve the plain, JSON and tree runs, so adding or
// renaming one changes the expected counts in several places. The last two runs check the exit
// codes for a missing folder and a missing argument.
TEST(PmtoolScan, PrintsItemsAndTally) {
  const std::string root = pm::test::makeTempDir("pmscan");
  const std::string sidecar = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                              "rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"4\" "
                              "xmp:Label=\"Blue\"/></rdf:RDF></x:xmpmeta>";
  // The image files hold a single byte, so the counts below do not depend on decodable pictures.
  // a.mask.png and notes.txt are the two files that are not images.
  ASSERT_TRUE(pm::test::writeFile(root + "/a.jpg", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/a.xmp", sidecar));
  ASSERT_TRUE(pm::test::writeFile(root + "/a.mask.png", "x"));
  ASSERT_TRUE(pm::test::writeFile(root + "/notes.txt", "x"));
  std::filesystem::create_directories(root + "/sub");
  ASSERT_TRUE(pm::test::writeFile(root + "/sub/b.png", "x"));

  std::string out;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "scan", root, "--json"}, &out), 0) << out;
  vxjson::JsonValue value;
  ASSERT_TRUE(vxjson::parse(out, &value)) << out;
  const vxjson::JsonValue* tally = value.find("tally");
  ASSERT_NE(tally, nullptr);
  EXPECT_EQ(tally->getString("summary"),
            "1 image shown · 1 folder (not counted) · 1 XMP/ACR sidecar · 2 files that are not images");
  // Here png comes from a.mask.png: sub/b.png is not reached without --tree.
  EXPECT_EQ(vxjson::serialize(*tally->find("otherExtensions")), "[\"png\",\"txt\"]");
  const vxjson::JsonValue* items = value.find("items");
  ASSERT_NE(items, nullptr);
  const std::string itemsText = vxjson::serialize(*items);
  // Compared as serialized text, so the order of the keys matters as well as their values.
  EXPECT_NE(itemsText.find("{\"kind\":\"folder\",\"path\":\"" + root + "/sub\"}"), std::string::npos)
      << itemsText;
  EXPECT_NE(
      itemsText.find("\"hasSidecar\":true,\"hasMask\":true,\"sidecarFacts\":{\"present\":true,\"rating\":4,"
                     "\"label\":\"Blue\"}"),
      std::string::npos)
      << itemsText;
  // One sidecar is read, a.xmp, whose rating and label appear in the item above.
  EXPECT_EQ(value.find("sidecars")->getInteger("readCount"), 1);

  // With --tree sub/b.png is counted too, which raises the images from 1 to 2.
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "scan", root, "--tree", "--json"}, &out), 0) << out;
  ASSERT_TRUE(vxjson::parse(out, &value)) << out;
  EXPECT_EQ(value.find("tally")->getString("summary"),
            "2 images shown · 1 folder (not counted) · 1 XMP/ACR sidecar · 2 files that are not images");
  // The plain listing ends with the same words; the log's words stay out of it.
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "scan", root}, &out), 0) << out;
  EXPECT_NE(out.find("\n1 image shown · 1 folder (not counted) · 1 XMP/ACR sidecar · 2 files that are not "
                     "images\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("immagini"), std::string::npos) << out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "scan", root + "/missing", "--json"}, &out), 1);
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "scan"}, &out), 2);
}

} // namespace
