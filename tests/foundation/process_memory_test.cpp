// SPDX-License-Identifier: GPL-3.0-or-later
// A block sized zeroed holds zeros only, fresh, reused or grown, small or large enough for its
// pages to be made present on other threads first.
#include "foundation/process_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

bool allZero(const std::vector<uint8_t>& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

TEST(ProcessMemory, ASizedBlockIsZeroedWhateverItHeldBefore) {
  struct Case {
    const char* what;
    size_t before; // bytes of 0xAB it held
    size_t count;
  } cases[] = {
      {"empty", 0, 0},
      {"small and fresh", 0, 1000},
      {"large and fresh, its pages made present first", 0, (size_t(24) << 20) + 4093},
      {"grown past what it held", 3000, (size_t(9) << 20) + 1},
      {"shrunk within what it held", (size_t(12) << 20), (size_t(5) << 20) + 7},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes(c.before, 0xAB);
    ASSERT_TRUE(pm::memory::resizeZeroed(bytes, c.count)) << c.what;
    EXPECT_EQ(bytes.size(), c.count) << c.what;
    EXPECT_TRUE(allZero(bytes)) << c.what;
  }
}

} // namespace
