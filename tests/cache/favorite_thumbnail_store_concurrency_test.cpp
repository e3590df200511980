// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite thumbnail store under calls from many threads while tiles answer from another,
// and its end while answers are still coming.
#include "cache/favorite_thumbnail_store.h"
#include "cache/mosaic_tile_source.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace favorite_store_concurrency_test {

using pm::cache::FavoriteThumbnailStore;
using pm::cache::MosaicTileSource;

// Answers every request on its own thread, in order; it outlives the stores that use it.
class ThreadedTiles : public MosaicTileSource {
public:
  ThreadedTiles() : thread_([this] { run(); }) {}
  // Stops in a fixed order: the flag is set under the lock so run() cannot miss it between its
  // test and its sleep, and the join returns once every queued completion has run.
  ~ThreadedTiles() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  TileImage cachedMosaicTile(const std::string&, int) override { return nullptr; }

  void loadFolderMosaicTile(const std::string&, TileCompletion completion) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(completion));
    }
    wake_.notify_all();
  }

  size_t answered() { return answered_.load(); }

private:
  void run() {
    auto tile = std::make_shared<vxlib::imageio::Image>();
    tile->width = tile->height = 8;
    // Four bytes a pixel: 8 * 4 = 32 a row, 32 * 8 = 256 bytes in all. The one image is shared by
    // all answers.
    tile->rowBytes = 32;
    tile->pixels.assign(32 * 8, 200);
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping alone does not end the loop, so requests left by a store that has gone are still
      // answered.
      if (queue_.empty()) return; // stopping, everything answered
      TileCompletion completion = std::move(queue_.front());
      queue_.pop_front();
      // The completion runs unlocked: one that asked for another tile would otherwise block on
      // mutex_, which this thread would be holding.
      lock.unlock();
      completion(tile);
      ++answered_;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<TileCompletion> queue_;
  bool stopping_ = false;
  std::atomic<size_t> answered_{0};
  // Declared last so that the mutex, queue and flags exist before the thread starts to use them.
  std::thread thread_;
};

TEST(FavoriteThumbnailStoreConcurrency, ManyCallersAndLateAnswers) {
  const std::string root = pm::test::makeTempDir("favc");
  std::vector<std::string> folders;
  for (int f = 0; f < 3; ++f) {
    const std::string folder = pm::path::join(root, "F" + std::to_string(f));
    std::filesystem::create_directories(folder);
    // Folder f gets f + 3 photos: F0 three, F1 four, F2 five. The settling check below counts on
    // this.
    for (int i = 0; i <= f + 2; ++i) {
      const std::string photo = folder + "/p" + std::to_string(i) + ".jpg";
      ASSERT_TRUE(pm::test::writeFile(photo, "xx"));
      timespec times[2] = {{1'600'000'000 + i, 0}, {1'600'000'000 + i, 0}};
      ::utimensat(AT_FDCWD, photo.c_str(), times, 0);
    }
    folders.push_back(folder);
  }

  ThreadedTiles tiles;
  std::atomic<int> notices{0};
  // Both rounds use the same Store folder, so the second store can find files the first one wrote.
  for (int round = 0; round < 2; ++round) {
    FavoriteThumbnailStore::Config config;
    config.folder = pm::path::join(root, "Store");
    config.tiles = &tiles;
    config.onChanged = [&](const std::string&) { ++notices; };
    config.invalidationDelaySeconds = 0.001;
    FavoriteThumbnailStore store(config);

    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
      callers.emplace_back([&, t] {
        for (int i = 0; i < 40; ++i) {
          const std::string& folder = folders[(t + i) % folders.size()];
          // The four threads start at cases 0, 2, 4 and 1. With 5 cases and 3 folders, any 15
          // steps in a row take a thread through every pairing, so 40 steps cover them all at
          // least twice.
          switch ((t * 7 + i) % 5) {
          case 0:
            store.refresh(folder, true);
            break;
          case 1:
            store.noteCacheInvalidated(folder + "/p0.jpg");
            break;
          case 2:
            store.forget(folder);
            break;
          case 3:
            store.loadPersisted({folder});
            break;
          default:
            (void)store.previewFor(folder);
            (void)store.previewImageFor(folder);
            break;
          }
        }
      });
    // The callers hold references to this round's store and must end before it does.
    for (auto& caller : callers) caller.join();

    if (round == 0) {
      // Let the first store settle: every folder ends with its counts.
      for (const auto& folder : folders) store.refresh(folder, true);
      EXPECT_TRUE(pm::test::eventually(
          [&] {
            bool settled = true;
            for (size_t f = 0; f < folders.size(); ++f)
              settled = settled && store.countFor(folders[f]) == static_cast<int64_t>(f + 3) &&
                        store.previewImageFor(folders[f]);
            // Asks again on each failed look, because a refresh that comes while a folder's tiles
            // are still being gathered is turned away.
            if (!settled)
              for (const auto& folder : folders) store.refresh(folder, true);
            return settled;
          },
          std::chrono::milliseconds(20)));
    }
    // The second store ends with answers still queued in the tile source.
  }
  EXPECT_GT(notices.load(), 0);
}

} // namespace favorite_store_concurrency_test
