// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's controller: notices, toolbar commands, column widths, the layout hand-off
// on the headless stage, the change listener and the search flows on the test clock.
#include "browser/controllers/window_controller.h"
#include "browser/grid/grid_view.h"
#include "tests/browser/controllers/window_fakes.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pm::test {
namespace {

using pm::browser::NanoWindowController;

// Drives the controller with a fake centre and no stage, so what can be checked is its own state,
// the fakes' records and the work waiting on the test clock. The layout, folder and search
// fixtures build on it.
class WindowControllerTest : public ::testing::Test {
protected:
  WindowFakes fakes;
  RecordingSearch search;
  FakeCentre centre;
  std::unique_ptr<NanoWindowController> controller;

  void SetUp() override { controller = std::make_unique<NanoWindowController>(fakes.environment(), &centre); }
  // Derived fixtures add a stage, a grid or a folder model, and derived members are destroyed
  // before the base's controller. Resetting it here lets it go while they still exist.
  void TearDown() override { controller.reset(); }

  // A refresh is pending and nothing else happened.
  void settle() { fakes.queue.run(); }
};

// A notice lasts 6 s from its own start. The first begins at 0 and the second at 2, so the timer
// firing at 6 belongs to a notice already replaced and must leave the newer one alone until 8.
TEST_F(WindowControllerTest, ANewerNoticeOutlivesTheOlderTimer) {
  controller->showNotice("first", "", false, {});
  fakes.queue.advance(2.0);
  controller->showNotice("second", "detail", true, {});
  EXPECT_EQ(controller->noticeText(), "second");
  fakes.queue.advance(4.0); // the first notice's timer fires now
  EXPECT_EQ(controller->noticeText(), "second") << "the old timer spares the new notice";
  EXPECT_TRUE(controller->noticeWarning());
  // The clock stands at 7.99 s, just short of the second notice's end at 8.
  fakes.queue.advance(1.99);
  EXPECT_EQ(controller->noticeText(), "second");
  fakes.queue.advance(0.02); // 6 s after the second notice
  EXPECT_EQ(controller->noticeText(), "");
  EXPECT_EQ(controller->noticeDetail(), "");
  EXPECT_FALSE(controller->noticeWarning());
}

// The action may show a notice itself. Clearing after the action would wipe that one, so the old
// notice has to be gone before the action is called.
TEST_F(WindowControllerTest, TheNoticeActionRunsAfterTheNoticeIsCleared) {
  int runs = 0;
  controller->showNotice("Undo?", "", false, [&] {
    ++runs;
    EXPECT_EQ(controller->noticeText(), "") << "cleared before the action runs";
    controller->showNotice("Done", "", false, {});
  });
  EXPECT_TRUE(controller->noticeHasAction());
  // Command 14 is the click on the notice.
  controller->chromeAction(14, {});
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(controller->noticeText(), "Done") << "the action's own notice stays";
  EXPECT_FALSE(controller->noticeHasAction());
  // A notice without an action is only cleared.
  controller->chromeAction(14, {});
  EXPECT_EQ(controller->noticeText(), "");
  EXPECT_EQ(runs, 1);
}

// An unknown number such as 99 is handled like the commands without effect: it asks for a refresh
// and does nothing else.
TEST_F(WindowControllerTest, CommandsWithoutEffectOnlyRefreshAndStoppedServicesIgnoreAll) {
  for (int64_t command : {7, 9, 10, 11, 12, 13, 99}) {
    // Running the queue clears the pending refresh of the previous round, so each command has to
    // ask for its own.
    settle();
    controller->chromeAction(command, {});
    EXPECT_TRUE(controller->refreshPending()) << command;
  }
  settle();
  fakes.running = false;
  for (int64_t command = 1; command <= 14; ++command) controller->chromeAction(command, {});
  EXPECT_FALSE(controller->refreshPending()) << "no refresh while the services are not running";
}

// The size goes to exactly one place. Without a coordinator it is written to the preference; with
// one, only the coordinator hears of it.
TEST_F(WindowControllerTest, ThumbnailSizeGoesToTheCoordinatorElseToThePreference) {
  controller->setThumbnailSize(300);
  EXPECT_EQ(fakes.prefWrites, std::vector<std::string>{"thumbnailSize=300"});
  EXPECT_TRUE(controller->refreshPending());
  fakes.coordinator = true;
  fakes.prefWrites.clear();
  controller->setThumbnailSize(420);
  EXPECT_TRUE(fakes.prefWrites.empty());
  EXPECT_EQ(fakes.gridSizes, std::vector<double>{420});
}

TEST_F(WindowControllerTest, AClosedInspectorKeepsItsStoredWidth) {
  controller->panelWidthsChanged(250, 330);
  controller->setInspectorOpen(false);
  // A closed inspector reports the width 0. Storing it would lose the 330 the user chose, so only
  // the left column is written.
  controller->panelWidthsChanged(260, 0);
  EXPECT_EQ(fakes.prefWrites, (std::vector<std::string>{"NanoUILeftColumnWidth=250", "inspectorWidth=330",
                                                        "NanoUILeftColumnWidth=260"}));
}

// A second start must not register again, or each change would be handled twice. One observer and
// one language listener remain after two calls.
TEST_F(WindowControllerTest, StartFillsTheCoordinatorHooksOnce) {
  fakes.coordinator = true;
  controller->start();
  controller->start();
  EXPECT_TRUE(controller->started());
  EXPECT_EQ(fakes.observers.size(), 1u);
  EXPECT_EQ(fakes.languageListeners.size(), 1u);
  ASSERT_TRUE(search.discoveryListener);
  ASSERT_TRUE(fakes.sizeHook && fakes.noticeHook);
  fakes.noticeHook("Rotated", true);
  EXPECT_EQ(controller->noticeText(), "Rotated");
  EXPECT_TRUE(controller->noticeWarning());
  // The notice has asked for a refresh already. Running it first shows that the size hook asks for
  // one of its own.
  settle();
  fakes.sizeHook(200);
  EXPECT_TRUE(controller->refreshPending());
}

// The first change posts a refresh and later ones find it pending, so seven kinds add one post.
// Kinds 23 to 26 post none.
TEST_F(WindowControllerTest, ABurstOfChangesCostsOneRefreshAndCacheKindsNone) {
  controller->start();
  for (int32_t kind : {23, 24, 25, 26}) fakes.emit(kind);
  EXPECT_FALSE(controller->refreshPending());
  const int before = fakes.queue.posts;
  for (int32_t kind : {1, 2, 5, 11, 13, 17, 18}) fakes.emit(kind);
  EXPECT_EQ(fakes.queue.posts, before + 1);
  // A language change joins the refresh that is already pending, so the number of posts stays the
  // same.
  fakes.languageListeners.front()();
  EXPECT_EQ(fakes.queue.posts, before + 1);
}

// The layout hand-off on the headless stage with the real grid.
class WindowLayoutTest : public WindowControllerTest {
protected:
  PanelStage driven;
  PMNanoGridView grid;
};

// The layout happens within a frame, so each change of the placeholder flag needs a frame before
// the grid follows it.
TEST_F(WindowLayoutTest, TheGridHidesOnAPlaceholderPageAndReturnsLessTheCrumbBar) {
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL context";
  controller->attach(driven.stage.get(), &grid);
  EXPECT_EQ(centre.stage, driven.stage.get());
  centre.placeholder = true;
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_TRUE(grid.hidden);
  centre.placeholder = false;
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_FALSE(grid.hidden);
  const nui::Rect c = driven.stage->gridRect();
  // The crumb bar takes 26 from the height, and the check on the grid's height below means
  // something only if more than that is left.
  ASSERT_GT(c.h, 26);
  // The centre column is given the full height, while the grid gets what remains under the bar.
  EXPECT_EQ(centre.lastCentre.h, c.h);
  EXPECT_EQ(grid.frame.x, c.x);
  EXPECT_EQ(grid.frame.y, c.y);
  EXPECT_EQ(grid.frame.w, c.w);
  EXPECT_EQ(grid.frame.h, c.h - 26);
}

TEST_F(WindowLayoutTest, TheSearchFieldFocusAndScaleFollowTheLayout) {
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL context";
  controller->attach(driven.stage.get(), &grid);
  // Drops the entries recorded so far, so the field read below comes from the next frame.
  driven.overlay().fields.clear();
  fakes.scale = 2;
  ASSERT_TRUE(driven.driver->frame());
  ASSERT_FALSE(driven.overlay().fields.empty());
  EXPECT_EQ(driven.overlay().fields.back().id, "search");
  EXPECT_EQ(driven.overlay().fields.back().placeholder, "Search");
  // A second frame at the same scale must not report it again: the list still holds a single 2.
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_EQ(fakes.scales, std::vector<double>{2}) << "the scale goes to the scheduler once";
  fakes.scale = 1;
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_EQ(fakes.scales, (std::vector<double>{2, 1}));
  // The focused field asks for the wider search field.
  settle();
  // Focus takes two steps to reach the chrome: a frame notices it and asks for a refresh, then the
  // queue runs and the record is rebuilt with the width 260.
  driven.overlay().focused = true;
  ASSERT_TRUE(driven.driver->frame());
  EXPECT_TRUE(controller->searchFieldFocused());
  settle();
  // The record is read through this pointer on the next line, so the test stops here if there is
  // none.
  ASSERT_TRUE(driven.stage->context().chrome);
  EXPECT_EQ(driven.stage->context().chrome->searchFieldWidth, 260);
  driven.overlay().focused = false;
  ASSERT_TRUE(driven.driver->frame());
  settle();
  EXPECT_EQ(driven.stage->context().chrome->searchFieldWidth, 180);
  EXPECT_EQ(fakes.inspectorVisible.back(), true);
}

TEST_F(WindowLayoutTest, AttachMakesTheControllerTheStagesWindowHost) {
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL context";
  controller->attach(driven.stage.get(), &grid);
  EXPECT_EQ(driven.ctx().windowHost, controller.get());
  EXPECT_FALSE(controller->focusSearch()) << "the fake overlays have no visible field";
}

// Commands that move through real folders.
class WindowFolderTest : public WindowControllerTest {
protected:
  std::string root = makeTempDir("wc");
  WindowFolderModel folder{fakes, {root}};
  pm::model::FolderManager& model() { return *folder.model; }
};

// Commands 1, 2 and 3 go back, forward and up, and 4 toggles the subfolders. With the history a,
// a/b they lead to a, then a/b, then a again.
TEST_F(WindowFolderTest, NavigationCommandsReachTheFolderModel) {
  std::filesystem::create_directories(root + "/a/b");
  model().navigateTo(root + "/a");
  model().navigateTo(root + "/a/b");
  controller->chromeAction(1, {});
  // value_or turns a missing folder into an ordinary failed comparison.
  EXPECT_EQ(model().currentFolder().value_or(""), root + "/a");
  controller->chromeAction(2, {});
  EXPECT_EQ(model().currentFolder().value_or(""), root + "/a/b");
  controller->chromeAction(3, {});
  EXPECT_EQ(model().currentFolder().value_or(""), root + "/a");
  const bool before = model().showSubfolders();
  controller->chromeAction(4, {});
  EXPECT_EQ(model().showSubfolders(), !before);
  controller->chromeAction(4, {});
  EXPECT_EQ(model().showSubfolders(), before);
}

// The real centre column between the controller and the grid.
class WindowCentreTest : public ::testing::Test {
protected:
  FakePanelServices panels;
  WindowFakes fakes;
  std::string root = makeTempDir("centre");
  WindowFolderModel folder{fakes, {root}};
  pm::browser::CentreColumn column;
  // The adapter is built on column and so has to be declared after it.
  pm::browser::CentreColumnAdapter link{column};
  PanelStage driven;
  PMNanoGridView grid;
  std::unique_ptr<NanoWindowController> controller;

  void SetUp() override {
    // The panel services get a plain pointer; the folder fixture keeps ownership of the model.
    panels.model = folder.model.get();
    controller = std::make_unique<NanoWindowController>(fakes.environment(), &link);
  }
  void TearDown() override { controller.reset(); }
  // The refresh has to run before the frame, as it settles which page the centre shows and the
  // frame then places the grid accordingly. A failed ASSERT in here leaves only this helper, and
  // the calling test goes on.
  void refreshAndLayout() {
    controller->refreshSoon();
    fakes.queue.run();
    ASSERT_TRUE(driven.driver->frame());
  }
};

TEST_F(WindowCentreTest, APlaceholderPageHidesTheGridAndCrumbsGiveItBack) {
  if (!driven.make()) GTEST_SKIP() << "no off-screen GL context";
  controller->attach(driven.stage.get(), &grid);
  EXPECT_EQ(column.stage(), driven.stage.get());
  refreshAndLayout(); // no folder open
  // Kind 1 is the page without an open folder, 0 the grid, and 4 the page for a folder whose items
  // are all filtered out.
  EXPECT_EQ(column.state().kind, 1);
  EXPECT_TRUE(grid.hidden);
  std::filesystem::create_directories(root + "/2024");
  pm::model::FolderManager& model = *folder.model;
  model.navigateTo(root + "/2024");
  const pm::model::ImageFile photo(root + "/2024/a.jpg", pm::model::nextImageSerial(), 0, std::nullopt, false,
                                   nullptr, std::nullopt);
  // The folder's items and the displayed ones are set separately. Emptying only the displayed list
  // later is what tells a filtered folder from an empty one.
  model.setItems({pm::model::BrowserItem(photo)});
  model.setDisplayedItems({pm::model::BrowserItem(photo)}, false);
  refreshAndLayout();
  EXPECT_EQ(column.state().kind, 0);
  EXPECT_FALSE(grid.hidden);
  const nui::Rect c = driven.stage->gridRect();
  EXPECT_EQ(grid.frame.h, c.h - pm::browser::CentreColumn::kBarHeight) << "the grid less the crumb bar";
  EXPECT_EQ(grid.frame.w, c.w);
  // Everything filtered out: the placeholder again.
  model.setDisplayedItems({}, false);
  refreshAndLayout();
  EXPECT_EQ(column.state().kind, 4);
  EXPECT_TRUE(grid.hidden);
}

// Search flows: the fake search queue runs when the test says so.
class WindowSearchTest : public WindowFolderTest {
protected:
  // Builds an answer with the asked number of rows: result("sun", 2) has the ids 1 and 2 and the
  // paths /photos/sun0.jpg and /photos/sun1.jpg. Its two chips become the lines of the search
  // description.
  static pm::search::SearchResult result(const std::string& text, int hits) {
    pm::search::SearchResult r;
    r.query.text = text;
    r.query.chips = {"photos of: " + text, "any date"};
    for (int i = 0; i < hits; ++i)
      r.rows.push_back({i + 1, "/photos/" + text + std::to_string(i) + ".jpg", 100.0 + i, std::nullopt});
    return r;
  }
  void SetUp() override {
    // The base creates the controller, so it has to run before start.
    WindowFolderTest::SetUp();
    controller->start();
  }
};

// Each key restarts the wait of about a quarter second. The keys come at 0, 0.1 and 0.2 s, so
// nothing is queued at 0.44 and the one search, for the last text, is there at 0.46.
TEST_F(WindowSearchTest, TypingFastRunsOneSearchAfterTheLastKey) {
  search.answers["sun"] = result("sun", 3);
  controller->scheduleSearch("s");
  fakes.queue.advance(0.1);
  controller->scheduleSearch("su");
  fakes.queue.advance(0.1);
  controller->scheduleSearch("sun");
  fakes.queue.advance(0.24);
  EXPECT_TRUE(fakes.searchJobs.empty());
  fakes.queue.advance(0.02);
  fakes.runSearchQueue();
  EXPECT_EQ(search.textQueries, std::vector<std::string>{"sun"});
  ASSERT_TRUE(model().presentedSearch());
  EXPECT_EQ(model().presentedSearch()->query, "sun");
  EXPECT_EQ(model().presentedSearch()->images.size(), 3u);
  EXPECT_FALSE(model().presentedSearch()->keepOrder);
  EXPECT_TRUE(controller->searchActive());
  EXPECT_EQ(controller->searchText(), "sun") << "the model's own change keeps the search";
  // The description is the query's chips, one to a line.
  EXPECT_EQ(controller->searchDescription(), "photos of: sun\nany date");
}

// Enter trims the text and searches without waiting.
TEST_F(WindowSearchTest, EnterRunsAtOnceAndTheTimerIsDropped) {
  search.answers["sun"] = result("sun", 2);
  controller->scheduleSearch("sun");
  controller->searchSubmitted("  sun ");
  fakes.runSearchQueue();
  // Goes well past the typing delay. Had the timer survived, the second run of the search queue
  // would record "sun" twice.
  fakes.queue.advance(1.0);
  fakes.runSearchQueue();
  EXPECT_EQ(search.textQueries, std::vector<std::string>{"sun"});
  ASSERT_TRUE(model().presentedSearch());
  EXPECT_EQ(model().presentedSearch()->query, "sun");
}

// Each new text outdates the searches before it. That is checked twice: before a queued job asks
// the index, and before a finished answer is presented.
TEST_F(WindowSearchTest, StaleAnswersAreDropped) {
  search.answers["sun"] = result("sun", 2);
  search.answers["sunset"] = result("sunset", 5);
  controller->searchSubmitted("sun");
  // The query ran and its answer waits on the UI queue when the user types more.
  auto job = std::move(fakes.searchJobs.front());
  fakes.searchJobs.clear();
  // Runs the query alone; its answer is now waiting on the UI queue, which has not run yet.
  job();
  controller->scheduleSearch("sunset");
  fakes.queue.run();
  EXPECT_FALSE(model().searchPresented()) << "the answer for \"sun\" came after newer typing";
  // A queued search whose generation moved on does not even run.
  controller->searchSubmitted("sun");
  controller->searchSubmitted("sunset");
  fakes.runSearchQueue();
  // The single "sun" comes from the job run by hand above. The second one was overtaken by
  // "sunset" before its job ran and never reached the index.
  EXPECT_EQ(search.textQueries, (std::vector<std::string>{"sun", "sunset"}));
  ASSERT_TRUE(model().presentedSearch());
  EXPECT_EQ(model().presentedSearch()->images.size(), 5u);
}

TEST_F(WindowSearchTest, SpacesOrAnUnparsableTextReturnToTheFolder) {
  search.answers["sun"] = result("sun", 2);
  controller->searchSubmitted("sun");
  fakes.runSearchQueue();
  ASSERT_TRUE(model().searchPresented());
  // Blank text needs no search, so the folder is back at once, without running the search queue.
  controller->searchSubmitted("   \t");
  EXPECT_FALSE(model().searchPresented());
  EXPECT_FALSE(controller->query());
  EXPECT_EQ(controller->searchDescription(), "");
  controller->searchSubmitted("sun");
  fakes.runSearchQueue();
  // This text does go through the search queue, and the failed parse then takes the earlier
  // results away without a notice.
  controller->searchSubmitted("((");
  fakes.runSearchQueue();
  EXPECT_FALSE(model().searchPresented());
  EXPECT_EQ(controller->noticeText(), "") << "the parser's error is not shown";
}

// Change 10 alone does not end a search; the controller forgets it only when the model no longer
// presents results.
TEST_F(WindowSearchTest, LeavingTheResultsForgetsTheSearch) {
  search.answers["sun"] = result("sun", 2);
  controller->searchSubmitted("sun");
  fakes.runSearchQueue();
  fakes.emit(10); // the model still presents the results
  EXPECT_EQ(controller->searchText(), "sun");
  const int32_t generation = controller->searchGeneration();
  model().clearSearch(); // notifies change 10 on its own
  EXPECT_EQ(controller->searchText(), "");
  EXPECT_FALSE(controller->searchActive());
  EXPECT_FALSE(controller->query());
  // The generation moves on, so an answer still on its way would count as outdated and not bring
  // the search back.
  EXPECT_GT(controller->searchGeneration(), generation);
}

// Availability is checked before anything is queued, so the reason is shown at once and no job is
// left behind.
TEST_F(WindowSearchTest, AnUnavailableIndexGivesAWarningNotice) {
  search.available = false;
  controller->searchSubmitted("sun");
  EXPECT_TRUE(fakes.searchJobs.empty());
  EXPECT_EQ(controller->noticeText(),
            "Search is not available: the search index could not be opened (disk).");
  EXPECT_TRUE(controller->noticeWarning());
}

// Without the recording service of the fixtures, unavailableReason returns false and fills in the
// reason.
TEST(WindowSearchStandIn, TheStandInSaysTheIndexIsNotOpen) {
  std::string reason;
  EXPECT_FALSE(pm::search::service::unavailableReason(&reason));
  EXPECT_EQ(reason, "Search is not available: the search index is not open.");
}

// Answer 0 brings neighbours, 1 means the photo has no analysis yet, and 2 that nothing similar
// was found. The last two give a plain notice and leave the grid alone.
TEST_F(WindowSearchTest, FindSimilarAnswers) {
  struct Case {
    int answer;
    const char* notice;
  } cases[] = {
      {1, "This photo has not been analyzed yet"},
      {2, "No similar photos yet"},
  };
  for (const Case& c : cases) {
    search.similarAnswer = c.answer;
    controller->findSimilar("/p/a.jpg");
    fakes.runSearchQueue();
    EXPECT_EQ(controller->noticeText(), c.notice) << c.answer;
    EXPECT_FALSE(controller->noticeWarning());
    EXPECT_FALSE(model().searchPresented()) << "the grid stays as it was";
  }
  search.similarAnswer = 0;
  search.similarPaths.push_back("/p/a.jpg");
  // With the photo itself the list holds 251 paths; 201 are presented, the photo in front and the
  // first 200 after it.
  for (int i = 0; i < 250; ++i) search.similarPaths.push_back("/p/n" + std::to_string(i) + ".jpg");
  controller->searchSubmitted("x"); // a text search state that find-similar replaces
  controller->findSimilar("/p/a.jpg");
  fakes.runSearchQueue();
  ASSERT_TRUE(model().presentedSearch());
  EXPECT_EQ(model().presentedSearch()->query, "similar to a.jpg");
  // The order is the similarity ranking, so it is marked to be kept; a text search leaves this
  // flag false.
  EXPECT_TRUE(model().presentedSearch()->keepOrder);
  ASSERT_EQ(model().presentedSearch()->images.size(), 201u) << "the photo and at most 200 neighbours";
  EXPECT_EQ(model().presentedSearch()->images.front().path, "/p/a.jpg");
  EXPECT_EQ(controller->searchDescription(), "sorted by visual similarity (on-device model)");
  // The typed "x" is gone from the field, and although results are presented this does not count
  // as an active text search.
  EXPECT_EQ(controller->searchText(), "");
  EXPECT_FALSE(controller->searchActive());
}

// The first discovery starts a 3 s wait that later ones neither restart nor repeat. With
// discoveries at 0, 1 and 2 s there is no rerun at 2.99 and a single one at 3.01.
TEST_F(WindowSearchTest, DiscoveriesRerunTheSearchOncePerThreeSeconds) {
  search.answers["sun"] = result("sun", 2);
  controller->searchSubmitted("sun");
  fakes.runSearchQueue();
  const auto& listener = search.discoveryListener;
  ASSERT_TRUE(listener);
  search.rerunHits = result("sun", 2).rows; // unchanged count first
  listener("a");
  fakes.queue.advance(1.0);
  listener("b");
  fakes.queue.advance(1.0);
  listener("c");
  fakes.queue.advance(0.99);
  fakes.runSearchQueue();
  EXPECT_TRUE(search.reruns.empty());
  fakes.queue.advance(0.02);
  fakes.runSearchQueue();
  EXPECT_EQ(search.reruns, std::vector<std::string>{"sun"});
  const auto* imagesBefore = &model().presentedSearch()->images.front();
  EXPECT_EQ(model().presentedSearch()->images.size(), 2u) << "an unchanged count leaves the grid alone";
  EXPECT_EQ(imagesBefore, &model().presentedSearch()->images.front());
  // More hits replace the presentation, under the same title.
  search.rerunHits = result("sun", 4).rows;
  // The previous wait is over, so this discovery starts a new one.
  listener("d");
  fakes.queue.advance(3.0);
  fakes.runSearchQueue();
  EXPECT_EQ(search.reruns.size(), 2u);
  ASSERT_TRUE(model().presentedSearch());
  EXPECT_EQ(model().presentedSearch()->images.size(), 4u);
  EXPECT_EQ(model().presentedSearch()->query, "sun");
  EXPECT_TRUE(controller->searchActive()) << "the own presentation keeps the search";
  // A photo renamed on disk: as many hits, one under another name, which the grid then shows.
  search.rerunHits = result("sun", 4).rows;
  // The count stays at 4 and only one path differs, so comparing counts alone would keep the old
  // name in the grid.
  search.rerunHits[1].path = "/photos/renamed.jpg";
  listener("e");
  fakes.queue.advance(3.0);
  fakes.runSearchQueue();
  ASSERT_EQ(model().presentedSearch()->images.size(), 4u);
  EXPECT_EQ(model().presentedSearch()->images[1].path, "/photos/renamed.jpg");
}

// The field's chips are the query's; a part the query needs that is off, or a rebuild, comes
// first, where a bare count would leave the user guessing.
TEST_F(WindowSearchTest, TheFieldShowsTheQuerysChipsAndWhatIsOff) {
  struct Case {
    const char* name;
    int hits;
    bool withText;
    std::string ocrReason, labelsReason;
    bool rebuilding;
    std::string note;
  };
  // The rows pair up around one condition each. Missing labels are mentioned only when there are
  // no hits: "found" has the same reason as "content off" but 2 hits, and so no note. A rebuild is
  // mentioned even with a hit.
  const std::vector<Case> cases = {
      {"found", 2, false, "", "no labels", false, ""},
      {"content off", 0, false, "", "no labels", false, "content search is off"},
      {"content on", 0, false, "", "", false, ""},
      {"text off", 1, true, "no OCR", "", false, "text in photos is off"},
      {"rebuilding", 1, false, "", "", true, "the index is being rebuilt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = result("mountains", c.hits);
    r.query.words = {"mountains"};
    r.query.withText = c.withText;
    search.answers["mountains"] = r;
    search.ocrReason = c.ocrReason;
    search.labelsReason = c.labelsReason;
    // A new status for each row keeps the rebuilding flag of one case out of the next.
    search.status = pm::search::SearchIndexerStatus();
    search.status->rebuilding = c.rebuilding;
    controller->searchSubmitted("mountains");
    fakes.runSearchQueue();
    const auto chrome = controller->buildChrome();
    EXPECT_EQ(chrome->searchChips, (std::vector<std::string>{"photos of: mountains", "any date"}));
    EXPECT_EQ(chrome->searchNote, c.note);
    // The description ends with the note on a line of its own, or with the last chip when there is
    // no note.
    EXPECT_EQ(controller->searchDescription(),
              "photos of: mountains\nany date" + (c.note.empty() ? std::string() : "\n" + c.note));
  }
  controller->searchSubmitted("");
  EXPECT_TRUE(controller->buildChrome()->searchChips.empty());
  EXPECT_TRUE(controller->buildChrome()->searchNote.empty());
}

// The query needs both text recognition and faces, but one notice is shown at a time. The face
// model is offered only once the text part is no longer missing.
TEST_F(WindowSearchTest, MissingVisionPartsAreAnnounced) {
  auto r = result("text sign", 1);
  r.query.withText = true;
  r.query.withPeople = true;
  search.answers["text sign"] = r;
  search.ocrReason = "no OCR";
  search.peopleReason = "no faces";
  controller->searchSubmitted("text sign");
  fakes.runSearchQueue();
  EXPECT_EQ(controller->noticeText(), "no OCR") << "text in photos comes first";
  EXPECT_TRUE(search.faceOffers.empty());
  // An empty reason means the part is available, so searching the same text again moves on to the
  // faces.
  search.ocrReason.clear();
  controller->searchSubmitted("text sign");
  fakes.runSearchQueue();
  EXPECT_EQ(controller->noticeText(), "no faces");
  EXPECT_TRUE(controller->noticeWarning());
  ASSERT_EQ(search.faceOffers.size(), 1u);
  // Reports a successful installation, which replaces the warning with an ordinary notice.
  search.faceOffers.front()(true);
  EXPECT_EQ(controller->noticeText(),
            "The face model is installed: photos with people will appear as the library is analyzed.");
  EXPECT_FALSE(controller->noticeWarning());
}

} // namespace
} // namespace pm::test
