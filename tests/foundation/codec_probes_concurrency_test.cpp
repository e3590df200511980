// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent first use of the codec probe and the HEIF summary: one run, one record, one log line.
#include "foundation/imageio/codec_probes.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Lets eight threads ask for the HEIF summary and the codec probe at the same moment, compares the
// addresses they get, and then searches the log for the summary's line, which must be there
// exactly once.
TEST(CodecProbesConcurrency, FirstCallersShareOneRun) {
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<const vxlib::imageio::HeifSupport*> seen(kThreads, nullptr);
  std::vector<const vxlib::imageio::CodecProbes*> probes(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      // Each thread waits until all have counted themselves in, so that the first calls overlap.
      // Fewer threads than kThreads would leave this spinning for ever.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      seen[i] = &vxlib::imageio::heifSupport();
      probes[i] = &vxlib::imageio::probeCodecs();
    });
  for (std::thread& t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) {
    EXPECT_EQ(seen[0], seen[i]);
    EXPECT_EQ(probes[0], probes[i]);
  }
  const std::string line = "[image] HEIC decode: ";
  const std::string log = pm::test::readFile(pm::log::filePath());
  const size_t at = log.find(line);
  ASSERT_NE(std::string::npos, at) << log;
  EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << log;
}

} // namespace
