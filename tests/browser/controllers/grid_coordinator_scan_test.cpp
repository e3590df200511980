// SPDX-License-Identifier: GPL-3.0-or-later
// The grid coordinator over a folder the model really scans: photos made by ImageMagick, a
// sidecar written by exiftool and a subfolder become the grid's cells.
#include "browser/controllers/grid_coordinator.h"
#include "foundation/compat/ns_utilities.h"
#include "platform/directory_lister.h"
#include "tests/browser/controllers/coordinator_fakes.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

class CoordinatorScanTest : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  pm::model::testing::FakeClock clock;
  pm::model::testing::ScopedClock installed{clock};
  pm::model::testing::ManualMainQueue main;
  std::unique_ptr<pm::model::FolderManager> model;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<pm::browser::GridCoordinator> coordinator;

  void SetUp() override {
    ns::registerMainThread();
    pm::model::FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    deps.makeLister = [] { return pm::model::FolderManager::Lister(pm::platform::makeDirectoryLister()); };
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    model->onChange = [this](unsigned mask) {
      for (int n = 0; n < 17; ++n)
        if (mask & (1u << n)) services.emit(n);
    };
    services.model = model.get();
    grid = std::make_unique<PMNanoGridView>();
    grid->setFrame({0, 0, 1200, 800});
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, grid.get());
  }
  void TearDown() override {
    coordinator.reset();
    grid.reset();
    model->waitForQueues();
    model.reset();
    main.discard();
  }
  // Runs the model's background work, its posts, the filter pass and the coordinator's turns.
  void settle() {
    for (int round = 0; round < 50; ++round) {
      model->waitForQueues();
      clock.advance(0.2);
      const size_t ran = main.drain();
      services.queue.run();
      model->waitForQueues();
      if (ran == 0 && main.pending() == 0 && services.queue.pendingPosts() == 0 && !model->hasPendingWork())
        return;
    }
  }
};

TEST_F(CoordinatorScanTest, CellsOfAGeneratedFolder) {
  const std::string dir = pm::path::normalized(makeTempDir("scan"));
  std::string out;
  ASSERT_EQ(run({"convert", "-size", "8x6", "xc:#3366cc", dir + "/a.jpg"}, &out), 0) << out;
  ASSERT_EQ(run({"convert", "-size", "6x8", "xc:#cc6633", dir + "/b.png"}, &out), 0) << out;
  ASSERT_EQ(
      run({"exiftool", "-q", "-o", dir + "/a.xmp", "-XMP-xmp:Rating=4", "-XMP-xmp:Label=Red", dir + "/a.jpg"},
          &out),
      0)
      << out;
  ASSERT_EQ(run({"mkdir", dir + "/sub"}, &out), 0) << out;

  model->openFolder(dir, std::nullopt, true);
  settle();
  const std::vector<JWGridItem>& cells = grid->items();
  ASSERT_EQ(cells.size(), 3u) << "the sidecar is no cell";
  EXPECT_EQ(cells[0].url, "folder-" + dir + "/sub");
  EXPECT_TRUE(cells[0].isFolder);
  EXPECT_EQ(cells[1].url, "image-" + dir + "/a.jpg");
  EXPECT_EQ(cells[1].typeLabel, "JPG");
  EXPECT_EQ(cells[1].rating, 4) << "read from the sidecar exiftool wrote";
  ASSERT_TRUE(cells[1].labelColor.has_value());
  EXPECT_FLOAT_EQ(cells[1].labelColor->r, 1.0f);
  EXPECT_FALSE(cells[1].sourceNotOnDevice);
  EXPECT_EQ(cells[2].typeLabel, "PNG");
  EXPECT_EQ(cells[2].rating, 0);
  EXPECT_EQ(coordinator->imageCount(), 2);
  EXPECT_FALSE(grid->selectedURL().empty()) << "the first item is selected when nothing else is";
}

} // namespace
} // namespace pm::test
