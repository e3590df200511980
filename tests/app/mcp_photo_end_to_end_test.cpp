// SPDX-License-Identifier: GPL-3.0-or-later
// The photo tools in the running program, driven by the MCP TypeScript SDK's client
// (tests/mcp/client/photo_client.mjs) through `plovermark --mcp-stdio`: rating and label on the
// selection read back with exiftool, a rotation, undo putting the sidecar back byte for byte, the
// sidecar reset and its undo, conversions and a quick export checked with identify, a rename the
// grid lists, and a move to the test's own Trash.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(McpPhotoEndToEnd, AnAssistantRatesLabelsRotatesUndoesRenamesAndTrashes) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;

  // Inside the library: an assistant exports only into it (or the Quick Export folder).
  const std::string converted = photos.folder + "/converted";
  std::filesystem::create_directory(converted);
  const std::string big = photos.folder + "/big.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "3000x2000", "gradient:navy-orange", big}), 0);

  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  pm::test::app::AppRun app({photos.folder}, {}, pm::test::app::makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();

  std::string output;
  const int status =
      pm::test::app::runMcpClient(app, "photo_client.mjs",
                                  {photos.folder, photos.jpeg, photos.ratedJpeg, photos.ratedSidecar,
                                   photos.png, app.root() + "/data/Trash", converted, big},
                                  &output);
  EXPECT_EQ(status, 0) << output << "\n" << app.output();
  EXPECT_NE(output.find("ok"), std::string::npos) << output;
  EXPECT_EQ(0, app.stop());
}

} // namespace
