// SPDX-License-Identifier: GPL-3.0-or-later
// Tools answering as their descriptions say, in the running program, driven by the MCP
// TypeScript SDK's client (tests/mcp/client/answers_client.mjs) through `plovermark --mcp-stdio`:
// small photos decoded directly, render widths of a landscape and a portrait, set_develop marking
// the photo edited, reads after
// writes, integer and field refusals.
#include "tests/app/mcp_client_scenario.h"
#include "tests/support/test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(McpToolAnswersEndToEnd, ToolsDoWhatTheirDescriptionsSay) {
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("convert"));
  const std::string photos = pm::test::makeTempDir("answers") + "/photos";
  std::filesystem::create_directories(photos);
  const std::string small = photos + "/a-small.jpg", edited = photos + "/b-edited.jpg",
                    big = photos + "/c-big.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:navy-orange", small}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "gradient:red-blue", edited}), 0);
  ASSERT_EQ(pm::test::run({"convert", "-size", "4400x2900", "gradient:green-white", big}), 0);
  // A mosaic RAW with a warm cast and a grey patch for the editor's automatic white balance.
  const std::string raw = photos + "/d-raw.dng";
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", raw, "--size", "320x240", "--fill",
                           "5000,4000,2500", "--patch", "40,40,120,100,9000"}),
            0);

  // A real photo that stands upright (2056 × 3088).
  const std::string portrait = photos + "/e-portrait.jpg";
  std::filesystem::copy_file("/usr/share/backgrounds/friends_by_Aitzol_Berasategi.jpg", portrait);

  pm::test::app::expectMcpClientScenario(photos, "answers_client.mjs",
                                         {photos, small, edited, big, raw, portrait});
}

} // namespace
