// SPDX-License-Identifier: GPL-3.0-or-later
// Thumbnail lookup for drawing: the level for a cell, the 30-second request throttle on the UI
// clock, failed and stale levels, the fallback to another stored level, and the folder icon.
#include "tests/browser/grid/grid_store_fixture.h"

namespace pm::test {
namespace {

// Tests put levels of one photo in place with stored(), look them up with textureForItem and
// compare the returned pointer with the entry in grid->textures. Two maps under the same keys must
// agree before a level is drawn: grid->store, the index with uploaded, stale, sequence and
// lastUse, and grid->textures, which holds the texture itself. Several tests change just one of
// them to see how the lookup recovers. Requests are read from requests(), and time passes only
// when a test adds to clock.
class GridLookup : public GridStoreTest {
protected:
  JWGridItem item = gridItem("a.jpg");
  std::string key(int64_t level) const { return pmg::storeKey(item.path, level); }
  // at() throws for a level that has no texture, so an expected level that was lost fails the test
  // instead of comparing as null.
  const nui::ImageStore::Entry* texture(int64_t level) { return &grid->textures.entries.at(key(level)); }
};

TEST_F(GridLookup, PixelSizeFollowsCellTimesScale) {
  struct Case {
    double cell, scale;
    int64_t level;
  } cases[] = {{280, 2, 512},  {150, 2, 256},   {280, 2.5, 1024}, {1024, 1.5, 2048}, {640, 1, 512},
               {641, 1, 1024}, {1280, 1, 1024}, {280, 0, 512} /* no draw yet: scale read as 2 */};
  // A level serves up to 1.25 times its own size: 280 x 2 = 560 still takes 512, as does 640,
  // while 641 goes to 1024. In the same way 1280 stays at 1024 and 1024 x 1.5 = 1536 needs 2048.
  for (const Case& c : cases) {
    grid->cellSize = c.cell;
    grid->scale_ = c.scale;
    EXPECT_EQ(c.level, grid->thumbnailPixelSize()) << c.cell << " x " << c.scale;
  }
}

TEST_F(GridLookup, MissingLevelIsAskedOnceEveryThirtySeconds) {
  EXPECT_EQ(nullptr, grid->textureForItem(item, 512, true));
  EXPECT_EQ(nullptr, grid->textureForItem(item, 512, true)); // the next frame
  EXPECT_EQ(1u, requests().size());
  EXPECT_EQ("request image-/p/a.jpg 512", requests()[0]);
  clock += 29;
  grid->textureForItem(item, 512, true);
  EXPECT_EQ(1u, requests().size());
  // The limit is inclusive: 29 seconds after the request is too early, exactly 30 is enough.
  clock += 1;
  grid->textureForItem(item, 512, true);
  EXPECT_EQ(2u, requests().size());
  grid->textureForItem(item, 256, true); // another level has its own time
  EXPECT_EQ(3u, requests().size());
}

TEST_F(GridLookup, WithoutRequestNothingIsAskedOrNoted) {
  grid->textureForItem(item, 512, false);
  EXPECT_TRUE(requests().empty());
  // A time noted here would hold back the first real request for this level.
  EXPECT_TRUE(grid->requestTimes.empty());
  grid->setDelegate(nullptr); // without a delegate the time is still noted
  grid->textureForItem(item, 512, true);
  EXPECT_EQ(1u, grid->requestTimes.count(key(512)));
}

TEST_F(GridLookup, StoredLevelIsDrawnWithItsEntryAndMarkedUsed) {
  stored(key(512));
  GridStoreEntry& e = grid->store[key(512)];
  e.transform = "r1";
  e.hasTransform = true;
  grid->textures.frame = 7;
  uint64_t sequence = 0;
  // The outputs start with values the lookup must overwrite, so an output left untouched shows up.
  std::string transform = "old";
  bool has = false;
  EXPECT_EQ(texture(512), grid->textureForItem(item, 512, true, &sequence, &transform, &has));
  EXPECT_EQ(e.sequence, sequence);
  EXPECT_EQ("r1", transform);
  EXPECT_TRUE(has);
  // The lookup raises useCounter and stores it in lastUse, which makes this entry the most
  // recently used one.
  EXPECT_EQ(grid->useCounter, e.lastUse);
  EXPECT_EQ(7u, texture(512)->lastUsedFrame);
  EXPECT_TRUE(requests().empty());
  // Nothing to draw: the outputs are reset.
  EXPECT_EQ(nullptr, grid->textureForItem(gridItem("b.jpg"), 512, false, &sequence, &transform, &has));
  EXPECT_EQ(UINT64_MAX, sequence);
  EXPECT_EQ("", transform);
  EXPECT_FALSE(has);
}

TEST_F(GridLookup, StaleLevelIsDrawnAndAskedForAtMostEveryThirtySeconds) {
  stored(key(512));
  // A stale entry keeps its texture, so the old pixels stay on screen while new ones are
  // requested.
  grid->store[key(512)].stale = true;
  EXPECT_EQ(texture(512), grid->textureForItem(item, 512, true));
  EXPECT_EQ(texture(512), grid->textureForItem(item, 512, true));
  EXPECT_EQ(1u, requests().size());
}

TEST_F(GridLookup, EvictedLevelIsForgottenAskedForAndFallsBack) {
  stored(key(256));
  stored(key(512));
  grid->textures.remove(vg, key(512)); // evicted behind the index's back
  EXPECT_EQ(texture(256), grid->textureForItem(item, 512, true));
  // count() is needed here, because store[...] would insert the entry again.
  EXPECT_EQ(0u, grid->store.count(key(512)));
  EXPECT_EQ(1u, requests().size());
}

TEST_F(GridLookup, FailedLevelIsNeverAskedForAndTheBestOtherLevelIsDrawn) {
  struct Case {
    std::vector<int64_t> levels;
    int64_t wanted, drawn; // 0: nothing
  } cases[] = {
      {{512, 2048}, 1024, 512}, // the largest below
      {{2048}, 1024, 2048},     // else the smallest above
      {{256, 512}, 1024, 512},  {{512, 1024, 2048}, 256, 512}, {{}, 1024, 0},
  };
  for (const Case& c : cases) {
    // Both maps are emptied, otherwise levels of the previous case could serve as fallbacks.
    grid->releaseTextures();
    grid->store.clear();
    for (int64_t level : c.levels) stored(key(level));
    // The wanted level is recorded as failed. With 1024 wanted and 512 and 2048 stored, the lookup
    // takes 512; with 256 wanted nothing lies below, so it takes 512 as the nearest above.
    stored(key(c.wanted), false);
    const uint64_t before = grid->useCounter;
    const nui::ImageStore::Entry* tex = grid->textureForItem(item, c.wanted, true);
    if (c.drawn) {
      EXPECT_EQ(texture(c.drawn), tex) << c.wanted;
      EXPECT_GT(grid->store[key(c.drawn)].lastUse, before);
    } else {
      EXPECT_EQ(nullptr, tex);
    }
    clock += 31; // past any throttle: still never asked
    grid->textureForItem(item, c.wanted, true);
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(GridLookup, FallbackIgnoresFailedAndTexturelessLevels) {
  stored(key(256));
  stored(key(1024), false);
  stored(key(2048));
  grid->textures.remove(vg, key(2048));
  EXPECT_EQ(texture(256), grid->textureForItem(item, 512, false));
}

// A cell's hit record skips the key searches on its next frames; whatever changed in between, it
// must give what the searches give.
TEST_F(GridLookup, ACellsHitRecordGivesWhatTheSearchesGiveWhateverChangedBetweenFrames) {
  const JWGridItem other = gridItem("b.jpg");
  struct Case {
    const char* name;
    std::function<void()> change;
    bool otherItem;  // the cell's index holds another photo now
    int64_t wanted;  // the level the cell asks for
    int64_t drawn;   // the level drawn (of the cell's photo), 0: nothing
    size_t requests; // asked of the delegate since the change
  };
  const Case cases[] = {
      {"nothing", [] {}, false, 512, 512, 0},
      {"the texture evicted behind the index's back", [&] { grid->textures.remove(vg, key(512)); }, false,
       512, 256, 1},
      {"the texture replaced by a new upload", [&] { stored(key(512)); }, false, 512, 512, 0},
      {"newer pixels on their way", [&] { grid->store[key(512)].stale = true; }, false, 512, 512, 1},
      {"the index entry let go and made again beside its texture",
       [&] {
         // Erasing and inserting gives a new index entry under the same key, so whatever the hit
         // record kept from the old one is out of date. The texture stays, so 512 is still drawn,
         // now with the new sequence, and nothing is asked.
         grid->store.erase(key(512));
         GridStoreEntry& e = grid->store[key(512)];
         e.uploaded = true;
         e.sequence = ++grid->installSequence;
       },
       false, 512, 512, 0},
      {"the index cleared", [&] { grid->store.clear(); }, false, 512, 0, 1},
      {"the delivery failed since", [&] { grid->store[key(512)].uploaded = false; }, false, 512, 256, 0},
      {"another level asked for", [] {}, false, 256, 256, 0},
      {"another photo at the index", [&] { stored(pmg::storeKey(other.path, 512)); }, true, 512, 512, 0},
  };
  for (const Case& c : cases) {
    grid->releaseTextures();
    grid->store.clear();
    // The clock stands still in this test, so a request time left by an earlier case would
    // suppress the request a later case expects.
    grid->requestTimes.clear();
    stored(key(256));
    stored(key(512));
    GridTextureHit hit;
    // This first lookup fills the hit record; the change below then happens between two frames
    // that share it.
    ASSERT_EQ(texture(512), grid->textureForItem(item, 512, true, nullptr, nullptr, nullptr, &hit)) << c.name;
    EXPECT_NE(nullptr, hit.entry) << c.name;
    const size_t askedBefore = requests().size();
    c.change();
    const JWGridItem& asked = c.otherItem ? other : item;
    // With a new frame number, the lastUsedFrame check passes only if the second lookup marks the
    // texture itself. The shortcut must keep up the same use marks as the full search.
    grid->textures.frame++;
    const uint64_t before = grid->useCounter;
    uint64_t sequence = 0;
    const nui::ImageStore::Entry* tex =
        grid->textureForItem(asked, c.wanted, true, &sequence, nullptr, nullptr, &hit);
    if (c.drawn) {
      const std::string drawnKey = pmg::storeKey(asked.path, c.drawn);
      ASSERT_EQ(1u, grid->textures.entries.count(drawnKey)) << c.name;
      EXPECT_EQ(&grid->textures.entries.at(drawnKey), tex) << c.name;
      EXPECT_EQ(grid->textures.frame, tex->lastUsedFrame) << c.name;
      EXPECT_GT(grid->store.at(drawnKey).lastUse, before) << c.name;
      EXPECT_EQ(grid->store.at(drawnKey).sequence, sequence) << c.name;
    } else {
      EXPECT_EQ(nullptr, tex) << c.name;
    }
    EXPECT_EQ(c.requests, requests().size() - askedBefore) << c.name;
    // And the frame after gives the same again.
    EXPECT_EQ(tex, grid->textureForItem(asked, c.wanted, true, nullptr, nullptr, nullptr, &hit)) << c.name;
  }
}

TEST_F(GridLookup, FolderIconIsUploadedOnUseAndAgainAfterEviction) {
  EXPECT_EQ(nullptr, grid->folderIconTexture()); // no icon
  grid->folderIconPixels = pixels(8, 6);
  // A lookup before graphics are ready gives null but must not block the upload on a later call.
  view.graphicsReady = false;
  EXPECT_EQ(nullptr, grid->folderIconTexture());
  view.graphicsReady = true;
  const nui::ImageStore::Entry* icon = grid->folderIconTexture();
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ(8, icon->width);
  EXPECT_EQ(1, backend->created);
  EXPECT_EQ(icon, grid->folderIconTexture());
  EXPECT_EQ(1, backend->created);
  // The icon lives in the textures alone, without an index entry.
  EXPECT_EQ(0u, grid->store.count(pmg::kFolderIconName));
  grid->textures.remove(vg, pmg::kFolderIconName);
  EXPECT_NE(nullptr, grid->folderIconTexture());
  // The second upload is made from folderIconPixels, which therefore have to outlast the first
  // one.
  EXPECT_EQ(2, backend->created);
}

} // namespace
} // namespace pm::test
