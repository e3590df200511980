// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent edits of one sidecar: each edit reads, patches and replaces the file, and no
// edit may lose another's change.
#include "xmp/sidecar_edits.h"

#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_metadata.h"

#include "tests/support/test_support.h"

#include <barrier>
#include <gtest/gtest.h>
#include <thread>

namespace pm::xmp {
namespace {

TEST(SidecarEditsConcurrency, RatingAndRotationAtTheSameMomentBothLand) {
  const std::string dir = test::makeTempDir("race");
  const std::string photo = dir + "/R.CR2";
  ASSERT_EQ(writeOrientation(1, photo).status, 0);
  constexpr int kRounds = 40;
  std::barrier sync(2);
  std::thread rater([&] {
    for (int i = 0; i < kRounds; ++i) {
      sync.arrive_and_wait();
      EXPECT_EQ(writeSidecarRating(sharedSidecarManager(), i % 6, photo).status, 0);
      sync.arrive_and_wait();
      sync.arrive_and_wait(); // the main thread checks in between
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    sync.arrive_and_wait();
    EXPECT_EQ(writeOrientation(1 + i % 8, photo).status, 0);
    sync.arrive_and_wait();
    const auto record = XMPParser().parse(test::readFile(dir + "/R.xmp"));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->orientation, 1 + i % 8) << "round " << i;
    ASSERT_TRUE(record->basic);
    EXPECT_EQ(record->basic->rating, i % 6) << "round " << i;
    sync.arrive_and_wait();
  }
  rater.join();
}

} // namespace
} // namespace pm::xmp
