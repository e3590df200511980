// SPDX-License-Identifier: GPL-3.0-or-later
// The profile texture cache and the stage hook under concurrent passes: every set handed out
// belongs to the record asked for, the cache never holds more than 33 sets, and replacing the
// stage hook while passes run is safe.
#include "develop/source_prepasses.h"

#include "develop/float_half.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace source_prepasses_concurrency_test {

namespace dv = pm::develop;

// Builds a table of hues × 2 × 1 cells with three floats each, so 5 hues need 30 floats. With one
// value division, the table image is as many rows high as there are hues, which lets a caller
// recognise a set by its height.
dv::JWHueSatTable tableWithHues(uint64_t hues) {
  dv::JWHueSatTable t;
  t.hueDivisions = hues, t.saturationDivisions = 2, t.valueDivisions = 1;
  t.values.assign(size_t(hues * 2 * 3), 1.0f);
  t.valid = true;
  return t;
}

TEST(SourcePassesConcurrency, CacheHandsOutTheRecordsOwnTextures) {
  dv::JWCameraProfileTextureCacheClear();
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  // Since 7 and 40 share no factor, 120 steps take each thread through all 40 keys three times,
  // with every thread starting 13 keys further on. There are more keys than the cache holds, so it
  // is emptied while other threads read it.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &wrong] {
      for (int i = 0; i < 120; ++i) {
        // 40 keys, each with its own number of hue divisions, so a mixed-up set shows.
        const int k = (i * 7 + t * 13) % 40;
        dv::JWCameraProfileStage r;
        r.hueSat = tableWithHues(uint64_t(k + 1));
        r.key = "profile-" + std::to_string(k);
        const dv::JWProfileTextureSet set = dv::JWCameraProfileTextures(r);
        // A missing image counts as wrong too. The counter is atomic and checked after the joins,
        // so the worker threads make no test assertions themselves.
        if (!set.hueSat || set.hueSat->height() != k + 1) ++wrong;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(dv::JWCameraProfileTextureCacheCount(), 33u);
  dv::JWCameraProfileTextureCacheClear();
}

TEST(SourcePassesConcurrency, ResolverReplacedWhilePassesRun) {
  auto record = std::make_shared<dv::JWCameraProfileStage>();
  record->hueSat = tableWithHues(3);
  record->gain = 2.0f;
  record->key = "replaced";
  std::vector<uint16_t> px(4 * 4 * 4, dv::floatToHalf(0.25f));
  const dv::RasterRef image = dv::Raster::makeHalf(4, 4, std::move(px));
  std::atomic<bool> stop{false};
  // Each pass ends in one of three ways: source untouched because no hook was set, a new 4 × 4
  // drawing, or anything else, which counts as odd.
  std::atomic<int> wrapped{0}, kept{0}, odd{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        // The builder is local to the round, so the threads share just the image, the counters and
        // the process-wide hook.
        dv::DevelopEffectBuilder b;
        dv::DevelopChild c;
        c.image = image;
        b.setChild("src", c);
        dv::JWCameraProfilePass(b, "p", "");
        const dv::RasterRef now = b.inputs().child(dv::DevelopChildSlot::src).image;
        if (now == image)
          ++kept;
        else if (now && now->width() == 4 && now->height() == 4)
          ++wrapped;
        else
          ++odd;
      }
    });
  // Even rounds install the resolver and odd rounds remove it, so round 199 leaves none.
  for (int i = 0; i < 200; ++i) {
    if (i % 2 == 0)
      dv::JWInstallCameraProfileStageHook(
          [record](const std::string&, const std::string&) { return record; });
    else
      dv::JWInstallCameraProfileStageHook({});
    std::this_thread::yield();
  }
  // The wait below ends only if a pass finds a resolver, so one has to stay installed here.
  dv::JWInstallCameraProfileStageHook([record](const std::string&, const std::string&) { return record; });
  while (wrapped.load() == 0) std::this_thread::yield();
  stop.store(true);
  for (std::thread& th : threads) th.join();
  dv::JWInstallCameraProfileStageHook({});
  dv::JWCameraProfileTextureCacheClear();
  EXPECT_EQ(odd.load(), 0);
  EXPECT_GT(wrapped.load(), 0);
}

} // namespace source_prepasses_concurrency_test
