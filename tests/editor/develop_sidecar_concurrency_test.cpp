// SPDX-License-Identifier: GPL-3.0-or-later
// A develop write holds the sidecar's lock from its read to its replace: a rating written by
// another thread meanwhile lands after it instead of being overwritten.
#include "editor/develop_sidecar.h"

#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace pm::editor {
namespace {

TEST(DevelopSidecarConcurrency, ARatingWrittenDuringADevelopWriteIsKept) {
  const std::string dir = pm::test::makeTempDir("race");
  const std::string photo = dir + "/p.jpg";
  ASSERT_TRUE(pm::test::writeFile(photo, "x"));
  ASSERT_EQ(writeDevelopToSidecar(photo, developFromSidecar(std::nullopt)), ""); // the sidecar exists

  std::atomic<bool> ratingStarted{false};
  std::thread rater;
  detail::setSidecarReadHook([&](const std::string& path) {
    if (path != photo || ratingStarted.exchange(true)) return;
    rater = std::thread([&] {
      const pm::xmp::SidecarWriteResult result =
          pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 5, photo);
      EXPECT_EQ(result.status, pm::xmp::kWriteOk) << result.message;
    });
    // Long enough for an unguarded rating write to land between this read and the replace.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  });
  ns::Dict develop = developFromSidecar(readSidecarText(photo));
  develop.set("cr.look", std::string("bw"));
  EXPECT_EQ(writeDevelopToSidecar(photo, develop), "");
  detail::setSidecarReadHook(nullptr);
  ASSERT_TRUE(rater.joinable());
  rater.join();

  const std::optional<std::string> text = readSidecarText(photo);
  ASSERT_TRUE(text);
  EXPECT_EQ(xmpAttribute(*text, "crs:JWLook"), std::optional<std::string>("bw")) << *text;
  pm::xmp::forgetCachedMetadata(photo);
  EXPECT_EQ(pm::xmp::ratingOf(pm::xmp::sharedSidecarManager(), photo), 5) << *text;
}

} // namespace
} // namespace pm::editor
