// SPDX-License-Identifier: GPL-3.0-or-later
// The frame's drawing pass through the recording back end: visible-range reports, picture insets
// and fitting, zoom and reversal frames, quarter-turned pictures, folder glyphs and icons, cells fading out
// after a relist, and alias origins resolved once over many frames.
#include "browser/grid/grid_decorations.h"
#include "browser/grid/grid_transition.h"
#include "browser/grid/grid_zoom.h"
#include "tests/browser/grid/grid_store_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace grid_draw_test {

using RecCall = vg::RecordingBackend::Call;

class GridDraw : public pm::test::GridStoreTest {
protected:
  pm::PMCtx ctx;

  void SetUp() override {
    pm::test::GridStoreTest::SetUp();
    pm::stage::installPlatform();
    ctx.vg = vg;
    ctx.loadFonts();
  }
  void TearDown() override {
    pmg::setCanonicalPathProbe(nullptr);
    pm::test::GridStoreTest::TearDown();
  }
  void show(double width, double height, std::vector<JWGridItem> items, double size,
            std::vector<JWGridSection> sections = {}) {
    grid->setFrame({0, 0, float(width), float(height)});
    grid->setThumbnailSize(size);
    grid->setItems_sections(std::move(items), sections);
    delegate.log.clear();
  }
  // 1000 items in a 1000 × 600 grid of 180-pixel cells (5 columns, 15 cells in view) with no
  // texture or pending upload left by an earlier case, drawn once.
  void showWithEmptyStore() {
    show(1000, 600, pm::test::gridItems(1000), 180);
    grid->releaseTextures();
    grid->pendingUploads.clear();
    frame();
  }
  // Two deliveries of one key, transform "old" then "new", as the cache hands them over.
  void deliverOlderThenNewer(const std::string& key) {
    GridPendingUpload older = upload(key), newer = upload(key);
    older.transform = "old";
    newer.transform = "new";
    older.hasTransform = newer.hasTransform = true;
    grid->enqueueUpload(std::move(older));
    grid->enqueueUpload(std::move(newer));
  }
  // One frame at scale 1; its calls are left in backend->rec.calls.
  void frame() {
    ctx.beginFrame(vg, grid->frame.w, grid->frame.h, 1, clock);
    grid->draw(ctx);
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
  }
  std::vector<std::string> ranges() const { return delegate.only("range "); }
  std::vector<const RecCall*> fills(int r, int g, int b) const {
    std::vector<const RecCall*> out;
    for (const RecCall& c : backend->rec.calls) {
      const NVGcolor& k = c.paint.paint.innerColor;
      if (c.kind == vg::RecordingBackend::Kind::Fill && c.paint.paint.kind == NVG_PAINT_COLOR && k.a > 0 &&
          std::lround(k.r * 255) == r && std::lround(k.g * 255) == g && std::lround(k.b * 255) == b)
        out.push_back(&c);
    }
    return out;
  }
  std::vector<const RecCall*> imageFills(int image) const {
    std::vector<const RecCall*> out;
    for (const RecCall& c : backend->rec.calls)
      if (c.kind == vg::RecordingBackend::Kind::Fill && c.paint.paint.kind == NVG_PAINT_IMAGE &&
          c.paint.paint.image == image)
        out.push_back(&c);
    return out;
  }
  // The drawn shape's size and left edge: bounds carry a one-point anti-aliasing fringe each side.
  static double width(const RecCall* c) { return c->bounds[2] - c->bounds[0] - 2; }
  static double height(const RecCall* c) { return c->bounds[3] - c->bounds[1] - 2; }
  static double left(const RecCall* c) { return c->bounds[0] + 1; }
  static double top(const RecCall* c) { return c->bounds[1] + 1; }
};

TEST_F(GridDraw, VisibleRangeOnlyFromSteadyFramesAndOnChange) {
  // 1000 wide, cells 180: 5 columns, pitch 192; 100 items are 20 rows.
  show(1000, 600, pm::test::gridItems(100), 180);
  frame();
  ASSERT_EQ(ranges().size(), 1u);
  const std::string first = ranges()[0];
  grid->setScrollOffset(40); // within the first row
  frame();
  EXPECT_EQ(ranges().size(), 1u) << "scrolling within a row reports nothing";
  grid->setScrollOffset(500);
  frame();
  ASSERT_EQ(ranges().size(), 2u);
  EXPECT_NE(ranges()[1], first);

  grid->setItems_sections(pm::test::gridItems(100), {}); // the same list again: no transition
  frame();
  EXPECT_EQ(ranges().size(), 3u) << "a new list reports again";

  grid->animateZoomToSize(100);
  queue->advance(0.1);
  ASSERT_TRUE(grid->isZooming());
  delegate.log.clear();
  frame();
  EXPECT_TRUE(ranges().empty()) << "zoom frames report nothing";
  queue->advance(1);
  ASSERT_FALSE(grid->isZooming());
  frame();
  EXPECT_EQ(ranges().size(), 1u) << "the first steady frame after the zoom reports";

  std::vector<JWGridItem> reordered = pm::test::gridItems(100);
  std::swap(reordered[0], reordered[99]);
  grid->setItems_sections(reordered, {});
  ASSERT_TRUE(grid->transitionActive);
  delegate.log.clear();
  frame();
  EXPECT_TRUE(ranges().empty()) << "transition frames report nothing";

  grid->setFrame({0, 0, 0, 600});
  frame();
  EXPECT_TRUE(backend->rec.calls.empty());
}

TEST_F(GridDraw, PlaceholderInsetByTwoPercent) {
  show(1000, 600, {pm::test::gridItem("a.jpg")}, 100);
  frame();
  const auto placeholder = fills(16, 18, 21);
  ASSERT_EQ(placeholder.size(), 1u);
  // Cell (12, 12, 100, 100), picture (14, 14, 96, 96).
  EXPECT_NEAR(left(placeholder[0]), 14, 0.01);
  EXPECT_NEAR(top(placeholder[0]), 14, 0.01);
  EXPECT_NEAR(width(placeholder[0]), 96, 0.01);
  EXPECT_EQ(requests(), std::vector<std::string>{"request image-/p/a.jpg 256"})
      << "asked once, drawn as placeholder";
}

// Frames after the first take each cell's picture from its last find; what the store did in
// between shows at once: a new upload, an eviction, a failed delivery, a cleared index.
TEST_F(GridDraw, EachFrameDrawsTheTexturesTheStoreHoldsNow) {
  show(1000, 600, pm::test::gridItems(6), 100);
  const auto key = [&](int i, int64_t level) { return pmg::storeKey(grid->items_[size_t(i)].path, level); };
  for (int i = 0; i < 6; i++) {
    stored(key(i, 256));
    stored(key(i, 512));
  }
  // Which texture each cell draws, by the key that names it; "" for the placeholder.
  const auto drawn = [&] {
    frame();
    std::vector<std::string> names;
    for (int i = 0; i < 6; i++) {
      std::string name;
      for (const int64_t level : {256, 512}) {
        auto t = grid->textures.entries.find(key(i, level));
        if (t != grid->textures.entries.end() && imageFills(t->second.image).size() == 1) name = t->first;
      }
      names.push_back(name);
    }
    return names;
  };
  std::vector<std::string> expected;
  for (int i = 0; i < 6; i++) expected.push_back(key(i, 256));
  EXPECT_EQ(expected, drawn());
  // One change at a time, each drawn twice (the second frame from the finds of the first).
  struct Step {
    const char* what;
    std::function<void()> change;
    int cell;
    std::string now; // what the cell draws after it
  };
  const Step steps[] = {
      {"new pixels", [&] { stored(key(1, 256)); }, 1, key(1, 256)},
      {"evicted behind the index's back", [&] { grid->textures.remove(vg, key(2, 256)); }, 2, key(2, 512)},
      {"a failed delivery recorded over it", [&] { grid->store[key(3, 256)].uploaded = false; }, 3,
       key(3, 512)},
      {"let go by the index",
       [&] {
         grid->store.erase(key(4, 256));
         grid->store.erase(key(4, 512));
       },
       4, ""},
      {"newer pixels on their way", [&] { grid->store[key(5, 256)].stale = true; }, 5, key(5, 256)},
  };
  for (const Step& step : steps) {
    const int image = grid->textures.entries.at(key(step.cell, 256)).image;
    step.change();
    expected[size_t(step.cell)] = step.now;
    EXPECT_EQ(expected, drawn()) << step.what;
    EXPECT_EQ(expected, drawn()) << step.what << ", drawn again";
    if (step.cell == 1) EXPECT_NE(image, grid->textures.entries.at(key(1, 256)).image) << step.what;
  }
}

TEST_F(GridDraw, QuarterTurnedPictureFitsTheCell) {
  // A picture rectangle of 196: the cell is 196 / 0.96 wide.
  show(1000, 600, {pm::test::gridItem("a.jpg")}, 196 / 0.96);
  stored(pmg::storeKey("/p/a.jpg", 512), true, 300, 200);
  grid->scale_ = 1;
  frame();
  const int image = grid->textures.entries.at("/p/a.jpg#512").image;
  ASSERT_EQ(grid->thumbnailPixelSize(), 256);
  // The wanted level is 256; the stored 512 is the fallback, drawn unturned first: 196 × 130.67.
  auto drawn = imageFills(image);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(width(drawn[0]), 196, 0.01);
  EXPECT_NEAR(height(drawn[0]), 196.0 * 200 / 300, 0.01);

  grid->noteRotationForURL_quarterTurns("/p/a.jpg", 1);
  queue->advance(0.5);
  frame();
  drawn = imageFills(image);
  ASSERT_EQ(drawn.size(), 1u);
  // Standing upright it is fitted into the part of the picture rectangle above the caption bar.
  const double bar = pmg::cellBadgeMetrics(196 / 0.96).captionHeight;
  EXPECT_NEAR(height(drawn[0]), 196 - bar, 0.01);
  EXPECT_NEAR(width(drawn[0]), (196 - bar) * 200 / 300, 0.01);
  EXPECT_NEAR((drawn[0]->bounds[0] + drawn[0]->bounds[2]) / 2, 12 + 196 / 0.96 / 2, 0.6) << "centred";
}

// The caption bar of a large cell never covers its picture: a portrait and a square picture end
// where the bar begins; a small cell has no bar and its picture takes the whole rectangle.
TEST_F(GridDraw, TheCaptionBarIsBelowPortraitAndSquarePictures) {
  const struct {
    int w, h;
    double cell;
  } rows[] = {{200, 300, 250}, {300, 300, 250}, {300, 300, 100}};
  for (const auto& r : rows) {
    show(1000, 600, {pm::test::gridItem("a.jpg")}, r.cell);
    stored(pmg::storeKey("/p/a.jpg", 256), true, r.w, r.h);
    grid->scale_ = 1;
    frame();
    const int image = grid->textures.entries.at("/p/a.jpg#256").image;
    const auto drawn = imageFills(image);
    ASSERT_EQ(drawn.size(), 1u) << r.cell;
    const double inset = 0.02 * r.cell;
    const double pictureBottom = 12 + r.cell - inset;
    const double bar = r.cell >= 120 ? pmg::cellBadgeMetrics(r.cell).captionHeight : 0;
    EXPECT_NEAR(top(drawn[0]) + height(drawn[0]), pictureBottom - bar, 0.01) << r.w << "x" << r.h << " in " << r.cell;
    EXPECT_NEAR(top(drawn[0]), 12 + inset, 0.01) << r.w << "x" << r.h << " in " << r.cell;
  }
}

TEST_F(GridDraw, FoldersShowGlyphIconOrPreview) {
  JWGridItem folder = pm::test::gridItem("Trips", true);
  folder.folderItemCount = 12;
  show(1000, 600, {folder}, 200);
  frame();
  // No icon, no preview: the grey glyph, 0.6 of the picture wide.
  auto glyph = fills(92, 96, 104);
  ASSERT_EQ(glyph.size(), 1u);
  EXPECT_NEAR(width(glyph[0]), 0.6 * 192, 0.01);
  EXPECT_EQ(requests(), std::vector<std::string>{"request folder-/p/Trips 256"});

  grid->folderIconPixels = pixels(100, 80);
  frame();
  EXPECT_TRUE(fills(92, 96, 104).empty());
  const int icon = grid->textures.entries.at(pmg::kFolderIconName).image;
  auto drawn = imageFills(icon);
  ASSERT_EQ(drawn.size(), 1u);
  // Fitted: 192 × 153.6, at 82 %.
  EXPECT_NEAR(width(drawn[0]), 0.82 * 192, 0.01);
  EXPECT_NEAR(height(drawn[0]), 0.82 * 153.6, 0.01);

  stored(pmg::storeKey(folder.path, 256), true, 64, 64);
  frame();
  drawn = imageFills(icon);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(width(drawn[0]), 192, 0.01) << "the icon at full size around its preview";
  const auto preview = imageFills(grid->textures.entries.at(folder.path + "#256").image);
  ASSERT_EQ(preview.size(), 1u);
  // side = min(0.66 × 192, (0.84 − 0.31) × 153.6) = 81.408.
  EXPECT_NEAR(width(preview[0]), 81.408, 0.01);
  EXPECT_NEAR(height(preview[0]), 81.408, 0.01);
  EXPECT_NEAR(preview[0]->paint.paint.innerColor.a, 0.9, 1e-3);
}

TEST_F(GridDraw, RemovedCellFadesOutWhereItWas) {
  show(1000, 600, pm::test::gridItems(3), 180);
  frame();
  std::vector<JWGridItem> two = pm::test::gridItems(2);
  grid->setItems_sections(two, {});
  ASSERT_TRUE(grid->transitionActive);
  ASSERT_EQ(grid->transitionRemovedItems.size(), 1u);
  // The removed third cell was at x = 12 + 2 × 192; its picture starts 3.6 further in.
  auto removedDrawn = [&] {
    for (const RecCall* c : fills(16, 18, 21))
      if (std::fabs(left(c) - (12 + 2 * 192 + 3.6)) < 0.01) return true;
    return false;
  };
  frame();
  EXPECT_TRUE(removedDrawn());
  // f = (1 − t)³ falls to 0.004 at t = 0.8413, 0.2524 s into the 0.3 s transition.
  queue->advance(0.25);
  frame();
  EXPECT_TRUE(removedDrawn()) << 1 - grid->transitionProgress;
  queue->advance(0.01); // the next tick, at 0.2583 s
  frame();
  EXPECT_FALSE(removedDrawn()) << 1 - grid->transitionProgress;
}

// In a reversal of a long list a frame draws the cells on their way and the cells standing in view
// (scrolled there meanwhile), each where the transition puts it, and no other.
TEST_F(GridDraw, AReversalDrawsEachCellWhereTheTransitionPutsIt) {
  // 1000 wide, cells 180: 5 columns, pitch 192; 1000 items are 200 rows.
  show(1000, 600, pm::test::gridItems(1000), 180);
  grid->setScrollOffset(192 * 60);
  frame();
  std::vector<JWGridItem> reversedItems = pm::test::gridItems(1000);
  std::reverse(reversedItems.begin(), reversedItems.end());
  grid->setItems_sections(reversedItems, {});
  ASSERT_TRUE(grid->transitionActive);
  // Picture corners, rounded to a hundredth of a point.
  auto corner = [](double x, double y) { return std::make_pair(std::lround(x * 100), std::lround(y * 100)); };
  struct Step {
    const char* what;
    double scrollBy;
  } steps[] = {{"on the way", 0}, {"scrolled a page meanwhile", 600}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    grid->setScrollOffset(grid->scrollOffset() + step.scrollBy);
    queue->advance(0.03);
    ASSERT_TRUE(grid->transitionActive);
    frame();
    std::vector<std::pair<long, long>> drawn, expected;
    for (const RecCall* c : fills(16, 18, 21)) drawn.push_back(corner(left(c), top(c)));
    int standing = 0;
    for (int64_t i = 0; i < 1000; i++) {
      const nui::Rect r = pmg::transitionCellFor(*grid, i).rect;
      if (r.y + r.h < 0 || r.y > 600) continue;
      expected.push_back(corner(r.x + 0.02 * r.w, r.y + 0.02 * r.w));
      if (!pmg::transitionMoverOf(*grid, i)) standing++;
    }
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(drawn, expected);
    EXPECT_LT(drawn.size(), 100u) << "two screens of cells at most, not all that cross the frame";
    if (step.scrollBy > 0) EXPECT_GT(standing, 0);
  }
}

// A zoom draws each cell in view where the zoom puts it in that frame, and no other: from the top
// of a plain list, mid-folder across section headers, and retargeted from mid-flight.
TEST_F(GridDraw, AZoomDrawsEachCellInViewWhereTheZoomPutsIt) {
  struct Case {
    const char* what;
    bool sections;
    double scroll;
    double retarget; // a new target at the second frame, 0 for none
  } cases[] = {
      {"from the top", false, 0, 0},
      {"mid-folder, across headers", true, 192 * 40, 0},
      {"retargeted mid-flight", true, 192 * 40, 60},
  };
  auto corner = [](double x, double y) { return std::make_pair(std::lround(x * 100), std::lround(y * 100)); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<JWGridSection> sections;
    if (c.sections)
      for (int d = 0; d < 10; d++) sections.push_back({"Day " + std::to_string(d), 100});
    // 1000 wide, cells 180: 5 columns; zooming to 90 makes 10.
    show(1000, 600, pm::test::gridItems(1000), 180, sections);
    grid->setScrollOffset(c.scroll);
    frame();
    grid->animateZoomToSize(90);
    for (int step = 0; step < 3; step++) {
      SCOPED_TRACE(step);
      queue->advance(0.06);
      if (step == 1 && c.retarget > 0) grid->animateZoomToSize(c.retarget);
      ASSERT_TRUE(grid->isZooming());
      frame();
      std::vector<std::pair<long, long>> drawn, expected;
      for (const RecCall* r : fills(16, 18, 21)) drawn.push_back(corner(left(r), top(r)));
      for (int64_t i = 0; i < 1000; i++) {
        const nui::Rect r = pmg::zoomCellRect(*grid, i);
        if (r.y + r.h < 0 || r.y > 600) continue;
        expected.push_back(corner(r.x + 0.02 * r.w, r.y + 0.02 * r.w));
      }
      std::sort(drawn.begin(), drawn.end());
      std::sort(expected.begin(), expected.end());
      ASSERT_GT(expected.size(), 10u);
      EXPECT_EQ(drawn, expected);
    }
    queue->advance(1);
    ASSERT_FALSE(grid->isZooming());
  }
}

// A scroll asks for the cells in view at its target when it starts, and the frames on the way ask
// for none of the cells it passes by: those would be served before the target's.
TEST_F(GridDraw, AScrollAsksForItsTargetsCellsFirstAndNotForThoseItPasses) {
  struct Case {
    const char* what;
    bool fromEnd; // the grid shows the last page before the key
    std::function<void(PMNanoGridView&)> start;
  };
  const Case cases[] = {
      {"End", false, [](PMNanoGridView& g) { g.scrollToEnd(false); }},
      {"Page Down", false, [](PMNanoGridView& g) { g.pageBy(1, false); }},
      {"Home", true, [](PMNanoGridView& g) { g.scrollToStart(false); }},
      {"Page Up", true, [](PMNanoGridView& g) { g.pageBy(-1, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // 1000 wide, cells 180: 5 columns, pitch 192; 1000 items are 200 rows.
    clock += 31; // the cells earlier cases asked for may be asked again
    show(1000, 600, pm::test::gridItems(1000), 180);
    if (c.fromEnd) grid->setScrollOffset(grid->maxScrollOffset());
    frame();
    const std::vector<std::string> askedBefore = requests(); // the first page's cells
    delegate.log.clear();
    c.start(*grid);
    ASSERT_NE(grid->scrollTimer, nullptr);
    const double target = grid->scrollTo;
    int64_t first = 0, last = -1;
    grid->visibleRangeAt(target, first, last);
    // The cells whose rectangles meet the frame once scrolled; those of the first page were asked
    // for by its frame and are not asked again.
    std::vector<std::string> inView, wanted;
    for (int64_t i = first; i <= last; ++i) {
      const GridRect r = grid->cellRect(i);
      const double y = r.y - (target - grid->scrollOffset());
      if (y + r.height < 0 || y > 600) continue;
      inView.push_back("request image-/p/i" + std::to_string(i) + " 256");
      if (std::find(askedBefore.begin(), askedBefore.end(), inView.back()) == askedBefore.end())
        wanted.push_back(inView.back());
    }
    ASSERT_FALSE(wanted.empty());
    EXPECT_EQ(requests(), wanted) << "asked as the scroll starts, before any frame";

    delegate.log.clear();
    queue->advance(0.02);
    ASSERT_NE(grid->scrollTimer, nullptr) << "still on the way";
    ASSERT_GT(std::fabs(grid->scrollOffset() - target), 10);
    frame();
    EXPECT_TRUE(requests().empty()) << "a frame on the way asks for nothing";

    queue->advance(0.2);
    ASSERT_EQ(grid->scrollTimer, nullptr);
    EXPECT_EQ(grid->scrollOffset(), target);
    frame();
    EXPECT_TRUE(requests().empty()) << "the target's cells were asked for already";
    clock += 31;
    frame();
    EXPECT_EQ(requests(), inView) << "steady frames ask again as before";
    grid->setScrollOffset(0);
  }
}

// Pixels delivered for a cell in view are drawn by the next frame, even while the user scrolls
// and the upload flushes are held back; a delivery nothing in view asked for waits for them.
TEST_F(GridDraw, ADeliveryForACellInViewIsDrawnByTheNextFrame) {
  // 1000 wide, cells 180: 5 columns, pitch 192; 1000 items are 200 rows, 15 cells in view.
  show(1000, 600, pm::test::gridItems(1000), 180);
  frame();
  grid->noteInteraction();
  ASSERT_TRUE(grid->isInteracting());
  const int redraws = view.redraws;
  const std::string shown = pmg::storeKey("/p/i3", 256), ahead = pmg::storeKey("/p/i900", 256);
  grid->enqueueUpload(upload(shown, pixels(8, 6)));
  EXPECT_GT(view.redraws, redraws) << "a cell the frame asked for asks for a frame";
  const int afterShown = view.redraws;
  grid->enqueueUpload(upload(ahead, pixels(8, 6)));
  EXPECT_EQ(view.redraws, afterShown) << "one nothing asked for does not";
  frame();
  ASSERT_EQ(grid->textures.entries.count(shown), 1u);
  EXPECT_FALSE(imageFills(grid->textures.entries[shown].image).empty()) << "drawn by this frame";
  EXPECT_EQ(grid->textures.entries.count(ahead), 0u);
  ASSERT_EQ(grid->pendingUploads.size(), 1u);
  EXPECT_EQ(grid->pendingUploads.front().key, ahead);
  queue->advance(0.5);
  EXPECT_EQ(grid->textures.entries.count(ahead), 1u) << "the flush installs the rest";
}

// While the user interacts a flush installs only a few pictures: those of the cells in view (at a
// running scroll's target) go before the pictures of cells around them that came in earlier.
TEST_F(GridDraw, AFlushInstallsThePicturesOfTheCellsInViewFirst) {
  struct Case {
    const char* what;
    std::function<void(PMNanoGridView&)> start; // empty: the view stays
    int64_t inView;                             // a cell in view (at the target) after start
  };
  const Case cases[] = {
      {"the view stays", {}, 3},
      {"End runs", [](PMNanoGridView& g) { g.scrollToEnd(false); }, 998},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    showWithEmptyStore();
    if (c.start) c.start(*grid);
    grid->noteInteraction();
    ASSERT_TRUE(grid->isInteracting());
    // Pictures of cells around the view first, then one of a cell in view (a newer delivery of
    // it after an older one).
    for (int64_t i = 500; i < 508; ++i)
      grid->enqueueUpload(upload(pmg::storeKey("/p/i" + std::to_string(i), 256)));
    const std::string key = pmg::storeKey("/p/i" + std::to_string(c.inView), 256);
    deliverOlderThenNewer(key);
    grid->flushUploads(); // one flush while interacting: at most 4 installs
    EXPECT_EQ(grid->textures.entries.size(), 3u) << "both deliveries of the cell in view, then two others";
    EXPECT_EQ(grid->textures.entries.count(key), 1u) << "the cell in view waits behind the others";
    EXPECT_EQ(grid->store[key].transform, "new") << "its newer delivery still wins";
    queue->advance(1);
    EXPECT_EQ(grid->textures.entries.size(), 9u);
    EXPECT_EQ(grid->store[key].transform, "new");
  }
}

// The frame installs the newest delivery of a key, as the flush would; it spends at most 4 ms on
// installs (at least one goes), and the flush does the rest.
// 4 ms of installs in a frame, 1 ms while the user interacts (the frame must stay short then).
TEST_F(GridDraw, TheFrameInstallsTheNewestDeliveryOfEachKeyWithinItsBudget) {
  struct Case {
    double uploadSeconds;
    bool interacting;
    size_t installedByTheFrame;
  } cases[] = {{0.0001, false, 5}, {0.003, false, 2}, {0.005, false, 1}, {0.0004, true, 3}, {0.003, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.uploadSeconds << (c.interacting ? " interacting" : ""));
    showWithEmptyStore();
    if (c.interacting)
      grid->noteInteraction();
    else
      queue->advance(0.2); // the showing's own interaction has gone quiet
    ASSERT_EQ(grid->isInteracting(), c.interacting);
    backend->uploadSeconds = c.uploadSeconds;
    deliverOlderThenNewer(pmg::storeKey("/p/i0", 256));
    for (int i = 1; i < 5; ++i) grid->enqueueUpload(upload(pmg::storeKey("/p/i" + std::to_string(i), 256)));
    frame();
    EXPECT_EQ(grid->textures.entries.size(), c.installedByTheFrame);
    EXPECT_EQ(grid->pendingUploads.size(), 5 - c.installedByTheFrame) << "both of i0 leave the queue";
    EXPECT_EQ(grid->store[pmg::storeKey("/p/i0", 256)].transform, "new");
    queue->advance(0.5);
    EXPECT_EQ(grid->textures.entries.size(), 5u);
    EXPECT_EQ(grid->store[pmg::storeKey("/p/i0", 256)].transform, "new")
        << "the older one is not installed after";
    backend->uploadSeconds = 0;
  }
}

TEST_F(GridDraw, DividerZoneKeepsTheScrollBarAway) {
  show(1000, 600, pm::test::gridItems(10), 180);
  ctx.layout.inspectorHandle = {995, 34, 10, 700};
  frame();
  ASSERT_EQ(ctx.scrollBlockers.size(), 1u);
  ctx.layout.inspectorHandle = {1000, 34, 0, 700};
  ctx.beginFrame(vg, 1000, 600, 1, clock);
  grid->draw(ctx);
  EXPECT_TRUE(ctx.scrollBlockers.empty()) << "none while the inspector is hidden";
  std::vector<std::string> evicted;
  ctx.endFrame(evicted);
}

int gDrawResolutions = 0;
void countDrawResolution(const std::string&) {
  gDrawResolutions++;
}

TEST_F(GridDraw, AliasCellsResolveTheirPathsOnceOverManyFrames) {
  std::vector<JWGridItem> items = pm::test::gridItems(6);
  for (size_t i = 0; i < items.size(); i++) {
    items[i].isAlias = true;
    items[i].aliasOrigin = "/elsewhere/origin" + std::to_string(i) + ".jpg";
  }
  show(1000, 600, items, 200);
  gDrawResolutions = 0;
  pmg::setCanonicalPathProbe(countDrawResolution);
  for (int i = 0; i < 100; i++) frame();
  EXPECT_EQ(gDrawResolutions, 12) << "each alias's path and origin once";
  // The origin's thumbnail is asked for like any cell's.
  EXPECT_EQ(delegate.only("request image-/p/i0 256").size(), 2u) << "the cell and its origin";
}

} // namespace grid_draw_test
