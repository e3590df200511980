// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's moves: wrapping and crossing into the neighbouring folder (on a temporary folder
// tree), the folder hint, pages of a document, the camera mask, rotation through the cache and
// the menu commands it takes over.
#include "tests/browser/viewer/viewer_fakes.h"

#include "model/folder_crossing.h"
#include "model/grid_sort.h"
#include "platform/directory_lister.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace pm::test {
namespace {

using pm::browser::FullscreenViewer;
namespace fs = std::filesystem;

// Moves an open FullscreenViewer through photos, folders and document pages and checks what it
// asks of a FakeViewerWorld. openOn fills the list, opens the photo and settles, so a test starts
// with the first showing's queued work done. After a move, world.settle() lets walks, page loads
// and probes answer; tests of late answers change the selection before that call. The crossing
// tests put a walk over a real folder tree into the world. Their time limits depend on the world's
// clock, which moves only when a test moves it.
struct ViewerNavigationTest : ::testing::Test {
  FakeViewerWorld world;
  std::unique_ptr<FullscreenViewer> viewer;

  void openOn(const std::string& path, std::vector<std::string> list) {
    world.images = std::move(list);
    viewer = std::make_unique<FullscreenViewer>(nullptr);
    viewer->open(path);
    world.settle();
  }
};

TEST_F(ViewerNavigationTest, NextAndPreviousWrapInsideAFolderWithoutCrossing) {
  struct Step {
    const char* from;
    bool forward;
    const char* to;
  };
  // The first two steps wrap at the end and at the start of the folder; the other two are plain
  // moves inside it.
  const std::vector<Step> steps = {{"/p/c.jpg", true, "/p/a.jpg"},
                                   {"/p/a.jpg", false, "/p/c.jpg"},
                                   {"/p/a.jpg", true, "/p/b.jpg"},
                                   {"/p/b.jpg", false, "/p/a.jpg"}};
  openOn("/p/a.jpg", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"});
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.from) + (step.forward ? " forward" : " backward"));
    // Each step selects its own starting photo, so no step depends on where the one before it
    // ended.
    world.selectImage(step.from);
    world.settle();
    if (step.forward)
      viewer->navigateNext();
    else
      viewer->navigatePrevious();
    world.settle();
    EXPECT_EQ(world.selected, step.to);
    EXPECT_EQ(viewer->currentPath, step.to);
  }
  // This fixture gives the world no crossingRoot, so the ends of the folder wrap and no walk is
  // started.
  EXPECT_EQ(world.walksStarted, 0);
}

// A folder tree with photos in some folders: the crossing's real walk finds the next one.
struct ViewerCrossingTreeTest : ViewerNavigationTest {
  fs::path root;

  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's tree;
    // remove_all clears what an earlier process with the same id may have left.
    root = fs::path(::testing::TempDir()) / ("viewer-crossing-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // B gets no file below, so a walk from A has to pass over it to reach C.
    for (const char* folder : {"A", "B", "C"}) fs::create_directories(root / folder);
    for (const char* file : {"A/1.jpg", "A/2.jpg", "C/3.jpg"}) std::ofstream(root / file) << "x";
    world.crossingRoot = (root / "A").string();
    world.openFolder = world.crossingRoot;
    // The walk captures copies. Changing world.crossingRoot later does not move its starting
    // point, so a test that starts from another folder has to replace world.walk as well.
    const std::string start = *world.crossingRoot;
    const std::unordered_set<std::string> parents = {pm::path::key(root.string())};
    world.walk = [start, parents](bool forward) {
      return pm::model::adjacentFolderWithPhotos(start, forward, parents, pm::model::GridSortOrder{},
                                                 pm::platform::makeDirectoryLister());
    };
  }
  // The base fixture's viewer is still alive here; it is destroyed only after TearDown.
  void TearDown() override { fs::remove_all(root); }
};

TEST_F(ViewerCrossingTreeTest, TheLastPhotoCrossesIntoTheNextFolderWithPhotosAndShowsItsName) {
  const std::string a1 = (root / "A/1.jpg").string(), a2 = (root / "A/2.jpg").string();
  openOn(a2, {a1, a2});
  viewer->navigateNext();
  world.settle();
  ASSERT_EQ(world.foldersOpened.size(), 1u);
  EXPECT_EQ(world.foldersOpened[0].first, (root / "C").string()); // B holds no photo
  EXPECT_FALSE(world.foldersOpened[0].second);                    // its first photo
  EXPECT_EQ(world.countLog("VIEWER: end of folder -> \"C\""), 1);
  EXPECT_EQ(viewer->folderHint, "C");
  // The crossing is over once the folder has been opened, even though its name stays on screen.
  EXPECT_FALSE(viewer->crossing);
  // The hint lasts about two seconds: still there after 1.9, gone after 2.1.
  world.advance(1.9);
  EXPECT_EQ(viewer->folderHint, "C");
  world.advance(0.2);
  EXPECT_TRUE(viewer->folderHint.empty());
}

TEST_F(ViewerCrossingTreeTest, ASecondCrossingWithinFourSecondsDoesNothing) {
  const std::string a1 = (root / "A/1.jpg").string(), a2 = (root / "A/2.jpg").string();
  openOn(a2, {a1, a2});
  viewer->navigateNext(); // its walk has not answered yet
  // The first walk has not been settled, so this call meets a crossing under way and must start no
  // second one.
  viewer->navigateNext();
  EXPECT_EQ(world.walksStarted, 1);
  // At 3.9 s a new crossing is still refused; 0.2 s later, at 4.1 s, it is allowed. The limit runs
  // from the crossing that was started: if refused calls renewed it, the one at 3.9 s would block
  // the next.
  world.ui.moveClock(3.9);
  viewer->navigateNext();
  EXPECT_EQ(world.walksStarted, 1);
  world.ui.moveClock(0.2);
  viewer->navigateNext();
  EXPECT_EQ(world.walksStarted, 2);
  // A pending selection of the last crossing refuses new ones too.
  world.settle();
  world.foldersOpened.clear();
  world.pendingCrossing = true;
  // Ten seconds are well past the limit, so only the pending selection can be what refuses this
  // move.
  world.ui.moveClock(10);
  viewer->navigateNext();
  world.settle();
  EXPECT_EQ(world.walksStarted, 2);
  EXPECT_TRUE(world.foldersOpened.empty());
  EXPECT_EQ(world.selected, a2); // no wrap either
}

TEST_F(ViewerCrossingTreeTest, WithoutANeighbourFolderTheViewerWrapsAndAStaleAnswerIsDropped) {
  const std::string c3 = (root / "C/3.jpg").string();
  world.crossingRoot = (root / "C").string();
  world.openFolder = world.crossingRoot;
  const std::string start = *world.crossingRoot;
  const std::unordered_set<std::string> parents = {pm::path::key(root.string())};
  // The walk made in SetUp starts from A, so it is replaced by one that starts from C.
  world.walk = [start, parents](bool forward) {
    return pm::model::adjacentFolderWithPhotos(start, forward, parents, pm::model::GridSortOrder{},
                                               pm::platform::makeDirectoryLister());
  };
  const std::string c4 = (root / "C/4.jpg").string();
  // With a second photo in C, wrapping from c4 to c3 can be told from staying put.
  std::ofstream(c4) << "x";
  openOn(c4, {c3, c4});
  viewer->navigateNext(); // C is the last folder with photos
  world.settle();
  EXPECT_TRUE(world.foldersOpened.empty());
  // The walk finds no further folder, and only then does the viewer wrap to the first photo.
  EXPECT_EQ(world.selected, c3);

  // The user moves on before the walk answers: the answer is dropped.
  world.ui.moveClock(5);
  viewer->navigatePrevious(); // from c3, the first: walks backwards to A
  // Selected before settle, so the walk's answer finds another photo than the one it started from.
  // It would lead to A, which does hold photos, and still no folder may be opened.
  world.selectImage(c4);
  world.settle();
  EXPECT_TRUE(world.foldersOpened.empty());
  // A dropped answer ends the crossing too; the flag must not stay set.
  EXPECT_FALSE(viewer->crossing);
}

TEST_F(ViewerNavigationTest, AThreePageDocumentPagesThroughItsTiers) {
  const std::string doc = "/p/doc.pdf";
  // Images are given for pages 2 and 3 only: page 1 is the document's ordinary picture and comes
  // through the normal loading ladder.
  world.pages[doc] = 3;
  for (int page : {2, 3})
    for (int level : {512, 1024, 2048})
      world.pageImages[{doc, page, level}] = viewerImage(level, level * 3 / 2);
  openOn(doc, {doc});
  EXPECT_EQ(viewer->pageCount, 3);
  EXPECT_EQ(viewer->hudState().page, "Page 1 / 3");
  ASSERT_EQ(world.warmedPages.size(), 1u);
  // Opening the document warms the other pages in a single call, leaving out page 1, which is
  // already on screen.
  EXPECT_EQ(world.warmedPages[0].second, (std::vector<int>{2, 3}));

  std::vector<std::string> statuses;
  // Notes the status at each redraw but skips repeats, so the list holds the changes of status and
  // not the number of redraws.
  world.onRedraw = [&] {
    if (statuses.empty() || statuses.back() != viewer->status) statuses.push_back(viewer->status);
  };
  EXPECT_TRUE(viewer->keyDown(viewerKey(121))); // Page Down
  world.settle();
  // The page begins again at "Loading..." and then climbs tier by tier, each one being drawn
  // before the next.
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"Loading...", "512px (page 2)", "1024px (page 2)", "2048px (page 2)"}));
  EXPECT_EQ(viewer->hudState().page, "Page 2 / 3");
  // Ordinary pictures are refused while a page is shown.
  EXPECT_FALSE(viewer->offerImage(viewerImage(2048, 1000), 2048, "2048px (DISK)", false));

  EXPECT_TRUE(viewer->keyDown(viewerKey(124, pmg::kFlagAlt))); // Alt+Right: page 3
  world.settle();
  const size_t loads = world.pageLoads.size();
  EXPECT_TRUE(viewer->keyDown(viewerKey(121))); // on the last page: nothing
  world.settle();
  // No new load shows that the key did nothing; had the same page been loaded again, currentPage
  // would look no different.
  EXPECT_EQ(world.pageLoads.size(), loads);
  EXPECT_EQ(viewer->currentPage, 3);

  // Pressed twice without settling, from page 3 over 2 to 1, so page 2 is left before its loading
  // has run.
  viewer->keyDown(viewerKey(116));
  viewer->keyDown(viewerKey(116));
  world.settle();
  EXPECT_EQ(viewer->currentPage, 1);
  // Page 1 starts with nothing shown, and from here on ordinary pictures are accepted again.
  EXPECT_EQ(viewer->bestShown, 0);
  EXPECT_EQ(viewer->hudState().page, "Page 1 / 3");
  EXPECT_TRUE(viewer->offerImage(viewerImage(512, 300), 512, "512px (DISK)", false));
}

TEST_F(ViewerNavigationTest, ATranslatedPageFormatIsUsedOnlyWhenItTakesTwoNumbers) {
  const std::string doc = "/p/doc.pdf";
  world.pages[doc] = 3;
  openOn(doc, {doc});
  // A translation has to take exactly two %d. "%s", a missing number or an added %n falls back to
  // the English text, since a printf format that does not match its arguments is undefined
  // behaviour. "%%" takes no argument, so "%d%% von %d" passes and gives "1% von 3".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Seite %d von %d", "Seite 1 von 3"}, {"Seite %s von %d", "Page 1 / 3"},    {"Seite %d", "Page 1 / 3"},
      {"%d%% von %d", "1% von 3"},          {"Seite %d von %d %n", "Page 1 / 3"},
  };
  for (const auto& [format, shown] : cases) {
    SCOPED_TRACE(format);
    // Changed while the document is open: hudState looks the format up on each call, so nothing
    // has to be reopened.
    world.translations["Page %d / %d"] = format;
    EXPECT_EQ(viewer->hudState().page, shown);
  }
}

TEST_F(ViewerNavigationTest, APageWhoseFirstTierFailsStopsItsTiers) {
  const std::string doc = "/p/doc.pdf";
  world.pages[doc] = 2;
  // 1024 could be rendered but 512 is missing. After the failed first tier the viewer asks for no
  // more, hence the single page load below.
  world.pageImages[{doc, 2, 1024}] = viewerImage(1024, 1400);
  openOn(doc, {doc});
  viewer->goToPage(2);
  world.settle();
  EXPECT_EQ(world.countLog("VIEWER: page 2 not renderable"), 1);
  EXPECT_EQ(world.pageLoads.size(), 1u);
  EXPECT_EQ(viewer->status, "Loading...");
}

TEST_F(ViewerNavigationTest, TheCameraMask) {
  struct MaskCase {
    const char* name;
    std::optional<ViewerImagePtr> file; // none: no file; null: a file that does not decode
    bool available;
  };
  // (The mask's texture needs a GL context: the drawing tests upload it.)
  const std::vector<MaskCase> cases = {
      {"no mask file", std::nullopt, false},
      {"a mask file", viewerImage(64, 48), true},
      {"a mask file that does not decode", ViewerImagePtr(), true},
  };
  std::vector<std::string> list;
  // One photo for each case, /p/m0.jpg to /p/m2.jpg, so that each mask is looked up by a selection
  // of its own.
  for (size_t i = 0; i < cases.size(); ++i) list.push_back("/p/m" + std::to_string(i) + ".jpg");
  openOn(list[0], list);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Has to be in the world before the photo is selected, because the selection is what makes the
    // viewer look for a mask.
    world.masks[list[i]] = cases[i].file;
    world.selectImage(list[i]);
    world.settle();
    // What counts is that a file is there: the third case has one that does not decode and is
    // still available.
    EXPECT_EQ(viewer->maskAvailable, cases[i].available);
    EXPECT_EQ(viewer->hasMask(), cases[i].available);
  }
  // The toggle flips the viewer's and the view's flags together, whatever is there to blend.
  viewer->toggleMask();
  EXPECT_TRUE(viewer->maskShown);
  EXPECT_TRUE(viewer->view.maskShown);
  viewer->toggleMask();
  EXPECT_FALSE(viewer->maskShown);
  EXPECT_FALSE(viewer->view.maskShown);
}

TEST_F(ViewerNavigationTest, RotationTurnsAtOnceAndARefusalTurnsBack) {
  openOn("/p/a.jpg", {"/p/a.jpg", "/p/v.mp4"});
  // The view turns before the cache has answered: rotating is on and totalTurns is 1 while the
  // request is still open.
  viewer->rotate(1);
  EXPECT_TRUE(viewer->view.rotating);
  EXPECT_EQ(viewer->view.totalTurns, 1);
  ASSERT_EQ(world.rotations.size(), 1u);
  EXPECT_EQ(world.undoTitles, std::vector<std::string>{"Rotate"});
  // The cache's part is played by hand and in its order: beforeWrite, where the photo is captured
  // for undo, then done with the result.
  world.rotations[0].beforeWrite();
  world.rotations[0].done(false, "the level files are locked");
  world.settle();
  EXPECT_EQ(world.countLog("Error rotating image a.jpg: the level files are locked"), 1);
  EXPECT_FALSE(viewer->view.rotating);
  // The refusal takes the turn back, from 1 to 0, so the view agrees with the unchanged files
  // again.
  EXPECT_EQ(viewer->view.totalTurns, 0);
  // The undo step is committed although the rotation failed.
  EXPECT_EQ(world.transaction->captured, std::vector<std::string>{"/p/a.jpg"});
  EXPECT_EQ(world.transaction->commits, 1);

  viewer->rotate(-1);
  world.rotations[1].done(true, "");
  world.settle();
  // After a success rotating stays on, unlike after the refusal. While it is on, the viewer
  // ignores invalidations of the photo.
  EXPECT_TRUE(viewer->view.rotating);
  EXPECT_EQ(world.transaction->commits, 2);

  world.selectImage("/p/v.mp4");
  world.settle();
  viewer->rotate(1);
  EXPECT_EQ(world.countLog("VIDEO: rotation ignored - v.mp4"), 1);
  EXPECT_EQ(world.rotations.size(), 2u);
  // False for two reasons: moving to the video ended the turn of a.jpg, and the ignored rotation
  // began none.
  EXPECT_FALSE(viewer->view.rotating);
}

TEST_F(ViewerNavigationTest, MenuCommandsWhileVisible) {
  struct CommandCase {
    const char* id;
    bool handled;
    std::string selectedAfter;
    bool visibleAfter;
    size_t rotations;
  };
  // The rows run in order on one viewer and build on each other; the last number is the total of
  // rotations so far. go.enclosingFolder closes the viewer, so the same go.forward that was
  // handled in the first row is refused in the last.
  const std::vector<CommandCase> cases = {
      {"go.forward", true, "/p/b.jpg", true, 0},         {"go.back", true, "/p/a.jpg", true, 0},
      {"transform.rotateCW", true, "/p/a.jpg", true, 1}, {"transform.rotateCCW", true, "/p/a.jpg", true, 2},
      {"photo.duplicate", false, "/p/a.jpg", true, 2},   {"go.enclosingFolder", true, "/p/a.jpg", false, 2},
      {"go.forward", false, "/p/a.jpg", false, 2},
  };
  openOn("/p/a.jpg", {"/p/a.jpg", "/p/b.jpg"});
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(viewer->interceptCommand(c.id), c.handled);
    world.settle();
    EXPECT_EQ(world.selected, c.selectedAfter);
    EXPECT_EQ(viewer->isVisible(), c.visibleAfter);
    EXPECT_EQ(world.rotations.size(), c.rotations);
    if (!world.rotations.empty() && world.rotations.back().done) {
      // Moved out and cleared before the call, so each rotation is answered once. The last
      // rotation stays in the list during the later rows and would otherwise be answered again in
      // each of them.
      auto done = std::move(world.rotations.back().done);
      world.rotations.back().done = nullptr;
      done(true, "");
    }
  }
  ASSERT_EQ(world.rotations.size(), 2u);
  // Clockwise is +1 and counterclockwise -1.
  EXPECT_EQ(world.rotations[0].turns, 1);
  EXPECT_EQ(world.rotations[1].turns, -1);
}

TEST_F(ViewerNavigationTest, PixelSizeFromTheRecordElseProbed) {
  world.facts["/p/a.jpg"] = {"a.jpg", false, std::make_pair(4000.0, 3000.0)};
  world.facts["/p/b.jpg"] = {"b.jpg", false, std::nullopt};
  world.facts["/p/c.jpg"] = {"c.jpg", false, std::nullopt};
  // Both values lie outside what a size can be and are brought to the nearest limit: 1e300 becomes
  // 2147483647, the largest 32-bit int, and -5 becomes 0. Converting such a double to int
  // unchecked would be undefined behaviour.
  world.facts["/p/d.jpg"] = {"d.jpg", false, std::make_pair(1e300, -5.0)}; // a damaged header
  world.probedSizes["/p/a.jpg"] = {1.0, 1.0};                              // the record wins
  // The fractions are cut here as well: 5000.4 by 2000.9 is shown as 5000 and 2000.
  world.probedSizes["/p/b.jpg"] = {5000.4, 2000.9};
  world.probedSizes["/p/c.jpg"] = {300.0, 200.0};
  openOn("/p/a.jpg", {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg"});
  EXPECT_EQ(viewer->hudState().dimensions, "4000 \xC3\x97 3000");
  world.selectImage("/p/b.jpg");
  world.settle();
  EXPECT_EQ(viewer->hudState().dimensions, "5000 \xC3\x97 2000");
  // A probe that answers after the selection moved on is dropped.
  world.selectImage("/p/c.jpg");
  world.runUi();
  // Set directly and without an event, so the viewer is not told. The probe's answer has to be
  // compared with the selection at the time it arrives.
  world.selected = "/p/a.jpg";
  world.settle();
  EXPECT_FALSE(viewer->probedDimensions);
  world.selectImage("/p/d.jpg");
  world.settle();
  EXPECT_EQ(viewer->hudState().dimensions, "2147483647 \xC3\x97 0");
}

// A JPEG cut short (the decoders show the rows it holds) is marked damaged in the info line; a
// whole one and one of another kind are not, and the mark leaves with the photo.
TEST_F(ViewerNavigationTest, AFileCutShortIsMarkedDamagedInTheInfoLine) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string dir = pm::test::makeTempDir("cutShort");
  const std::string whole = dir + "/whole.jpg", cut = dir + "/cut.jpg", text = dir + "/cut.txt";
  // The fixed seed makes the random picture the same on each run, so the cut falls at the same
  // place.
  ASSERT_EQ(pm::test::run({"convert", "-seed", "5", "-size", "300x200", "plasma:fractal", whole}), 0);
  const std::string bytes = pm::test::readFile(whole);
  ASSERT_TRUE(pm::test::writeFile(cut, bytes.substr(0, bytes.size() / 2)));
  // The same half of the JPEG under another extension. It has no facts in the world, and the
  // expected info line is empty: neither a size nor the mark.
  ASSERT_TRUE(pm::test::writeFile(text, bytes.substr(0, bytes.size() / 2)));
  world.facts[whole] = {"whole.jpg", false, std::make_pair(300.0, 200.0)};
  world.facts[cut] = {"cut.jpg", false, std::make_pair(300.0, 200.0)};
  const std::string mark = "damaged: only part of the picture";
  struct Step {
    std::string path;
    std::string dimensions;
  };
  // The damaged file comes first and last, with the whole one and the text between, so the mark
  // has to go with the photo and come back with it.
  const Step steps[] = {{cut, "300 \xC3\x97 200 \xC2\xB7 " + mark},
                        {whole, "300 \xC3\x97 200"},
                        {text, ""},
                        {cut, "300 \xC3\x97 200 \xC2\xB7 " + mark}};
  openOn(whole, {whole, cut, text});
  for (const Step& step : steps) {
    world.selectImage(step.path);
    world.settle();
    EXPECT_EQ(viewer->hudState().dimensions, step.dimensions) << step.path;
  }
}

} // namespace
} // namespace pm::test
