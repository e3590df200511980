// SPDX-License-Identifier: GPL-3.0-or-later
// The shadow under load from several threads at once: recordings on the shadow queue, a tree
// walk on the walk queue, lookups and answers on callers' threads, and a card leaving and coming
// back meanwhile.
#include "tests/offline/shadow_fixture.h"

#include <atomic>
#include <thread>

namespace offline_test {
namespace {

class ConcurrencyCache : public pm::offline::ThumbnailCache {
public:
  explicit ConcurrencyCache(OfflineDiskShadow*& shadow) : shadow_(shadow) {}
  bool isIdle() override { return true; }
  void moveCachedSource(const std::string&, const std::string&) override {}
  pm::offline::XMPTransformState currentTransformState(const std::string& path) override {
    // The cache's own hook, asked while the shadow asks the cache: never answered.
    if (shadow_->transformStateOf(path)) reentered = true;
    return {{false, 1}, ""};
  }
  std::vector<CachedRecipe> cachedTransformStates(const std::string&) override { return {}; }
  std::atomic<bool> reentered{false};

private:
  OfflineDiskShadow*& shadow_;
};

TEST_F(ShadowTest, RecordingsLookupsAndAWalkAtOnce) {
  for (int f = 0; f < 4; ++f)
    for (int i = 0; i < 6; ++i)
      write(card + "/F" + std::to_string(f) + "/IMG_" + std::to_string(i) + ".JPG", "jpeg");
  makeShadow();
  OfflineDiskShadow* raw = shadow.get();
  ConcurrencyCache cache(raw);
  shadow->setCache(&cache);
  installSidecarHooks();
  recordNow(card);
  for (int f = 0; f < 4; ++f) recordNow(card + "/F" + std::to_string(f));

  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      int n = 0;
      while (!done.load()) {
        const std::string folder = card + "/F" + std::to_string((t + n) % 4);
        const std::string photo = folder + "/IMG_" + std::to_string(n % 6) + ".JPG";
        shadow->offlineListing(folder);
        shadow->lookupFile(photo);
        shadow->orientationOf(photo);
        shadow->transformStateOf(photo);
        shadow->containerNameOf(photo);
        shadow->sourceIdentityOf(photo);
        if (auto path = shadow->shadowSidecarPath(photo, true)) {
          write(*path, sidecarText(n % 5, ""));
          shadow->noteOfflineSidecarWritten(photo);
        }
        ++n;
      }
    });
  }
  for (int round = 0; round < 6; ++round) {
    for (int f = 0; f < 4; ++f) {
      const std::string folder = card + "/F" + std::to_string(f);
      shadow->record(folder, scanOf(folder));
    }
    shadow->warmTree({card});
    if (round % 2 == 0) {
      goOffline();
    } else {
      comeBack();
      shadow->reconcile(card, {});
    }
  }
  comeBack();
  shadow->reconcile(card, {});
  shadow->waitUntilIdle();
  done = true;
  for (auto& t : threads) t.join();
  EXPECT_FALSE(cache.reentered.load());
  EXPECT_TRUE(volume());
  shadow->stop();
  EXPECT_TRUE(savedIndex());
}

} // namespace
} // namespace offline_test
