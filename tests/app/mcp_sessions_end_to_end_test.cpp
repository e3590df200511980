// SPDX-License-Identifier: GPL-3.0-or-later
// A client's work ends with the client, and its ids stay its own, in the running program driven by
// the MCP TypeScript SDK's clients (tests/mcp/client/sessions_client.mjs) through `plovermark
// --mcp-stdio` on a folder of real photos: a client closed while its convert writes leaves no
// file named after its close and no part file, the next client is answered, and a request under
// an id still in flight is refused with nothing changed.
#include "tests/app/mcp_client_scenario.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Seven landscape JPEGs of 8 to 26 megapixels, as a photographer's folder holds them.
constexpr const char* kPhotos[] = {"Bridge_by_Sander_Klootwijk.jpg",  "Dragonfly_by_Bolly.jpg",
                                   "Fossa_by_Jasper_Roks.jpg",        "Kleiber_by_Lukas_Baubkus.jpg",
                                   "sunset_by_Aitzol_Berasategi.jpg", "umang_by_Abhishek_Mudgal.jpg",
                                   "Infinite-Sea_by_Aury88.jpg"};

TEST(McpSessionsEndToEnd, AClosedClientsWorkStopsAndAnIdInFlightIsRefused) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  const std::string photos = pm::test::makeTempDir("sessions") + "/photos";
  const std::string converted = photos + "/converted", again = photos + "/again";
  fs::create_directories(converted);
  fs::create_directories(again);
  std::vector<std::string> args = {photos, converted, again};
  for (const char* name : kPhotos) {
    const std::string source = std::string("/usr/share/backgrounds/") + name;
    ASSERT_TRUE(fs::exists(source)) << source << ": run scripts/setup.sh";
    const std::string photo = photos + "/" + name;
    fs::copy_file(source, photo);
    // Edited, so that each conversion to a full-size TIFF is a develop of its own that takes a
    // while (an unedited JPEG is re-coded straight) and the close comes while files are made. The
    // first stays unedited: the refused rating must leave it without a sidecar.
    if (args.size() > 3)
      ASSERT_TRUE(pm::test::writeFile(
          photo.substr(0, photo.size() - 4) + ".xmp",
          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
          "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
          "crs:Exposure2012=\"+0.50\" crs:Clarity2012=\"+20\"/></rdf:RDF></x:xmpmeta>\n"));
    args.push_back(photo);
  }
  pm::test::app::expectMcpClientScenario(photos, "sessions_client.mjs", args);
}

} // namespace
