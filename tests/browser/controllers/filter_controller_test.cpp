// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel's controller: labels, the record it builds from a real filter state, presses,
// and the coalesced refresh on the test clock.
#include "browser/controllers/filter_controller.h"
#include "tests/browser/controllers/german_table.h"
#include "tests/browser/controllers/panels_fakes.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::NanoFilterController;
using pm::model::FilterSection;

// Runs one table through several labellers. A label is translated only by the one that knows the
// key: "Today" becomes "Heute" as a date but stays as it is as a facet, and keys are matched with
// their case, so "today" is left alone.
TEST(FilterLabels, TranslateOnlyTheKeysTheyKnow) {
  GermanForTest german;
  struct Case {
    // The labellers are static members, so a plain function pointer is enough and no controller
    // has to be made.
    std::string (*labeller)(const std::string&);
    const char* key;
    const char* label;
  } cases[] = {
      {&NanoFilterController::fileTypeRowLabel, "JPEG image", "JPEG-Bild"},
      {&NanoFilterController::fileTypeRowLabel, "MP4 video", "MP4-Video"},
      {&NanoFilterController::fileTypeRowLabel, "PDF document", "PDF-Dokument"},
      {&NanoFilterController::fileTypeRowLabel, "FLAC audio", "FLAC-Ton"},
      // Split at the first space: the rest "ProRes video" is no known word.
      {&NanoFilterController::fileTypeRowLabel, "Apple ProRes video", "Apple ProRes video"},
      {&NanoFilterController::fileTypeRowLabel, "JPEG Image", "JPEG Image"},
      {&NanoFilterController::fileTypeRowLabel, "Folder", "Ordner"},
      {&NanoFilterController::fileTypeRowLabel, "Other", "Andere"},
      {&NanoFilterController::fileTypeRowLabel, "HEIC", "HEIC"},
      {&NanoFilterController::fileTypeRowLabel, "% image",
       "%-Bild"}, // the prefix is an argument, not a format
      {&NanoFilterController::dateRowLabel, "Today", "Heute"},
      {&NanoFilterController::dateRowLabel, "today", "today"},
      {&NanoFilterController::dateRowLabel, "Last 7 Days", "Letzte 7 Tage"},
      {&NanoFilterController::dateRowLabel, "2023", "2023"},
      {&NanoFilterController::facetRowLabel, "Square", "Quadratisch"},
      {&NanoFilterController::facetRowLabel, "Grayscale", "Graustufen"},
      {&NanoFilterController::facetRowLabel, "Today", "Today"},
      {&NanoFilterController::plainRowLabel, "Square", "Square"},
      {&NanoFilterController::plainRowLabel, "16:9", "16:9"},
      {&NanoFilterController::groupTitle, "File Type", "Dateityp"},
      {&NanoFilterController::groupTitle, "Resolution", "Auflösung"},
      // Rating is a section of the filter state but no group of the panel.
      {&NanoFilterController::groupTitle, "Folder", "Folder"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.labeller(c.key), c.label) << c.key;
}

// Each glyph is replaced where it stands and no spacing is added, so two in a row become "AltAlt".
// Text without the glyph, or empty text, comes back unchanged.
TEST(FilterLabels, OptionGlyphBecomesAlt) {
  EXPECT_EQ(NanoFilterController::altForOptionGlyph("\u2325-click"), "Alt-click");
  EXPECT_EQ(NanoFilterController::altForOptionGlyph("a \u2325\u2325 b \u2325"), "a AltAlt b Alt");
  EXPECT_EQ(NanoFilterController::altForOptionGlyph("no glyph"), "no glyph");
  EXPECT_EQ(NanoFilterController::altForOptionGlyph(""), "");
}

TEST(FilterLabels, GroupTableOrderAndSections) {
  const auto& specs = NanoFilterController::groupSpecs();
  // The order counts as well, since the specs are compared with this list index by index. The ids
  // also form the first part of the row ids, as in "fileType|JPEG image", so changing one affects
  // the presses too.
  const std::vector<std::pair<std::string, FilterSection>> expected = {
      {"fileType", FilterSection::fileType},         {"dateCreated", FilterSection::dateCreated},
      {"dateModified", FilterSection::dateModified}, {"orientation", FilterSection::orientation},
      {"aspectRatio", FilterSection::aspectRatio},   {"colorMode", FilterSection::colorMode},
      {"colorProfile", FilterSection::colorProfile}, {"fileSize", FilterSection::fileSize},
      {"resolution", FilterSection::resolution}};
  // Stops here on a different size, because the loop indexes both lists.
  ASSERT_EQ(specs.size(), expected.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    EXPECT_EQ(specs[i].id, expected[i].first);
    EXPECT_EQ(specs[i].section, expected[i].second);
    // The model names its groups the same way.
    EXPECT_EQ(pm::model::filterSectionId(specs[i].section), specs[i].id);
  }
}

class FilterControllerTest : public ::testing::Test {
protected:
  FakePanelServices services;
  PanelFolderModel folder;
  PanelStage driven;
  std::unique_ptr<NanoFilterController> controller;
  // The keys held during a press; the hook set in SetUp reads this at the moment it is asked.
  uint64_t modifiers = 0;

  // The model has to be in place before startServing, which builds the first panel at once;
  // several tests use that panel without calling refresh.
  void SetUp() override {
    if (!driven.make()) GTEST_SKIP() << "no off-screen GL";
    services.model = folder.model.get();
    // The hook is global and refers to this fixture, so TearDown has to take it away again.
    pmg::hooks().modifierFlags = [this] { return modifiers; };
    auto& f = folder.filters();
    // The rows give a key, a count and whether the filter is on. "2023" starts switched on, so the
    // tests have a filter that no press of theirs has set.
    f.fileType = {{"JPEG image", 12, false, std::nullopt}, {"Folder", 0, false, std::nullopt}};
    f.dateCreated = {{"Today", 3, false}, {"2023", 40, true}};
    f.orientation = {{"Landscape", 7, false}, {"Square", 1, false}};
    f.aspectRatio = {{"16:9", 2, false}};
    f.fileSize = {{"< 1 MB", -1, false}};
    // The catalog has counts of its own: 5 for JPEG here against 12 in the file type filter, so a
    // mix-up of the two lists would show.
    folder.model->setCatalogTypes(
        {{"JPEG image", 5, false, std::nullopt}, {"PNG image", 2, false, std::nullopt}}, true);
    controller = std::make_unique<NanoFilterController>(driven.stage.get());
    controller->startServing();
  }
  // GoogleTest calls this after a skipped SetUp as well; the controller is then null and the reset
  // does nothing. The controller goes first, while the services and the stage it works with still
  // exist.
  void TearDown() override {
    controller.reset();
    pmg::hooks().modifierFlags = nullptr;
  }
  // A refresh publishes a new record instead of changing the old one, so comparing these pointers
  // tells whether a refresh took place.
  std::shared_ptr<const PMNanoFilterPanel> panel() { return driven.ctx().filterPanel; }
  // The reference points into the record now shown. The next refresh may free that record, so
  // fetch the group again after each press.
  const FilterPanelGroup& group(const std::string& id) {
    for (const FilterPanelGroup& g : panel()->groups)
      if (g.id == id) return g;
    ADD_FAILURE() << "no group " << id;
    // An unknown id fails the test, but the function still has to return a reference to something
    // that lives on.
    static FilterPanelGroup none;
    return none;
  }
};

TEST_F(FilterControllerTest, RecordFromTheModel) {
  GermanForTest german;
  // SetUp built the first record before the German table was in force, so the texts have to be
  // made again.
  controller->refresh();
  const auto p = panel();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->catalogTitle, "Katalog");
  EXPECT_EQ(p->catalogHelp, "Katalog auf- oder zuklappen (Alt-Klick: Katalogauswahl aufheben)");
  EXPECT_EQ(p->filterHelp, "Filter auf- oder zuklappen (Alt-Klick: alle Filter aufheben, AltAlt)");
  // No preference stored: both sections and the catalog group are unfolded.
  EXPECT_TRUE(p->catalogOpen);
  EXPECT_TRUE(p->filterOpen);
  EXPECT_TRUE(p->catalogGroup.expanded);
  EXPECT_EQ(p->catalogGroup.id, "catalog");
  EXPECT_EQ(p->catalogGroup.title, "Dateityp");
  ASSERT_EQ(p->catalogGroup.rows.size(), 2u);
  // The id keeps the untranslated key behind the bar, so a press finds its row in any language;
  // only the title is translated.
  EXPECT_EQ(p->catalogGroup.rows[1].id, "catalog|PNG image");
  EXPECT_EQ(p->catalogGroup.rows[1].title, "PNG-Bild");
  EXPECT_EQ(p->catalogGroup.rows[1].count, "(2)");
  // The people section stays at its defaults.
  EXPECT_FALSE(p->showsPeople);
  EXPECT_TRUE(p->people.empty());
  EXPECT_EQ(p->peopleHeight, 400);

  // Sections without rows still get a group, as colorMode shows below.
  ASSERT_EQ(p->groups.size(), 9u);
  struct Row {
    const char* group;
    size_t index;
    const char* id;
    const char* title;
    const char* count;
    bool checked;
  } rows[] = {
      {"fileType", 0, "fileType|JPEG image", "JPEG-Bild", "(12)", false},
      {"fileType", 1, "fileType|Folder", "Ordner", "(0)", false},
      {"dateCreated", 0, "dateCreated|Today", "Heute", "(3)", false},
      {"dateCreated", 1, "dateCreated|2023", "2023", "(40)", true},
      {"orientation", 1, "orientation|Square", "Quadratisch", "(1)", false},
      {"aspectRatio", 0, "aspectRatio|16:9", "16:9", "(2)", false},
      {"fileSize", 0, "fileSize|< 1 MB", "< 1 MB", "(-1)", false},
  };
  // Counts are shown as they are, in brackets: 0 does not hide a row, and -1 becomes "(-1)".
  for (const Row& r : rows) {
    const FilterPanelGroup& g = group(r.group);
    ASSERT_GT(g.rows.size(), r.index) << r.id;
    EXPECT_EQ(g.rows[r.index].id, r.id);
    EXPECT_EQ(g.rows[r.index].title, r.title);
    EXPECT_EQ(g.rows[r.index].count, r.count) << r.id;
    EXPECT_EQ(g.rows[r.index].checked, r.checked) << r.id;
  }
  EXPECT_TRUE(group("colorMode").rows.empty());
  EXPECT_EQ(group("dateCreated").title, "Erstellt");
}

TEST_F(FilterControllerTest, Presses) {
  auto& f = folder.filters();
  struct Case {
    // As the presses below show, 0 is the catalog header, 1 the filter header, 2 a group header
    // and 3 a row.
    int64_t kind;
    const char* id;
    bool alt;
    // Whether the press must publish a new record, which is a separate matter from whether it
    // changes a filter.
    bool refreshes;
  };
  // Each press is followed by what it must have changed.
  auto press = [&](Case c) {
    modifiers = c.alt ? pmg::kFlagAlt : 0;
    // Holding the old record keeps its memory in use, so the new one cannot get the same address
    // and be taken for the old.
    const auto before = panel();
    controller->activate(c.kind, c.id, 1);
    EXPECT_EQ(panel() != before, c.refreshes) << c.kind << " " << c.id;
  };

  press({3, "dateCreated|Today", false, true});
  EXPECT_TRUE(f.dateCreated[0].isOn);
  EXPECT_TRUE(group("dateCreated").rows[0].checked);
  // An id without a bar, with an unknown key or with an unknown group changes no filter but still
  // refreshes; the two checks after these presses confirm it.
  press({3, "dateCreated", false, true}); // no bar: nothing to toggle
  press({3, "dateCreated|Yesterday", false, true});
  press({3, "nosuch|Today", false, true});
  press({3, "", false, true});
  EXPECT_TRUE(f.dateCreated[0].isOn);
  EXPECT_TRUE(f.dateCreated[1].isOn);

  // A key may hold a bar itself.
  f.aspectRatio.push_back({"a|b", 1, false});
  // The id is split at its first bar: the group is "aspectRatio" and the key "a|b". A split at the
  // last bar would look for a group "aspectRatio|a".
  press({3, "aspectRatio|a|b", false, true});
  EXPECT_TRUE(f.aspectRatio[1].isOn);

  // A catalog row ticks its type; the first tick makes the catalog active.
  EXPECT_FALSE(folder.model->isCatalogActive());
  press({3, "catalog|PNG image", false, true});
  EXPECT_TRUE(folder.model->isCatalogActive());
  EXPECT_TRUE(folder.model->catalogTypes()[1].ticked);
  // A type the catalog does not hold: the panel refreshes and nothing is ticked.
  press({3, "catalog|TIFF image", false, true});

  // Headers without Alt fold, with Alt clear.
  press({0, "", false, true});
  EXPECT_FALSE(services.bools.at("filterPanel.isCatalogSectionOpen"));
  EXPECT_FALSE(panel()->catalogOpen);
  // Folding the section hides the rows but keeps the choice; only the press with Alt that follows
  // drops it.
  EXPECT_TRUE(folder.model->isCatalogActive());
  press({0, "", true, true});
  EXPECT_FALSE(folder.model->isCatalogActive());
  EXPECT_FALSE(services.bools.at("filterPanel.isCatalogSectionOpen")); // Alt does not fold

  press({1, "", false, true});
  EXPECT_FALSE(panel()->filterOpen);
  EXPECT_TRUE(f.dateCreated[0].isOn); // folding leaves the filters alone
  // Alt clears all filters at once, including "2023", which was on from the start.
  press({1, "", true, true});
  EXPECT_FALSE(f.dateCreated[0].isOn);
  EXPECT_FALSE(f.dateCreated[1].isOn);
  EXPECT_FALSE(f.aspectRatio[1].isOn);

  // Group headers fold the catalog group by preference, the others in the filter state.
  press({2, "catalog", false, true});
  EXPECT_FALSE(panel()->catalogGroup.expanded);
  // The present state is read first, so the test does not depend on how a group starts out.
  const bool was = f.isSectionExpanded(FilterSection::orientation);
  press({2, "orientation", false, true});
  EXPECT_EQ(f.isSectionExpanded(FilterSection::orientation), !was);
  EXPECT_EQ(group("orientation").expanded, !was);
  press({2, "rating", false, true}); // a section the panel does not show
  press({2, "bogus", false, true});

  // Kinds 4 and 5 are not this panel's: no change, no refresh.
  const auto writes = services.prefWrites;
  // writes is a copy of the log, so a preference stored by these two presses would make the lists
  // differ.
  press({4, "dateCreated|Today", false, false});
  press({5, "catalog", true, false});
  EXPECT_EQ(services.prefWrites, writes);
  // The whole test stores three preferences, one for each fold of the two sections and the catalog
  // group. The Alt presses store nothing, nor does folding orientation, which is kept in the
  // filter state.
  EXPECT_EQ(services.prefWrites, (std::vector<std::string>{"filterPanel.isCatalogSectionOpen=0",
                                                           "filterPanel.isFilterSectionOpen=0",
                                                           "filterPanel.isCatalogExpanded=0"}));
}

TEST_F(FilterControllerTest, ClickOnADrawnRowTicksIt) {
  // The hit list is filled by drawing, so a frame has to come before the search for the row.
  ASSERT_TRUE(driven.driver->frame());
  const FilterPanelHit* today = nullptr;
  for (const FilterPanelHit& hit : driven.ctx().filterState.hits)
    if (hit.kind == FilterHitRow && hit.id == "dateCreated|Today") today = &hit;
  if (!today) GTEST_SKIP() << "the row is outside the drawn panel";
  // A copy, because the pointer leads into the list that later drawing fills again.
  const nui::Rect r = today->rect;
  driven.driver->click(r.x + r.w / 2, r.y + r.h / 2);
  EXPECT_TRUE(folder.filters().dateCreated[0].isOn);
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_TRUE(group("dateCreated").rows[0].checked);
}

TEST_F(FilterControllerTest, BurstsCoalesceIntoOneRefresh) {
  const auto first = panel();
  for (int i = 0; i < 5; ++i) {
    // The changes come at 0, 15, 30, 45 and 60 ms, and after the loop the clock stands at 75.
    services.emit(i == 4 ? 15 : i * 3); // 0, 3, 6, 9, 15
    services.queue.advance(0.015);
  }
  // The first change posts the refresh 80 ms ahead; the four that follow neither post another nor
  // push it back.
  EXPECT_EQ(services.queue.delayedPosts, 1);
  EXPECT_TRUE(controller->refreshPending());
  EXPECT_EQ(panel(), first);
  services.queue.advance(0.08 - 0.075 - 0.001); // 79 ms after the first change
  EXPECT_EQ(panel(), first);
  // The clock goes from 79 to 81 ms and passes the end of the window.
  services.queue.advance(0.002);
  const auto second = panel();
  EXPECT_NE(second, first);
  EXPECT_FALSE(controller->refreshPending());
  services.queue.advance(1);
  EXPECT_EQ(panel(), second);

  // The next change after the window opens a new one.
  services.emit(13);
  // The total since the start: one post for the burst and one for this change.
  EXPECT_EQ(services.queue.delayedPosts, 2);
}

TEST_F(FilterControllerTest, ChangesThatDoNotRefresh) {
  EXPECT_FALSE(folder.model->hasPendingWork());
  // None of these changes opens a refresh window or gives the model work, even though a path comes
  // with them.
  for (int change : {14, 16, 17, 18, 19, 21, 22, 25, 26}) services.emit(change, "/p/a.jpg");
  EXPECT_EQ(services.queue.delayedPosts, 0);
  EXPECT_FALSE(folder.model->hasPendingWork());
  // A rewritten sidecar state asks the model for a recount, which then reports its own change.
  services.emit(20, "/p/a.jpg");
  EXPECT_EQ(services.queue.delayedPosts, 0);
  EXPECT_TRUE(folder.model->hasPendingWork());
}

// The press refreshes at once but does not cancel the refresh that the earlier change has queued.
// That one still runs when its time comes and publishes another record.
TEST_F(FilterControllerTest, ADirectRefreshLeavesThePendingOneQueued) {
  services.emit(1);
  controller->activate(1, "", 1);
  EXPECT_TRUE(controller->refreshPending());
  const auto afterPress = panel();
  services.queue.advance(0.1);
  EXPECT_NE(panel(), afterPress);
}

TEST_F(FilterControllerTest, LanguageChangeRebuildsOnALaterTurn) {
  const auto first = panel();
  ASSERT_EQ(services.languageListeners.size(), 1u);
  // Put in force after the first record was built, so that record still has the former texts.
  GermanForTest german;
  services.languageChanged();
  EXPECT_EQ(panel(), first); // posted, not inline
  services.queue.run();
  ASSERT_NE(panel(), first);
  EXPECT_EQ(panel()->filterTitle, "Filter");
  EXPECT_EQ(panel()->catalogTitle, "Katalog");
}

// Set up by hand because the fixture starts with running services and a model. The panel needs
// both; once they are there, an ordinary change builds it without a second startServing.
TEST(FilterPanelServices, NoPanelBeforeTheServicesRun) {
  FakePanelServices services;
  PanelFolderModel folder;
  PanelStage driven;
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL";
  services.running = false;
  services.model = folder.model.get();
  NanoFilterController controller(driven.stage.get());
  controller.startServing();
  EXPECT_FALSE(driven.ctx().filterPanel);
  // The controller registers itself as host even while there is no panel to show.
  EXPECT_EQ(driven.ctx().filterHost, &controller);
  // The change and its delay pass as usual, but the refresh finds the services stopped and
  // publishes nothing.
  services.emit(1);
  services.queue.advance(0.1);
  EXPECT_FALSE(driven.ctx().filterPanel);
  // Running but without a folder model: still nothing.
  services.running = true;
  services.model = nullptr;
  services.emit(1);
  services.queue.advance(0.1);
  EXPECT_FALSE(driven.ctx().filterPanel);
  services.model = folder.model.get();
  services.emit(1);
  services.queue.advance(0.1);
  ASSERT_TRUE(driven.ctx().filterPanel);
  EXPECT_EQ(driven.ctx().filterPanel->groups.size(), 9u);
}

} // namespace
} // namespace pm::test
