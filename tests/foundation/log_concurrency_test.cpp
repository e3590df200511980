// SPDX-License-Identifier: GPL-3.0-or-later
// Concurrent writers never interleave or lose log lines.
#include "foundation/log.h"

#include "tests/foundation/log_line.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(LogConcurrency, TwoThreadsWritingAThousandLinesEachLeaveTwoThousandWholeLines) {
  constexpr int kLinesPerThread = 1000;
  auto writer = [](const char* category) {
    for (int i = 0; i < kLinesPerThread; ++i) pm::log::writef(category, "line %d of a concurrent writer", i);
  };
  std::thread a(writer, "alpha");
  std::thread b(writer, "beta");
  a.join();
  b.join();

  const std::string content = pm::test::readFile(pm::log::filePath());
  ASSERT_FALSE(content.empty());
  ASSERT_EQ('\n', content.back());
  std::istringstream in(content);
  std::string line;
  int count = 0;
  int next[2] = {0, 0}; // each writer's lines keep their own order
  while (std::getline(in, line)) {
    // Each line must be exactly "<stamp> [alpha|beta] line N of a concurrent writer".
    ASSERT_TRUE(pm::test::hasLogStamp(line)) << line;
    const std::string rest = line.substr(24);
    int writerIndex = -1;
    std::string tail;
    for (int w = 0; w < 2; ++w) {
      const std::string head = w == 0 ? " [alpha] line " : " [beta] line ";
      if (rest.compare(0, head.size(), head) == 0) writerIndex = w, tail = rest.substr(head.size());
    }
    ASSERT_GE(writerIndex, 0) << line;
    const std::string expected = std::to_string(next[writerIndex]) + " of a concurrent writer";
    ASSERT_EQ(expected, tail) << line;
    ++next[writerIndex];
    ++count;
  }
  EXPECT_EQ(2 * kLinesPerThread, count);
}

} // namespace
