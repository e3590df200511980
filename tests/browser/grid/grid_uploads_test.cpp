// SPDX-License-Identifier: GPL-3.0-or-later
// Upload batching: batch sizes and pacing on the UI clock, idle and while interacting, the time
// budget, waiting for graphics, refused textures, and what an install does to the store.
#include "tests/browser/grid/grid_store_fixture.h"

namespace pm::test {
namespace {

// Each test reads the pacing from redrawLog, where every redraw stores the UI clock and how many
// textures the grid holds by then. The flushes are never watched directly: batches() recovers them
// from the growth of that total.
class GridUploads : public GridStoreTest {
protected:
  struct Redraw {
    double time;
    size_t textures;
  };
  std::vector<Redraw> redrawLog;

  void SetUp() override {
    GridStoreTest::SetUp();
    // A fatal failure or skip in the base SetUp only returns from that function, so this one has
    // to stop by itself before it uses what the base should have built.
    if (HasFatalFailure() || IsSkipped()) return;
    view.onRedraw = [this] { redrawLog.push_back({clock, grid->textures.entries.size()}); };
  }
  // Numbering starts at 0 on every call, so a second delivery with the same prefix repeats the
  // same keys.
  void deliver(int count, const std::string& prefix = "/p/") {
    for (int i = 0; i < count; i++)
      grid->enqueueUpload(upload(pmg::storeKey(prefix + std::to_string(i), 256)));
  }
  // Textures installed by each flush (redraws that installed nothing left out), with its time.
  std::vector<Redraw> batches() const {
    std::vector<Redraw> out;
    size_t before = 0;
    for (const Redraw& r : redrawLog) {
      if (r.textures != before) out.push_back({r.time, r.textures - before});
      before = r.textures;
    }
    return out;
  }
  static std::vector<size_t> sizes(const std::vector<Redraw>& b) {
    std::vector<size_t> out;
    for (const Redraw& r : b) out.push_back(r.textures);
    return out;
  }
};

TEST_F(GridUploads, IdleDeliveriesGoInBatchesOfTwelveWithOneRedrawEach) {
  EXPECT_FALSE(grid->isInteracting()); // a new grid has seen no interaction
  deliver(30);
  EXPECT_EQ(0, backend->created); // never a texture on arrival
  // Thirty arrivals share one posted flush; later flushes follow from it while uploads remain.
  EXPECT_EQ(1u, queue->delayedCount());
  queue->runDue(); // delay 0: on later turns of the UI thread
  EXPECT_EQ((std::vector<size_t>{12, 12, 6}), sizes(batches()));
  EXPECT_EQ(3, view.redraws);
  EXPECT_TRUE(grid->pendingUploads.empty());
}

TEST_F(GridUploads, InteractionSlowsBatchesUntilItHasBeenQuiet) {
  grid->noteInteraction();
  // A hundred is enough to outlast the slow phase: about 0.25 s at 4 per 1/60 s takes some 60,
  // which leaves more than one full batch for the fast phase.
  deliver(100);
  for (int i = 0; i < 12; i++) { // 0.1 s of continuous interaction
    queue->advance(1.0 / 120);
    grid->noteInteraction();
  }
  const double last = clock;
  queue->advance(0.3);
  const std::vector<Redraw> b = batches();
  ASSERT_FALSE(b.empty());
  size_t i = 0, installed = 0;
  // Walks over the small batches and stops at the first with more than 4 textures, which must be
  // the first one sent after the quiet period.
  for (; i < b.size() && b[i].textures <= 4; i++) {
    EXPECT_LT(b[i].time, last + 0.15 + 1e-9);
    if (i > 0) EXPECT_GE(b[i].time - b[i - 1].time, 1.0 / 60 - 1e-9);
    installed += b[i].textures;
  }
  // The slow phase lasts about 0.1 + 0.15 s, room for some 15 batches, so 10 leaves slack for
  // timer steps.
  EXPECT_GE(i, 10u); // about one batch of 4 every 1/60 s
  ASSERT_LT(i, b.size());
  EXPECT_EQ(12u, b[i].textures);
  EXPECT_GE(b[i].time, last + 0.15 - 1e-9);
  EXPECT_LE(b[i].time, last + 0.17 + 1.0 / 240 + 1e-9);
  EXPECT_EQ(100u, grid->textures.entries.size());
  // The check 0.17 s after the last interaction asks for a redraw.
  EXPECT_TRUE(std::any_of(redrawLog.begin(), redrawLog.end(), [&](const Redraw& r) {
    return r.time >= last + 0.17 - 1e-9 && r.time <= last + 0.17 + 1.0 / 240 + 1e-9;
  }));
}

TEST_F(GridUploads, NotesOfOneInteractionPostOneCheck) {
  for (int i = 0; i < 10; i++) grid->noteInteraction();
  EXPECT_EQ(1u, queue->delayedCount());
  EXPECT_TRUE(grid->isInteracting());
  queue->advance(0.2);
  EXPECT_FALSE(grid->isInteracting());
  EXPECT_EQ(0u, queue->delayedCount());
}

// The time is looked at between uploads, so a flush installs at least one. Uploads of 5 ms go
// singly; at 3 ms a second still starts, but none after 6 ms; at 0.1 ms all three fit.
TEST_F(GridUploads, AnOverrunningUploadEndsItsFlush) {
  struct Case {
    double uploadSeconds;
    std::vector<size_t> batches;
  } cases[] = {{0.005, {1, 1, 1}}, {0.003, {2, 1}}, {0.0001, {3}}};
  for (const Case& c : cases) {
    grid->releaseTextures();
    redrawLog.clear();
    backend->uploadSeconds = c.uploadSeconds;
    deliver(3);
    queue->advance(0.1);
    EXPECT_EQ(c.batches, sizes(batches())) << c.uploadSeconds;
  }
}

// Graphics can be missing in two ways, no stage view or a view that is not ready, and both must
// leave the uploads queued. Restoring them triggers nothing by itself: at 45 ms the queue is still
// waiting, at 55 ms the retry has installed both.
TEST_F(GridUploads, WithoutGraphicsTheQueueWaitsAndRetriesEvery50ms) {
  for (const bool detach : {false, true}) {
    grid->releaseTextures();
    if (detach)
      grid->stageView = nullptr;
    else
      view.graphicsReady = false;
    deliver(2);
    queue->runDue();
    EXPECT_EQ(2u, grid->pendingUploads.size());
    grid->stageView = &view;
    view.graphicsReady = true;
    queue->advance(0.045);
    EXPECT_TRUE(grid->textures.entries.empty());
    queue->advance(0.01);
    EXPECT_EQ(2u, grid->textures.entries.size()) << detach;
  }
}

TEST_F(GridUploads, RefusedOrMissingPixelsRecordAFailedEntryAndLog) {
  const JWGridItem item = gridItem("a.jpg");
  for (const bool refused : {true, false}) {
    grid->store.clear();
    backend->rec.failTextures = refused;
    // The mark keeps the second case from finding the log line of the first, since both use the
    // same key.
    const size_t mark = logMark();
    grid->enqueueUpload(upload(pmg::storeKey(item.path, 512), refused ? pixels(4, 4) : nullptr));
    queue->runDue();
    // Checked before the subscript below, which would otherwise create a default entry and could
    // hide a missing one.
    ASSERT_EQ(1u, grid->store.count("/p/a.jpg#512"));
    EXPECT_FALSE(grid->store["/p/a.jpg#512"].uploaded);
    EXPECT_TRUE(grid->textures.entries.empty());
    EXPECT_NE(std::string::npos,
              logSince(mark).find("[stage] [PMNanoGridView] install FAILED for /p/a.jpg#512"));
    clock += 60;
    EXPECT_EQ(nullptr, grid->textureForItem(item, 512, true)); // never asked again
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(GridUploads, SameKeyTwiceInOneFlushKeepsTheSecond) {
  GridPendingUpload first = upload("/p/a#256", pixels(4, 4)), second = upload("/p/a#256", pixels(8, 6));
  first.transform = "t1";
  first.hasTransform = true;
  second.transform = "t2";
  second.hasTransform = true;
  grid->enqueueUpload(first);
  grid->enqueueUpload(second);
  queue->runDue();
  ASSERT_EQ(1u, grid->textures.entries.size());
  EXPECT_EQ(8, grid->textures.entries.at("/p/a#256").width);
  // Each upload has its own pixel size, so width 8 identifies the second, and a single live
  // texture shows that replacing an entry does not leak the old one.
  EXPECT_EQ(1u, backend->rec.textures.size()); // the first texture was deleted
  const GridStoreEntry& e = grid->store.at("/p/a#256");
  EXPECT_EQ(2u, e.sequence);
  EXPECT_EQ("t2", e.transform);
  EXPECT_TRUE(e.uploaded);
}

TEST_F(GridUploads, InstallReopensRequestsAndClearsStale) {
  const JWGridItem item = gridItem("a.jpg");
  grid->textureForItem(item, 512, true);
  grid->enqueueUpload(upload("/p/a.jpg#512"));
  queue->runDue();
  // The install erases the time of the request. The clock does not move in this test, so the
  // second request at the end goes out only because of that.
  EXPECT_TRUE(grid->requestTimes.empty());
  grid->store["/p/a.jpg#512"].stale = true;
  grid->enqueueUpload(upload("/p/a.jpg#512"));
  queue->runDue();
  EXPECT_FALSE(grid->store["/p/a.jpg#512"].stale);
  grid->textures.remove(vg, "/p/a.jpg#512"); // evicted: asked at once, not 30 s later
  grid->textureForItem(item, 512, true);
  EXPECT_EQ(2u, requests().size());
}

TEST_F(GridUploads, InstallKeepsTheStoreCountLimit) {
  for (int i = 0; i < 3000; i++) stored("/p/" + std::to_string(i) + "#256", false);
  grid->enqueueUpload(upload("/p/new#256"));
  queue->runDue();
  // 3001 entries shrink to 2400 with the new key counted among them, so trimming must not drop the
  // entry just installed.
  EXPECT_EQ(2400u, grid->store.size());
  EXPECT_EQ(1u, grid->store.count("/p/new#256"));
}

TEST_F(GridUploads, AnInstallHandsATurningCellToTheNewPixels) {
  const std::string path = "/p/a.jpg";
  for (const int64_t level : {512, 256}) {
    GridPendingUpload u = upload(pmg::storeKey(path, level));
    u.transform = "state-a";
    u.hasTransform = u.isCurrentState = true;
    grid->enqueueUpload(u);
  }
  queue->runDue();
  grid->forgetThumbnailsForURL(path); // newer pixels are coming
  grid->noteRotationForURL_quarterTurns(path, 1);
  // Stops while the turn is still running, so that the new pixels arrive in the middle of it.
  queue->advance(0.14);
  GridPendingUpload turned = upload(pmg::storeKey(path, 512));
  turned.transform = "state-b";
  turned.hasTransform = turned.isCurrentState = true;
  grid->enqueueUpload(turned);
  queue->runDue();
  // The subscript on the next line would insert an empty rotation if the turn had already been
  // dropped, hence the assertion first.
  ASSERT_EQ(1u, grid->rotations.count(path));
  EXPECT_FLOAT_EQ(-1, grid->rotations[path].fromAngle); // the new pixels continue the turn
  EXPECT_EQ(0u, grid->store.count(path + "#256"));      // the stale sibling went, texture and all
  EXPECT_EQ(0u, grid->textures.entries.count(path + "#256"));
  EXPECT_EQ(1u, grid->textures.entries.count(path + "#512"));
}

// The flush posted by the deliveries is still queued when the grid is destroyed, so it has to
// notice that before touching any of the grid's state.
TEST_F(GridUploads, AFlushAfterTheGridIsGoneDoesNothing) {
  deliver(3);
  grid.reset();
  queue->runDue();
  EXPECT_EQ(0, backend->created);
}

} // namespace
} // namespace pm::test
