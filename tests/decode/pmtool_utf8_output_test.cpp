// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's JSON replies and messages are UTF-8 whatever bytes the files they quote hold: every
// --json writer replaces an ill-formed byte of a file name with U+FFFD the same way.
#include "foundation/json.h"
#include "foundation/text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A PNG whose first chunk after the header has a type of four bytes that are no text and claims
// more bytes than the file holds.
std::string damagedPng() {
  std::string png = "\x89PNG\r\n\x1a\n";
  png += std::string("\0\0\0\x0D", 4) + "IHDR" + std::string("\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0", 13) +
         std::string("\x90\x77\x53\xDE", 4);
  png += std::string("\x00\x10\x00\x00", 4) + "\xFF\xFE\x80\xC3" + "short";
  return png;
}

TEST(PmtoolUtf8Output, RepliesAndMessagesQuotingOtherBytesAreUtf8) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  const std::string dir = pm::test::makeTempDir("utf8");
  const std::string png = dir + "/damaged.png";
  ASSERT_TRUE(pm::test::writeFile(png, damagedPng()));
  const std::string sidecar = dir + "/odd.xmp";
  ASSERT_TRUE(pm::test::writeFile(
      sidecar,
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description xmlns:crs='http://ns.adobe.com/camera-raw-settings/1.0/' "
      "crs:JWLUTPath='luts/\xFF\xFE.cube'/></rdf:RDF></x:xmpmeta>"));
  const std::string oddName = dir + "/caf\xE9.jpg";
  ASSERT_TRUE(pm::test::writeFile(oddName, "not a picture"));
  const std::string pmtool = pm::test::binPath("pmtool");
  // A real picture under a name that is no UTF-8, for the writers that read pictures, and the
  // search index made of it.
  const std::string pictures = dir + "/pictures";
  const std::string picture = pictures + "/caf\xFF.jpg";
  const std::string index = dir + "/index.db";
  ASSERT_EQ(0, ::mkdir(pictures.c_str(), 0700));
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "16x12", "xc:red", picture}));
  std::string indexed;
  ASSERT_EQ(0, pm::test::run({pmtool, "search", "--index", pictures, "--db", index}, &indexed)) << indexed;
  const std::string replaced = pictures + "/caf\xEF\xBF\xBD.jpg";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool json;        // the first line is a JSON reply
    std::string said; // a part of the output
  } cases[] = {
      {"the damaged chunk's type",
       {pmtool, "preview", png, "--size", "64", "--json"},
       true,
       "chunk \\\\xFF\\\\xFE\\\\x80\\\\xC3 runs past the end"},
      {"a sidecar's text", {pmtool, "develop-map", sidecar}, true, "luts/\xEF\xBF\xBD"},
      {"a file name in a scan", {pmtool, "scan", dir, "--json"}, true, "caf\xEF\xBF\xBD"},
      {"a file name in a search", {pmtool, "search", "--db", index, "--json", "caf"}, true, replaced},
      {"a file name in the grid", {pmtool, "grid", pictures, "--json"}, true, replaced},
      {"a file name in a picture's record", {pmtool, "meta", picture, "--json"}, true, replaced},
      {"a file name in an export's outcome",
       {pmtool, "export", "--into", dir, "--json", picture},
       true,
       "caf\xEF\xBF\xBD.jpg"},
      {"a file name in a message",
       {pmtool, "develop-map", dir + "/gone\xFF.xmp"},
       false,
       "gone\xEF\xBF\xBD.xmp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    pm::test::run(c.argv, &output);
    EXPECT_TRUE(pm::text::isValidUtf8(output)) << pm::text::escapedBytes(output);
    EXPECT_NE(output.find(c.said), std::string::npos) << output;
    if (!c.json) continue;
    vxjson::JsonValue reply;
    std::string error;
    EXPECT_TRUE(vxjson::parse(output.substr(0, output.find('\n')), &reply, &error)) << error << "\n"
                                                                                    << output;
  }
}

} // namespace
