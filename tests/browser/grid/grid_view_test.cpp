// SPDX-License-Identifier: GPL-3.0-or-later
// The grid on its stage: attaching and detaching, frames and hiding, redraw requests, a relist
// during a zoom, and work posted for a grid that is gone.
#include "tests/browser/grid/grid_fakes.h"

#include "nui/window_stage.h"

namespace {

using pm::test::gridItems;
using Log = std::vector<std::string>;

class GridView : public pm::test::GridTest {};

TEST_F(GridView, AttachesToOneStageAtATime) {
  PMNanoWindowStage a(nullptr, 220, 0), b(nullptr, 220, 0);
  grid->setStage(&a);
  EXPECT_EQ(a.gridView(), grid.get()) << "the stage shows the grid it is attached to";
  EXPECT_EQ(grid->uiContext(), &a.context());
  ASSERT_NE(grid->storeIdleTrimTimer, nullptr);
  EXPECT_EQ(queue->delayedCount(), 1u) << "the store's idle trim is armed";
  EXPECT_EQ(queue->postedCount(), 1u) << "the focus request";
  queue->pump();

  // Moving straight to another stage, without detaching first, must clear the old stage's pointer.
  grid->setStage(&b);
  EXPECT_EQ(a.gridView(), nullptr);
  EXPECT_EQ(b.gridView(), grid.get());
  a.setGridView(nullptr);
  b.setGridView(nullptr); // b shows another grid now: detaching leaves it alone
  PMNanoGridHost other;
  b.setGridView(&other);
  // Detaching may clear the stage's pointer only if it still points to this grid; otherwise it
  // would remove the view that took its place.
  grid->setStage(nullptr);
  EXPECT_EQ(b.gridView(), &other);
  EXPECT_EQ(grid->stage, nullptr);
  // other is declared after b and so destroyed before it; b has to let go of it first.
  b.setGridView(nullptr);

  grid->setStage(&a);
  grid.reset(); // the stage no longer shows a destroyed grid, and the focus request finds it gone
  EXPECT_EQ(a.gridView(), nullptr);
  queue->pump();
  queue->advance(10.1); // the idle trim's firing too
}

TEST_F(GridView, FramesHidingAndDrawing) {
  show(1000, 600, gridItems(8));
  int before = redraws();
  grid->setFrame({50, 40, 1000, 600});
  EXPECT_TRUE(delegate.log.empty()) << "a moved frame does not relayout";
  EXPECT_EQ(redraws(), before + 1);
  EXPECT_EQ(grid->toWindow({10, 10}).x, 60);
  grid->setFrame({50, 40, 700, 600});
  // (700 - 24) / 292 gives 2 columns, so 8 items make 4 rows, and 4 × 292 + 12 = 1180 is the
  // content height.
  EXPECT_EQ(delegate.log, (Log{"layout 1180 600 2"}));
  grid->setHidden(true);
  // Counted again after the first hide, so that only the repeated call is measured.
  before = redraws();
  grid->setHidden(true);
  EXPECT_EQ(redraws(), before);

  PMNanoWindowStage stage(nullptr, 220, 0);
  PMNanoGridView fresh;
  fresh.stageView = &driver->view();
  fresh.draw(stage.context());
  EXPECT_EQ(fresh.scale(), 2) << "no frame yet: nothing drawn, no scale stored";
  fresh.setFrame({0, 0, 300, 200});
  // Differs from the initial 2, so a stored scale can be told from an untouched one.
  stage.context().scale = 3;
  fresh.draw(stage.context());
  EXPECT_EQ(fresh.scale(), 3);
  PMNanoGridView detached;
  EXPECT_EQ(detached.toWindow({10, 10}).x, 10) << "without a stage view points stay";
}

TEST_F(GridView, ARelistDuringAZoomLandsAtItsTarget) {
  show(1000, 600, gridItems(40));
  // The zoom state is set by hand and the timer's callback is empty, so only the relist can bring
  // the zoom to its end. It has to stop the timer, take over the target size and offset, and send
  // one notice for each.
  grid->zoomTimer = pmg::Timer::schedule(1.0 / 120, true, [](pmg::Timer*) {});
  grid->zooming = true;
  grid->zoomToSize = 200;
  grid->zoomToOffset = 150;
  grid->setItems_sections(gridItems(40), {});
  EXPECT_FALSE(grid->isZooming());
  EXPECT_FALSE(grid->zooming);
  EXPECT_EQ(grid->cellSize, 200);
  EXPECT_EQ(grid->thumbnailSize(), 200);
  // floor((1000 - 24) / (200 + 12)) = 4.
  EXPECT_EQ(grid->columns, 4);
  EXPECT_EQ(grid->scrollOffset(), 150);
  EXPECT_EQ(delegate.only("size"), (Log{"size 200"}));
  EXPECT_EQ(delegate.only("offset"), (Log{"offset 150"}));
}

TEST_F(GridView, ARelistKeepsWhatIsStillThere) {
  show(1000, 600, gridItems(10));
  grid->setSelectedURL("image-/p/i9");
  grid->selectItemAtIndex(2, false);
  // Selects i2 to i4. The shorter list ends at i3, so i4 is the one that drops out and causes the
  // multi notice.
  grid->extendSelectionToIndex(4);
  delegate.log.clear();
  std::vector<JWGridItem> fewer = gridItems(4);
  grid->setItems_sections(fewer, {{"first", 2}, {"second", 2}});
  EXPECT_EQ(grid->selectedURL(), "image-/p/i2");
  EXPECT_EQ(pm::test::RecordingDelegate::joined(grid->selectedURLs()), "image-/p/i2,image-/p/i3");
  // Each section of 2 fits one row of 3 columns, so the height is 12 + 2 × (30 + 292) = 656.
  EXPECT_EQ(delegate.log, (Log{"multi image-/p/i2,image-/p/i3", "layout 656 600 3"}));
  EXPECT_EQ(grid->layout.headerHeight, 30);
  delegate.log.clear();
  grid->setItems_sections(gridItems(10), {});
  EXPECT_EQ(delegate.only("multi"), Log{}) << "nothing was dropped";
}

} // namespace
