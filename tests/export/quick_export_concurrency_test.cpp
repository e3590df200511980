// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's queue and the wait at quit: runs one after the other on the one thread, the
// exit waiting for the photo being written, and a queue thread that cannot be started.
#include "export/quick_export.h"

#include "export/export_writers.h"
#include "export/headless_export.h"
#include "export/source_rendering.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/jpeg_transcode.h"
#include "foundation/path.h"
#include "tests/export/quick_export_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace pm::exportsvc;
using namespace pm::exportsvc::testing;

// Runs the quick export queue, its rendering ahead and its wait at quit on small JPEGs in a
// temporary folder, and steers their timing from outside. A gate or a step hook stops a conversion
// at a chosen step, a replaced develop state source holds one render, and a forced failure keeps a
// worker thread from starting. The tests then let the work go on and check outcomes, event order,
// log lines and files. Hooks, source, host and the quitting state are shared by the whole process,
// so TearDown puts them back for the next test.
class QuickExportQueue : public ::testing::Test {
protected:
  void SetUp() override {
    if (!haveTools({"convert", "identify"})) GTEST_SKIP() << "ImageMagick missing";
    folder = pm::test::makeTempDir("photos");
    setDevelopStateSource(sidecarDevelopState());
    host.install();
  }
  // Googletest calls this after a skipped or failed test too, so a test that ends early at an
  // ASSERT leaves no hook, source or quitting state for the next one.
  void TearDown() override {
    RecordingHost::uninstall();
    setConvertStepHook({});
    setDevelopStateSource({});
    detail::resetQuickExportQuitting();
  }
  // Names count from 1 while the list counts from 0: jpegs("h", 6)[3] is h4.jpg. The tests below
  // name files and indexes side by side, so keep the shift in mind.
  std::vector<std::string> jpegs(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 1; i <= count; ++i)
      paths.push_back(makeJpeg(folder + "/" + prefix + std::to_string(i) + ".jpg"));
    return paths;
  }

  std::string folder;
  RecordingHost host;
};

TEST_F(QuickExportQueue, TheSecondRunStartsOnlyAfterTheFirstPostedItsOutcome) {
  const std::vector<std::string> first = jpegs("a", 2), second = jpegs("b", 2);
  std::mutex mutex;
  std::vector<std::string> events;
  // The step hook and the callbacks of the runs may write from different threads, so the list is
  // locked for each entry.
  auto note = [&](const std::string& e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  };
  ConversionGate gate;
  gate.close();
  gate.install();
  Delivery<detail::Outcome> one, two;
  // The event is noted before the outcome is delivered, so once wait() returns the entry is
  // already in the list. The name is copied because the parameter ends with this call; the
  // delivery is held by reference and has to outlive the run.
  auto recordAndDeliver = [&](const char* name, Delivery<detail::Outcome>& d) {
    return [&, name](const detail::Outcome& o) {
      note(std::string(name) + " done");
      d.receiver()(o);
    };
  };
  ASSERT_EQ(detail::startQuickExport(first, fullSizeJpeg(), recordAndDeliver("first", one)), "");
  // The first run has to be inside its first photo before the second is queued, otherwise the
  // order under test would be left to chance.
  ASSERT_TRUE(gate.waitBegun(1));
  ASSERT_EQ(detail::startQuickExport(second, fullSizeJpeg(), recordAndDeliver("second", two)), "");
  // A queued run counts from the moment it is accepted: one is held at the gate, the other has not
  // begun, and the count is 2.
  EXPECT_EQ(exportsRunning().load(), 2);
  // Takes the place of the gate's hook while the first photo is still held inside it. It has to be
  // set before the release, or the next renders could pass unrecorded.
  setConvertStepHook([&](ConvertStep step) {
    if (step == ConvertStep::Render) note("render");
  });
  gate.release();
  const detail::Outcome a = one.wait(), b = two.wait();
  EXPECT_EQ(a.exported.size(), 2u);
  EXPECT_EQ(b.exported.size(), 2u);
  // The first run's first photo was held at the gate, so one render of it is not in the list.
  EXPECT_EQ(events, (std::vector<std::string>{"render", "first done", "render", "render", "second done"}));
  EXPECT_EQ(exportsRunning().load(), 0);
}

TEST_F(QuickExportQueue, RendersAheadAreTakenInAnyOrderAndTheRestAreWaitedFor) {
  const std::vector<std::string> paths = jpegs("r", 6);
  const ConvertSettings settings{rowOf(FormatId::png), 0.85, 0, 0, false};
  // Prepared directly, without the render-ahead stage, as the reference for the comparison of
  // coded bytes below.
  const PreparedPhoto here = preparePhoto(paths[0], settings);
  ASSERT_TRUE(here.ok) << here.error;
  {
    // The inner block ends the object while renders are still untaken, so its destructor has to
    // deal with them before the rest of the test goes on.
    detail::RenderAhead renders(paths, settings, 3);
    renders.ahead(0);
    renders.ahead(0); // begun once only
    const PreparedPhoto first = renders.take(0);
    ASSERT_TRUE(first.ok) << first.error;
    // Made ahead, it comes coded, as the picture made here codes.
    ExportPicture coded = here.picture;
    // Coding works in place, so it is done on a copy; the reference itself is const.
    ASSERT_TRUE(encodeAhead(coded, settings.format, settings.quality));
    EXPECT_EQ(first.picture.encoded, coded.encoded) << "the same picture as made here";
    // Photo 5 is asked for before 1 to 4: a take need not follow the order of the list.
    const PreparedPhoto last = renders.take(5);
    EXPECT_TRUE(last.ok) << last.error;
    EXPECT_EQ(last.picture.image.width, 64);
    renders.ahead(1);
    EXPECT_TRUE(renders.take(2).ok);
    // Photos 1 and 3 were begun and never taken: the end of the run waits for them.
  }
  detail::RenderAhead one(paths, settings, 1);
  one.ahead(0); // one at a time renders nothing ahead
  EXPECT_TRUE(one.take(0).ok);
  constexpr uint64_t kGiB = uint64_t(1) << 30;
  // What a render of a full-size 24-megapixel picture holds, one of a 2048-pixel picture, a
  // 24-megapixel JPEG re-coded at full size, and a conversion whose size is not known.
  const uint64_t kFull = 6000 * 4000 * 8, kSmall = 2048 * 1365 * 8, kUnknown = 0,
                 kTranscode = vxlib::imageio::transcodeHeldBytes(6000, 6'300'000);
  // With an unknown size (0) the expected depth is the smallest of the processors, the whole GiB
  // of memory and 16, but at least 1: 64 processors with 6 GiB give 6, and half a GiB gives 1. A
  // known large size lowers it further: at 192,000,000 bytes a picture, 15 processors get 4
  // renders with 23 GiB, 2 with 4 GiB and 1 with 2 GiB.
  const struct {
    unsigned processors;
    uint64_t memory, held;
    size_t renders;
  } depths[] = {{1, 16 * kGiB, kUnknown, 1},  {3, 16 * kGiB, kUnknown, 3},  {15, 23 * kGiB, kUnknown, 15},
                {64, 256 * kGiB, kUnknown, 16}, {64, 6 * kGiB, kUnknown, 6},  {8, kGiB / 2, kUnknown, 1},
                {8, 0, kUnknown, 1},            {15, 23 * kGiB, kSmall, 15},  {15, 23 * kGiB, kFull, 4},
                {4, 23 * kGiB, kFull, 4},       {15, 2 * kGiB, kFull, 1},     {15, 4 * kGiB, kFull, 2},
                {15, 23 * kGiB, 6 * kGiB, 1},   {15, 23 * kGiB, kTranscode, 15}, {4, 23 * kGiB, kTranscode, 4}};
  for (const auto& d : depths)
    EXPECT_EQ(detail::rendersAheadFor(d.processors, d.memory, d.held), d.renders)
        << d.processors << " " << d.memory << " " << d.held;
}

// Holds the render of one photo where it asks for its develop state, until let go (at the latest
// when it ends: declared after the renders, it lets go before they are waited for), and names the
// photos whose renders began.
class HeldRender {
public:
  explicit HeldRender(std::string path) : path_(std::move(path)) {
    // The sidecar source is made once and kept in the callback, so a photo that is let through
    // still gets its usual develop state.
    setDevelopStateSource([this, sidecars = sidecarDevelopState()](const std::string& asked) {
      {
        // The lock covers only the bookkeeping and is gone before the sidecar is read. While the
        // held photo waits, the condition variable gives the mutex up, so other renders can still
        // enter their names and pass.
        std::unique_lock<std::mutex> lock(mutex_);
        begun_.insert(pm::path::lastComponent(asked));
        // Two kinds of waiter share this condition, the test waiting for a name and the held
        // render waiting to be let go, so all are woken and each checks its own condition.
        changed_.notify_all();
        // The photo to hold is matched by its full path, while the names in the set are last
        // components only; waitBegun and begun therefore take "h4.jpg", not a path.
        if (asked == path_) changed_.wait(lock, [this] { return !held_; });
      }
      return sidecars(asked);
    });
  }
  ~HeldRender() { letGo(); }
  HeldRender(const HeldRender&) = delete;
  HeldRender& operator=(const HeldRender&) = delete;

  // Letting go is final, as nothing sets the flag again. A second call changes nothing, so a test
  // may let go early and the destructor still calls it.
  void letGo() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Answers for this moment without waiting, which suits a check that a render has not begun.
  bool begun(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return begun_.count(name) != 0;
  }
  // Waits (a minute at most) until the render of the photo named `name` has begun.
  bool waitBegun(const std::string& name) {
    std::unique_lock<std::mutex> lock(mutex_);
    // False means the minute ran out; the name is checked under the lock, so a render that began
    // before the call is seen at once.
    return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return begun_.count(name) != 0; });
  }

private:
  const std::string path_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = true;
  std::set<std::string> begun_;
};

TEST_F(QuickExportQueue, APhotoHeldUpInItsRenderDoesNotHoldUpTheRendersBehindIt) {
  const std::vector<std::string> paths = jpegs("h", 6);
  const ConvertSettings settings{rowOf(FormatId::png), 0.85, 0, 0, false};
  detail::RenderAhead renders(paths, settings, 2);
  // The holding source has to be in place before the first call of ahead, or photo 0 could be
  // rendered without being held.
  HeldRender first(paths[0]);
  renders.ahead(0);
  // Photo 0 holds one of the two renders; the other renders 1, 2 and 3 one after the other.
  ASSERT_TRUE(first.waitBegun("h4.jpg"));
  for (size_t i : {1, 2, 3}) EXPECT_TRUE(renders.take(i).ok) << i;
  // With a depth of 2 and photo 0 still being written, four photos are within reach, indexes 0 to
  // 3 or h1.jpg to h4.jpg. Taking 1 to 3 does not move that limit, so h5.jpg at index 4 stays
  // unbegun.
  EXPECT_FALSE(first.begun("h5.jpg")) << "no further than twice the depth past the photo being written";
  first.letGo();
  EXPECT_TRUE(renders.take(0).ok);
  // Naming photo 4 as the one being written moves the limit on, and the last two photos can be
  // had.
  renders.ahead(4);
  EXPECT_TRUE(renders.take(4).ok);
  EXPECT_TRUE(renders.take(5).ok);
}

TEST_F(QuickExportQueue, RendersDoneThatHoldALargePictureCountAgainstTheDepth) {
  const std::vector<std::string> paths = jpegs("l", 5);
  const ConvertSettings settings{rowOf(FormatId::png), 0.85, 0, 0, false};
  // Every file counts as large: photo 1, done while photo 0 is held up, takes the second place.
  detail::RenderAhead renders(paths, settings, 2, 1);
  HeldRender first(paths[0]);
  renders.ahead(0);
  // The count rises on a worker's thread, so it is polled rather than read once.
  ASSERT_TRUE(pm::test::eventually([&] { return renders.heldLargeForTesting() >= 1; }));
  EXPECT_EQ(renders.heldLargeForTesting(), 1u);
  // Photo 0 is running and photo 1 is done but untaken: together they fill the depth of 2, and
  // index 2, l3.jpg, has to wait.
  EXPECT_FALSE(first.begun("l3.jpg")) << "two pictures at most, running or waiting";
  first.letGo();
  for (size_t i = 0; i < paths.size(); ++i) {
    // Each photo is announced and then taken, and the take gives its place back; after the last
    // one the count of large pictures is 0 again.
    renders.ahead(i);
    EXPECT_TRUE(renders.take(i).ok) << i;
  }
  EXPECT_EQ(renders.heldLargeForTesting(), 0u);
}

TEST_F(QuickExportQueue, RendersNoWorkerTakesAreMadeWhereTheyAreTaken) {
  const std::vector<std::string> paths = jpegs("w", 3);
  const ConvertSettings settings{rowOf(FormatId::png), 0.85, 0, 0, false};
  const size_t mark = logMark();
  {
    detail::RenderAhead renders(paths, settings, 3);
    // Set after the object is made and right before ahead, so that the one failure meets the start
    // of its render worker.
    vxdispatch::failNextThreadStarts(1);
    renders.ahead(0);
    for (size_t i = 0; i < paths.size(); ++i) {
      const PreparedPhoto photo = renders.take(i);
      EXPECT_TRUE(photo.ok) << i << ": " << photo.error;
      EXPECT_EQ(photo.picture.image.width, 64) << i;
    }
  }
  const std::vector<std::string> lines = linesSince(mark);
  // The pictures alone would not prove the case, since a worker could have made them as well; the
  // log line shows that the start really failed.
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("queue \"quick export render\": could not start a worker thread") != std::string::npos;
  })) << "no worker was to be had";
}

TEST_F(QuickExportQueue, QuittingWhileTheThirdOfTenIsWrittenWaitsForItAndStopsTheRest) {
  const std::vector<std::string> paths = jpegs("p", 10);
  ConversionGate gate;
  gate.install();
  // Replaces the hook just installed by the gate and keeps the gate's count itself. Renders 1 and
  // 2 find the gate open; the third closes it before its own wait and is held there. After the
  // release nothing closes it again, so only the quit can keep photo 4 from being written.
  setConvertStepHook([&gate](ConvertStep step) {
    if (step != ConvertStep::Render) return;
    std::unique_lock<std::mutex> lock(gate.mutex);
    const int number = ++gate.begun;
    if (number == 3) gate.open = false;
    gate.changed.notify_all();
    gate.changed.wait(lock, [&gate] { return gate.open; });
  });
  const size_t mark = logMark();
  Delivery<detail::Outcome> delivery;
  ASSERT_EQ(detail::startQuickExport(paths, fullSizeJpeg(), delivery.receiver()), "");
  ASSERT_TRUE(gate.waitBegun(3));
  std::atomic<bool> quit{false};
  // The call blocks until the photo is written or 8 seconds are over, so it needs a thread of its
  // own: this one has to open the gate meanwhile.
  std::thread quitting([&quit] {
    finishQuickExportBeforeQuit(8.0);
    quit = true;
  });
  // The exit waits; the photo is let through once it has said so (or the exit gave up waiting).
  pm::test::eventually(
      [&] {
        // The flag ends the polling early if the exit returns without the expected line, and the
        // checks below then report it.
        return quit || contains(linesSince(mark), "quick export: Plovermark is quitting — waiting for the "
                                                  "photo being written");
      },
      std::chrono::milliseconds(5));
  gate.release();
  quitting.join();
  const detail::Outcome outcome = delivery.wait();
  const std::vector<std::string> log = linesSince(mark);
  EXPECT_TRUE(contains(log, "quick export: Plovermark is quitting — waiting for the photo being written"));
  EXPECT_FALSE(
      contains(log, "quick export: still writing after the wait — quitting anyway: the last exported file "
                    "may be incomplete"));
  EXPECT_TRUE(
      contains(log, "quick export: stopped because Plovermark is quitting — 7 of 10 photo(s) not exported"))
      << ::testing::PrintToString(log);
  // Photos 1 to 3 are written and 10 - 3 = 7 are left, the number in the log line. Photos stopped
  // by the quit do not count as failed.
  EXPECT_EQ(outcome.exported.size(), 3u);
  EXPECT_TRUE(outcome.failed.empty());
  EXPECT_EQ(identifyOf(folder + "/p3_export.jpg"), "JPEG 64x48") << "the photo being written is whole";
  EXPECT_FALSE(pm::path::exists(folder + "/p4_export.jpg"));
  EXPECT_EQ(quickExportWriting.load(), 0);
}

TEST_F(QuickExportQueue, AnExitWhoseWaitRunsOutQuitsAnywayAndSaysSo) {
  const std::vector<std::string> paths = jpegs("p", 2);
  ConversionGate gate;
  gate.close();
  gate.install();
  const size_t mark = logMark();
  Delivery<detail::Outcome> delivery;
  ASSERT_EQ(detail::startQuickExport(paths, fullSizeJpeg(), delivery.receiver()), "");
  ASSERT_TRUE(gate.waitBegun(1));
  // Called on the test's own thread while the gate is closed: nothing can finish the photo, so the
  // 0.05 seconds have to run out.
  finishQuickExportBeforeQuit(0.05);
  const std::vector<std::string> log = linesSince(mark);
  EXPECT_TRUE(contains(log, "quick export: Plovermark is quitting — waiting for the photo being written"));
  EXPECT_TRUE(contains(log,
                       "quick export: still writing after the wait — quitting anyway: the last exported file "
                       "may be incomplete"));
  // The photo held at the gate still lands whole; the second is never begun.
  gate.release();
  const detail::Outcome outcome = delivery.wait();
  EXPECT_EQ(outcome.exported, (std::vector<std::string>{folder + "/p1_export.jpg"}));
  EXPECT_EQ(identifyOf(folder + "/p1_export.jpg"), "JPEG 64x48");
  EXPECT_TRUE(
      contains(linesSince(mark),
               "quick export: stopped because Plovermark is quitting — 1 of 2 photo(s) not exported"));
}

TEST_F(QuickExportQueue, AQueueThreadThatCannotStartRestoresTheCountAndDropsDone) {
  const std::vector<std::string> paths = jpegs("a", 2);
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "direct");
    // Both rounds use the same host; without this the second round would find two activities
    // instead of one.
    host.activities.clear();
    vxdispatch::failNextThreadStarts(1);
    bool called = false;
    // Both ways to start answer with a text: empty when the run was accepted, otherwise the
    // refusal.
    const std::string refusal =
        headless
            ? quickExportHeadless(paths, loadQuickExportSettings(),
                                  [&](const HeadlessOutcome&) { called = true; })
            : detail::startQuickExport(paths, fullSizeJpeg(), [&](const detail::Outcome&) { called = true; });
    EXPECT_EQ(refusal, "Quick Export: the export could not be started");
    EXPECT_EQ(exportsRunning().load(), 0);
    // The activity had already begun when the thread failed to start, so it has to be ended, once,
    // with the same text as the refusal.
    ASSERT_EQ(host.activities.size(), 1u);
    EXPECT_EQ(host.activities[0]->ends, (std::vector<std::pair<std::string, int32_t>>{
                                            {"Quick Export: the export could not be started", 2}}));
    // The callback is dropped on a refusal, so a caller has to act on the returned text and must
    // not wait for an outcome.
    EXPECT_FALSE(called);
  }
  // The next run starts the thread after all.
  Delivery<detail::Outcome> delivery;
  // The forced failure was for one start only, so this run also shows that a failed start does not
  // block the queue.
  ASSERT_EQ(detail::startQuickExport(paths, fullSizeJpeg(), delivery.receiver()), "");
  EXPECT_EQ(delivery.wait().exported.size(), 2u);
}

TEST_F(QuickExportQueue, AConvertWhoseThreadCannotStartRestoresTheCount) {
  const std::vector<std::string> paths = jpegs("a", 1);
  vxdispatch::failNextThreadStarts(1);
  std::vector<std::string> notes;
  std::string name;
  bool called = false;
  EXPECT_EQ(convertHeadless(paths, "jpeg", 0.85, 0, "own", true, std::nullopt, &notes, &name,
                            [&](const HeadlessOutcome&) { called = true; }),
            "the work thread could not be started.");
  EXPECT_EQ(exportsRunning().load(), 0);
  ASSERT_EQ(host.activities.size(), 1u);
  // Here the activity ends with a text of its own, different from the one returned to the caller,
  // and with 1 where the quick export above has 2.
  EXPECT_EQ(host.activities[0]->ends,
            (std::vector<std::pair<std::string, int32_t>>{{"The export could not be started", 1}}));
  EXPECT_FALSE(called);
}

} // namespace
