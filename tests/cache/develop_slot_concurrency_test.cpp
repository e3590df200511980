// SPDX-License-Identifier: GPL-3.0-or-later
// The develop engine slot under a test clock: one develop at a time, background develops yielding
// to focused ones and to the viewer photo's missing level, the wait lines, same-photo develops,
// and stopping while requests wait.
#include "cache_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;

// Steady seconds that only the test moves; counts its reads so a test can tell a waiter started.
class TestClock {
public:
  double now() {
    reads_.fetch_add(1);
    return now_.load();
  }
  void advance(double seconds) { now_.store(now_.load() + seconds); }
  int reads() const { return reads_.load(); }

private:
  std::atomic<double> now_{1000};
  std::atomic<int> reads_{0};
};

class DevelopSlotTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = pm::test::makeTempDir("slot");
    impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
    impl->startWorkers = false;
    impl->engineClock = [this] { return clock.now(); };
    impl->start();
  }
  void TearDown() override {
    impl->stop();
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
  int foregroundWaiters() {
    std::lock_guard lock(impl->engineMutex);
    return impl->engineSlot.foregroundWaiters;
  }
  // Starts acquireDevelopEngine on its own thread; the future holds its answer.
  std::shared_future<bool> acquireLater(const std::string& path, bool foreground) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> answer = promise->get_future().share();
    threads.emplace_back([this, path, foreground, promise] {
      promise->set_value(impl->acquireDevelopEngine(path, pm::path::key(path), foreground));
    });
    return answer;
  }
  // Whether the answer came within ms: for what must still wait, a short look.
  static bool ready(const std::shared_future<bool>& f, int ms = 0) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  }
  // Waits for the answer however long a loaded or sanitized run takes; true then.
  template <class Future> static bool answered(const Future& f) {
    f.wait();
    return true;
  }
  int linesWith(const pm::cache::test::LogMark& mark, const std::string& part) {
    int n = 0;
    for (const std::string& m : mark.messages())
      if (m.find(part) != std::string::npos) ++n;
    return n;
  }

  TestClock clock;
  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  std::vector<std::thread> threads;
};

TEST_F(DevelopSlotTest, OneDevelopRunsAtATime) {
  // A clock fifty times faster than the wall keeps the background pauses after focused develops short.
  const auto origin = std::chrono::steady_clock::now();
  impl->engineClock = [origin] {
    return 50 * std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count();
  };
  std::atomic<int> inside{0}, most{0}, developed{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 6; ++t)
    workers.emplace_back([&, t] {
      const std::string path = "/shots/w" + std::to_string(t) + ".nef";
      for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(impl->acquireDevelopEngine(path, pm::path::key(path), t % 2 == 0));
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300)); // the fake develop
        inside.fetch_sub(1);
        developed.fetch_add(1);
        impl->releaseDevelopEngine();
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(developed.load(), 90);
  std::lock_guard lock(impl->engineMutex);
  EXPECT_FALSE(impl->engineSlot.busy);
  EXPECT_EQ(impl->engineSlot.foregroundWaiters, 0);
}

TEST_F(DevelopSlotTest, BackgroundYieldsWhileAForegroundDevelopWaitsAndForAMomentAfterIt) {
  ASSERT_TRUE(impl->acquireDevelopEngine("/shots/first.nef", "/shots/first.nef", true));
  auto background = acquireLater("/shots/back.nef", false);
  auto foreground = acquireLater("/shots/front.nef", true);
  ASSERT_TRUE(pm::test::eventually([&] { return foregroundWaiters() == 1; }));
  impl->releaseDevelopEngine();
  ASSERT_TRUE(answered(foreground));
  EXPECT_TRUE(foreground.get());
  EXPECT_FALSE(ready(background));
  impl->releaseDevelopEngine(); // the focused develop ends; the wall moves on, the clock does not
  EXPECT_FALSE(ready(background, 150));
  clock.advance(0.25);
  EXPECT_FALSE(ready(background, 150));
  clock.advance(0.1);
  ASSERT_TRUE(answered(background));
  EXPECT_TRUE(background.get());
  std::lock_guard lock(impl->engineMutex);
  EXPECT_TRUE(impl->engineSlot.busy);
  EXPECT_FALSE(impl->engineSlot.heldInForeground);
  EXPECT_EQ(impl->engineSlot.holderName, "back.nef");
}

TEST_F(DevelopSlotTest, ABackgroundDevelopTakesTheFreeEngineUnlessVisibleWorkCouldUseItFirst) {
  // The grid's request for another photo of the folder, needing the engine too.
  const std::string cell = pm::path::join(folder, "cell.nef");
  pm::cache::CacheWorkItem item;
  item.path = cell;
  item.pathKey = pm::path::key(cell);
  item.folderKey = pm::path::key(folder);
  item.lane = pm::cache::Lane::visible;
  item.heavy = true;
  impl->setCurrentFolder(folder);
  {
    std::lock_guard lock(impl->queueMutex);
    impl->singleQueue.push_back(item);
    impl->heavyInFlight = 2; // the asking develop and another of the walk: no pick could start it
  }
  // No clock moves: a yield would last for good.
  auto walk = acquireLater(pm::path::join(folder, "walk.nef"), false);
  ASSERT_TRUE(answered(walk));
  EXPECT_TRUE(walk.get());
  impl->releaseDevelopEngine();

  // Once the cell was asked for recently and a pick may start it, the walk's develop waits for it.
  impl->noteVisibleRequest(cell);
  {
    std::lock_guard lock(impl->queueMutex);
    impl->heavyInFlight = 1;
  }
  auto next = acquireLater(pm::path::join(folder, "walk2.nef"), false);
  EXPECT_FALSE(ready(next, 150));
  {
    std::lock_guard lock(impl->queueMutex);
    impl->singleQueue.clear(); // a worker took it
  }
  ASSERT_TRUE(answered(next));
  EXPECT_TRUE(next.get());
  impl->releaseDevelopEngine();
}

TEST_F(DevelopSlotTest, ALongWaitForTheEngineIsLoggedOnce) {
  struct Case {
    bool foreground;
    std::string line;
  };
  const Case cases[] = {
      {true, "⏳ MOTORE: waiter.nef aspetta da 10s — lo tiene holder.nef da 11s"},
      {false,
       "⏳ MOTORE (sfondo): waiter.nef aspetta da 10s — 0 in primo piano davanti, lo tiene holder.nef da 11s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.foreground ? "foreground" : "background");
    pm::cache::test::LogMark mark;
    ASSERT_TRUE(impl->acquireDevelopEngine("/shots/holder.nef", "/shots/holder.nef", true));
    const int readsBefore = clock.reads();
    auto waiter = acquireLater("/shots/waiter.nef", c.foreground);
    ASSERT_TRUE(pm::test::eventually([&] { return clock.reads() > readsBefore + 2; })); // it waits now
    // Two more looks at the clock: the waiter has gone once round its wait at the new time, and
    // said what it had to say by then.
    const auto lookedAgain = [&] {
      const int reads = clock.reads();
      return pm::test::eventually([&] { return clock.reads() > reads + 2; });
    };
    clock.advance(9.5);
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(linesWith(mark, "aspetta da 10s"), 0);
    clock.advance(1);
    ASSERT_TRUE(pm::test::eventually([&] { return mark.has(c.line); })) << pm::cache::test::logText();
    clock.advance(25);
    ASSERT_TRUE(lookedAgain());
    EXPECT_EQ(linesWith(mark, "aspetta da 10s"), 1);
    EXPECT_FALSE(ready(waiter));
    impl->releaseDevelopEngine();
    clock.advance(1); // past the pause after a focused develop
    ASSERT_TRUE(answered(waiter));
    EXPECT_TRUE(waiter.get());
    impl->releaseDevelopEngine();
  }
}

TEST_F(DevelopSlotTest, ABackgroundRequestWhosePhotoGetsSelectedWaitsInTheForeground) {
  ASSERT_TRUE(impl->acquireDevelopEngine("/shots/holder.nef", "/shots/holder.nef", false));
  const int readsBefore = clock.reads();
  auto waiter = acquireLater("/shots/picked.nef", false);
  ASSERT_TRUE(
      pm::test::eventually([&] { return clock.reads() > readsBefore + 2; })); // it waits in the background
  EXPECT_EQ(foregroundWaiters(), 0);
  impl->setSelection(std::string("/shots/picked.nef"), {"/shots/picked.nef"});
  ASSERT_TRUE(pm::test::eventually([&] { return foregroundWaiters() == 1; }));
  impl->releaseDevelopEngine();
  ASSERT_TRUE(answered(waiter));
  EXPECT_TRUE(waiter.get());
  std::lock_guard lock(impl->engineMutex);
  EXPECT_TRUE(impl->engineSlot.heldInForeground);
}

TEST_F(DevelopSlotTest, TheViewerPhotoWithoutItsLargestLevelKeepsOtherDevelopsBack) {
  const std::string viewer = pm::path::join(folder, "viewer.nef");
  const std::string other = pm::path::join(folder, "other.nef");
  ASSERT_TRUE(pm::test::writeFile(viewer, std::string(4096, 'r')));
  ASSERT_TRUE(pm::test::writeFile(other, std::string(4096, 'r')));
  impl->setViewerPhoto(viewer);
  EXPECT_TRUE(impl->viewerPhotoAwaitsViewerLevel(other));
  EXPECT_FALSE(impl->viewerPhotoAwaitsViewerLevel(viewer)); // never waits for itself

  // A focused develop of another photo lets the viewer photo go first, for at most 30 s.
  pm::cache::test::LogMark mark;
  std::atomic<bool> focusedDone{false};
  threads.emplace_back([&] {
    impl->waitWhileViewerAwaitsLevel(other);
    focusedDone = true;
  });
  ASSERT_TRUE(pm::test::eventually(
      [&] { return mark.has("⏸ MOTORE: other.nef aspetta la foto del visore (senza il suo 2048)"); }));
  // A background develop yields though the engine is free.
  auto background = acquireLater(other, false);
  EXPECT_FALSE(ready(background, 150));
  EXPECT_FALSE(focusedDone.load());
  clock.advance(29);
  EXPECT_FALSE(ready(background, 100));
  clock.advance(2);
  ASSERT_TRUE(pm::test::eventually([&] { return focusedDone.load(); }));
  ASSERT_TRUE(answered(background));
  EXPECT_TRUE(background.get());
  impl->releaseDevelopEngine();

  // The answer is kept for a quarter of a second: a failure of the viewer photo shows after it.
  clock.advance(1);
  EXPECT_TRUE(impl->viewerPhotoAwaitsViewerLevel(other));
  impl->noteFailure(viewer, 3, "test failure");
  EXPECT_TRUE(impl->viewerPhotoAwaitsViewerLevel(other));
  clock.advance(0.3);
  EXPECT_FALSE(impl->viewerPhotoAwaitsViewerLevel(other));
}

TEST_F(DevelopSlotTest, ASecondDevelopOfTheSamePhotoWaitsForTheFirst) {
  bool waited = false;
  ASSERT_TRUE(impl->beginSameSourceDevelop("key-1", "same.nef", waited));
  EXPECT_FALSE(waited);
  struct Outcome {
    bool registered = false;
    bool waited = false;
  };
  auto second = [&] {
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    const int readsBefore = clock.reads();
    threads.emplace_back([this, promise] {
      Outcome o;
      o.registered = impl->beginSameSourceDevelop("key-1", "same.nef", o.waited);
      promise->set_value(o);
    });
    EXPECT_TRUE(pm::test::eventually([&] { return clock.reads() > readsBefore + 1; }));
    return future;
  };

  // The first ends within the minute: the second registers and says how long it waited.
  pm::cache::test::LogMark mark;
  auto early = second();
  clock.advance(0.25);
  EXPECT_NE(early.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
  impl->endSameSourceDevelop("key-1");
  ASSERT_TRUE(answered(early));
  const Outcome first = early.get();
  EXPECT_TRUE(first.registered);
  EXPECT_TRUE(first.waited);
  EXPECT_TRUE(
      mark.has("⏳ CACHE: same.nef ha aspettato 250 ms lo sviluppo della stessa foto (altra richiesta)"))
      << pm::cache::test::logText();

  // The key is taken again (by that second request) and held past the minute: the third goes on alone.
  auto late = second();
  clock.advance(59);
  EXPECT_NE(late.wait_for(std::chrono::milliseconds(150)), std::future_status::ready);
  clock.advance(1.5);
  ASSERT_TRUE(answered(late));
  const Outcome alone = late.get();
  EXPECT_FALSE(alone.registered);
  EXPECT_TRUE(alone.waited);
  EXPECT_TRUE(mark.has("⏳ CACHE: same.nef aspetta da 60s lo sviluppo della stessa foto — procedo"));
  impl->endSameSourceDevelop("key-1");
  ASSERT_TRUE(impl->beginSameSourceDevelop("key-1", "same.nef", waited));
  EXPECT_FALSE(waited);
}

TEST_F(DevelopSlotTest, StoppingAnswersEveryWaitingRequest) {
  ASSERT_TRUE(impl->acquireDevelopEngine("/shots/holder.nef", "/shots/holder.nef", true));
  bool ignored = false;
  ASSERT_TRUE(impl->beginSameSourceDevelop("key-2", "held.nef", ignored));
  auto foreground = acquireLater("/shots/front.nef", true);
  auto background = acquireLater("/shots/back.nef", false);
  auto samePhoto = std::async(std::launch::async, [&] {
    bool waited = false;
    return impl->beginSameSourceDevelop("key-2", "held.nef", waited);
  });
  ASSERT_TRUE(pm::test::eventually([&] { return foregroundWaiters() == 1; }));
  pm::cache::test::LogMark mark;
  impl->stop();
  ASSERT_TRUE(answered(foreground));
  ASSERT_TRUE(answered(background));
  EXPECT_FALSE(foreground.get());
  EXPECT_FALSE(background.get());
  ASSERT_TRUE(answered(samePhoto));
  EXPECT_FALSE(samePhoto.get());
  EXPECT_FALSE(mark.has("aspetta da 60s")); // it did not wait a minute
  EXPECT_FALSE(impl->acquireDevelopEngine("/shots/late.nef", "/shots/late.nef", true));
  EXPECT_FALSE(impl->acquireDevelopEngine("/shots/late.nef", "/shots/late.nef", false));
}

} // namespace
