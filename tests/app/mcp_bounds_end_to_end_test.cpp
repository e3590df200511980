// SPDX-License-Identifier: GPL-3.0-or-later
// Calls kept bounded, cancellable and JSON-RPC as the transport says, in the running program,
// driven through `plovermark --mcp-stdio` by the MCP TypeScript SDK's client and by raw lines
// (tests/mcp/client/bounds_client.mjs): outsized curves and search texts refused while other
// requests are answered, a cancelled convert making nothing more, batches, missing versions and
// object ids refused, a last request answered whole as the input ends, and TERM ending the
// program cleanly while a convert its closed client left winds down.
#include "tests/app/mcp_client_scenario.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(McpBoundsEndToEnd, CallsAreBoundedCancellableAndJsonRpc) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("convert"));
  const std::string photos = pm::test::makeTempDir("bounds") + "/photos";
  const std::string converted = photos + "/converted";
  std::filesystem::create_directories(converted);
  // Large enough, and edited, that each conversion to a full-size TIFF takes a while (a JPEG
  // without edits is re-coded straight to TIFF, which is over at once), so the cancel comes while
  // files are being written. p0 stays unedited: the refused curve must leave it without a sidecar.
  for (int i = 0; i < 6; ++i) {
    const std::string photo = photos + "/p" + std::to_string(i) + ".jpg";
    ASSERT_EQ(
        pm::test::run({"convert", "-size", "2400x1600", "gradient:navy-orange", "-quality", "90", photo}), 0);
    if (i > 0)
      ASSERT_TRUE(pm::test::writeFile(
          photos + "/p" + std::to_string(i) + ".xmp",
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
          "crs:Exposure2012=\"+0.50\" crs:Clarity2012=\"+20\"/></rdf:RDF></x:xmpmeta>\n"));
  }

  // The client closes during a convert: TERM ends the program as the run winds down, and cleanly.
  pm::test::app::expectMcpClientScenario(photos, "bounds_client.mjs",
                                         {photos, photos + "/p0.jpg", converted});
}

} // namespace
