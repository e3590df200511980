// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's loading ladder: warm images, levels on disk, the embedded preview, single and
// batched level requests, the unreadable conclusion, invalidations and the neighbours' warming.
#include "tests/browser/viewer/viewer_fakes.h"

#include "foundation/path.h"

#include <gtest/gtest.h>

namespace pm::test {
namespace {

using pm::browser::FullscreenViewer;

// Runs a FullscreenViewer against a FakeViewerWorld that keeps the cache's requests open until a
// test answers them, so the state between two loading steps can be checked. A test puts images,
// levels and previews into the world, opens a path, lets world.settle() run the queued work, then
// answers single levels or calls a batch's delivery and completion by hand. Outcomes are read from
// the viewer's status, bestShown and hudState, and from the requests and log lines the world has
// recorded. The world has to be filled before opening, because a warm image is looked for at once.
struct ViewerLadderTest : ::testing::Test {
  // Declared before viewer: members are destroyed in reverse order, so the viewer goes while its
  // world still exists.
  FakeViewerWorld world;
  std::unique_ptr<FullscreenViewer> viewer;

  // A call without a list makes a folder of this one photo. Nothing is settled here, so on return
  // the queued part of the loading has yet to run and the test decides when it does.
  void openOn(const std::string& path, std::vector<std::string> list = {}) {
    if (list.empty()) list = {path};
    world.images = list;
    viewer = std::make_unique<FullscreenViewer>(nullptr);
    viewer->open(path);
  }
  std::vector<std::vector<int>> ladderBatchLevels(const std::string& path) {
    std::vector<std::vector<int>> out;
    for (auto* b : world.ladderBatches(path)) out.push_back(b->levels);
    return out;
  }
};

// One scripted case of the ladder, from opening to the last answer.
struct LadderCase {
  const char* name;
  std::string path;
  // Runs before the viewer exists, so what it puts into the world is there for the first look.
  std::function<void(FakeViewerWorld&)> arrange;
  // Answers the cache's requests after opening; may check the steps on the way.
  std::function<void(FakeViewerWorld&, FullscreenViewer&)> drive;
  // The viewer's own status once drive has returned, without the "Cache: " that hudState puts in
  // front of it.
  std::string status;
  std::vector<std::vector<int>> ladderBatches; // levels of the ladder's batch requests, in order
  std::vector<int> singleLevels;               // levels asked one by one at priority 1000
  std::string logPart;                         // a line that must be logged ("" for none)
};

TEST_F(ViewerLadderTest, EdgeCasesOfTheLadder) {
  const std::vector<LadderCase> cases = {
      {"a warm 512 shows at once; then only 1024 and 2048 are asked",
       "/p/a.jpg",
       [](FakeViewerWorld& w) {
         w.warm[{"/p/a.jpg", 512}] = viewerImage(512, 340);
       },
       [](FakeViewerWorld& w, FullscreenViewer& v) {
         // Checked before settle: the warm picture has to be up when open returns, with no queued
         // work needed.
         EXPECT_EQ(v.status, "512px (RAM)");
         // Across these tests the kind is 0 while loading, 1 with this 512, 2 with a current 2048
         // and 3 for an unreadable file.
         EXPECT_EQ(v.hudState().statusKind, 1);
         w.settle();
       },
       "512px (RAM)",
       {{1024, 2048}},
       {},
       "VIEWER: a.jpg shown at once from 512px in cache"},
      {"a local JPEG with nothing cached gets 512 alone, then 1024 and 2048 in one batch",
       "/p/b.jpg",
       [](FakeViewerWorld&) {},
       [](FakeViewerWorld& w, FullscreenViewer& v) {
         w.settle();
         // As long as the 512 request is open, the ladder holds back its batch for the larger
         // levels.
         EXPECT_TRUE(w.ladderBatches("/p/b.jpg").empty());
         ASSERT_TRUE(w.answerSingle("/p/b.jpg", 512, viewerImage(512, 300)));
         EXPECT_EQ(v.status, "512px (DISK)");
         // The batch of 1024 and 2048 has to be out by the end of this step. After a failed 512,
         // as in the g.jpg case, it is there without moving the clock.
         w.advance(0.05);
       },
       "512px (DISK)",
       {{1024, 2048}},
       {512},
       "VIEWER: b.jpg shown at once from 0px in cache"},
      {"a RAW file gets 512, 1024 and 2048 in one batch and shows its embedded preview",
       "/p/c.cr2",
       [](FakeViewerWorld& w) { w.previews["/p/c.cr2"] = viewerImage(1600, 1066); },
       [](FakeViewerWorld& w, FullscreenViewer& v) {
         w.settle();
         // The preview counts as 511 although it is 1600 pixels wide. An offer is taken when its
         // level is at least bestShown, so the cache's 512 can still replace it (512 >= 511);
         // counted as 1600, it would shut out 512 and 1024.
         EXPECT_EQ(v.bestShown, 511);
       },
       "Embedded preview",
       {{512, 1024, 2048}},
       {},
       "VIEWER: c.cr2 embedded preview shown, develop on its way"},
      {"a RAW file whose sidecar turns it shows no embedded preview",
       "/p/c2.cr2",
       [](FakeViewerWorld& w) {
         // The preview does exist here, so "Loading..." at the end can only come from the
         // sidecar's turn.
         w.previews["/p/c2.cr2"] = viewerImage(1600, 1066);
         w.turnedBySidecar.insert("/p/c2.cr2");
       },
       [](FakeViewerWorld& w, FullscreenViewer&) { w.settle(); },
       "Loading...",
       {{512, 1024, 2048}},
       {},
       ""},
      {"a JPEG on a network share gets 512, 1024 and 2048 in one batch",
       "/net/d.jpg",
       [](FakeViewerWorld& w) { w.networkPaths.insert("/net/d.jpg"); },
       [](FakeViewerWorld& w, FullscreenViewer&) { w.settle(); },
       "Loading...",
       {{512, 1024, 2048}},
       {},
       ""},
      {"only the first early delivery of a batch is shown; the ladder continues above it",
       "/p/e.cr2",
       [](FakeViewerWorld&) {},
       [](FakeViewerWorld& w, FullscreenViewer& v) {
         w.settle();
         auto batches = w.ladderBatches("/p/e.cr2");
         ASSERT_EQ(batches.size(), 1u);
         // Both callbacks are copied out first, so calling them does not depend on the batch
         // record staying where it is.
         auto delivery = batches[0]->delivery;
         auto completion = batches[0]->completion;
         delivery(Resolution::r512, viewerImage(512, 300));
         delivery(Resolution::r1024, viewerImage(1024, 600));
         w.settle();
         EXPECT_EQ(v.bestShown, 512);
         // The batch ends without images, so the ladder goes on above the 512 it shows and asks
         // for 1024 alone. That request stays open, which is why 2048 is missing from the expected
         // single levels.
         completion({});
         w.settle();
       },
       "512px (DISK)",
       {{512, 1024, 2048}},
       {1024},
       ""},
      {"a level on disk of an older develop is shown and the ladder still runs above it",
       "/p/f.jpg",
       [](FakeViewerWorld& w) {
         // The file name carries "old" while the current recipe is "new", so the level is stale.
         // It still counts as 1024 shown, which leaves 2048 as the one level to ask for, singly
         // and without a batch.
         w.levelFiles["/p/f.jpg"][1024] = "/cache/1024_xold.jxl";
         w.currentRecipe["/p/f.jpg"] = "new";
       },
       [](FakeViewerWorld& w, FullscreenViewer&) { w.settle(); },
       "1024px (DISK)",
       {},
       {2048},
       "VIEWER: f.jpg shown at once from 1024px in cache"},
      {"a file no decoder opens ends unreadable",
       "/p/g.jpg",
       [](FakeViewerWorld& w) { w.undecodable.insert("/p/g.jpg"); },
       [](FakeViewerWorld& w, FullscreenViewer&) {
         w.settle();
         // A failed 512 does not end the ladder: the batch for 1024 and 2048 follows all the same.
         ASSERT_TRUE(w.answerSingle("/p/g.jpg", 512, nullptr));
         auto batches = w.ladderBatches("/p/g.jpg");
         ASSERT_EQ(batches.size(), 1u);
         batches[0]->completion({});
         w.settle();
         // An empty batch is not the last word either. Each level is asked once more alone, one
         // after the other, and only when 2048 fails too is the file called unreadable.
         ASSERT_TRUE(w.answerSingle("/p/g.jpg", 1024, nullptr));
         ASSERT_TRUE(w.answerSingle("/p/g.jpg", 2048, nullptr));
       },
       FullscreenViewer::kUnreadable,
       {{1024, 2048}},
       {512, 1024, 2048},
       "VIEWER: g.jpg unreadable (no decoder opens it)"},
      {"a damaged PDF ends with its reason",
       "/p/h.pdf",
       [](FakeViewerWorld& w) { w.noticeTexts["/p/h.pdf"] = "The PDF is damaged."; },
       [](FakeViewerWorld& w, FullscreenViewer&) {
         w.settle();
         // The failures run as for the JPEG above and the status is the same; the notice text
         // changes only the log line.
         ASSERT_TRUE(w.answerSingle("/p/h.pdf", 512, nullptr));
         w.ladderBatches("/p/h.pdf")[0]->completion({});
         w.settle();
         ASSERT_TRUE(w.answerSingle("/p/h.pdf", 1024, nullptr));
         ASSERT_TRUE(w.answerSingle("/p/h.pdf", 2048, nullptr));
       },
       FullscreenViewer::kUnreadable,
       {{1024, 2048}},
       {512, 1024, 2048},
       "VIEWER: h.pdf has no pixels - The PDF is damaged."},
      {"a video stays Loading... when nothing decodes",
       "/p/i.mp4",
       [](FakeViewerWorld& w) { w.undecodable.insert("/p/i.mp4"); },
       [](FakeViewerWorld& w, FullscreenViewer&) {
         // Same answers as for g.jpg, but a video is not declared unreadable: the status stays and
         // the log names the level that failed.
         w.settle();
         ASSERT_TRUE(w.answerSingle("/p/i.mp4", 512, nullptr));
         w.ladderBatches("/p/i.mp4")[0]->completion({});
         w.settle();
         ASSERT_TRUE(w.answerSingle("/p/i.mp4", 1024, nullptr));
         ASSERT_TRUE(w.answerSingle("/p/i.mp4", 2048, nullptr));
       },
       "Loading...",
       {{1024, 2048}},
       {512, 1024, 2048},
       "VIEWER: failed to load 2048px of i.mp4"},
  };
  for (const LadderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own world and viewer, so requests and log lines of one cannot count for
    // the next. These locals hide the fixture's members of the same names.
    FakeViewerWorld world;
    c.arrange(world);
    world.images = {c.path};
    FullscreenViewer viewer(nullptr);
    viewer.open(c.path);
    c.drive(world, viewer);
    EXPECT_EQ(viewer.status, c.status);
    std::vector<std::vector<int>> batchLevels;
    for (auto* b : world.ladderBatches(c.path)) {
      // 1000 is the priority of the photo on screen; its neighbours are asked for at 500.
      EXPECT_EQ(b->priority, 1000);
      EXPECT_EQ(b->lane, pm::cache::Lane::visible);
      batchLevels.push_back(b->levels);
    }
    EXPECT_EQ(batchLevels, c.ladderBatches);
    // Requests are listed in the order they were made, whether answered or not: the e.cr2 case
    // expects 1024 although nobody answers it.
    EXPECT_EQ(world.singleLevels(c.path, 1000), c.singleLevels);
    if (!std::string(c.logPart).empty()) EXPECT_EQ(world.countLog(c.logPart), 1) << c.logPart;
  }
}

TEST_F(ViewerLadderTest, SmallerLevelsNeverReplaceLargerOnesAndEqualOnesDo) {
  openOn("/p/a.jpg");
  // offerImage is called directly, without the cache. With 1024 shown, 512 is refused and leaves
  // the status alone, while a second 1024 is taken and the status changes from DISK to RAM.
  EXPECT_TRUE(viewer->offerImage(viewerImage(1024, 700), 1024, "1024px (DISK)", false));
  EXPECT_FALSE(viewer->offerImage(viewerImage(512, 300), 512, "512px (DISK)", false));
  EXPECT_EQ(viewer->status, "1024px (DISK)");
  EXPECT_TRUE(viewer->offerImage(viewerImage(1024, 700), 1024, "1024px (RAM)", false));
  EXPECT_EQ(viewer->status, "1024px (RAM)");
  EXPECT_EQ(viewer->hudState().status, "Cache: 1024px (RAM)");
}

TEST_F(ViewerLadderTest, ACurrentLevelOnDiskIsTakenAsCurrent) {
  // The name carries "k1", the same as the current recipe below, so this level is final and not
  // just a stand-by until a newer one comes.
  world.levelFiles["/p/a.jpg"][2048] = "/cache/2048_xk1.jxl";
  world.currentRecipe["/p/a.jpg"] = "k1";
  openOn("/p/a.jpg");
  world.settle();
  EXPECT_EQ(viewer->status, "2048px (DISK)");
  EXPECT_EQ(viewer->hudState().statusKind, 2);
  // Nothing larger exists: the ladder asks for nothing more.
  EXPECT_TRUE(world.ladderBatches("/p/a.jpg").empty());
  EXPECT_TRUE(world.singleLevels("/p/a.jpg", 1000).empty());
}

TEST_F(ViewerLadderTest, ALoadingTaskOfAReplacedShowingReadsNothing) {
  world.images = {"/p/a.jpg", "/p/b.jpg"};
  viewer = std::make_unique<FullscreenViewer>(nullptr);
  viewer->open("/p/a.jpg");
  // The user moves on before the first showing's task runs.
  world.selected = "/p/b.jpg";
  // Setting the selection and calling the observer by hand moves the viewer to b without settling,
  // so the task queued for a is still waiting.
  world.observer(17, "/p/b.jpg");
  world.settle();
  // The old task has to notice that its showing is over before it looks for cached levels; a query
  // for a would mean that it went on.
  EXPECT_EQ(std::count(world.cachedLevelQueries.begin(), world.cachedLevelQueries.end(), "/p/a.jpg"), 0);
  EXPECT_EQ(std::count(world.cachedLevelQueries.begin(), world.cachedLevelQueries.end(), "/p/b.jpg"), 1);
  EXPECT_EQ(viewer->currentPath, "/p/b.jpg");
}

TEST_F(ViewerLadderTest, LateResultsOfAnotherPhotoOrAfterClosingAreDropped) {
  world.images = {"/p/a.jpg", "/p/b.jpg"};
  viewer = std::make_unique<FullscreenViewer>(nullptr);
  viewer->open("/p/a.jpg");
  world.settle();
  world.selectImage("/p/b.jpg");
  world.settle();
  // The request for a was left open when b was selected, so its answer arrives while b is on
  // screen and must change nothing there.
  ASSERT_TRUE(world.answerSingle("/p/a.jpg", 512, viewerImage(512, 300)));
  EXPECT_EQ(viewer->bestShown, 0);
  EXPECT_EQ(viewer->status, "Loading...");
  viewer->close();
  ASSERT_TRUE(world.answerSingle("/p/b.jpg", 512, viewerImage(512, 300)));
  EXPECT_EQ(viewer->bestShown, 0);
  // Closing empties the status, and the late picture of b must not fill it again.
  EXPECT_TRUE(viewer->status.empty());
  EXPECT_EQ(world.viewerPhotos.back(), std::nullopt);
}

TEST_F(ViewerLadderTest, TwoInvalidationsWithinAFractionOfASecondReloadOnce) {
  openOn("/p/a.jpg");
  world.settle();
  // Added after opening, so it plays no part in the first showing and is there only to be
  // forgotten.
  world.warm[{"/p/a.jpg", 256}] = viewerImage(256, 170);
  world.observer(19, "/p/a.jpg");
  world.ui.moveClock(0.1);
  world.observer(19, "/p/a.jpg");
  EXPECT_EQ(world.countLog("VIEWER: a.jpg reloaded after CacheInvalidated"), 1);
  // The preloader forgot its warm images of the photo.
  EXPECT_TRUE(world.warm.empty());
  // Now 0.2 s after the reload but only 0.1 s after the ignored event, and the photo reloads
  // again. The pause is therefore counted from the last reload; events that were ignored do not
  // prolong it.
  world.ui.moveClock(0.1);
  world.observer(19, "/p/a.jpg");
  EXPECT_EQ(world.countLog("reloaded after CacheInvalidated"), 2);
  // Another photo's invalidation, and one while a turn is being applied, are ignored.
  world.ui.moveClock(1);
  // A whole second has passed, so the pause cannot be what holds these two back.
  world.observer(19, "/p/other.jpg");
  viewer->view.rotating = true;
  world.observer(19, "/p/a.jpg");
  EXPECT_EQ(world.countLog("reloaded after CacheInvalidated"), 2);
}

TEST_F(ViewerLadderTest, ARewrittenLevelReloadsTheShownPhoto) {
  openOn("/p/a.jpg");
  world.settle();
  ASSERT_TRUE(world.answerSingle("/p/a.jpg", 512, viewerImage(512, 300)));
  EXPECT_EQ(viewer->bestShown, 512);
  world.observer(20, "/p/a.jpg");
  // Back to 0, so that any level may be shown again, even one smaller than the picture just
  // dropped.
  EXPECT_EQ(viewer->bestShown, 0);
  EXPECT_EQ(viewer->status, "Loading...");
}

TEST_F(ViewerLadderTest, NeighboursWaitForTheFirstPicture) {
  const std::vector<std::string> list = {"/p/0.jpg", "/p/1.jpg", "/p/2.jpg",
                                         "/p/3.jpg", "/p/4.jpg", "/p/5.jpg"};
  world.images = list;
  viewer = std::make_unique<FullscreenViewer>(nullptr);
  viewer->open("/p/1.jpg");
  world.settle();
  // Picks the neighbours' batches by their priority of 500 and keeps their order, since the order
  // of warming is checked too.
  auto neighbourBatches = [&] {
    std::vector<std::pair<std::string, pm::cache::Lane>> out;
    for (const auto& b : world.batches)
      if (b.priority == 500) out.push_back({b.path, b.lane});
    return out;
  };
  EXPECT_TRUE(neighbourBatches().empty());
  // The current photo's own batch runs at once.
  bool ownBatch = false;
  for (const auto& b : world.batches)
    ownBatch |= b.path == "/p/1.jpg" && b.priority == 1000 && b.levels == std::vector<int>{512, 1024, 2048};
  // This batch is separate from the ladder's requests, which for a local JPEG begin with 512
  // alone.
  EXPECT_TRUE(ownBatch);
  ASSERT_TRUE(world.answerSingle("/p/1.jpg", 512, viewerImage(512, 300)));
  world.settle();
  using L = pm::cache::Lane;
  // Seen from index 1 the order is one ahead, one behind, then two and three ahead: 2, 0, 3, 4.
  // The two nearest go into the visible lane and the farther two into prefetch.
  const std::vector<std::pair<std::string, L>> forward = {{"/p/2.jpg", L::visible},
                                                          {"/p/0.jpg", L::visible},
                                                          {"/p/3.jpg", L::prefetch},
                                                          {"/p/4.jpg", L::prefetch}};
  EXPECT_EQ(neighbourBatches(), forward);

  // Moving backwards turns ahead and far around.
  world.batches.clear();
  // One step back from index 1 sets the direction to backwards.
  world.selectImage("/p/0.jpg");
  world.settle();
  world.selectImage("/p/5.jpg"); // a jump keeps the direction
  world.settle();
  // Drops what the moves over 0 and 5 asked for, so that only the neighbours of photo 4 are
  // compared.
  world.batches.clear();
  world.selectImage("/p/4.jpg");
  world.settle();
  ASSERT_TRUE(world.answerSingle("/p/4.jpg", 512, viewerImage(512, 300)));
  // The mirror image of the forward order, from index 4: one back (3), one forward (5), then two
  // and three back (2, 1).
  const std::vector<std::pair<std::string, L>> backward = {{"/p/3.jpg", L::visible},
                                                           {"/p/5.jpg", L::visible},
                                                           {"/p/2.jpg", L::prefetch},
                                                           {"/p/1.jpg", L::prefetch}};
  EXPECT_EQ(neighbourBatches(), backward);
}

TEST_F(ViewerLadderTest, OpeningSelectsFirstAndOpeningAgainOnlySelects) {
  world.images = {"/p/a.jpg", "/p/b.jpg"};
  viewer = std::make_unique<FullscreenViewer>(nullptr);
  viewer->open("/p/a.jpg");
  EXPECT_TRUE(viewer->isVisible());
  EXPECT_EQ(world.selected, "/p/a.jpg");
  world.observer = nullptr; // the model reports later; only the selection changes now
  viewer->open("/p/b.jpg");
  EXPECT_EQ(world.selected, "/p/b.jpg");
  // The viewer is already visible, so open changes just the selection. The photo on screen follows
  // through the observer, which is cut off here, and so a remains.
  EXPECT_EQ(viewer->currentPath, "/p/a.jpg");

  // Without the browser services nothing opens.
  viewer->close();
  world.running = false;
  viewer->open("/p/a.jpg");
  EXPECT_FALSE(viewer->isVisible());
}

TEST_F(ViewerLadderTest, ClosingAndReopeningRunsTheWholeLadderAgain) {
  openOn("/p/a.jpg");
  world.settle();
  ASSERT_TRUE(world.answerSingle("/p/a.jpg", 512, viewerImage(512, 300)));
  viewer->close();
  // Closing asks the grid for exactly one update.
  EXPECT_EQ(world.gridUpdates, 1);
  EXPECT_TRUE(viewer->currentPath.empty());
  viewer->open("");
  world.settle();
  EXPECT_EQ(viewer->bestShown, 0);
  // One 512 from each opening: the second showing starts from nothing, although the first had
  // already shown that level.
  EXPECT_EQ(world.singleLevels("/p/a.jpg", 1000), (std::vector<int>{512, 512}));
}

TEST(ViewerHudState, TextsOfTheHeadUpDisplay) {
  FakeViewerWorld world;
  world.images = {"/p/a.jpg", "/p/IMG_2.cr2"};
  // The fractions are there to show that sizes are cut and not rounded: 6000.7 becomes 6000, not
  // 6001.
  pm::browser::ViewerImageFacts facts{"IMG_2.cr2", true, std::make_pair(6000.7, 4000.2)};
  world.facts["/p/IMG_2.cr2"] = facts;
  FullscreenViewer viewer(nullptr);
  viewer.open("/p/IMG_2.cr2");
  viewer.folderHint = "Holidays";
  pm::browser::ViewerHUDState h = viewer.hudState();
  EXPECT_EQ(h.title, "IMG_2.cr2");
  EXPECT_EQ(h.counter, "[2/2]");
  EXPECT_EQ(h.dimensions, "6000 \xC3\x97 4000");
  // Nothing has been settled since opening, so the loading text is still up.
  EXPECT_EQ(h.status, "Cache: Loading...");
  EXPECT_EQ(h.statusKind, 0);
  EXPECT_TRUE(h.maskAvailable);
  EXPECT_EQ(h.editHelp, "Edit (Ctrl+E)");
  EXPECT_EQ(h.folderHint, "\xF0\x9F\x93\x81 Holidays");
  EXPECT_TRUE(h.emptyText.empty());
  viewer.status = FullscreenViewer::kUnreadable;
  // The unreadable text stands alone, without the "Cache: " prefix of the other states.
  EXPECT_EQ(viewer.hudState().status, "Cannot read this file");
  EXPECT_EQ(viewer.hudState().statusKind, 3);
  // No event is sent, so the empty text and the missing counter show that hudState reads the
  // selection afresh on each call.
  world.selected.clear();
  EXPECT_EQ(viewer.hudState().emptyText, "No image selected");
  EXPECT_TRUE(viewer.hudState().counter.empty());
}

} // namespace
} // namespace pm::test
