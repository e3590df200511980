// SPDX-License-Identifier: GPL-3.0-or-later
// Deliveries from many threads at once: conversions never exceed the gate's count, every one
// reaches the UI thread, and every conversion (a failed one too) gives its place back.
#include "tests/browser/grid/grid_store_fixture.h"

#include <atomic>

namespace pm::test {
namespace {

using GridDeliveryConcurrency = GridStoreTest;

TEST_F(GridDeliveryConcurrency, EightThreadsNeverConvertMoreThanTheGateAllows) {
  constexpr int kThreads = 8, kEach = 12;
  grid->conversionGate = std::make_shared<vxdispatch::Semaphore>(2);
  std::atomic<int> running{0}, most{0};
  grid->conversionProbe = [&] {
    const int now = ++running;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2)); // the conversion's work
    --running;
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) {
        const std::string path = "/p/" + std::to_string(t) + "-" + std::to_string(i) + ".jpg";
        grid->setThumbnail_forURL_pixelSize(i % 4 == 3 ? image(0, 0) : image(32, 24), path, 256);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_TRUE(pumpUntil([&] { return grid->pendingUploads.size() == size_t(kThreads * kEach); }));
  EXPECT_EQ(2, most.load());
  size_t failed = 0;
  for (const GridPendingUpload& u : grid->pendingUploads) failed += !u.pixels;
  EXPECT_EQ(size_t(kThreads * kEach / 4), failed);
  // Both places are free again: two immediate waits succeed, a third times out.
  auto& gate = *grid->conversionGate;
  EXPECT_EQ(0, gate.wait(vxdispatch::monotonicNowNs()));
  EXPECT_EQ(0, gate.wait(vxdispatch::monotonicNowNs()));
  EXPECT_EQ(1, gate.wait(vxdispatch::monotonicNowNs()));
}

} // namespace
} // namespace pm::test
