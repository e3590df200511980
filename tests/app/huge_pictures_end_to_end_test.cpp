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
#include <cstdint>
#include <cstdlib>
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

// Opens the program on the folder, waits until both pictures have their grid level, and answers
// the program's resident high-water mark in MB (0 when a step failed, which the test reports).
uint64_t peakMegabytesShowing(const std::string& folder, const std::string& a, const std::string& b,
                              bool levelsRequired) {
  // Under the address sanitizer, a small quarantine of freed blocks: the default 256 MB fills
  // with whatever the run happened to free, which the high-water mark then counts as the
  // program's own memory (the same run's peak varied by up to 260 MB from that alone).
  pm::test::app::AppRun::Env env;
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env.emplace_back("ASAN_OPTIONS", std::string(asan) + ":quarantine_size_mb=16");
  pm::test::app::AppRun app({folder}, env);
  EXPECT_TRUE(app.started());
  if (!app.started()) return 0;
  EXPECT_FALSE(app.windowId().empty()) << app.output();
  EXPECT_TRUE(app.waitForCacheIdle(std::filesystem::path(folder).filename().string(), 400s)) << app.output();
  const std::string cache = app.cacheFolder();
  // The scheduler's last pass may still be writing the final levels. Pictures of an ordinary size
  // get no such level files (the idle cache is their whole work), so only the huge ones wait.
  if (levelsRequired) {
    pm::test::eventually([&] { return hasLevel256(cache, a) && hasLevel256(cache, b); },
                         pm::test::app::kLookInterval, 120s);
    EXPECT_TRUE(hasLevel256(cache, a)) << a;
    EXPECT_TRUE(hasLevel256(cache, b)) << b;
  }
  EXPECT_TRUE(app.running()) << app.output();
  const uint64_t peak = app.peakResidentBytes() >> 20;
  EXPECT_EQ(app.stop(), 0) << app.output();
  return peak;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(HugePicturesEndToEnd, TheProgramShowsAFolderOfHugePicturesWithinABoundOfMemory) {
  if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
    GTEST_SKIP() << "missing: " << missing;
  const std::string root = pm::test::makeTempDir("huge");
  const std::string small = root + "/small";
  const std::string huge = root + "/huge";
  ASSERT_TRUE(std::filesystem::create_directories(small));
  ASSERT_TRUE(std::filesystem::create_directories(huge));
  // The same kinds of file at an ordinary size give the program's own memory on such a folder.
  ASSERT_TRUE(pm::test::writeBlankPng(small + "/wide.png", 3000, 3000));
  ASSERT_TRUE(pm::test::writeBlankTiff(small + "/large.tif", 2000, 2000));
  // Whole, either huge picture alone would hold over 400 MB, which no run of the program on them
  // needs: their levels (made from the source, which an ordinary picture's are not) come to about
  // 380 MB more than the ordinary folder's in both builds, so the allowance below leaves some
  // 200 MB of margin both ways. Larger pictures show nothing more and cost time in proportion to
  // their pixels.
  ASSERT_TRUE(pm::test::writeBlankPng(huge + "/wide.png", 12000, 12000));   // RGBA (549 MB whole)
  ASSERT_TRUE(pm::test::writeBlankTiff(huge + "/large.tif", 12000, 12000)); // RGB (412 MB), deflated strips
  pm::test::TestDisplay display(1920, 1080, true);
  ASSERT_TRUE(display.ok()) << display.error();

  const uint64_t smallPeak = peakMegabytesShowing(small, small + "/wide.png", small + "/large.tif", false);
  const uint64_t hugePeak = peakMegabytesShowing(huge, huge + "/wide.png", huge + "/large.tif", true);
  ASSERT_GT(smallPeak, 0u);
  ASSERT_GT(hugePeak, 0u);
  // Decoded whole, the two pictures alone would take 961 MB; made by rows they cost little more
  // than pictures of an ordinary size.
  const uint64_t allowance = 600;
  EXPECT_LT(hugePeak, smallPeak + allowance) << "small " << smallPeak << " MB, huge " << hugePeak << " MB";
  if (!kSanitized) {
    EXPECT_LT(hugePeak, 800u) << "peak " << hugePeak << " MB";
  }
}

} // namespace
