// SPDX-License-Identifier: GPL-3.0-or-later
// Sidecar lookup under concurrent writes: readers see a consistent index while write scopes
// commit journal records in the same folder.
#include "xmp/sidecar_lookup.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace pm::xmp;

TEST(SidecarLookupConcurrency, ReadersAndWritersShareOneFolder) {
  std::string dir = pm::test::makeTempDir("concurrent");
  constexpr int kPhotos = 40;
  for (int i = 0; i < kPhotos; ++i)
    ASSERT_TRUE(pm::test::writeFile(dir + "/P" + std::to_string(i) + ".CR2", "r"));
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread writer([&] {
    for (int i = 0; i < kPhotos; ++i) {
      std::string sidecar = dir + "/P" + std::to_string(i) + ".xmp";
      SidecarWriteScope scope(sidecar, dir + "/.tmp");
      pm::test::writeFile(sidecar, "x");
      scope.commit();
    }
    stop = true;
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    // The number t is copied because the loop goes on changing it. Each reader takes its own third
    // of the photos, so reader 1 looks up P1, P4 and so on up to P37.
    readers.emplace_back([&, t] {
      while (!stop) {
        for (int i = t; i < kPhotos; i += 3) {
          std::string photo = dir + "/P" + std::to_string(i) + ".CR2";
          auto found = findSidecar(photo);
          // Finding nothing is accepted here, since the writer may not have reached that photo
          // yet. What counts as wrong is the path of another file.
          if (found && *found != dir + "/P" + std::to_string(i) + ".xmp") ++wrong;
          sidecarPathForWriting(photo);
        }
      }
    });
  }
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong.load(), 0);
  // The writer has been joined by now and its scopes are committed, so a sidecar that is not found
  // fails the test here, unlike in the readers' loop.
  for (int i = 0; i < kPhotos; ++i)
    EXPECT_EQ(findSidecar(dir + "/P" + std::to_string(i) + ".CR2"), dir + "/P" + std::to_string(i) + ".xmp");
}

} // namespace
