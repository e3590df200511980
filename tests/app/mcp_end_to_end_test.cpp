// SPDX-License-Identifier: GPL-3.0-or-later
// The running program driven by an MCP client through `plovermark --mcp-stdio`: the MCP
// TypeScript SDK's client (tests/mcp/client/app_client.mjs) reads the status, changes a
// preference, lists the menu bar, reads the log, presses a key and meets a refused tool.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// The program on a folder of real photos (which prepare may add to before the program starts),
// driven by one of the SDK clients; the program's log messages come back in *messages.
void driveWithClient(const std::string& script, std::vector<std::string>* messages,
                     const std::function<void(const pm::test::app::PhotoFolder&)>& prepare = {}) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  if (prepare) prepare(photos);
  if (::testing::Test::HasFatalFailure()) return;
  pm::test::TestDisplay display(1600, 1000, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({photos.folder}, {}, pm::test::app::makeAnsweredRoot());
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << app.output();

  // The client runs in the program's environment, where the bridge finds its discovery file.
  std::string output;
  const int status = pm::test::app::runMcpClient(app, script, {photos.folder}, &output);
  EXPECT_EQ(status, 0) << output << "\n" << app.output();
  EXPECT_NE(output.find("ok"), std::string::npos) << output;
  *messages = app.logMessages();
  EXPECT_EQ(0, app.stop());
}

bool logged(const std::vector<std::string>& messages, const std::string& prefix) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
}

TEST(McpEndToEnd, AnAssistantDrivesTheRunningProgram) {
  std::vector<std::string> messages;
  driveWithClient("app_client.mjs", &messages);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_TRUE(logged(messages, "[app] MCP: press_keys right"));
}

TEST(McpEndToEnd, AnAssistantDrivesTheViewTheUndoAndTheViewer) {
  std::vector<std::string> messages;
  driveWithClient("view_client.mjs", &messages);
  if (HasFatalFailure() || IsSkipped()) return;
  for (const char* line : {"[app] MCP: set_view sort_key, ascending", "[app] MCP: undo ",
                           "[app] MCP: viewer open ", "[app] MCP: open_settings Folders"})
    EXPECT_TRUE(logged(messages, line)) << line;
}

TEST(McpEndToEnd, AnAssistantLooksAtPicturesAndDrivesTheRawEditor) {
  std::vector<std::string> messages;
  driveWithClient("pictures_client.mjs", &messages);
  if (HasFatalFailure() || IsSkipped()) return;
  for (const char* line : {"[app] MCP: editor_open ", "[app] MCP: editor_set ", "[app] MCP: editor close"})
    EXPECT_TRUE(logged(messages, line)) << line;
}

TEST(McpEndToEnd, AnAssistantMeetsTheDevelopFamily) {
  std::vector<std::string> messages;
  driveWithClient("develop_client.mjs", &messages);
  if (HasFatalFailure() || IsSkipped()) return;
  for (const char* line : {"[app] MCP: set_develop on 1: plain.jpg", "[app] MCP: presets apply E2E Bright on 1",
                           "[app] MCP: reset_develop on 2: "})
    EXPECT_TRUE(logged(messages, line)) << line;
}

// The standard develop fields as other readers of the namespace take them: written after a white
// balance and a straighten, and read from a sidecar exiftool wrote with nothing but them.
TEST(McpEndToEnd, TheStandardDevelopFieldsMeanWhatOtherReadersTakeThemFor) {
  std::vector<std::string> messages;
  driveWithClient("standard_fields_client.mjs", &messages, [](const pm::test::app::PhotoFolder& photos) {
    const std::string dng = photos.folder + "/standard.dng";
    std::filesystem::copy_file(photos.dng, dng);
    std::string out;
    ASSERT_EQ(pm::test::run({"exiftool", "-q", "-o", photos.folder + "/standard.xmp",
                             "-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012=128, 160",
                             "-XMP-crs:ToneCurvePV2012=255, 255", "-XMP-crs:CropAngle=4.5",
                             "-XMP-crs:WhiteBalance=Custom", "-XMP-crs:ColorTemperature=7500",
                             "-XMP-crs:Tint=+12", "-XMP-crs:ProcessVersion=11.0"},
                            &out),
              0)
        << out;
  });
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_TRUE(logged(messages, "[app] MCP: editor_open "));
}

} // namespace
