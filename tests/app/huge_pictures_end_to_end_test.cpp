// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a folder of two huge pictures of few bytes each: it makes their grid levels,
// stays up, and its resident memory never passes a bound far below the pictures' full size.
#include "foundation/path.h"
#include "tests/app/app_harness.h"
#include "tests/support/large_images.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool hasLevel256(const std::string& cacheFolder, const std::string& photo) {
  for (const std::string& name : pm::test::namesIn(cacheFolder + "/" + pm::path::keyDigest(photo)))
    if (name == "256.jxl" || name.rfind("256_", 0) == 0) return true;
  return false;
}

TEST(HugePicturesEndToEnd, TheProgramShowsAFolderOfHugePicturesWithinABoundOfMemory) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  const std::string folder = pm::test::makeTempDir("huge") + "/huge";
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  const std::string png = folder + "/wide.png";   // 30000 x 30000 RGBA, 3.5 MB
  const std::string tiff = folder + "/large.tif"; // 20000 x 20000 RGB in deflated strips
  ASSERT_TRUE(pm::test::writeBlankPng(png, 30000, 30000));
  ASSERT_TRUE(pm::test::writeBlankTiff(tiff, 20000, 20000));
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  pm::test::app::AppRun app({folder});
  ASSERT_TRUE(app.started());
  ASSERT_FALSE(app.windowId().empty()) << app.output();
  ASSERT_TRUE(app.waitForCacheIdle("huge", 400s)) << app.output();
  const std::string cache = app.cacheFolder();
  const auto end = std::chrono::steady_clock::now() + 120s;
  while (!(hasLevel256(cache, png) && hasLevel256(cache, tiff)) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(hasLevel256(cache, png));
  EXPECT_TRUE(hasLevel256(cache, tiff));
  EXPECT_TRUE(app.running()) << app.output();
  EXPECT_EQ(app.stop(), 0) << app.output();
  // The program is the largest child waited for (the display's servers are still running).
  EXPECT_LT(pm::test::childrenPeakResidentBytes() >> 20, 800u)
      << "peak " << (pm::test::childrenPeakResidentBytes() >> 20) << " MB";
}

} // namespace
