// SPDX-License-Identifier: GPL-3.0-or-later
// The browser tools in the running program, driven by the MCP TypeScript SDK's client
// (tests/mcp/client/browser_client.mjs) through `plovermark --mcp-stdio`: it opens the folder of
// real photos, lists them with their ratings, selects two, edits the favourites and meets the
// refused people tool, and searches the index for a keyword exiftool wrote into one photo; the
// settings file then holds the favourite it kept.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string withoutTrailingBlanks(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// {"name": rating, ...} of every photo, as exiftool reads the rating from the photo's sidecar,
// else from the photo itself (0 when neither has one).
std::string exiftoolRatings(const std::vector<std::string>& files) {
  std::string json = "{";
  for (const std::string& file : files) {
    const fs::path sidecar = fs::path(file).replace_extension(".xmp");
    std::string out;
    pm::test::run({"exiftool", "-s3", "-XMP:Rating", fs::exists(sidecar) ? sidecar.string() : file}, &out);
    out = withoutTrailingBlanks(out);
    const bool number = !out.empty() && out.find_first_not_of("0123456789") == std::string::npos;
    json += std::string(json.size() > 1 ? "," : "") + "\"" + fs::path(file).filename().string() +
            "\":" + (number ? out : "0");
  }
  return json + "}";
}

TEST(McpBrowserEndToEnd, AnAssistantBrowsesSelectsAndKeepsAFavourite) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  ASSERT_TRUE(pm::test::haveProgram("jq"));
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  const std::string kept = photos.folder + "/kept", removed = photos.folder + "/removed";
  fs::create_directory(kept);
  fs::create_directory(removed);
  // One photo carries a keyword no other photo or name has.
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=kingfisher",
                           "-IPTC:Keywords=kingfisher", photos.jpeg}),
            0);
  const std::string ratings = exiftoolRatings(photos.files());
  ASSERT_NE(ratings.find("\"rated.jpg\":4"), std::string::npos) << ratings;

  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();
  pm::test::app::AppRun app({photos.folder}, {}, pm::test::app::makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();

  std::string output;
  const int status = pm::test::app::runMcpClient(app, "browser_client.mjs",
                                                 {photos.folder, ratings, photos.jpeg, photos.png, kept,
                                                  removed, std::string("kingfisher"), photos.jpeg},
                                                 &output);
  EXPECT_EQ(status, 0) << output << "\n" << app.output();
  EXPECT_NE(output.find("ok"), std::string::npos) << output;

  // The favourite kept is in the settings file, the one removed is not.
  const std::string settings = app.root() + "/config/plovermark/settings.json";
  std::string favourites;
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        favourites.clear();
        pm::test::run({"jq", "-r", ".\"com.jadewick.mappedFolders\"", settings}, &favourites);
        return favourites.find(kept) != std::string::npos;
      },
      pm::test::app::kLookInterval, pm::test::app::kLookLimit))
      << favourites;
  EXPECT_EQ(favourites.find(removed), std::string::npos) << favourites;
  EXPECT_EQ(0, app.stop());
}

} // namespace
