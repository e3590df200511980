// SPDX-License-Identifier: GPL-3.0-or-later
// The texture preloader's warm-image store: lookups, stale loads, caps, far eviction and its
// throttled messages; and the 512 window of a pass.
#include "cache/texture_preloader_impl.h"
#include "tests/cache/cache_test_support.h"
#include "tests/cache/service_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using pm::cache::ImagePtr;
using pm::cache::TexturePreloader;
using Impl = pm::cache::TexturePreloader::Impl;

// Each call makes a new image, so tests can tell two stored ones apart by pointer.
ImagePtr tinyImage() {
  return std::make_shared<const vxlib::imageio::Image>(pm::cache::test::gradientImage(2, 2));
}

// Three digits keep the byte order of the keys equal to the order of the numbers, which the
// eviction tie at equal distance relies on.
std::string photo(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "/photos/trip/img_%03d.jpg", i);
  return name;
}

// A store without a worker; the clock is the test's.
struct Store {
  double clock = 500.0;
  std::shared_ptr<Impl> impl;

  Store() {
    TexturePreloader::Config config;
    // The clock is read through the captured pointer, so a Store must stay where it was built.
    config.now = [this] { return clock; };
    impl = std::make_shared<Impl>(std::move(config));
    impl->self = impl;
  }
  // Positions of the current pass: photo(i) at i.
  void order(int count) {
    std::lock_guard lock(impl->storeMutex);
    for (int i = 0; i < count; ++i) impl->folderOrder[photo(i)] = i;
  }
  // Behaves like a load that starts and ends now: the touch number is read under the lock, which
  // is let go before storeWarm checks that number against later forgets and clears.
  bool store(const std::string& path, int size) {
    uint64_t seq = 0;
    {
      std::lock_guard lock(impl->storeMutex);
      seq = impl->touchSeq;
    }
    return impl->storeWarm(tinyImage(), path, size, seq);
  }
  size_t count(int size) {
    std::lock_guard lock(impl->storeMutex);
    return (size == 256 ? impl->warm256 : impl->warm512).size();
  }
};

// Sizes other than 256, such as 1024 and 128, are answered from the 512 map. The doubled slash in
// the lookup finds the same key, while a change of letter case does not.
TEST(TexturePreloaderStore, WarmImageReadsThe256MapOnlyFor256) {
  Store s;
  const auto small = tinyImage();
  const auto large = tinyImage();
  ASSERT_TRUE(s.impl->storeWarm(small, "/p/a.jpg", 256, 0));
  ASSERT_TRUE(s.impl->storeWarm(large, "/p/a.jpg", 512, 0));
  const struct {
    int size;
    ImagePtr expected;
  } cases[] = {{256, small}, {512, large}, {1024, large}, {128, large}};
  for (const auto& c : cases) EXPECT_EQ(s.impl->warmImage("/p//a.jpg", c.size), c.expected) << c.size;
  EXPECT_EQ(s.impl->warmImage("/p/A.jpg", 256), nullptr) << "keys are byte-exact";
  s.impl->forget("/p/a.jpg");
  EXPECT_EQ(s.impl->warmImage("/p/a.jpg", 256), nullptr);
  EXPECT_EQ(s.impl->warmImage("/p/a.jpg", 512), nullptr);
}

TEST(TexturePreloaderStore, AnImageLoadedAcrossForgetOrClearIsNotStored) {
  Store s;
  struct Case {
    const char* what;
    std::function<void(Impl&)> during;
    bool stored;
  };
  const Case cases[] = {
      {"nothing", [](Impl&) {}, true},
      {"forget of the photo", [](Impl& impl) { impl.forget("/p/a.jpg"); }, false},
      {"forget of another photo", [](Impl& impl) { impl.forget("/p/b.jpg"); }, true},
      {"clear", [](Impl& impl) { impl.clearAll(); }, false},
  };
  for (const auto& c : cases) {
    // Empties what the last case stored. It comes before the number is read, so it does not count
    // against the load.
    s.impl->clearAll();
    uint64_t seq = 0;
    {
      std::lock_guard lock(s.impl->storeMutex);
      seq = s.impl->touchSeq;
    }
    c.during(*s.impl);
    EXPECT_EQ(s.impl->storeWarm(tinyImage(), "/p/a.jpg", 256, seq), c.stored) << c.what;
    EXPECT_EQ(s.impl->warmImage("/p/a.jpg", 256) != nullptr, c.stored) << c.what;
  }
  // A load begun after the forget is stored.
  EXPECT_TRUE(s.store("/p/a.jpg", 256));
}

TEST(TexturePreloaderStore, ForgetMarksKeepTheLatest1024Once4096PileUp) {
  Store s;
  for (int i = 0; i < 4096; ++i) s.impl->forget("/p/" + std::to_string(i));
  {
    std::lock_guard lock(s.impl->storeMutex);
    EXPECT_EQ(s.impl->touchedAt.size(), 4096u);
  }
  // The 4097th mark sets off the trim. The newest 1024 are "last" and the 1023 from 3073 to 4095,
  // so 3072 is the newest one gone.
  s.impl->forget("/p/last");
  std::lock_guard lock(s.impl->storeMutex);
  EXPECT_EQ(s.impl->touchedAt.size(), 1024u);
  EXPECT_EQ(s.impl->touchedAt.count("/p/3072"), 0u);
  EXPECT_EQ(s.impl->touchedAt.count("/p/3073"), 1u);
  EXPECT_EQ(s.impl->touchedAt.count("/p/last"), 1u);
}

// The 256 map holds up to 192 images; one more trims it to 90 %, 172.8 cut to 172, so 21 go.
// Photos without a position count as farthest.
TEST(TexturePreloaderStore, The193rdImageTrimsTo172FarthestFirst) {
  struct Case {
    int centre;
    int known;   // photo(0) ... photo(known - 1) have positions
    int unknown; // further photos outside the current list
    std::vector<int> evicted;
  };
  std::vector<int> upper; // centre 0: the three unknown ones, then positions 189 down to 172
  for (int i = 172; i < 190; ++i) upper.push_back(i);
  for (int i = 190; i < 193; ++i) upper.push_back(i);
  std::vector<int>
      sides; // centre 96 of 0 ... 192: both ends inwards, the tie at distance 86 to the lower key
  // Photos 10 and 182 are both 86 from the centre; the lower key goes, giving 11 from this end and
  // 10 from the other.
  for (int i = 0; i <= 10; ++i) sides.push_back(i);
  for (int i = 183; i <= 192; ++i) sides.push_back(i);
  const Case cases[] = {{0, 190, 3, upper}, {96, 193, 0, sides}};
  for (const auto& c : cases) {
    Store s;
    s.order(c.known);
    s.impl->noteVisibleRange(10, c.centre);
    // The store reports true even for the last photo, which the trim it sets off evicts at once in
    // both cases.
    for (int i = 0; i < c.known + c.unknown; ++i) ASSERT_TRUE(s.store(photo(i), 256));
    EXPECT_EQ(s.count(256), 172u) << c.centre;
    for (int i = 0; i < c.known + c.unknown; ++i) {
      const bool evicted = std::find(c.evicted.begin(), c.evicted.end(), i) != c.evicted.end();
      EXPECT_EQ(s.impl->warmImage(photo(i), 256) == nullptr, evicted)
          << "centre " << c.centre << " photo " << i;
    }
  }
}

TEST(TexturePreloaderStore, The512CapFollowsTheLargestVisibleCount) {
  struct Case {
    std::vector<int> visibleCounts;
    int cap;
  };
  // The cap is three times the largest count seen, kept within 96 and 192: 33 gives 99, 1000 gives
  // 192, and a later 10 does not lower the 150 set by 50.
  const Case cases[] = {{{}, 96}, {{32}, 96}, {{33}, 99}, {{50, 10}, 150}, {{64}, 192}, {{1000}, 192}};
  for (const auto& c : cases) {
    Store s;
    for (const int count : c.visibleCounts) s.impl->noteVisibleRange(count, 0);
    EXPECT_EQ(Impl::cap512(s.impl->maxVisible), c.cap);
    for (int i = 0; i < c.cap; ++i) ASSERT_TRUE(s.store(photo(i), 512));
    EXPECT_EQ(s.count(512), static_cast<size_t>(c.cap)) << c.cap;
    ASSERT_TRUE(s.store(photo(c.cap), 512));
    // 0.9 of the cap, cut to a whole number: 96 keeps 86, 99 keeps 89.
    EXPECT_EQ(s.count(512), static_cast<size_t>(0.9 * c.cap)) << c.cap;
  }
}

// A 512 x 384 level takes 0.75 MiB, so the 22nd brings the map to 16.5 MiB. Trimming goes down to
// at most 14.4 MiB, 90 % of 16, which 19 levels (14.25) meet and 20 (15) do not.
TEST(TexturePreloaderStore, LargeLevelsAreTrimmedByTheirBytesFarthestFirst) {
  struct Case {
    int size;    // the map
    int width;   // of each stored level, 4:3
    int stored;  // the first store over the byte cap
    size_t kept; // at most 90 % of the byte cap
    const char* line;
  };
  // 16 MiB of 512 × 384 levels is 21.3 of them, 4 MiB of 256 × 192 ones 21.3.
  const Case cases[] = {{512, 512, 22, 19, "512px: 3 far image(s) evicted - 19/96 resident"},
                        {256, 256, 22, 19, "256px: 3 far image(s) evicted - 19/192 resident"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Store s;
    s.order(c.stored);
    s.impl->noteVisibleRange(10, 0);
    // One image is shared by all entries, and its bytes count once for each entry.
    const ImagePtr level = std::make_shared<const vxlib::imageio::Image>(
        pm::cache::test::gradientImage(c.width, c.width * 3 / 4));
    pm::cache::test::LogMark mark;
    for (int i = 0; i < c.stored; ++i) {
      uint64_t seq = 0;
      {
        std::lock_guard lock(s.impl->storeMutex);
        seq = s.impl->touchSeq;
      }
      ASSERT_TRUE(s.impl->storeWarm(level, photo(i), c.size, seq));
      EXPECT_EQ(s.count(c.size), i + 1 < c.stored ? size_t(i + 1) : c.kept);
    }
    for (int i = 0; i < c.stored; ++i)
      EXPECT_EQ(s.impl->warmImage(photo(i), c.size) != nullptr, size_t(i) < c.kept) << i;
    // The second number in the line is the cap on images, though bytes set off the trim.
    EXPECT_TRUE(mark.has(c.line, "PRELOADER")) << pm::cache::test::logText();
  }
}

// One throttle serves both maps, but evictions are summed per map. The 256 overflows at 500.0,
// 500.5 and 501.1 evict 21 each: the first is logged, the other two come out together as 42.
TEST(TexturePreloaderStore, EvictionMessagesAreThrottledToOneASecond) {
  Store s;
  s.order(400);
  const pm::cache::test::LogMark mark;
  int next = 0;
  const auto overflow = [&] { // stores until the 256 map overflows once
    while (s.count(256) < 192) ASSERT_TRUE(s.store(photo(next++), 256));
    ASSERT_TRUE(s.store(photo(next++), 256));
  };
  overflow();
  s.clock += 0.5;
  overflow();
  s.clock += 0.4;
  for (int i = 0; i < 97; ++i) ASSERT_TRUE(s.store(photo(300 + i), 512)); // the 512 map: 11 evicted, silently
  s.clock += 0.2;
  overflow();
  EXPECT_EQ(mark.messages("PRELOADER"),
            (std::vector<std::string>{"256px: 21 far image(s) evicted - 172/192 resident",
                                      "256px: 42 far image(s) evicted - 172/192 resident"}));
  s.clock += 1.0;
  // Eleven photos not in the 512 map take it from 86 to 97 again. The 11 evicted now and the 11
  // held back earlier make the 22.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(s.store(photo(397 - i), 512));
  const auto lines = mark.messages("PRELOADER");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "512px: 22 far image(s) evicted - 86/96 resident");
}

TEST(TexturePreloaderStore, ClearEmptiesBothMapsAndLogsTheirCounts) {
  Store s;
  ASSERT_TRUE(s.store("/p/a.jpg", 256));
  ASSERT_TRUE(s.store("/p/b.jpg", 256));
  ASSERT_TRUE(s.store("/p/a.jpg", 512));
  const pm::cache::test::LogMark mark;
  s.impl->clearAll();
  EXPECT_EQ(s.count(256) + s.count(512), 0u);
  EXPECT_EQ(mark.messages("PRELOADER"), std::vector<std::string>{"Cache cleared (2 @ 256px + 1 @ 512px)"});
}

// The window is half-open, as wide as the 512 cap, centred on the visible centre and pushed back
// inside the list: 500 gives 452 to 548, 990 gives 904 to 1000. With 64 visible it is 192 wide,
// and a list no longer than the cap is taken whole.
TEST(TexturePreloaderPass, The512WindowFollowsTheVisibleCentre) {
  struct Case {
    int n;
    int centre;
    int visible;
    std::pair<int, int> window;
  };
  const Case cases[] = {
      {1000, 10, 20, {0, 96}},       {1000, 500, 20, {452, 548}},
      {1000, 990, 20, {904, 1000}},  {1000, -5, 20, {0, 96}},
      {1000, 5000, 64, {808, 1000}}, {96, 50, 0, {0, 96}},
      {150, 140, 50, {0, 150}},      {0, 0, 0, {0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Impl::window512(c.n, c.centre, c.visible), c.window)
        << c.n << " " << c.centre << " " << c.visible;
}

} // namespace
