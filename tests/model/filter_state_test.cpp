// SPDX-License-Identifier: GPL-3.0-or-later
// Filter rows and their counts, switches kept across recounts, expanded state, and the filter
// pass with its file reads counted through the metadata cache's reader.
#include "foundation/time.h"
#include "model/calendar.h"
#include "model/filter_pass.h"
#include "model/filter_state.h"
#include "model/prefs_store.h"
#include "tests/model/model_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

namespace {

namespace filter_state_test_detail {

using pm::model::BrowserItem;
using pm::model::FilterFactsContext;
using pm::model::FilterSection;
using pm::model::FilterSelection;
using pm::model::FilterState;
using pm::model::ImageEXIFMetadata;
using pm::model::ImageEXIFMetadataCache;
using pm::model::ImageFile;

// A photo with an optional sidecar rating and label.
BrowserItem filterPhoto(const std::string& path, std::optional<int> rating = std::nullopt,
                        std::optional<std::string> label = std::nullopt,
                        std::optional<int64_t> size = std::nullopt) {
  ImageFile f(path, 1, 0, size, false, nullptr, std::nullopt);
  // Without a rating or label the photo has no sidecar facts at all, which differs from a sidecar
  // without a rating: a photo with just a label gets rating 0.
  if (rating || label) {
    pm::model::SidecarFacts facts;
    facts.present = true;
    facts.rating = static_cast<int8_t>(rating.value_or(0));
    facts.label = label;
    f.sidecarFacts = facts;
  }
  return BrowserItem(std::move(f));
}

// Records by file name: "P" names are 6000 x 4000 turned by orientation 6, "L" names 4032 x 3024,
// "X" names cannot be read. Every read is counted.
struct CountingReader {
  // Shared, because the cache keeps its own copy of the reader function; the test and that copy
  // must see one counter.
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
  // Shared for the same reason, so a test can set the hook after the cache has been built.
  std::shared_ptr<std::function<void(int)>> onRead = std::make_shared<std::function<void(int)>>();
  // Copied when reader() is called; a later change does not reach readers already handed out.
  std::optional<double> created;
  ImageEXIFMetadataCache::Reader reader() const {
    return [reads = reads, onRead = onRead, created = created](const std::string& path) -> std::optional<ImageEXIFMetadata> {
      // The number counts from 1 and is passed to the hook before the record is made, so a hook
      // can act in the middle of a given read. Failed reads are counted too.
      const int n = ++*reads;
      if (*onRead) (*onRead)(n);
      const std::string name = path.substr(path.rfind('/') + 1);
      if (name[0] == 'X') return std::nullopt;
      ImageEXIFMetadata m;
      m.width = name[0] == 'P' ? 6000 : 4032;
      m.height = name[0] == 'P' ? 4000 : 3024;
      m.orientation = name[0] == 'P' ? 6 : 1;
      m.colorSpace = "RGB";
      // Falls into the "1 – 5 MB" row when a photo's own size is not known.
      m.fileSize = 3000000;
      m.dateCreated = created;
      return m;
    };
  }
};

// One text per row: "Portrait=0*" is a row with no matching photo that is still switched on.
std::vector<std::string> rowValues(const std::vector<pm::model::FilterRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.value + "=" + std::to_string(r.count) + (r.isOn ? "*" : ""));
  return out;
}

// The order of the members matters: they are destroyed from the last to the first, so the state
// goes before the cache its context points to and before the queue it posts to.
struct Panel {
  pm::model::testing::ManualMainQueue main;
  CountingReader reads;
  std::unique_ptr<ImageEXIFMetadataCache> cache;
  FilterFactsContext context;
  std::unique_ptr<FilterState> state;
  int changes = 0;
  explicit Panel(pm::model::PrefsStore* prefs = nullptr, std::optional<double> created = std::nullopt) {
    // Has to come before reader() is called, which copies the value.
    reads.created = created;
    cache = std::make_unique<ImageEXIFMetadataCache>(reads.reader());
    context.cache = cache.get();
    // The work runs at once on the calling thread, while its result is posted to the manual queue.
    // A test can thus look at the moment between counting and applying.
    state = std::make_unique<FilterState>(
        prefs, [](std::function<void()> work) { work(); }, main.poster());
    state->onChange = [this] { ++changes; };
  }
  void count(std::vector<BrowserItem> items, bool keep) {
    state->updateFilters(std::move(items), keep, context);
    // The counting itself is already finished here; the flag stays set until the posted result has
    // run.
    EXPECT_TRUE(state->countsPending);
    main.drain();
    EXPECT_FALSE(state->countsPending);
  }
};

TEST(FilterStateTest, FileTypeRowsCountFoldersAndPhotos) {
  Panel panel;
  // An item made from a bare path is a folder. Folders get a row among the file types but are left
  // out of the photo sections, so those count 3 and not 5.
  panel.count({BrowserItem("/f/a"), BrowserItem("/f/b"), filterPhoto("/f/L1.jpg"), filterPhoto("/f/L2.jpg"),
               filterPhoto("/f/L3.JPG")},
              false);
  const auto& rows = panel.state->fileType;
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (pm::model::FileTypeFilter{"Folder", 2, false, std::string("folder")}));
  // "L3.JPG" lands in the same row as the lower-case names.
  EXPECT_EQ(rows[1], (pm::model::FileTypeFilter{"JPEG image", 3, false, std::string("doc")}));
  EXPECT_EQ(rowValues(panel.state->orientation), (std::vector<std::string>{"Landscape=3"}));
  EXPECT_EQ(rowValues(panel.state->aspectRatio), (std::vector<std::string>{"4:3=3"}));
  // 4032 * 3024 = 12192768 pixels, just above the 12 MP bound.
  EXPECT_EQ(rowValues(panel.state->resolution), (std::vector<std::string>{"12 – 24 MP=3"}));
  // One recount gives one notification, however many sections it fills.
  EXPECT_EQ(panel.changes, 1);
  EXPECT_EQ(pm::model::fileTypeIcon("Photoshop document"), std::nullopt);
}

TEST(FilterStateTest, SwitchedOnRowSurvivesARecountOnlyWhenKept) {
  Panel panel;
  // The first photo is stored 6000 x 4000 but turned by orientation 6, so there is one portrait
  // and one landscape.
  panel.count({filterPhoto("/k/P1.jpg"), filterPhoto("/k/L1.jpg")}, false);
  ASSERT_EQ(rowValues(panel.state->orientation), (std::vector<std::string>{"Landscape=1", "Portrait=1"}));
  // Switches are addressed by position; row 1 is Portrait in the order checked above.
  panel.state->setRowEnabled(FilterSection::orientation, 1, true);
  EXPECT_EQ(panel.state->activeSelection().orientation, (std::set<std::string>{"Portrait"}));
  panel.count({filterPhoto("/k/L1.jpg")}, true);
  // No portrait is left, yet the row stays with count 0: dropping it would silently switch off a
  // filter the user has set.
  EXPECT_EQ(rowValues(panel.state->orientation), (std::vector<std::string>{"Landscape=1", "Portrait=0*"}));
  // Without keeping, the row goes and its switch with it, so the selection becomes empty.
  panel.count({filterPhoto("/k/L1.jpg")}, false);
  EXPECT_EQ(rowValues(panel.state->orientation), (std::vector<std::string>{"Landscape=1"}));
  EXPECT_TRUE(panel.state->activeSelection().isEmpty());
}

TEST(FilterStateTest, RatingAndLabelRows) {
  Panel panel;
  std::vector<BrowserItem> items;
  // The number of items so far makes the names unique.
  for (int r : {0, 1, 2, 3, 4, 5, -1, 5}) items.push_back(filterPhoto("/r/L" + std::to_string(items.size()) + ".jpg", r));
  items.push_back(filterPhoto("/r/La.jpg", 2, std::string("Red")));
  items.push_back(filterPhoto("/r/Lb.jpg", 2, std::string("red")));
  items.push_back(filterPhoto("/r/Lc.jpg", 2, std::string("")));
  panel.count(items, false);
  std::vector<std::string> ratings;
  for (const auto& row : panel.state->rating)
    ratings.push_back(pm::model::ratingRowLabel(row) + "=" + std::to_string(row.count));
  // Highest rating first. Two stars come to 4: one from the list above and three from the photos
  // with labels. Rating 0 has a text of its own, and -1 gives an empty one.
  EXPECT_EQ(ratings, (std::vector<std::string>{"★★★★★=2", "★★★★=1", "★★★=1", "★★=4", "★=1", "No rating=1", "=1"}));
  // Rows go by the exact spelling, so "Red" and "red" are separate; the empty label gets no row.
  ASSERT_EQ(panel.state->colorLabel.size(), 2u);
  EXPECT_EQ(panel.state->colorLabel[0], (pm::model::ColorLabelFilter{"Red", 1, false, 1}));
  EXPECT_EQ(panel.state->colorLabel[1], (pm::model::ColorLabelFilter{"red", 1, false, 1}));
  panel.state->setRowEnabled(FilterSection::colorLabel, 0, true);
  // The selection holds the label in lower case, so switching on the "Red" row also picks photos
  // labelled "red".
  EXPECT_EQ(panel.state->activeSelection().colorLabel, (std::set<std::string>{"red"}));
  // Case does not matter for the rank, "violet" shares that of "Purple", and an unknown colour
  // gets 0.
  for (const auto& [label, order] : std::vector<std::pair<std::string, int>>{
           {"YELLOW", 2}, {"Green", 3}, {"blue", 4}, {"Purple", 5}, {"violet", 5}, {"Orange", 0}})
    EXPECT_EQ(pm::model::colorLabelOrder(label), order) << label;
}

TEST(FilterStateTest, DateRowsAndEmptyFileSize) {
  const double now = pm::time::now();
  Panel panel(nullptr, now);
  // The last argument is a known size of 0, while the record the reader returns says 3000000.
  panel.count({filterPhoto("/d/L1.jpg", std::nullopt, std::nullopt, 0)}, false);
  EXPECT_EQ(rowValues(panel.state->dateCreated),
            (std::vector<std::string>{"Today=1", "Last 7 Days=1", "This Month=1", "This Year=1"}));
  // The known size 0 wins over the record's size.
  EXPECT_EQ(rowValues(panel.state->fileSize), (std::vector<std::string>{"< 100 KB=1"}));
  // Years and other names after the fixed buckets: newest year first, then byte order.
  pm::model::FilterCounts counts;
  // Index 1 holds the counts for the creation date. They are applied directly, so the order can be
  // checked with names no real date would give.
  counts.byValue[1] = {{"2019", 1}, {"Last Year", 2}, {"2021", 3}, {"Today", 1}, {"zz", 1}, {"+2020", 1}};
  panel.state->applyCounts(counts, false);
  // "+2020" is taken as a year and sits between 2021 and 2019; "zz" is no number and comes last.
  // "Last Year" keeps its fixed place ahead of the years.
  EXPECT_EQ(rowValues(panel.state->dateCreated),
            (std::vector<std::string>{"Today=1", "Last Year=2", "2021=3", "+2020=1", "2019=1", "zz=1"}));
}

TEST(FilterStateTest, SwitchesClearingAndExpandedState) {
  Panel panel;
  panel.count({filterPhoto("/s/L1.jpg", 3), filterPhoto("/s/P1.jpg", 4)}, false);
  const int before = panel.changes;
  panel.state->setRowEnabled(FilterSection::rating, 0, false); // already off
  panel.state->setRowEnabled(FilterSection::rating, 9, true);  // past the end
  panel.state->setRowEnabled(static_cast<FilterSection>(11), 0, true);
  // None of the three calls changed a switch, so no listener may be told.
  EXPECT_EQ(panel.changes, before);
  // Two rows exist, so index 2 is one past the end and gives null rather than a row.
  EXPECT_EQ(panel.state->rowFlag(FilterSection::rating, 2), nullptr);
  panel.state->setRowEnabled(FilterSection::rating, 0, true);
  EXPECT_EQ(panel.changes, before + 1);
  // Rows run from the highest rating down, so row 0 is 4 although the photo rated 3 was listed
  // first.
  EXPECT_EQ(panel.state->activeSelection().rating, (std::set<int32_t>{4}));
  // Turns the switches off but leaves the rows, whereas resetRows below removes the rows
  // themselves.
  panel.state->clearAll();
  EXPECT_TRUE(panel.state->activeSelection().isEmpty());
  EXPECT_EQ(panel.state->rating.size(), 2u);
  panel.state->resetRows();
  EXPECT_EQ(panel.state->rating.size(), 0u);
  // One notification each for the switch, clearAll and resetRows.
  EXPECT_EQ(panel.changes, before + 3);

  // Runs once without a store and once with one kept in memory; the released pointer is taken over
  // at the top of the loop.
  for (pm::model::PrefsStore* prefs : {static_cast<pm::model::PrefsStore*>(nullptr),
                                       static_cast<pm::model::PrefsStore*>(pm::model::makeMemoryPrefsStore().release())}) {
    std::unique_ptr<pm::model::PrefsStore> owned(prefs);
    // Declared after the store's owner, so the state is destroyed before the store. The runner and
    // poster can be empty because nothing is counted here.
    FilterState state(prefs, {}, {});
    for (int s = 0; s < pm::model::kFilterSectionCount; ++s) {
      const auto section = static_cast<FilterSection>(s);
      // Sections 2, 9 and 10 start closed, the others open, with an empty store just as without
      // one.
      EXPECT_EQ(state.isSectionExpanded(section), s != 2 && s != 9 && s != 10) << s;
    }
    state.setSectionExpanded(FilterSection::fileSize, true);
    state.setSectionExpanded(FilterSection::rating, false);
    // Holds without a store too, so the state remembers the choice itself; with a store the value
    // is written there as well.
    EXPECT_TRUE(state.isSectionExpanded(FilterSection::fileSize));
    EXPECT_FALSE(state.isSectionExpanded(FilterSection::rating));
    if (prefs) EXPECT_EQ(prefs->getBool("filterPanel.isFileSizeExpanded"), std::optional<bool>(true));
  }
}

TEST(FilterStateTest, ResultsApplyInOrderAndADestroyedStateIsLeftAlone) {
  Panel panel;
  panel.state->updateFilters({filterPhoto("/o/L1.jpg")}, false, panel.context);
  panel.state->updateFilters({filterPhoto("/o/L1.jpg"), filterPhoto("/o/L2.png")}, false, panel.context);
  panel.main.drain();
  // Both results were waiting in the queue. Two rows, one for each file type, show that the later
  // request had the last word.
  EXPECT_EQ(panel.state->fileType.size(), 2u);
  panel.state->updateFilters({filterPhoto("/o/L1.jpg")}, false, panel.context);
  // Destroys the state while its result is still queued; the queued task must notice this rather
  // than touch the dead object.
  panel.state.reset();
  EXPECT_EQ(panel.main.drain(), 1u); // runs and does nothing
}

// --- the filter pass

struct PassCase {
  const char* name;
  FilterSelection selection;
  // Paths in the order of the input; the pass filters but does not sort.
  std::vector<std::string> kept;
};

TEST(FilterPassTest, SelectionsKeepTheMatchingItemsInOrder) {
  CountingReader reads;
  ImageEXIFMetadataCache cache(reads.reader());
  FilterFactsContext context;
  context.cache = &cache;
  // The names steer the reader: P is portrait, L landscape, X unreadable. L5 has a known size of
  // 0, the other photos have none.
  const std::vector<BrowserItem> items = {BrowserItem("/p/sub"),
                                          filterPhoto("/p/L3.jpg", 3, std::string("RED")),
                                          filterPhoto("/p/P5.jpg", 5, std::string("Red")),
                                          filterPhoto("/p/L4.png", 4),
                                          filterPhoto("/p/P0.jpg"),
                                          filterPhoto("/p/L5.jpg", 5, std::string("blue"), 0),
                                          filterPhoto("/p/X5.jpg", 5)};
  FilterSelection none;
  FilterSelection rating3;
  rating3.rating = {3};
  FilterSelection jpeg;
  jpeg.fileType = {"JPEG image"};
  FilterSelection jpegAndFolders;
  jpegAndFolders.fileType = {"JPEG image", "Folder"};
  FilterSelection rating45;
  rating45.rating = {4, 5};
  FilterSelection rating5Portrait;
  // Two groups set at once must both match, while several values within one group are
  // alternatives.
  rating5Portrait.rating = {5};
  rating5Portrait.orientation = {"Portrait"};
  FilterSelection red;
  // Selections carry labels in lower case; the photos' labels are folded to match, so "RED" and
  // "Red" both pass.
  red.colorLabel = {"red"};
  FilterSelection small;
  small.fileSize = {"< 100 KB"};
  // Folders pass the rating, label, orientation and size groups untouched. Only a file type
  // selection can drop them, unless it names "Folder". An unreadable photo still passes where no
  // metadata is needed, as X5 does for its rating.
  const std::vector<PassCase> cases = {
      {"none", none, {"/p/sub", "/p/L3.jpg", "/p/P5.jpg", "/p/L4.png", "/p/P0.jpg", "/p/L5.jpg", "/p/X5.jpg"}},
      {"rating 3", rating3, {"/p/sub", "/p/L3.jpg"}},
      {"jpeg", jpeg, {"/p/L3.jpg", "/p/P5.jpg", "/p/P0.jpg", "/p/L5.jpg", "/p/X5.jpg"}},
      {"jpeg and folders", jpegAndFolders,
       {"/p/sub", "/p/L3.jpg", "/p/P5.jpg", "/p/P0.jpg", "/p/L5.jpg", "/p/X5.jpg"}},
      {"rating 4 or 5", rating45, {"/p/sub", "/p/P5.jpg", "/p/L4.png", "/p/L5.jpg", "/p/X5.jpg"}},
      // The unreadable photo is dropped.
      {"rating 5 and portrait", rating5Portrait, {"/p/sub", "/p/P5.jpg"}},
      {"red in any case", red, {"/p/sub", "/p/L3.jpg", "/p/P5.jpg"}},
      // A size of 0 never matches a size row.
      {"small", small, {"/p/sub"}},
  };
  for (const PassCase& c : cases) {
    std::vector<std::string> kept;
    // The empty function at the end means the pass runs through without asking whether it is still
    // wanted.
    for (const BrowserItem& item : pm::model::filterItems(items, c.selection, context, {})) kept.push_back(item.path());
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(FilterPassTest, FileReadsOnlyWhereAMetadataGroupNeedsThem) {
  CountingReader reads;
  ImageEXIFMetadataCache cache(reads.reader());
  FilterFactsContext context;
  context.cache = &cache;
  FilterSelection portrait;
  portrait.orientation = {"Portrait"};
  const std::vector<BrowserItem> one = {filterPhoto("/q/P1.jpg")};
  EXPECT_EQ(pm::model::filterItems(one, portrait, context, {}).size(), 1u);
  EXPECT_EQ(pm::model::filterItems(one, portrait, context, {}).size(), 1u);
  EXPECT_EQ(reads.reads->load(), 1) << "read once, then cached";

  // A known size is judged without a read; an unknown one is read.
  FilterSelection sized;
  // Covers both the known 2000000 bytes below and the 3000000 a read reports, so the two calls
  // differ just in whether a read is needed.
  sized.fileSize = {"1 – 5 MB"};
  EXPECT_EQ(pm::model::filterItems({filterPhoto("/q/L1.jpg", std::nullopt, std::nullopt, 2000000)}, sized, context, {})
                .size(),
            1u);
  EXPECT_EQ(reads.reads->load(), 1);
  EXPECT_EQ(pm::model::filterItems({filterPhoto("/q/L2.jpg")}, sized, context, {}).size(), 1u);
  EXPECT_EQ(reads.reads->load(), 2);

  // A photo failing the rating group is never read.
  FilterSelection ratedPortrait = portrait;
  // The photo below is rated 1, so the cheap check on the sidecar facts settles it before the
  // costly one on the file.
  ratedPortrait.rating = {5};
  EXPECT_TRUE(pm::model::filterItems({filterPhoto("/q/P9.jpg", 1)}, ratedPortrait, context, {}).empty());
  EXPECT_EQ(reads.reads->load(), 2);
}

// The pass asks its predicate once per 256 items, not for each one, so it may run on for a while
// after the answer has changed.
TEST(FilterPassTest, APredicateTurningFalseEndsAtTheNextCheck) {
  CountingReader reads;
  ImageEXIFMetadataCache cache(reads.reader());
  FilterFactsContext context;
  context.cache = &cache;
  std::vector<BrowserItem> items;
  for (int i = 0; i < 1000; ++i) items.push_back(filterPhoto("/c/P" + std::to_string(i) + ".jpg"));
  bool wanted = true;
  *reads.onRead = [&](int n) {
    if (n == 301) wanted = false; // item 300 is being judged
  };
  int asked = 0;
  FilterSelection portrait;
  portrait.orientation = {"Portrait"};
  const auto kept = pm::model::filterItems(items, portrait, context, [&] {
    ++asked;
    return wanted;
  });
  // The predicate is asked before items 0, 256 and 512. It turns false at item 300, so items 301
  // to 511 are still judged and the third question ends the pass. What was kept up to then is
  // returned: 512 items, with one read each.
  EXPECT_EQ(kept.size(), 512u);
  EXPECT_EQ(reads.reads->load(), 512);
  EXPECT_EQ(asked, 3);
}

} // namespace filter_state_test_detail

} // namespace
