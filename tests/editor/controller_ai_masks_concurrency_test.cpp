// SPDX-License-Identifier: GPL-3.0-or-later
// AI masks in the controller on the real AI masks queue: pending rows, one computation at a time
// in order, what a failure shows, results for a photo no longer open, the objects box as drawn,
// and the shell's stand-ins when no AI service is built in.
#include "editor/controller_masks.h"
#include "foundation/stand_ins.h"
#include "model/work_queues.h"
#include "tests/editor/controller_masks_test_support.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using namespace masks_controller_test;
namespace me = pm::editor::maskengine;

// Computations the test lets finish one by one; records the order and the overlap.
class Gate {
public:
  // Runs on the queue's worker: notes the start, then blocks until open() grants a pass. It
  // returns a list with one raster named after the kind, or nothing with the error filled in.
  std::optional<std::string> run(const std::string& what, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    started_.push_back(what);
    // The running count includes this call, so two overlapping computations would leave a maximum
    // of 2.
    maxRunning_ = std::max(maxRunning_, ++running_);
    changed_.notify_all();
    // Waiting releases the mutex, which lets the test thread call open() and started() meanwhile.
    // Passes are counted, so one granted before this line is reached is not lost.
    changed_.wait(lock, [&] { return opened_ > 0; });
    // Each computation uses up one pass, so one open() finishes one job.
    --opened_;
    --running_;
    if (failWith_) {
      *error = *failWith_;
      return std::nullopt;
    }
    return listOf({rasterOf(what)});
  }
  void open(std::optional<std::string> failure = std::nullopt) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaced on every call, so a plain open() also clears the failure left by an earlier one.
    failWith_ = std::move(failure);
    ++opened_;
    // Wakes all waiters, as run() and waitStarted() share this condition variable and a single
    // wake-up could reach the wrong one.
    changed_.notify_all();
  }
  // Counts starts, not computations still running: started_ never shrinks, so the condition stays
  // true after a job has ended.
  bool waitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_.size() >= n; });
    return true;
  }
  std::vector<std::string> started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  int maxRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRunning_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int running_ = 0, maxRunning_ = 0, opened_ = 0;
  std::optional<std::string> failWith_;
};

class AiMasks : public MaskControllerTest {
protected:
  Gate gate;
  size_t logStart = 0; // the log's length when the test began (a repeated run appends to it)
  void SetUp() override {
    MaskControllerTest::SetUp();
    // Taken as a byte offset; logged() searches from here and so skips lines of earlier tests.
    logStart = pm::test::readFile(pm::log::filePath()).size();
    // Sends the kinds computed through this function to the gate, with the kind as the recorded
    // name. The objects box has a function of its own.
    controller->evaluateMaskKind = [this](const std::string& kind, const std::string&, double,
                                          std::string* error) { return gate.run(kind, error); };
  }
  void TearDown() override {
    // Must come before waitUntilIdle, which would otherwise wait for a job that is itself waiting
    // for a pass. Four is more than the two computations a test here has queued at once.
    for (int i = 0; i < 4; ++i) gate.open(); // nothing stays held
    // The jobs reach the gate through this fixture, so the queue has to be empty before the
    // fixture is taken down.
    pm::editor::detail::aiMasksQueue().waitUntilIdle();
    MaskControllerTest::TearDown();
  }
  // Waits for the queue to finish the job now running and delivers its completion.
  void finishOne(std::optional<std::string> failure = std::nullopt) {
    // A change in this count is the sign that the completion has arrived. It is delivered by
    // pump(), which is why the condition below pumps on every try.
    const size_t pendingBefore = controller->pendingAIMasks.size();
    gate.open(std::move(failure));
    pm::test::eventually([&] {
      queue->pump();
      return controller->pendingAIMasks.size() != pendingBefore;
    });
    settle();
  }
  // The lines with text that this test wrote.
  size_t logged(const std::string& text) const {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(text, logStart); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  std::vector<std::string> pendingRowNames() {
    std::vector<std::string> names;
    const std::shared_ptr<const PMEditorSnapshot> snapshot = controller->snapshot();
    // The snapshot lists finished layers as well, so only rows marked pending are kept, in the
    // order shown.
    for (const PMEditorMaskRow& row : snapshot->maskRows)
      if (row.pending) names.push_back(row.name);
    return names;
  }
};

TEST_F(AiMasks, TwoMasksShowTwoPendingRowsAndRunOneAfterTheOtherInOrder) {
  openA();
  const int snapshotsBefore = stage->snapshots;
  controller->addMask("subject", "Add Subject Mask");
  controller->addMask("sky", "Add Sky Mask");
  // The service is asked about both kinds straight away; only the computations wait for each
  // other.
  EXPECT_EQ(ai.kinds, (std::vector<std::string>{"subject", "sky"}));
  EXPECT_GE(stage->snapshots, snapshotsBefore + 2) << "each pending row is shown at once";
  EXPECT_EQ(pendingRowNames(), (std::vector<std::string>{"Add Subject Mask", "Add Sky Mask"}));
  const std::vector<PMEditorMaskRow> rows = controller->pendingAIMaskRows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "pending-" + controller->pendingAIMasks[0].id);
  EXPECT_TRUE(rows[0].masks.empty() && rows[0].spots.empty() && !rows[0].hidden && !rows[0].inverted);

  ASSERT_TRUE(gate.waitStarted(1));
  // The second is queued behind the first (or, were they not kept apart, starts beside it).
  ASSERT_TRUE(pm::test::eventually(
      [&] { return pm::editor::detail::aiMasksQueue().queuedCount() == 1 || gate.started().size() > 1; }));
  // The first job is still held by the gate here, so a second entry could only come from a
  // parallel run.
  EXPECT_EQ(gate.started(), std::vector<std::string>{"subject"}) << "the second waits for the first";
  finishOne();
  EXPECT_EQ(pendingRowNames(), std::vector<std::string>{"Add Sky Mask"});
  std::vector<me::LayerEntry> layers = me::listLayers(controller->chainText());
  ASSERT_EQ(layers.size(), 1u);
  // A finished mask becomes the selected layer.
  EXPECT_EQ(controller->selectedLayerId, layers[0].id);
  EXPECT_EQ(lastStep(), "Add Subject Mask");
  finishOne();
  EXPECT_TRUE(pendingRowNames().empty());
  layers = me::listLayers(controller->chainText());
  ASSERT_EQ(layers.size(), 2u);
  EXPECT_EQ(lastStep(), "Add Sky Mask");
  EXPECT_EQ(gate.started(), (std::vector<std::string>{"subject", "sky"}));
  // Read after both jobs have ended, so it covers the whole run and not just the moment checked
  // above.
  EXPECT_EQ(gate.maxRunning(), 1);
  EXPECT_EQ(logged("MASKS: a.jpg — Add Subject Mask computed in "), 1u);
  EXPECT_EQ(logged("MASKS: a.jpg — Add Sky Mask computed in "), 1u);
}

TEST_F(AiMasks, AFailureShowsItsReasonOrTheGeneralTextAndAddsNoLayer) {
  openA();
  const struct {
    const char* error;
    const char* logged;
    const char* shown;
  } cases[] = {
      {"The model could not run", " ms: The model could not run", "The model could not run"},
      {"", " ms: ?", "The mask could not be computed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    controller->addMask("people", "Add People Mask");
    ASSERT_EQ(controller->pendingAIMasks.size(), 1u);
    // An empty string is still a failure, because the optional holds a value; only nullopt lets
    // the computation succeed. This is how the second case reaches the general text.
    finishOne(std::string(c.error));
    EXPECT_TRUE(controller->pendingAIMasks.empty());
    EXPECT_EQ(stage->messages.back(), c.shown);
    // Both cases write this line and the log is counted from the start of the test, so the
    // expected number grows: 1 for the first case, 2 for the second.
    EXPECT_EQ(logged(std::string("MASKS: a.jpg — Add People Mask failed in ")), size_t(&c - cases + 1));
    EXPECT_EQ(logged(c.logged), 1u);
  }
  EXPECT_TRUE(controller->chainText().empty());
  EXPECT_EQ(steps(), 0u);
}

TEST_F(AiMasks, AResultForAPhotoNoLongerOpenIsDroppedAndLogged) {
  openA();
  controller->addMask("water", "Add Water Mask");
  // The computation is still held by the gate, so the photo changes while its mask is pending.
  controller->openPhoto(kB);
  settle();
  finishOne();
  EXPECT_TRUE(controller->pendingAIMasks.empty());
  EXPECT_TRUE(controller->chainText().empty()) << "nothing written into b.jpg";
  EXPECT_FALSE(sidecars[kA].contains("pm.chain")) << "nor into a.jpg";
  // The time is logged although the result is dropped; the second line gives the reason. Both name
  // a.jpg, where the mask was asked for, not the photo now open.
  EXPECT_EQ(logged("MASKS: a.jpg — Add Water Mask computed in "), 1u);
  EXPECT_EQ(logged("MASKS: a.jpg — Add Water Mask not written: another photo is open"), 1u);
  // A failure for a photo no longer open is logged but not shown.
  controller->addMask("water", "Add Water Mask");
  controller->openPhoto(kA);
  settle();
  // Taken after the photo has opened, so only a message caused by the failure itself could change
  // the count.
  const size_t shown = stage->messages.size();
  finishOne(std::string("broken"));
  EXPECT_EQ(stage->messages.size(), shown);
  EXPECT_EQ(logged("MASKS: b.jpg — Add Water Mask failed in "), 1u);
}

TEST_F(AiMasks, TheObjectsBoxReachesTheComputationAsDrawnAndReplacesTheObjectsComponent) {
  openA();
  menus->answers = {"add:objects"};
  controller->editorMaskAddMenu_at({0, 0});
  const std::string id = controller->selectedLayerId;
  struct Box {
    double x, y, w, h;
    std::string photo;
  };
  std::vector<Box> boxes;
  // Bypasses the gate, so the job needs no open() and the test pumps for its completion directly.
  controller->computeObjectsMask = [&boxes](double x, double y, double w, double h, const std::string& photo,
                                            double, std::string*) -> std::optional<std::string> {
    boxes.push_back({x, y, w, h, photo});
    // The second argument is a marker to search for in the layer's masks, which tells this result
    // from the component the menu added.
    JWMaskComponent c = rasterOf("objects", "computed-objects");
    return listOf({c});
  };
  // Drawn from right to left: the width stays negative.
  controller->editorMaskObjectsBox_l_t_r_b(id, 0.75f, 0.25f, 0.25f, 0.5f);
  EXPECT_EQ(ai.kinds.back(), "objects");
  ASSERT_TRUE(pm::test::eventually([&] {
    queue->pump();
    return controller->pendingAIMasks.empty();
  }));
  settle();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 0.75);
  EXPECT_DOUBLE_EQ(boxes[0].y, 0.25);
  // Right minus left: 0.25 - 0.75 = -0.5. The height is 0.5 - 0.25 = 0.25. These values are exact
  // in float, so widening them to double loses nothing.
  EXPECT_DOUBLE_EQ(boxes[0].w, -0.5);
  EXPECT_DOUBLE_EQ(boxes[0].h, 0.25);
  EXPECT_EQ(boxes[0].photo, kA);
  EXPECT_EQ(lastStep(), "Objects Box");
  EXPECT_NE(masksOf(id).find("computed-objects"), std::string::npos);
  controller->editorMaskObjectsClear(id);
  EXPECT_EQ(masksOf(id).find("computed-objects"), std::string::npos);
  EXPECT_EQ(lastStep(), "Objects Box");
}

TEST_F(AiMasks, NothingStartsWithoutTheRuntimeOrAReadyKindOrAnEditablePhoto) {
  openA();
  ai.reason = "AI masks need ONNX Runtime, which could not be loaded: missing.";
  controller->addMask("ground", "Add Ground Mask");
  EXPECT_EQ(stage->messages.back(), ai.reason);
  // The missing runtime is noticed before the service is asked to prepare the kind.
  EXPECT_TRUE(ai.kinds.empty());
  ai.reason.clear();
  // A model still downloading answers later; by then another photo is open: nothing starts.
  ai.answer = ScriptedAi::Answer::held;
  controller->addMask("ground", "Add Ground Mask");
  controller->openPhoto(kB);
  settle();
  ASSERT_EQ(ai.heldAnswers.size(), 1u);
  // Reports the model as ready by hand, now that b.jpg is open.
  ai.heldAnswers[0](true, {});
  EXPECT_TRUE(controller->pendingAIMasks.empty());
  // A read-only photo: the edit guard's notice, the service not asked.
  readOnly.insert(kA);
  controller->openPhoto(kA);
  settle();
  controller->addMask("ground", "Add Ground Mask");
  // Still the one request from the held download, so the guard acted before the service was
  // reached.
  EXPECT_EQ(ai.kinds.size(), 1u);
  EXPECT_EQ(stage->messages.back(), "This photo is read-only: its develop cannot be changed.");
}

TEST_F(AiMasks, TheShellsStandInsRefuseWithTheirNoticeAndWriteNothing) {
  pm::services::install(static_cast<pm::services::AiMasks*>(nullptr));
  openA();
  const std::string notice =
      "AI masks need ONNX Runtime, which could not be loaded: no AI masks service in this build.";
  EXPECT_EQ(pm::ai::runtimeAvailable(), notice);
  controller->addMask("subject", "Add Subject Mask");
  EXPECT_EQ(stage->messages.back(), notice);
  menus->answers = {""};
  controller->editorMaskAddMenu_at({0, 0});
  // The menu still opens without the service, and its third row carries the notice as its detail.
  EXPECT_EQ(menus->shown.back()[2].shortcut, notice);
  std::optional<std::pair<bool, std::string>> answered;
  pm::ai::prepareKind("sky", [&answered](bool ready, const std::string& message) {
    answered = {ready, message};
  });
  // No pumping or waiting comes before this check, so the callback must have run inside
  // prepareKind.
  ASSERT_TRUE(answered) << "the stand-in answers at once";
  EXPECT_FALSE(answered->first);
  EXPECT_EQ(answered->second, notice);
  EXPECT_TRUE(controller->pendingAIMasks.empty());
  EXPECT_EQ(steps(), 0u);
  const std::vector<std::string> announced = pm::standin::announced();
  for (const char* name : {"pm::ai::runtimeAvailable", "pm::ai::prepareKind"})
    EXPECT_NE(std::find(announced.begin(), announced.end(), name), announced.end()) << name;
}

} // namespace
