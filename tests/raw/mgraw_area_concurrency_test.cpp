// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows run in parallel: the incomplete-pixel counter stays exact.
#include "raw/mgraw_area.h"

#include "tests/raw/mgraw_area_support.h"

#include <gtest/gtest.h>

#include <atomic>

#include <tbb/task_arena.h>

namespace {

TEST(AreaKernelsConcurrency, IncompleteCounterIsExactOnEightThreads) {
  // Single-column windows on every other row leave one colour out of every pixel.
  pm::test::area::MosaicCase m(300, 301, 0.3f);
  const mgraw::AreaPlan vertical = mgraw::makeAreaPlan(301, 301, 1);
  const mgraw::AreaPlan horizontal = mgraw::makeAreaPlan(300, 300, 1);
  const mgraw::DevelopContext context = m.context(vertical, horizontal, 300);

  mgraw::Rgb32f serial(300, 301);
  for (uint32_t y = 0; y < serial.height; ++y) mgraw::developRow(context, y, serial.row(y));
  const uint64_t expected = m.incomplete.exchange(0);
  ASSERT_EQ(expected, 300u * 301u);

  mgraw::Rgb32f parallel(300, 301);
  tbb::task_arena arena(8);
  // oneTBB hands rows to its workers and joins them out of ThreadSanitizer's sight (the library is
  // not instrumented), so the test orders the rows' writes itself: a row starts with an acquire of
  // the count of rows done and ends by counting itself with release, and the count is read with
  // acquire before the rows are compared.
  std::atomic<uint32_t> rowsDone;
  rowsDone.store(0, std::memory_order_release);
  for (int round = 0; round < 5; ++round)
    arena.execute([&] {
      mgraw::parRows(parallel, [&](uint32_t y, float* row) {
        (void)rowsDone.load(std::memory_order_acquire);
        mgraw::developRow(context, y, row);
        rowsDone.fetch_add(1, std::memory_order_release);
      });
    });
  ASSERT_EQ(rowsDone.load(std::memory_order_acquire), 5u * parallel.height);
  EXPECT_EQ(m.incomplete.load(), 5 * expected);
  EXPECT_EQ(parallel.pixels, serial.pixels);
}

} // namespace
