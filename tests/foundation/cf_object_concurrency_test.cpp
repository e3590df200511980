// SPDX-License-Identifier: GPL-3.0-or-later
// Counted objects shared between threads: atomic counting and interning under contention.
#include "foundation/compat/cf_object.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Counted : __CFObject {
  std::atomic<int>* destroyed;
  explicit Counted(std::atomic<int>* counter)
      : __CFObject(&CFKindOperations<Counted>::table), destroyed(counter) {}
  ~Counted() { destroyed->fetch_add(1); }
};

constexpr int kThreads = 8;
constexpr int kRounds = 20000;

TEST(CFObjectConcurrency, SharedObjectIsDestroyedOnceByTheLastRelease) {
  std::atomic<int> destroyed{0};
  auto* object = new Counted(&destroyed);
  for (int i = 0; i < kThreads; ++i) CFRetain(object); // one reference per thread
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < kRounds; ++i) {
        CFRetain(object);
        CFRelease(object);
      }
      CFRelease(object);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(0, destroyed.load());
  EXPECT_EQ(1, object->referenceCount.load());
  CFRelease(object);
  EXPECT_EQ(1, destroyed.load());
}

TEST(CFObjectConcurrency, InterningFromManyThreadsGivesOneObjectPerText) {
  std::vector<std::vector<CFStringRef>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&seen, t] {
      for (int i = 0; i < 200; ++i) {
        seen[t].push_back(CFStringMakeConstant(("concurrent-key-" + std::to_string(i)).c_str()));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[0], seen[t]);
  EXPECT_EQ("concurrent-key-7", seen[0][7]->text);
}

} // namespace
