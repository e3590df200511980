// SPDX-License-Identifier: GPL-3.0-or-later
// A large folder's relist, whose cells and identifier index are made by many threads at once.
#include "browser/controllers/grid_coordinator.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/browser/controllers/coordinator_fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pm::test {
namespace {

class LargeFolderCells : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  ObservedFolderModel folder{services};
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;

  void SetUp() override {
    ns::registerMainThread();
    grid = std::make_unique<PMNanoGridView>();
    grid->setFrame({0, 0, 1200, 800});
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, grid.get());
  }
  void TearDown() override {
    coordinator.reset();
    grid.reset();
  }
  void show(std::vector<pm::model::BrowserItem> items) {
    folder.show(std::move(items));
    services.queue.run();
  }
};

// A large folder's cells are made by many threads at once: each is the cell makeGridItem makes
// of its item, in list order, folders (filled afterwards) included, and the grid's index finds
// every cell where it is.
TEST_F(LargeFolderCells, MadeInParallelTheyAreTheCellsOfTheItemsInOrder) {
  const char* kExtensions[] = {"jpg", "CR2", "mp4", "exr", "webp"};
  std::vector<pm::model::BrowserItem> items;
  for (int i = 0; i < 6000; ++i) {
    if (i % 1500 == 700) items.emplace_back("/s/folder" + std::to_string(i));
    pm::model::ImageFile f = fakePhoto("/s/p" + std::to_string(i) + "." + kExtensions[i % 5]);
    if (i % 3 == 0) {
      pm::model::SidecarFacts facts;
      facts.present = true;
      facts.rating = int8_t(i % 6);
      if (i % 2) facts.label = std::string("Blue");
      f.sidecarFacts = facts;
    }
    items.emplace_back(std::move(f));
  }
  show(items);
  ASSERT_TRUE(coordinator->largeFolder());
  EXPECT_EQ(coordinator->probeCounts.folderCounts, 4);
  const std::vector<JWGridItem>& cells = grid->items();
  ASSERT_EQ(cells.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const JWGridItem& cell = cells[i];
    ASSERT_EQ(cell.url, items[i].identifier()) << i;
    ASSERT_EQ(grid->indexOfURL(cell.url), int64_t(i)) << cell.url;
    const JWGridItem want = coordinator->makeGridItem(items[i], cell.url, cell.displayName);
    ASSERT_EQ(cell.path, want.path) << i;
    ASSERT_EQ(cell.isFolder, want.isFolder) << i;
    ASSERT_EQ(cell.rating, want.rating) << i;
    ASSERT_EQ(cell.labelColor.has_value(), want.labelColor.has_value()) << i;
    ASSERT_EQ(cell.typeLabel, want.typeLabel) << i;
    ASSERT_EQ(cell.mediaKind, want.mediaKind) << i;
    ASSERT_EQ(cell.isHDR, want.isHDR) << i;
  }
}

// A second relist of the same folder in another order takes the first one's cells and index
// storage: every cell and its place in the index follow the new order.
TEST_F(LargeFolderCells, ARelistInTheOtherOrderReusesTheStorageAndFollowsIt) {
  std::vector<pm::model::BrowserItem> items;
  for (int i = 0; i < 7000; ++i) items.emplace_back(fakePhoto("/s/q" + std::to_string(i) + ".jpg"));
  show(items);
  grid->endLayoutTransition();
  std::reverse(items.begin(), items.end());
  show(items);
  grid->endLayoutTransition();
  std::reverse(items.begin(), items.end());
  show(items);
  const std::vector<JWGridItem>& cells = grid->items();
  ASSERT_EQ(cells.size(), items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    ASSERT_EQ(cells[i].path, items[i].path()) << i;
    ASSERT_EQ(grid->indexOfURL(cells[i].url), int64_t(i)) << i;
  }
  EXPECT_EQ(grid->indexOfURL("no-such-cell"), -1);
}

} // namespace
} // namespace pm::test
