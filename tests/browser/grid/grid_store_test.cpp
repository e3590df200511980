// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail store: keys, the count limit, eviction after a drawing pass, the idle trim and
// releasing the textures.
#include "tests/browser/grid/grid_store_fixture.h"
#include "win/stage/graphics/stage_graphics.h"

#include <cstdio>

namespace pm::test {
namespace {

using GridStore = GridStoreTest;

constexpr uint64_t kMiB = 1048576;

TEST_F(GridStore, KeyIsPathHashLevel) {
  EXPECT_EQ("/p/a.jpg#512", pmg::storeKey("/p/a.jpg", 512));
  EXPECT_EQ("/p/#1#2.jpg#2048", pmg::storeKey("/p/#1#2.jpg", 2048)); // the level follows the last #
  EXPECT_EQ(19u, pmg::kFolderIconName.size());
  EXPECT_EQ('\x01', pmg::kFolderIconName[0]);
  EXPECT_EQ(536870912u, grid->textures.budget);
  EXPECT_EQ(std::max<int32_t>(2, int32_t(vxdispatch::hardwareThreads()) - 2), pmg::conversionGateCount());
}

TEST_F(GridStore, CountLimitKeepsTheMostRecentlyUsed) {
  for (int i = 0; i < 3000; i++) stored("/p/" + std::to_string(i) + "#256", i % 2 == 0);
  grid->limitStoreCount();
  EXPECT_EQ(3000u, grid->store.size()); // at the limit: nothing
  stored("/p/last#256");
  grid->store["/p/0#256"].lastUse = ++grid->useCounter; // the oldest, used again
  grid->trimStoreIfNeeded();
  ASSERT_EQ(2400u, grid->store.size());
  EXPECT_EQ(1u, grid->store.count("/p/0#256"));
  EXPECT_EQ(1u, grid->store.count("/p/last#256"));
  EXPECT_EQ(0u, grid->store.count("/p/1#256"));
  EXPECT_EQ(0u, grid->store.count("/p/600#256"));
  EXPECT_EQ(1u, grid->store.count("/p/602#256")); // 601 dropped: 1..601
  EXPECT_EQ(0u, grid->store.count("/p/601#256"));
  size_t textures = 0;
  for (const auto& [key, entry] : grid->store) {
    EXPECT_EQ(entry.uploaded, grid->textures.entries.count(key) == 1) << key;
    textures += entry.uploaded;
  }
  EXPECT_EQ(textures, grid->textures.entries.size()); // dropped entries took their textures along
}

TEST_F(GridStore, CountLimitBreaksTiesByKey) {
  for (int i = 0; i < 3001; i++) stored("/p/" + std::to_string(1000 + i) + "#256");
  for (auto& [key, entry] : grid->store) entry.lastUse = 5;
  grid->limitStoreCount();
  EXPECT_EQ(0u, grid->store.count("/p/1600#256"));
  EXPECT_EQ(1u, grid->store.count("/p/1601#256"));
}

TEST_F(GridStore, SweepEvictsUndrawnTexturesOverBudgetAndNotesActivity) {
  grid->beginStoreFrame();
  stored("/p/a#2048", true, 2048, 2048); // 21.3 MiB each
  stored("/p/b#2048", true, 2048, 2048);
  grid->folderIconPixels = pixels(2048, 2048);
  grid->folderIconTexture();
  grid->beginStoreFrame(); // a new pass draws b only
  grid->textures.find("/p/b#2048");
  grid->textures.budget = 30 * kMiB;
  clock += 5;
  grid->sweepStoreAfterDraw();
  EXPECT_EQ(0u, grid->store.count("/p/a#2048"));
  EXPECT_EQ(0u, grid->textures.entries.count("/p/a#2048"));
  EXPECT_EQ(0u, grid->textures.entries.count(pmg::kFolderIconName)); // the icon can go too
  EXPECT_EQ(1u, grid->store.count("/p/b#2048"));
  EXPECT_EQ(grid->textures.bytes, grid->lastStoreBytes);
  const double noted = grid->lastStoreActivity;
  EXPECT_DOUBLE_EQ(pmg::now(), noted);
  clock += 5;
  grid->sweepStoreAfterDraw(); // nothing changed
  EXPECT_DOUBLE_EQ(noted, grid->lastStoreActivity);
  grid->scrollBarActivity = pmg::now(); // the scroll bar in use counts as activity
  clock += 1;
  grid->sweepStoreAfterDraw();
  EXPECT_DOUBLE_EQ(pmg::now(), grid->lastStoreActivity);
}

TEST_F(GridStore, IdleTrimLeavesAtMost128MiBAndLogs) {
  // 37 × 8 MiB + 4 MiB = 300 MiB, none drawn in the current pass.
  for (int i = 0; i < 37; i++) stored("/p/" + std::to_string(i) + "#1024", true, 1536, 1024);
  stored("/p/small#1024", true, 1024, 768);
  ASSERT_EQ(300 * kMiB, grid->textures.bytes);
  grid->beginStoreFrame();
  grid->sweepStoreAfterDraw(); // notes activity now
  grid->armStoreIdleTrim();
  const size_t mark = logMark();
  queue->advance(25);
  EXPECT_EQ(300 * kMiB, grid->textures.bytes); // not idle for 30 s yet
  queue->advance(20); // the check every 10 s finds 30 s of quiet by the 40th second
  EXPECT_LE(grid->textures.bytes, 128 * kMiB);
  const size_t left = grid->textures.entries.size();
  EXPECT_EQ(left, grid->store.size());
  char line[160];
  std::snprintf(line, sizeof line,
                "[stage] [PMNanoGridView] store trimmed (idle): 300 \xE2\x86\x92 %zu MB, %zu pictures let go",
                size_t(grid->textures.bytes / kMiB), 38 - left);
  const std::string log = logSince(mark);
  EXPECT_NE(std::string::npos, log.find(line)) << log;
  EXPECT_EQ(grid->textures.bytes, grid->lastStoreBytes);
  queue->advance(30); // the trim is no activity, and nothing is left to trim
  const std::string later = logSince(mark);
  EXPECT_EQ(later.find("store trimmed"), later.rfind("store trimmed")); // one trim line only
}

TEST_F(GridStore, TrimAtExactly128MiBOrWithoutContextDoesNothing) {
  for (int i = 0; i < 16; i++) stored("/p/" + std::to_string(i) + "#1024", true, 1536, 1024); // 128 MiB
  const size_t mark = logMark();
  grid->trimStore("idle");
  EXPECT_EQ(128 * kMiB, grid->textures.bytes);
  stored("/p/more#1024", true, 1536, 1024);
  view.graphicsReady = false;
  grid->trimStore("idle");
  EXPECT_EQ(136 * kMiB, grid->textures.bytes);
  EXPECT_EQ(std::string::npos, logSince(mark).find("store trimmed"));
}

TEST_F(GridStore, TexturesOfTheCurrentPassSurviveATrim) {
  grid->beginStoreFrame();
  for (int i = 0; i < 20; i++) stored("/p/" + std::to_string(i) + "#1024", true, 1536, 1024); // 160 MiB now
  grid->trimStore("idle");
  EXPECT_EQ(20u, grid->textures.entries.size());
  EXPECT_EQ(20u, grid->store.size());
}

TEST_F(GridStore, ASoftwareRendererKeepsLessInTheStore) {
  // The textures of a software renderer are the process's own memory.
  struct Software {
    Software() { pm::stage::graphics().isWarp = true; }
    ~Software() { pm::stage::graphics().isWarp = false; }
  } software;
  for (int i = 0; i < 10; i++) stored("/p/" + std::to_string(i) + "#1024", true, 1536, 1024); // 80 MiB
  grid->beginStoreFrame(); // a pass that draws none of them
  grid->sweepStoreAfterDraw();
  EXPECT_EQ(pmg::kSoftwareStoreBudgetBytes, grid->textures.budget);
  EXPECT_LE(grid->textures.bytes, 48 * kMiB);
  EXPECT_EQ(grid->textures.entries.size(), grid->store.size());
  grid->trimStore("idle");
  EXPECT_LE(grid->textures.bytes, 24 * kMiB);
  EXPECT_EQ(pmg::kSoftwareStoreBudgetBytes, grid->textures.budget); // back to the software budget
}

TEST_F(GridStore, ReleaseKeepsOnlyFailedEntries) {
  stored("/p/a#256");
  stored("/p/b#256", false);
  grid->folderIconPixels = pixels(4, 4);
  grid->folderIconTexture();
  grid->mayRequest("/p/c#256");
  grid->releaseTextures();
  EXPECT_TRUE(grid->textures.entries.empty());
  EXPECT_EQ(0u, grid->textures.bytes);
  EXPECT_TRUE(backend->rec.textures.empty()); // the graphics images went too
  ASSERT_EQ(1u, grid->store.size());
  EXPECT_EQ(1u, grid->store.count("/p/b#256"));
  EXPECT_TRUE(grid->requestTimes.empty());
}

} // namespace
} // namespace pm::test
