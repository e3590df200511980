// SPDX-License-Identifier: GPL-3.0-or-later
// The embedded preview racing the cache's answer across threads: whatever the order, no preview
// reaches the grid after the cache's answer for the same request.
#include "browser/viewer/grid_thumbnails.h"
#include "tests/browser/viewer/grid_fakes.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <thread>

namespace pm::test {
namespace {

using pm::browser::GridThumbnailServices;

TEST(GridThumbnailRace, NoPreviewAfterTheCachesAnswer) {
  GridPanelServices panels;
  FakeGridSurface grid;
  auto cached = std::make_shared<vxlib::imageio::Image>();
  cached->width = cached->height = 1;
  cached->rowBytes = 4;
  cached->pixels = {1, 2, 3, 255};

  // The cache answers on a thread of its own, in the order the requests came.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<GridThumbnailServices::Completion> pending;
  bool done = false;
  std::thread cacheThread([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return done || !pending.empty(); });
      if (pending.empty()) return;
      auto completion = std::move(pending.front());
      pending.pop_front();
      lock.unlock();
      completion(cached, std::nullopt);
      lock.lock();
    }
  });

  pm::browser::resetGridThumbnailServices();
  GridThumbnailServices s;
  s.loadIntoMemory = [&](const std::string&, int32_t, GridThumbnailServices::Completion completion) {
    std::lock_guard<std::mutex> guard(mutex);
    pending.push_back(std::move(completion));
    wake.notify_one();
  };
  s.embeddedPreview = [](const std::string&, int64_t, vxlib::imageio::Image& out) {
    out.width = out.height = 1;
    out.rowBytes = 4;
    out.pixels = {9, 9, 9, 255};
    return true;
  };
  s.steadySeconds = [] { return 0.0; };
  pm::browser::installGridThumbnailServices(std::move(s));

  constexpr int kRequests = 300;
  for (int i = 0; i < kRequests; ++i)
    pm::browser::requestImageThumbnail(&grid, "/race/" + std::to_string(i) + ".cr2", 256);
  pm::browser::thumbnailPool().waitUntilIdle();
  {
    std::lock_guard<std::mutex> guard(mutex);
    done = true;
  }
  wake.notify_all();
  cacheThread.join();

  std::map<std::string, int> answered; // path → answers seen so far
  for (const GridCall& c : grid.calls()) {
    if (c.kind == "thumb+key") {
      ++answered[c.target];
      EXPECT_EQ(c.image, GridImage(cached));
    } else if (c.kind == "thumb") {
      EXPECT_EQ(answered[c.target], 0) << "a preview of " << c.target << " arrived after the cache's answer";
    }
  }
  EXPECT_EQ(answered.size(), size_t(kRequests));
  for (const auto& [path, n] : answered) EXPECT_EQ(n, 1) << path;
  pm::browser::resetGridThumbnailServices();
}

} // namespace
} // namespace pm::test
