// SPDX-License-Identifier: GPL-3.0-or-later
// A develop write holds the sidecar's lock from its read to its replace: a rating written by
// another thread meanwhile lands after it instead of being overwritten.
#include "editor/develop_sidecar.h"

#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace pm::editor {
namespace {

// The edits that found the sidecar's lock held and began to wait for it.
std::atomic<int> sidecarLockWaits{0};
void countSidecarLockWait(const std::string&) {
  ++sidecarLockWaits;
}

TEST(DevelopSidecarConcurrency, ARatingWrittenDuringADevelopWriteIsKept) {
  const std::string dir = pm::test::makeTempDir("race");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  ASSERT_EQ(writeDevelopToSidecar(photo, developFromSidecar(std::nullopt)), ""); // the sidecar exists

  std::atomic<bool> ratingStarted{false}, ratingWritten{false};
  std::thread rater;
  sidecarLockWaits = 0;
  pm::xmp::setSidecarLockWaitHook(countSidecarLockWait);
  detail::setSidecarReadHook([&](const std::string& path) {
    if (path != photo || ratingStarted.exchange(true)) return;
    rater = std::thread([&] {
      const pm::xmp::SidecarWriteResult result =
          pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 5, photo);
      EXPECT_EQ(result.status, pm::xmp::kWriteOk) << result.message;
      ratingWritten = true;
    });
    // The rating waits for this write's lock, or (were the write unguarded) lands now, between
    // this read and the replace.
    pm::test::eventually([&] { return sidecarLockWaits > 0 || ratingWritten; });
  });
  ns::Dict develop = developFromSidecar(readSidecarText(photo));
  develop.set("cr.look", std::string("bw"));
  EXPECT_EQ(writeDevelopToSidecar(photo, develop), "");
  detail::setSidecarReadHook(nullptr);
  ASSERT_TRUE(rater.joinable());
  rater.join();
  pm::xmp::setSidecarLockWaitHook(nullptr);
  EXPECT_GE(sidecarLockWaits, 1) << "the rating waited for the develop write";

  const std::optional<std::string> text = readSidecarText(photo);
  ASSERT_TRUE(text);
  EXPECT_EQ(xmpAttribute(*text, "crs:JWLook"), std::optional<std::string>("bw")) << *text;
  pm::xmp::forgetCachedMetadata(photo);
  EXPECT_EQ(pm::xmp::ratingOf(pm::xmp::sharedSidecarManager(), photo), 5) << *text;
}

// Two develop writes of one photo, one begun while the other holds the sidecar: each changes the
// develop the other left, so both edits stay.
TEST(DevelopSidecarConcurrency, TwoDevelopUpdatesKeepBothEdits) {
  const std::string dir = pm::test::makeTempDir("update");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  std::atomic<bool> secondStarted{false}, secondWritten{false};
  std::thread second;
  std::string secondError = "not run";
  sidecarLockWaits = 0;
  pm::xmp::setSidecarLockWaitHook(countSidecarLockWait);
  detail::setSidecarReadHook([&](const std::string& path) {
    if (path != photo || secondStarted.exchange(true)) return;
    second = std::thread([&] {
      secondError = updateDevelopInSidecar(photo, [](const ns::Dict& current) {
        ns::Dict next = current;
        next.set("cr.adj.3", 40.0);
        return next;
      });
      secondWritten = true;
    });
    // The second waits for this one's lock, or (were the update unguarded) reads the old develop
    // and writes now.
    pm::test::eventually([&] { return sidecarLockWaits > 0 || secondWritten; });
  });
  EXPECT_EQ(updateDevelopInSidecar(photo,
                                   [](const ns::Dict& current) {
                                     ns::Dict next = current;
                                     next.set("cr.adj.0", 1.5);
                                     return next;
                                   }),
            "");
  detail::setSidecarReadHook(nullptr);
  ASSERT_TRUE(second.joinable());
  second.join();
  pm::xmp::setSidecarLockWaitHook(nullptr);
  EXPECT_GE(sidecarLockWaits, 1) << "the second update waited for the first";
  EXPECT_EQ(secondError, "");
  const std::optional<std::string> text = readSidecarText(photo);
  ASSERT_TRUE(text);
  EXPECT_EQ(xmpAttribute(*text, "crs:Exposure2012"), std::optional<std::string>("1.5")) << *text;
  EXPECT_EQ(xmpAttribute(*text, "crs:Contrast2012"), std::optional<std::string>("40")) << *text;
}

// Two processes setting a develop value each, at once, fifty times: both values are there every time.
TEST(DevelopSidecarConcurrency, TwoPmtoolSetsAtOnceKeepBothEdits) {
  const std::string dir = pm::test::makeTempDir("pairs");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  const std::string pmtool = pm::test::binPath("pmtool");
  for (int pair = 0; pair < 50; ++pair) {
    const std::string exposure = std::to_string(pair % 5) + ".25";
    const std::string contrast = std::to_string(10 + pair);
    int first = -1, second = -1;
    std::thread a([&] {
      first = pm::test::run({pmtool, "editor-sidecar", "set", photo, "cr.adj.0=" + exposure});
    });
    std::thread b([&] {
      second = pm::test::run({pmtool, "editor-sidecar", "set", photo, "cr.adj.3=" + contrast});
    });
    a.join();
    b.join();
    ASSERT_EQ(first, 0) << pair;
    ASSERT_EQ(second, 0) << pair;
    const std::optional<std::string> text = readSidecarText(photo);
    ASSERT_TRUE(text);
    ASSERT_EQ(xmpAttribute(*text, "crs:Exposure2012"), std::optional<std::string>(exposure)) << pair << *text;
    ASSERT_EQ(xmpAttribute(*text, "crs:Contrast2012"), std::optional<std::string>(contrast)) << pair << *text;
  }
}

} // namespace
} // namespace pm::editor
