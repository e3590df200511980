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

// Drives a real FolderManager over a folder on disk and checks the cells that GridCoordinator
// installs in the grid. SetUp joins them through fakes: the model's main-thread posts wait in
// `main`, its change mask is split into single change numbers for the services, and the
// coordinator's own turns wait in services.queue. Nothing reaches the grid until these queues are
// run, so a test changes the model, calls settle and only then reads the cells. The external tools
// create the input files before the folder is opened.
class CoordinatorScanTest : public ::testing::Test {
protected:
  FakePanelServices services;
  FakeCoordinatorServices neighbours;
  pm::model::testing::FakeClock clock;
  // Refers to `clock`, so it is declared after it: members are built in this order and destroyed
  // in reverse.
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
    // Runs the work inline, which leaves settle no further queue to pump.
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
    // One callback may carry several changes, with bit n standing for change n: a mask of 0x48
    // emits 3 and then 6. Bits from 17 upwards are not passed on.
    model->onChange = [this](unsigned mask) {
      for (int n = 0; n < 17; ++n)
        if (mask & (1u << n)) services.emit(n);
    };
    // Set before the coordinator is built, so the services already name the model when its
    // constructor runs.
    services.model = model.get();
    grid = std::make_unique<PMNanoGridView>();
    grid->setFrame({0, 0, 1200, 800});
    coordinator = std::make_unique<pm::browser::GridCoordinator>(nullptr, grid.get());
  }
  void TearDown() override {
    // The coordinator holds a raw pointer to the grid and goes first. The model's background work
    // has to end before the model does, and posts still waiting in `main` are dropped rather than
    // run, since the model they may refer to is gone.
    coordinator.reset();
    grid.reset();
    model->waitForQueues();
    model.reset();
    main.discard();
  }
  // Runs the model's background work, its posts, the filter pass and the coordinator's turns.
  void settle() {
    // Each round can start work for the next one: background results become posts, posts emit
    // changes, and the coordinator's turns may ask the model for more. The cap of 50 rounds keeps
    // a model that never comes to rest from hanging the test; reaching it reports no failure here.
    for (int round = 0; round < 50; ++round) {
      model->waitForQueues();
      clock.advance(0.2);
      const size_t ran = main.drain();
      services.queue.run();
      model->waitForQueues();
      // A round that ran posts is not enough to stop, even with empty queues, because those posts
      // may have changed something; one whole idle round is needed.
      if (ran == 0 && main.pending() == 0 && services.queue.pendingPosts() == 0 && !model->hasPendingWork())
        return;
    }
  }
};

TEST_F(CoordinatorScanTest, CellsOfAGeneratedFolder) {
  // Normalised because the expected cell URLs are built from this string and compared exactly.
  const std::string dir = pm::path::normalized(makeTempDir("scan"));
  std::string out;
  ASSERT_EQ(run({"convert", "-size", "8x6", "xc:#3366cc", dir + "/a.jpg"}, &out), 0) << out;
  ASSERT_EQ(run({"convert", "-size", "6x8", "xc:#cc6633", dir + "/b.png"}, &out), 0) << out;
  // With -o exiftool writes a new file and leaves a.jpg as it was, so the rating and label can
  // only come from the sidecar.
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
  // Folders come before photos, and the prefix of the URL tells the two kinds apart.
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

// Ratings and labels kept in the photos themselves (exiftool writes them into the JPEGs' XMP): the
// cells show them and the rating and label filters pass them, in the folder and in a search's
// result (whose photos come without anything read, as the search field gives them); where a
// sidecar exists too, its rating wins.
TEST_F(CoordinatorScanTest, RatingsAndLabelsInThePhotosOwnXMPAreShownAndFiltered) {
  const std::string dir = pm::path::normalized(makeTempDir("embedded"));
  std::string out;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    ASSERT_EQ(run({"convert", "-size", "8x6", "xc:#3366cc", dir + "/" + name}, &out), 0) << out;
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Rating=5", dir + "/a.jpg", dir + "/b.jpg",
                 dir + "/c.jpg"},
                &out),
            0)
      << out;
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Label=Red", dir + "/b.jpg"}, &out), 0)
      << out;
  // Without a source file the sidecar holds just this rating, which disagrees with the 5 inside
  // c.jpg.
  ASSERT_EQ(run({"exiftool", "-q", "-o", dir + "/c.xmp", "-XMP-xmp:Rating=2"}, &out), 0) << out;

  // The expected cells in grid order: c.jpg shows 2 because of its sidecar, and d.jpg, which
  // nothing was written to, shows 0.
  const struct {
    const char* name;
    int rating;
    bool red;
  } kPhotos[] = {{"a.jpg", 5, false}, {"b.jpg", 5, true}, {"c.jpg", 2, false}, {"d.jpg", 0, false}};
  const auto expectCells = [&](const char* where) {
    SCOPED_TRACE(where);
    const std::vector<JWGridItem>& cells = grid->items();
    // Ends the lambda on a mismatch, so that kPhotos[i] below stays within the table.
    ASSERT_EQ(cells.size(), std::size(kPhotos));
    for (size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].url, "image-" + dir + "/" + kPhotos[i].name);
      EXPECT_EQ(cells[i].rating, kPhotos[i].rating) << kPhotos[i].name;
      EXPECT_EQ(cells[i].labelColor.has_value(), kPhotos[i].red) << kPhotos[i].name;
      if (kPhotos[i].red && cells[i].labelColor) EXPECT_FLOAT_EQ(cells[i].labelColor->r, 1.0f);
    }
  };
  const auto shown = [&] {
    std::vector<std::string> names;
    for (const JWGridItem& cell : grid->items()) names.push_back(pm::path::lastComponent(cell.url));
    return names;
  };
  // Switches the row of a rating or a label on or off; false when there is no such row.
  const auto rowSwitch = [&](pm::model::FilterSection section, const std::string& value, bool on) {
    // Rating rows hold numbers and label rows hold strings, so a rating is turned into text before
    // it is compared with `value`.
    pm::model::FilterState& state = model->filterState();
    const size_t rows =
        section == pm::model::FilterSection::rating ? state.rating.size() : state.colorLabel.size();
    for (size_t i = 0; i < rows; ++i) {
      const bool match = section == pm::model::FilterSection::rating
                             ? std::to_string(state.rating[i].rating) == value
                             : state.colorLabel[i].label == value;
      if (!match) continue;
      state.setRowEnabled(section, i, on);
      // The filter pass runs before the caller looks at the grid. Returning right afterwards means
      // that neither the index nor the row count is used once the state may have changed.
      settle();
      return true;
    }
    return false;
  };
  const auto expectFiltered = [&](const char* where) {
    SCOPED_TRACE(where);
    // Each row is switched off before the next goes on, so every expectation sees one filter
    // alone. The last check shows that all four photos come back.
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::rating, "5", true));
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::rating, "5", false));
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::rating, "2", true));
    EXPECT_EQ(shown(), (std::vector<std::string>{"c.jpg"})) << "the sidecar's rating, not the photo's";
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::rating, "2", false));
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::colorLabel, "Red", true));
    EXPECT_EQ(shown(), (std::vector<std::string>{"b.jpg"}));
    ASSERT_TRUE(rowSwitch(pm::model::FilterSection::colorLabel, "Red", false));
    EXPECT_EQ(shown().size(), std::size(kPhotos));
  };

  const auto searchResult = [&](size_t count) {
    pm::model::FolderManager::FilterResult found;
    found.query = "photos";
    // Takes the first `count` rows of kPhotos, so 1 gives a.jpg alone; `count` must not exceed the
    // table's size.
    for (size_t i = 0; i < count; ++i)
      found.images.emplace_back(dir + "/" + kPhotos[i].name, pm::model::nextImageSerial(), 0, std::nullopt,
                                false, nullptr, std::nullopt);
    return found;
  };

  // A search presented as soon as the folder is listed, before its photos' XMP is read: closed,
  // the folder's photos are read all the same.
  model->openFolder(dir, std::nullopt, true);
  // settle would also finish reading the XMP, so this takes one post at a time and stops as soon
  // as the four photos are listed. The coordinator's turns run only when no post was waiting.
  for (int step = 0; step < 1000 && model->images().size() != std::size(kPhotos); ++step) {
    model->waitForQueues();
    clock.advance(0.05);
    if (!main.runOne()) services.queue.run();
  }
  ASSERT_EQ(model->images().size(), std::size(kPhotos));
  model->presentSearch(searchResult(1));
  settle();
  ASSERT_EQ(grid->items().size(), 1u);
  // The search's photo was built without a rating, so the 5 has been read from the file since.
  EXPECT_EQ(grid->items()[0].rating, 5);
  model->clearSearch();
  settle();
  expectCells("the folder");
  expectFiltered("the folder");

  model->presentSearch(searchResult(std::size(kPhotos)));
  settle();
  expectCells("a search's result");
  expectFiltered("a search's result");
  model->clearSearch();
  settle();
  expectCells("the folder again");
}

} // namespace
} // namespace pm::test
