// SPDX-License-Identifier: GPL-3.0-or-later
// Several DNG writes from one mosaic handle at once produce identical files.
#include "fennic_ffi/fennic_ffi.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Writes the same pixels from one mosaic handle on four threads, then compares the four files byte
// for byte.
TEST(DngWriteConcurrency, WritesFromOneHandleRunTogetherAndAgree) {
  const std::string dir = pm::test::makeTempDir();
  const std::string src = dir + "/src.dng";
  std::string log;
  ASSERT_EQ(pm::test::run({pm::test::binPath("mkrawfixture"), "--out", src, "--size", "520x300", "--noise",
                           "200", "--neutral", "0.5,1,0.7"},
                          &log),
            0)
      << log;
  FennicMosaic* m = fennic_mosaic_open(src.c_str(), nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  constexpr int kWriters = 4;
  // Each thread stores into its own element, so no lock is needed; the -1 start value shows a
  // result that was not written.
  std::vector<int32_t> results(kWriters, -1);
  {
    // The jthreads join when this block ends, before the handle is freed and the files are read.
    // Without the block the writers could still be using the handle.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kWriters; ++i)
      threads.emplace_back([&, i] {
        const std::string out = dir + "/out" + std::to_string(i) + ".dng";
        results[i] = fennic_mosaic_write_dng(m, fennic_mosaic_pixels(m), out.c_str(), "Plover", nullptr);
      });
  }
  fennic_mosaic_free(m);
  const std::string first = pm::test::readFile(dir + "/out0.dng");
  ASSERT_FALSE(first.empty());
  for (int i = 0; i < kWriters; ++i) {
    EXPECT_EQ(results[i], 0);
    EXPECT_TRUE(pm::test::readFile(dir + "/out" + std::to_string(i) + ".dng") == first) << i;
  }
}

} // namespace
