// SPDX-License-Identifier: GPL-3.0-or-later
// The filter pass on the fake clock: debouncing, passes overtaken by newer ones or by a folder
// change, the timing line; and the warming of sort metadata.
#include "tests/model/folder_manager_fixture.h"
#include "tests/support/test_support.h"
#include "xmp/xmp_metadata.h"

namespace {

using pm::model::BrowserItem;
using pm::model::FolderManagerTestAccess;
using pm::model::ImageFile;
using ModelFilter = pm::model::testing::ModelFixture;

std::vector<BrowserItem> photos(int count, bool sized = true) {
  std::vector<BrowserItem> items;
  items.reserve(static_cast<size_t>(count));
  const uint64_t serial = pm::model::nextImageSerial();
  char name[40];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "/p/IMG_%05d.jpg", i);
    items.emplace_back(ImageFile(name, serial, 1.0, sized ? std::optional<int64_t>(1) : std::nullopt, false,
                                 nullptr, std::nullopt));
  }
  return items;
}

TEST_F(ModelFilter, ABurstOfRequestsGivesOnePassAfterTheLast) {
  model->setItems(photos(3));
  const int before = model->filterGeneration();
  for (int i = 0; i < 3; ++i) {
    model->applyFiltersAsync();
    clock.advance(0.1);
    drainAll();
  }
  EXPECT_EQ(model->filterGeneration(), before) << "0.1 s after the last request";
  EXPECT_TRUE(model->filtering());
  clock.advance(0.049);
  drainAll();
  EXPECT_EQ(model->filterGeneration(), before);
  clock.advance(0.002);
  drainAll();
  EXPECT_EQ(model->filterGeneration(), before + 1);
  EXPECT_FALSE(model->filtering());
  EXPECT_EQ(model->displayedItems().size(), 3u);
}

TEST_F(ModelFilter, AnOvertakenPassInstallsNothing) {
  model->setItems(photos(2));
  model->setFiltering(true);
  FolderManagerTestAccess::runFilterPass(*model); // pass 1 over two photos
  model->waitForQueues();
  ASSERT_EQ(main.pending(), 1u);
  model->setItems(photos(5));
  FolderManagerTestAccess::runFilterPass(*model); // pass 2 over five
  masks.clear();
  ASSERT_TRUE(main.runOne()); // pass 1's completion alone: pass 2 may have finished meanwhile
  EXPECT_TRUE(masks.empty());
  EXPECT_TRUE(model->displayedItems().empty());
  EXPECT_TRUE(model->filtering());
  drainAll();
  EXPECT_EQ(model->displayedItems().size(), 5u);
  EXPECT_FALSE(model->filtering());
}

TEST_F(ModelFilter, APassEndingAfterAFolderChangeOnlyClearsFiltering) {
  model->setItems(photos(2));
  model->setFiltering(true);
  FolderManagerTestAccess::runFilterPass(*model);
  model->waitForQueues();
  FolderManagerTestAccess::bumpFolderGeneration(*model);
  masks.clear();
  drainAll();
  EXPECT_EQ(masks, std::vector<unsigned>{4096});
  EXPECT_FALSE(model->filtering());
  EXPECT_TRUE(model->displayedItems().empty());
}

// A pass that makes the shown list again item for item keeps it (the grid is not relisted for
// nothing); any change of a record installs the new list. The notices are the same either way.
TEST_F(ModelFilter, APassRemakingTheShownListKeepsItWithTheSameNotices) {
  struct Case {
    const char* change;
    std::function<void(std::vector<BrowserItem>&)> apply;
    bool installs;
  };
  const Case cases[] = {
      {"none", [](std::vector<BrowserItem>&) {}, false},
      {"a new sidecar record",
       [](std::vector<BrowserItem>& l) { l[1].image().xmp = std::make_shared<const pm::xmp::XMPMetadata>(); },
       true},
      {"a sidecar rating",
       [](std::vector<BrowserItem>& l) {
         pm::model::SidecarFacts facts;
         facts.present = true;
         facts.rating = 3;
         l[2].image().sidecarFacts = facts;
       },
       true},
      {"a mask beside the photo", [](std::vector<BrowserItem>& l) { l[0].image().hasMask = true; }, true},
      {"the file size", [](std::vector<BrowserItem>& l) { l[2].image().fileSize = 7; }, true},
      {"one photo fewer", [](std::vector<BrowserItem>& l) { l.pop_back(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    model.reset();
    makeModel();
    std::vector<BrowserItem> items = photos(3);
    model->setItems(items);
    model->applyFiltersAsync();
    settle();
    ASSERT_EQ(model->displayedItems().size(), 3u);
    const auto shown = model->displayedList();
    const int64_t revision = model->displayedRevision();
    c.apply(items);
    if (c.installs) model->setItems(items);
    masks.clear();
    model->applyFiltersAsync();
    settle();
    EXPECT_EQ(masks, (std::vector<unsigned>{pm::model::kChangeFiltering, pm::model::kChangeDisplayedItems,
                                            pm::model::kChangeFiltering}));
    EXPECT_EQ(model->displayedList() != shown, c.installs);
    EXPECT_EQ(model->displayedRevision(), revision + (c.installs ? 1 : 0));
    EXPECT_TRUE(pm::model::sameItems(model->displayedItems(), items));
  }
}

// A list changed while the pass ran is replaced by the pass's result even when that equals the
// list the pass started from.
TEST_F(ModelFilter, APassInstallsOverAListChangedMeanwhile) {
  std::vector<BrowserItem> items = photos(2);
  model->setItems(items);
  model->applyFiltersAsync();
  settle();
  model->setFiltering(true);
  FolderManagerTestAccess::runFilterPass(*model);
  model->waitForQueues();
  model->setDisplayedItems(photos(5), false);
  drainAll();
  EXPECT_TRUE(pm::model::sameItems(model->displayedItems(), items));
}

TEST_F(ModelFilter, OnlyASlowRefilterIsLogged) {
  struct Case {
    double seconds;
    size_t lines;
  };
  for (const Case c : {Case{0.050, 0}, Case{0.051, 1}}) {
    pm::model::testing::LogTail tail;
    model->setItems(photos(4));
    FolderManagerTestAccess::runFilterPass(*model);
    model->waitForQueues();
    clock.advance(c.seconds);
    drainAll();
    EXPECT_EQ(tail.count("griglia ricalcolata in "), c.lines) << c.seconds;
    if (c.lines) EXPECT_EQ(tail.count("griglia ricalcolata in 51 ms - 4 voci"), 1u);
  }
}

TEST_F(ModelFilter, ACatalogTickIsTimedFromTheTick) {
  model->setCatalogTypes({{"JPEG", 0, true, std::nullopt}}, false);
  clock.advance(0.2);
  drainAll();
  EXPECT_EQ(logTail.count("Catalog: spunta -> griglia in 200 ms - 0 voci"), 1u);
  EXPECT_EQ(logTail.count("griglia ricalcolata"), 0u);
}

TEST_F(ModelFilter, SortWarmingTakesTheFirst600OfMoreThan5000) {
  struct Case {
    int photos;
    int key;
    bool sized;
    size_t warmed;
  };
  const Case cases[] = {{5001, 1, true, 600}, {5000, 1, true, 5000}, {10, 3, true, 0},
                        {10, 3, false, 10},   {10, 0, false, 0},     {10, 4, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photos);
    SCOPED_TRACE(c.key);
    model.reset();
    makeModel();
    model->setItems(photos(c.photos, c.sized));
    model->sortPreference().selectKey(0);
    model->sortPreference().selectKey(c.key);
    drainAll();
    EXPECT_EQ(model->sortWarmer().lastRequestedPaths().size(), c.warmed);
    if (c.warmed) EXPECT_EQ(model->sortWarmer().lastRequestedPaths()[0], "/p/IMG_00000.jpg");
    EXPECT_EQ(model->sortOrder().key, c.key);
  }
}

// The model with a facts cache that reads its records from a table instead of files.
class ModelSortFacts : public ModelFilter {
protected:
  void configure(pm::model::FolderManager::Dependencies& deps) override { deps.sortMetadataSource = &cache; }
  std::map<std::string, pm::model::ImageEXIFMetadata> records;
  pm::model::ImageEXIFMetadataCache cache{
      [this](const std::string& path) -> std::optional<pm::model::ImageEXIFMetadata> {
        const auto it = records.find(path);
        if (it == records.end()) return std::nullopt;
        return it->second;
      }};
};

TEST_F(ModelSortFacts, TheWarmedCaptureDatesAreWrittenIntoTheListAndSortIt) {
  const auto dated = [](std::optional<double> capture, std::optional<double> created) {
    pm::model::ImageEXIFMetadata m;
    m.captureDate = capture;
    m.dateCreated = created;
    return m;
  };
  records["/p/IMG_00000.jpg"] = dated(200, 900);
  records["/p/IMG_00001.jpg"] = dated(300, std::nullopt);
  records["/p/IMG_00002.jpg"] = dated(std::nullopt, 100); // the creation date stands in
  records["/p/IMG_00003.jpg"] = dated(std::nullopt, std::nullopt);
  // IMG_00004 has no record: it is never dated.
  const auto displayedNames = [this] {
    std::vector<std::string> names;
    for (const BrowserItem& item : model->displayedItems()) names.push_back(item.fileName());
    return names;
  };
  const std::vector<std::string> newestFirst = {"IMG_00001.jpg", "IMG_00000.jpg", "IMG_00002.jpg",
                                                "IMG_00003.jpg", "IMG_00004.jpg"};
  const auto carried = [this] {
    std::vector<std::optional<double>> dates;
    for (const BrowserItem& item : model->items()) dates.push_back(item.image().captureDate);
    return dates;
  };
  // The warmer reads on its own thread and posts its progress when the read is done; a drain may
  // already have run that post, so the test settles until the list shows what it waits for.
  const auto settledUntil = [this](const auto& shows) {
    return pm::test::eventually([&] {
      settle();
      return shows();
    });
  };
  const std::vector<std::optional<double>> dates = {200.0, 300.0, 100.0, std::nullopt, std::nullopt};
  model->setItems(photos(5));
  model->sortPreference().selectKey(1); // capture date, newest first
  ASSERT_TRUE(settledUntil([&] { return carried() == dates && displayedNames() == newestFirst; }));

  // The dates stay with the photos when the cache lets its records go and they cannot be read again.
  records.clear();
  cache.clear();
  model->sortPreference().selectKey(1); // oldest first
  const std::vector<std::string> oldestFirst = {"IMG_00002.jpg", "IMG_00000.jpg", "IMG_00001.jpg",
                                                "IMG_00003.jpg", "IMG_00004.jpg"};
  ASSERT_TRUE(settledUntil([&] { return displayedNames() == oldestFirst; }));
  EXPECT_EQ(carried(), dates);
}

} // namespace
