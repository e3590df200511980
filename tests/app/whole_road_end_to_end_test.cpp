// SPDX-License-Identifier: GPL-3.0-or-later
// One road through the whole real program, as a photographer and an assistant would take it, on
// a folder of JPEG, HEIC, PNG and DNG photos: the grid's keys rate, label, rotate and undo; the
// RAW editor changes a DNG and the grid's picture of it follows; the selection is exported to
// JPEG and TIFF; the index finds a name and a rating; an MCP client lists the tools, reads the
// status, rates and renders; the Settings window and the Welcome panel open; and after a restart
// every choice is still there and nothing is cached again. A failure names its step.
#include "foundation/path.h"
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using pm::test::app::AppRun;
using pm::test::app::kLookInterval;
using pm::test::app::kLookLimit;
using pm::test::app::kTypeSelectPause;
using pm::test::app::sidecarOf;
using pm::test::app::sidecarValue;

// The MCP stage of tests/mcp/client/road_client.mjs; what it printed in *output.
int mcpStage(const AppRun& app, const std::string& stage, std::vector<std::string> args,
             std::string* output) {
  args.insert(args.begin(), stage);
  return pm::test::app::runMcpClient(app, "road_client.mjs", args, output);
}

// The rest of each printed line that starts with prefix.
std::vector<std::string> linesAfter(const std::string& output, const std::string& prefix) {
  std::vector<std::string> found;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) found.push_back(line.substr(prefix.size()));
  return found;
}

size_t countMessages(const std::vector<std::string>& messages, const std::string& needle, size_t from = 0) {
  size_t n = 0;
  for (size_t i = from; i < messages.size(); ++i)
    if (messages[i].find(needle) != std::string::npos) ++n;
  return n;
}

// Every level file of the cache with its modification time, one "path ns" line each.
std::vector<std::string> levelSnapshot(const std::string& cacheFolder) {
  std::vector<std::string> levels;
  for (const std::string& file : pm::test::app::filesBelow(cacheFolder)) {
    struct stat facts {};
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".jxl") != 0 || ::stat(file.c_str(), &facts) != 0)
      continue;
    levels.push_back(file + " " + std::to_string(facts.st_mtim.tv_sec) + "." +
                     std::to_string(facts.st_mtim.tv_nsec));
  }
  return levels;
}

std::string tool(const std::vector<std::string>& argv) {
  std::string out;
  if (pm::test::run(argv, &out) != 0) return "failed: " + out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

TEST(WholeRoadEndToEnd, OnePhotographersRoadThroughTheProgramKeepsEveryChoice) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  if (!pm::test::haveProgram("djxl") || !pm::test::haveProgram("identify"))
    GTEST_SKIP() << "missing: djxl or identify";
  if (const std::string missing = pm::test::app::mcpClientMissing(); !missing.empty()) FAIL() << missing;
  std::string error;
  const pm::test::app::PhotoFolder photos = pm::test::app::makePhotoFolder(&error);
  ASSERT_FALSE(photos.folder.empty()) << error;
  const std::string exported = std::filesystem::path(photos.folder).parent_path().string() + "/exported";
  std::filesystem::create_directory(exported);
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();
  const std::string root = pm::test::app::makeAnsweredRoot();
  // The folder beside the library is where the user's Quick Export settings send files, so the
  // assistant may export into it.
  ASSERT_TRUE(pm::test::writeFile(root + "/config/plovermark/settings.json",
                                  "{\"PMConsentAnswered\":true,\"com.jadewick.quickExport.folder\":\"" +
                                      exported + "\"}"));
  std::string step, output;

  AppRun app({photos.folder}, {}, root);
  ASSERT_TRUE(app.started());
  const std::string cache = app.cacheFolder();

  step = "step 1, opening the folder";
  ASSERT_FALSE(app.windowId().empty()) << step << ": no window\n" << app.output();
  ASSERT_FALSE(app.waitForMcp(120s).empty()) << step << ": no MCP server\n" << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("photos", 400s)) << step << ": the cache never finished\n" << app.output();
  for (const std::string& photo : {photos.jpeg, photos.heic, photos.png, photos.dng})
    ASSERT_TRUE(pm::test::eventually([&] { return !pm::test::app::newestLevel256(cache, photo).empty(); },
                                     kLookInterval, 120s))
        << step << ": no 256 level of " << photo;
  const std::string dngLevelBefore = pm::test::app::newestLevel256(cache, photos.dng);
  const auto dngBefore = pm::test::app::decodeLevel(dngLevelBefore);
  ASSERT_TRUE(dngBefore) << step << ": " << dngLevelBefore << " does not decode";

  step = "step 2, rating and labelling with the grid's keys";
  const std::string plainSidecar = sidecarOf(photos.jpeg);
  ASSERT_TRUE(app.sendKeys({})) << step << ": the window would not take the keys";
  ASSERT_TRUE(app.typeText("plain"));
  std::this_thread::sleep_for(kTypeSelectPause); // the user's pause: type-to-select ends
  ASSERT_TRUE(app.sendKeys({"5"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-xmp:Rating") == "5"; },
                                   kLookInterval, kLookLimit))
      << step << ": the sidecar's rating is «" << sidecarValue(plainSidecar, "XMP-xmp:Rating") << "»";
  // The rating key was a command, not typing: the search's second has long passed for this one too.
  ASSERT_TRUE(app.sendKeys({"7"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-xmp:Label") == "Yellow"; },
                                   kLookInterval, kLookLimit))
      << step << ": the sidecar's label is «" << sidecarValue(plainSidecar, "XMP-xmp:Label") << "»";
  ASSERT_TRUE(pm::test::eventually(
      [&] { return countMessages(app.logMessages(), "undo registered: \"Set Color Label\"") > 0; },
      kLookInterval, kLookLimit))
      << step << ": the label is no undo step";

  step = "step 3, rotating and undoing with the keys";
  const std::string labelled = pm::test::readFile(plainSidecar);
  const size_t rotationsBefore = countMessages(app.logMessages(), "undo registered: \"Rotate");
  ASSERT_TRUE(app.sendKeys({"ctrl+r"}));
  ASSERT_TRUE(pm::test::eventually([&] { return sidecarValue(plainSidecar, "XMP-tiff:Orientation") == "6"; },
                                   kLookInterval, kLookLimit))
      << step << ": the sidecar's orientation is «" << sidecarValue(plainSidecar, "XMP-tiff:Orientation")
      << "»";
  // The rotation's step is filed once its turned levels are written: Ctrl+Z before that would undo
  // the label.
  ASSERT_TRUE(pm::test::eventually(
      [&] { return countMessages(app.logMessages(), "undo registered: \"Rotate") > rotationsBefore; },
      kLookInterval, kLookLimit))
      << step << ": the rotation is no undo step";
  ASSERT_TRUE(app.sendKeys({"ctrl+z"}));
  ASSERT_TRUE(pm::test::eventually([&] { return pm::test::readFile(plainSidecar) == labelled; },
                                   kLookInterval, kLookLimit))
      << step << ": the sidecar is not back byte for byte:\n"
      << pm::test::readFile(plainSidecar) << "\nwas\n"
      << labelled;

  step = "step 4, the RAW editor's Exposure, Color Mixer, a curve and an adjustment layer, saved";
  ASSERT_EQ(mcpStage(app, "edit", {photos.dng}, &output), 0) << step << ":\n"
                                                             << output << "\n"
                                                             << app.output();
  const std::string dngSidecar = sidecarOf(photos.dng);
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        return sidecarValue(dngSidecar, "XMP-crs:Exposure2012") == "1" &&
               sidecarValue(dngSidecar, "XMP-crs:SaturationAdjustmentRed") == "-60" &&
               sidecarValue(dngSidecar, "XMP-crs:ToneCurvePV2012").find("128, 153") != std::string::npos &&
               pm::test::readFile(dngSidecar).find("Road") != std::string::npos;
      },
      kLookInterval, kLookLimit))
      << step << ": the sidecar holds\n"
      << tool({"exiftool", "-s", "-XMP-crs:all", dngSidecar});

  step = "step 5, the grid's picture of the edited DNG";
  std::optional<pm::test::app::Picture> dngAfter;
  std::string dngLevelAfter;
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        dngLevelAfter = pm::test::app::newestLevel256(cache, photos.dng);
        if (dngLevelAfter == dngLevelBefore) return false;
        dngAfter = pm::test::app::decodeLevel(dngLevelAfter);
        return dngAfter.has_value();
      },
      kLookInterval, 120s))
      << step << ": no new 256 level after the edit (still " << dngLevelBefore << ")";
  EXPECT_EQ(dngAfter->width, dngBefore->width) << step;
  EXPECT_EQ(dngAfter->height, dngBefore->height) << step;
  EXPECT_GT(pm::test::app::meanLight(*dngAfter), 1.3 * pm::test::app::meanLight(*dngBefore))
      << step << ": a stop more is not brighter (" << dngLevelAfter << " against " << dngLevelBefore << ")";

  step = "step 6, exporting the selection to JPEG and TIFF";
  ASSERT_EQ(mcpStage(app, "export", {exported, photos.jpeg, photos.dng}, &output), 0) << step << ":\n"
                                                                                      << output << "\n"
                                                                                      << app.output();
  struct Format {
    const char* name;     // the stage's word
    const char* magick;   // identify's %m
    const char* exiftool; // exiftool's FileType
  };
  for (const Format& f : {Format{"jpeg", "JPEG", "JPEG"}, Format{"tiff", "TIFF", "TIFF"}}) {
    const std::vector<std::string> written = linesAfter(output, std::string("written ") + f.name + " ");
    ASSERT_EQ(written.size(), 2u) << step << ": " << output;
    for (const std::string& file : written) {
      const bool fromDng = file.find("portrait") != std::string::npos;
      const std::string size =
          fromDng ? "480x640" : "1600x1200"; // the DNG turned upright, the JPEG's undone turn
      EXPECT_EQ(pm::path::parent(file), exported) << step;
      EXPECT_EQ(tool({"identify", "-format", "%m %wx%h", file}), std::string(f.magick) + " " + size)
          << step << ": " << file;
      EXPECT_EQ(tool({"exiftool", "-s3", "-FileType", "-ImageSize", file}),
                std::string(f.exiftool) + "\n" + size)
          << step << ": " << file;
    }
  }

  step = "step 7, searching by a word of a name and by rating";
  // A word only a name holds, a rating, and the orientation: the JPEG turned and turned back is
  // no portrait, the DNG is one by its name and its orientation.
  ASSERT_EQ(mcpStage(app, "search", {"graphic", photos.png, "5 stars", photos.jpeg, "portrait", photos.dng},
                     &output),
            0)
      << step << ":\n"
      << output << "\n"
      << app.output();

  step = "step 8, an MCP client's status, rating and render";
  ASSERT_EQ(mcpStage(app, "assistant", {photos.folder, photos.heic, photos.dng}, &output), 0)
      << step << ":\n"
      << output << "\n"
      << app.output();
  ASSERT_EQ(linesAfter(output, "rendered ").size(), 1u) << step << ": " << output;
  int width = 0, height = 0;
  char format[8] = {};
  ASSERT_EQ(std::sscanf(linesAfter(output, "rendered ")[0].c_str(), "%7s %d %d", format, &width, &height), 3);
  EXPECT_EQ(std::string(format), "JPEG") << step;
  EXPECT_EQ(height, 512) << step << ": the portrait DNG's render is " << width << "x" << height;
  EXPECT_LT(width, height) << step;
  ASSERT_TRUE(
      pm::test::eventually([&] { return sidecarValue(sidecarOf(photos.heic), "XMP-xmp:Rating") == "2"; },
                           kLookInterval, kLookLimit))
      << step << ": set_rating left the HEIC's sidecar at «"
      << sidecarValue(sidecarOf(photos.heic), "XMP-xmp:Rating") << "»";

  step = "step 9, the Settings window and the Welcome panel";
  ASSERT_EQ(mcpStage(app, "windows", {}, &output), 0) << step << ":\n" << output << "\n" << app.output();
  EXPECT_GT(countMessages(app.logMessages(), "[app] settings: shown ("), 0u) << step;

  step = "step 10, quitting";
  ASSERT_EQ(app.stop(), 0) << step << ": " << app.output();
  const size_t firstRun = app.logMessages().size();
  const std::vector<std::string> levels = levelSnapshot(cache);
  ASSERT_GE(levels.size(), 16u) << step << ": the first run left too few levels";
  // The marker the restart must not log is what this run logged for its DNG's levels.
  ASSERT_GT(countMessages(app.logMessages(), "RAW DEVELOP: portrait.dng"), 0u) << step;
  std::vector<std::pair<std::string, std::string>> sidecars;
  for (const std::string& photo : {photos.jpeg, photos.heic, photos.dng})
    sidecars.emplace_back(sidecarOf(photo), pm::test::readFile(sidecarOf(photo)));

  step = "step 11, the restart on the same folders";
  AppRun again({photos.folder}, {}, root);
  ASSERT_TRUE(again.started()) << step;
  ASSERT_FALSE(again.windowId().empty()) << step << ": no window\n" << again.output();
  ASSERT_FALSE(again.waitForMcp(120s).empty()) << step << ": no MCP server\n" << again.output();
  // The first run's lines are in the same log: only this run's count.
  ASSERT_TRUE(pm::test::eventually(
      [&] {
        return countMessages(again.logMessages(), "[scheduler] PRECACHE: photos livelli restanti", firstRun) >
               0;
      },
      kLookInterval, 400s))
      << step << ": the cache never finished";
  ASSERT_EQ(mcpStage(again, "state", {photos.folder}, &output), 0) << step << ":\n"
                                                                   << output << "\n"
                                                                   << again.output();
  const std::string items = lower(output);
  for (const char* kept : {"item plain.jpg rating=5 label=yellow edited=false", "item phone.heic rating=2 ",
                           "item portrait.dng rating=0 label=none edited=true", "item rated.jpg rating=4 "})
    EXPECT_NE(items.find(kept), std::string::npos) << step << ": «" << kept << "» not in\n" << output;
  for (const auto& [sidecar, bytes] : sidecars)
    EXPECT_EQ(pm::test::readFile(sidecar), bytes) << step << ": " << sidecar << " changed";
  EXPECT_EQ(levelSnapshot(cache), levels) << step << ": the cache's levels were made again";
  const std::vector<std::string> messages = again.logMessages();
  for (const char* work : {"DEVELOP: ", "ROTATE: "})
    for (size_t i = firstRun; i < messages.size(); ++i)
      EXPECT_EQ(messages[i].find(work), std::string::npos)
          << step << ": cache work after the restart: " << messages[i];
  EXPECT_EQ(again.stop(), 0) << step << ": " << again.output();
}

} // namespace
