// SPDX-License-Identifier: GPL-3.0-or-later
// The AI masks queue with fake hooks and a fake computation: the order jobs run in, the merging
// of one id, the wait for a busy user, the log lines, the photos waiting for a model, and a
// worker thread that cannot start.
#include "ai/ai_service.h"
#include "ai/compute_scope.h"
#include "ai/mask_queue.h"
#include "develop/mask_store.h"
#include "model/work_queues.h"
#include "tests/ai/ai_test_support.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::logCount;
using pm::test::ai::maskOf;

// Opened once by the test; whoever waits before that blocks.
class Gate {
public:
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A clock whose waits return at once and are counted with their lengths.
class StepClock final : public pm::model::Clock {
public:
  double monotonicSeconds() const override { return 0; }
  double wallSeconds() const override { return 0; }
  void waitFor(std::condition_variable&, std::unique_lock<std::mutex>&, double seconds) override {
    std::lock_guard<std::mutex> lock(m_);
    waits.push_back(seconds);
  }
  std::vector<double> taken() {
    std::lock_guard<std::mutex> lock(m_);
    return waits;
  }

private:
  std::mutex m_;
  std::vector<double> waits;
};

// What the fake computation saw, in order.
struct Runs {
  std::mutex m;
  std::vector<std::string> ids;
  std::vector<int32_t> frameWidths;
  std::vector<bool> inScope;
  std::vector<std::string> ofIds() {
    std::lock_guard<std::mutex> lock(m);
    return ids;
  }
};

// Computes a 4 × 4 mask unless the id starts with "fail"; the first run opens started (when given)
// and waits for firstRun (when given).
void installComputation(Runs& runs, Gate* firstRun = nullptr, Gate* started = nullptr) {
  auto first = std::make_shared<std::atomic<bool>>(true);
  setJobComputationForTesting([&runs, firstRun, started, first](JWMaskRasterRequest& request,
                                                                const JWMaskBitmap* frame) {
    if (first->exchange(false)) {
      if (started) started->open();
      if (firstRun) firstRun->wait();
    }
    {
      std::lock_guard<std::mutex> lock(runs.m);
      runs.ids.push_back(request.bitmapId);
      runs.frameWidths.push_back(frame ? frame->width : 0);
      runs.inScope.push_back(inComputeScope());
    }
    if (request.bitmapId.rfind("fail", 0) == 0) {
      request.message = "the model said no";
      return MaskBitmapRef();
    }
    return MaskBitmapRef(std::make_shared<JWMaskBitmap>(maskOf(4, 4, [](int32_t, int32_t) { return 200; })));
  });
}

MaskJob job(const std::string& id, const std::string& path, int32_t frameWidth = 0) {
  MaskJob j;
  j.kind = "subject";
  j.bitmapId = id;
  j.photoPath = path;
  if (frameWidth > 0) j.frame = std::make_shared<JWMaskBitmap>(frameOf(frameWidth, 4));
  return j;
}

TEST(MaskQueue, JobsRunOldestFirstAndAPhotoInViewNext) {
  Runs runs;
  Gate firstRun, started;
  installComputation(runs, &firstRun, &started);
  std::atomic<bool> cInView{false};
  std::vector<std::string> landed;
  std::mutex landedLock;
  QueueHooks hooks;
  hooks.isInFocus = [&](const std::string& path) { return cInView.load() && path == "/p/c.jpg"; };
  hooks.masksLanded = [&](const std::string& path) {
    std::lock_guard<std::mutex> lock(landedLock);
    landed.push_back(path);
  };
  setQueueHooks(hooks);
  enqueueMaskJob(job("id_a", "/p/a.jpg"));
  started.wait();
  enqueueMaskJob(job("id_b", "/p/b.jpg"));
  enqueueMaskJob(job("id_c", "/p/c.jpg"));
  // While a runs, c comes into view: it is taken before b.
  cInView = true;
  firstRun.open();
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(runs.ofIds(), (std::vector<std::string>{"id_a", "id_c", "id_b"}));
  EXPECT_EQ(landed, (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg", "/p/b.jpg"}));
  for (bool scoped : runs.inScope) EXPECT_TRUE(scoped);
  // a was taken when b and c came.
  EXPECT_EQ(logCount("AI MASKS: queued a.jpg subject (1 waiting)"), 1);
  EXPECT_EQ(logCount("AI MASKS: queued c.jpg subject (2 waiting)"), 1);
  EXPECT_EQ(logCount(" subject computed in "), 3);
  // The store has each mask under its job's id.
  for (const char* id : {"id_a", "id_b", "id_c"})
    EXPECT_TRUE(pm::develop::JWMaskBitmapRegistry::shared().lookup(id).bitmap) << id;
}

TEST(MaskQueue, QueuedLinesCountTheWaitingJobs) {
  Runs runs;
  Gate asked;
  installComputation(runs);
  // The worker's first look at the queue waits until all three are in.
  auto first = std::make_shared<std::atomic<bool>>(true);
  QueueHooks hooks;
  hooks.isInFocus = [&asked, first](const std::string&) {
    if (first->exchange(false)) asked.wait();
    return false;
  };
  setQueueHooks(hooks);
  for (const char* name : {"a", "b", "c"})
    enqueueMaskJob(job(std::string("id_") + name, std::string("/p/") + name + ".jpg"));
  asked.open();
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(logCount("AI MASKS: queued a.jpg subject (1 waiting)"), 1);
  EXPECT_EQ(logCount("AI MASKS: queued b.jpg subject (2 waiting)"), 1);
  EXPECT_EQ(logCount("AI MASKS: queued c.jpg subject (3 waiting)"), 1);
  EXPECT_EQ(runs.ofIds(), (std::vector<std::string>{"id_a", "id_b", "id_c"}));
}

TEST(MaskQueue, OneIdRunsOnceFromTheWidestFrameOffered) {
  Runs runs;
  Gate firstRun;
  installComputation(runs, &firstRun);
  enqueueMaskJob(job("holder", "/p/h.jpg")); // holds the worker while the others wait
  struct Case {
    const char* id;
    int32_t first, second, used;
  };
  const Case cases[] = {{"wider", 10, 20, 20},
                        {"narrower", 20, 10, 20},
                        {"none_then_some", 0, 8, 8},
                        {"some_then_none", 8, 0, 8}};
  for (const Case& c : cases) {
    enqueueMaskJob(job(c.id, "/p/x.jpg", c.first));
    enqueueMaskJob(job(c.id, "/p/x.jpg", c.second));
  }
  firstRun.open();
  waitUntilQueueIdleForTesting();
  ASSERT_EQ(runs.ofIds(),
            (std::vector<std::string>{"holder", "wider", "narrower", "none_then_some", "some_then_none"}));
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(runs.frameWidths[i + 1], cases[i].used) << cases[i].id;
  EXPECT_EQ(logCount("AI MASKS: queued x.jpg"), 4);
  // Ids that ran, computed or failed, are never queued again in this process.
  enqueueMaskJob(job("fail_once", "/p/f.jpg"));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(logCount("AI MASKS: f.jpg subject failed: the model said no"), 1);
  const std::string before = pm::test::ai::logText();
  for (const char* id : {"wider", "fail_once"}) enqueueMaskJob(job(id, "/p/x.jpg", 40));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(pm::test::ai::logText(), before);
  EXPECT_EQ(runs.ofIds().size(), 6u);
  // A job without id or path is dropped without a trace.
  enqueueMaskJob(job("", "/p/x.jpg"));
  enqueueMaskJob(job("no_path", ""));
  EXPECT_EQ(pm::test::ai::logText(), before);
  EXPECT_EQ(waitingJobCountForTesting(), 0u);
}

TEST(MaskQueue, ABusyUserHoldsJobsOutOfViewInHalfSecondSteps) {
  StepClock clock;
  pm::model::setClock(&clock);
  Runs runs;
  installComputation(runs);
  std::atomic<int> asked{0};
  QueueHooks hooks;
  hooks.isUserBusy = [&] { return asked.fetch_add(1) < 3; }; // busy for three questions
  hooks.isInFocus = [](const std::string& path) { return path == "/p/shown.jpg"; };
  setQueueHooks(hooks);
  enqueueMaskJob(job("hidden", "/p/hidden.jpg"));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(clock.taken(), (std::vector<double>{0.5, 0.5, 0.5}));
  // A photo in view does not wait for the user, busy or not.
  hooks.isUserBusy = [] { return true; };
  setQueueHooks(hooks);
  enqueueMaskJob(job("shown", "/p/shown.jpg"));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(clock.taken().size(), 3u);
  EXPECT_EQ(runs.ofIds(), (std::vector<std::string>{"hidden", "shown"}));
  pm::model::setClock(nullptr);
}

TEST(MaskQueue, FileNamesOfTheLogLines) {
  Runs runs;
  installComputation(runs);
  enqueueMaskJob(job("raw", "/photos/2024/a.cr3"));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(logCount("AI MASKS: queued a.cr3 subject (1 waiting)"), 1);
  EXPECT_EQ(logCount("AI MASKS: a.cr3 subject computed in "), 1);
  EXPECT_EQ(logCount(" ms - thumbnails rebuilt\n"), 1);
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/photos/2024/a.cr3", "a.cr3"},
                        {"/photos/2024/", "?"},
                        {"a.jpg", "a.jpg"},
                        {"C:\\photos\\b.jpg", "b.jpg"},
                        {"", "?"}};
  for (const Case& c : cases) EXPECT_EQ(photoFileName(c.path), c.name) << c.path;
}

TEST(MaskQueue, PhotosWaitingForAModel) {
  std::vector<std::pair<models::Model, std::string>> told;
  QueueHooks hooks;
  hooks.modelMissing = [&](models::Model model, const std::string& path) { told.emplace_back(model, path); };
  setQueueHooks(hooks);
  noteMissingModel(models::Model::modnet, "/p/z.jpg");
  noteMissingModel(models::Model::modnet, "/p/a.jpg");
  noteMissingModel(models::Model::modnet, "");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].second, "/p/z.jpg");
  EXPECT_EQ(takeWaitingForModel(models::Model::modnet), (std::vector<std::string>{"/p/a.jpg", "/p/z.jpg"}));
  EXPECT_TRUE(takeWaitingForModel(models::Model::modnet).empty());
  // Reported once per process, also after the photos were taken.
  noteMissingModel(models::Model::modnet, "/p/b.jpg");
  EXPECT_EQ(told.size(), 1u);
  EXPECT_EQ(takeWaitingForModel(models::Model::modnet), (std::vector<std::string>{"/p/b.jpg"}));
}

TEST(MaskQueue, WithoutHooksJobsRunAtOnceOldestFirst) {
  Runs runs;
  Gate firstRun;
  installComputation(runs, &firstRun);
  EXPECT_FALSE(isInFocus("/p/a.jpg"));
  for (const char* name : {"a", "b", "c"})
    enqueueMaskJob(job(std::string("id_") + name, std::string("/p/") + name + ".jpg"));
  firstRun.open();
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(runs.ofIds(), (std::vector<std::string>{"id_a", "id_b", "id_c"}));
}

TEST(MaskQueue, AWorkerThatCannotStartLeavesTheJobForTheNextTry) {
  Runs runs;
  installComputation(runs);
  std::atomic<bool> refuse{true};
  setWorkerStartRefusedForTesting([&] { return refuse.load(); });
  enqueueMaskJob(job("first", "/p/a.jpg"));
  EXPECT_EQ(logCount("AI MASKS: the worker could not start ("), 1);
  EXPECT_EQ(waitingJobCountForTesting(), 1u);
  waitUntilQueueIdleForTesting(); // no worker is thought to run
  refuse = false;
  enqueueMaskJob(job("second", "/p/b.jpg"));
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(runs.ofIds(), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(logCount("AI MASKS: queued b.jpg subject (2 waiting)"), 1);
  setWorkerStartRefusedForTesting(nullptr);
}

} // namespace
