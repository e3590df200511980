// SPDX-License-Identifier: GPL-3.0-or-later
// Catalogue and lookup queries on eight threads while imports invalidate the caches.
#include "raw/camera_profile_catalog.h"
#include "tests/support/dcp_writer.h"
#include "tests/support/tiff_builder.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using pm::raw::CameraProfileCatalog;

// Eight readers ask about one photo and one camera while the main thread adds twenty profiles and
// drops the imported list after each. A reader only raises an atomic counter on a wrong answer,
// and the counter is judged after the join.
TEST(CameraProfileConcurrency, QueriesDuringInvalidation) {
  const std::string dir = pm::test::makeTempDir("cpc");
  const std::string root = dir + "/Imported";
  std::filesystem::create_directories(root + "/G");
  // Written before any reader starts, so each query has a non-empty right answer from the first
  // pass on and an empty one can only be an error.
  ASSERT_TRUE(pm::test::writeFile(root + "/G/a.dcp",
                                  pm::test::dcp::bytes({"Vivid", "Acme Z 1", {}, false, false, {}})));
  const std::string photo = dir + "/p.tif";
  ASSERT_TRUE(pm::test::writeFile(
      photo, pm::test::tiff::Writer(true).build(
                 {{{pm::test::tiff::text(271, "Acme"), pm::test::tiff::text(272, "Z 1")}, -1}})));
  CameraProfileCatalog::configure({{}, {}, {}, {}, root});
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&, t] {
      while (!stop) {
        if (CameraProfileCatalog::cameraKeyForFile(photo) != "Acme Z 1") ++wrong;
        if (CameraProfileCatalog::profilesForCamera("Acme Z 1").empty()) ++wrong;
        if (CameraProfileCatalog::profilesForFile(photo).empty()) ++wrong;
        // Odd threads pass no look and even threads pass "None"; both must resolve to a text.
        if (CameraProfileCatalog::resolveProfile("Vivid", t % 2 ? "" : "None", photo).empty()) ++wrong;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    const std::string src = dir + "/src" + std::to_string(i) + ".dcp";
    // Name and last field change with i, so no import meets its own content already present.
    ASSERT_TRUE(pm::test::writeFile(
        src,
        pm::test::dcp::bytes({"P" + std::to_string(i), "Acme Z 1", {}, false, false, std::to_string(i)})));
    EXPECT_TRUE(CameraProfileCatalog::importProfile(src, root, "G").imported);
    CameraProfileCatalog::invalidateImported();
  }
  // Readers loop until they see this, so it must come before the joins.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  // One profile from the start plus twenty imports.
  EXPECT_EQ(CameraProfileCatalog::profilesForCamera("Acme Z 1").size(), 21u);
  // The catalogue is static, so later tests would otherwise keep this folder.
  CameraProfileCatalog::configure({});
  CameraProfileCatalog::clearLookupCaches();
}

} // namespace
