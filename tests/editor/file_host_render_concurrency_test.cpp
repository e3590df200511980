// SPDX-License-Identifier: GPL-3.0-or-later
// The file host's render requests on the serial render queue and their delivery: which requests
// render, which wait, which are dropped, what reaches the stage, and a job that fails or outlives
// its host.
#include "tests/editor/file_host_test_support.h"

#include "editor/develop_map.h"

using namespace host_test;
using pm::editor::slotValues;

namespace {

std::vector<int64_t> sizesOf(const std::vector<FakeRenderer::Call>& calls) {
  std::vector<int64_t> out;
  for (const auto& c : calls) out.push_back(c.size);
  return out;
}

double exposureOf(const ns::Dict& develop) {
  return slotValues(develop)[0];
}

} // namespace

TEST_F(HostTest, NewHostWithoutPhotoRendersNothingAndAnswersFullImageAtOnce) {
  host->requestRender();
  host->renderAtSize(1024);
  EXPECT_FALSE(host->inFlight);
  bool called = false;
  host->developFullImageWithCompletion([&](CGImageRef image, const ns::Error* error) {
    called = true;
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(error, nullptr);
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(host->renderSize, 2048);
  EXPECT_EQ(host->liveSize, 768);
  EXPECT_EQ(renderer.count(), 0u);
}

TEST_F(HostTest, FirstFrameThenOneWarmUpThenNothingForAnUnchangedDevelop) {
  open();
  settle();
  // The frame at 2048, then one warm-up at 768 that shows no busy state and draws nothing.
  EXPECT_EQ(sizesOf(renderer.calls()), (std::vector<int64_t>{2048, 768}));
  EXPECT_EQ(stage->only("sdr").size(), 1u);
  EXPECT_EQ(eventsLike("busy").size(), 1u);
  EXPECT_EQ(eventsLike("idle").size(), 1u);
  EXPECT_FALSE(host->busyShown);
  EXPECT_EQ(stage->only("sdr")[0], "sdr " + host->lastKey);
  host->requestRender();
  host->refreshStage();
  settle();
  EXPECT_EQ(renderer.count(), 2u);
  // The warm-up is once per opened photo.
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  settle();
  EXPECT_EQ(sizesOf(renderer.calls()), (std::vector<int64_t>{2048, 768, 2048}));
}

TEST_F(HostTest, TwoQuickRequestsOfTheSameDevelopRenderTwice) {
  renderer.hold();
  open();
  ASSERT_TRUE(renderer.waitForCalls(1));
  host->requestRender(); // finds the first in flight: parks a request with the same key
  ASSERT_TRUE(host->pending.has_value());
  EXPECT_EQ(host->pending->key, host->renderKey(host->developForRender(), 2048));
  renderer.release();
  settle();
  EXPECT_EQ(sizesOf(renderer.calls()), (std::vector<int64_t>{2048, 2048, 768}));
  EXPECT_EQ(stage->only("sdr").size(), 2u);
  EXPECT_EQ(eventsLike("busy").size(), 1u) << "the busy state stays shown while the waiting request runs";
}

TEST_F(HostTest, ThreeEditsDuringARenderLeaveOnePendingRequestTheLast) {
  renderer.hold();
  open();
  ASSERT_TRUE(renderer.waitForCalls(1));
  for (double v : {0.5, 1.0, 1.5}) host->editorSetSlots_undoName({{0, v}}, "Exposure");
  ASSERT_TRUE(host->pending.has_value());
  EXPECT_EQ(exposureOf(host->pending->develop), 1.5);
  renderer.release();
  settle();
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(exposureOf(calls[0].develop), 0);
  EXPECT_EQ(exposureOf(calls[1].develop), 1.5);
  EXPECT_EQ(calls[2].size, 768);
  EXPECT_EQ(host->undoStack.undoCount(), 3u);
}

// A slider moving while its previous value renders: the running render is told to stop (the
// develop's rows stop at their next band), its picture is dropped, and the newest value renders
// next. A committed edit during a render does not stop it.
TEST_F(HostTest, ANewerLiveValueStopsTheRunningRenderAndRendersNext) {
  open();
  settle();
  const size_t before = renderer.count();
  renderer.hold();
  host->editorLiveSlot_value_first(0, 0.5, true);
  ASSERT_TRUE(renderer.waitForCalls(before + 1));
  for (double v : {1.0, 1.5}) host->editorLiveSlot_value_first(0, v, false);
  renderer.release();
  settle();
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_TRUE(calls[before].cancelled);
  EXPECT_EQ(exposureOf(calls[before].develop), 0.5);
  EXPECT_FALSE(calls[before + 1].cancelled);
  EXPECT_EQ(exposureOf(calls[before + 1].develop), 1.5);
  EXPECT_EQ(calls[before + 1].size, host->liveSize);
  // One frame of the drag reached the stage: the newest value's.
  const auto frames = stage->only("sdr");
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1], "sdr " + host->renderKey(host->developForRender(), host->liveSize));
  EXPECT_TRUE(stage->messages.empty());

  // The hand stops while the last value renders: the committed render waits for it.
  renderer.hold();
  host->editorLiveSlot_value_first(0, 2.0, false);
  ASSERT_TRUE(renderer.waitForCalls(before + 3));
  host->editorLiveEnd();
  renderer.release();
  settle();
  const auto after = renderer.calls();
  ASSERT_EQ(after.size(), before + 4);
  EXPECT_FALSE(after[before + 2].cancelled);
  EXPECT_EQ(after[before + 3].size, host->renderSize);
  EXPECT_EQ(stage->only("sdr").size(), 4u);
}

// Live renders (and the warm-up before them) are drawn at the viewer's size in pixels, at most
// the live size; committed ones at the render size.
TEST_F(HostTest, LiveRendersAreDrawnAtTheViewersSizeAtMostTheLiveSize) {
  struct Case {
    int64_t viewer, live;
  };
  int photo = 0;
  for (const Case& c : {Case{0, 768}, Case{500, 500}, Case{1200, 768}, Case{768, 768}}) {
    stage->viewerSide = c.viewer;
    const size_t before = renderer.count();
    open("/photos/p" + std::to_string(photo++) + ".jpg");
    settle();
    host->editorLiveSlot_value_first(0, 0.5, true);
    settle();
    host->editorLiveEnd();
    settle();
    const auto calls = renderer.calls();
    const std::vector<FakeRenderer::Call> these(calls.begin() + ptrdiff_t(before), calls.end());
    EXPECT_EQ(sizesOf(these), (std::vector<int64_t>{2048, c.live, c.live, 2048})) << "viewer " << c.viewer;
  }
}

// A slider that keeps moving: the render that took a stopped one's place runs to its end and its
// picture is shown, however many values come meanwhile; the render after it can be stopped again.
// Without this a drag faster than one render shows no picture until the hand stops. The value
// that waited starts on the render queue the moment the render before it returns, before the UI
// thread has taken that render's delivery.
TEST_F(HostTest, TheRenderThatReplacedAStoppedOneRunsToItsEnd) {
  open();
  settle();
  const size_t before = renderer.count();
  renderer.hold();
  host->editorLiveSlot_value_first(0, 0.5, true);
  ASSERT_TRUE(renderer.waitForCalls(before + 1));
  host->editorLiveSlot_value_first(0, 1.0, false); // stops 0.5
  renderer.releaseOne();
  ASSERT_TRUE(renderer.waitForCalls(before + 2)) << "1.0 follows at once, without the UI thread";
  ASSERT_TRUE(waitForPosted(1));
  queue->pump(); // 0.5's delivery: 1.0 is the render in flight
  for (double v : {1.5, 2.0}) host->editorLiveSlot_value_first(0, v, false); // 1.0 runs on
  renderer.releaseOne();
  ASSERT_TRUE(renderer.waitForCalls(before + 3));
  ASSERT_TRUE(waitForPosted(1));
  queue->pump(); // 1.0's delivery: 2.0 is in flight, after a finished render
  host->lastLiveMs = 0; // however long the held 1.0 took (the rule of a render near its end is below)
  host->editorLiveSlot_value_first(0, 2.5, false); // stops 2.0
  renderer.release();
  settle();
  const auto calls = renderer.calls();
  ASSERT_EQ(calls.size(), before + 4);
  const struct {
    double exposure;
    bool cancelled;
  } kExpected[] = {{0.5, true}, {1.0, false}, {2.0, true}, {2.5, false}};
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    EXPECT_EQ(exposureOf(calls[before + i].develop), kExpected[i].exposure) << i;
    EXPECT_EQ(calls[before + i].cancelled, kExpected[i].cancelled) << i;
  }
  // The stage got the opening frame, then 1.0's and 2.5's.
  const auto frames = stage->only("sdr");
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2], "sdr " + host->renderKey(host->developForRender(), host->liveSize));
}

// A live render that has run past half of the last live picture's time (a real render's, 20 ms
// or more) is let finish when a newer value comes: stopping it so near its end would leave the
// viewer a whole render longer without a picture. So is one whose rest and one more render bring
// the newer value's picture within 100 ms of it: a drag then shows every render's picture. The
// newer value follows it.
TEST_F(HostTest, ALiveRenderNearItsEndIsLetFinish) {
  open();
  settle();
  host->editorLiveSlot_value_first(0, 0.5, true);
  settle();
  const size_t before = renderer.count();
  struct Case {
    double lastLiveMs, runningMs;
    bool stopped;
  } cases[] = {{0, 1000, true},   {10, 1000, true}, {400, 0, true}, {40, 30, false},
               {400, 250, false}, {50, 0, false},   {60, 10, true}, {60, 25, false}};
  double value = 1.0;
  for (const Case& c : cases) {
    const size_t at = renderer.count();
    renderer.hold();
    host->editorLiveSlot_value_first(0, value, false);
    ASSERT_TRUE(renderer.waitForCalls(at + 1));
    host->lastLiveMs = c.lastLiveMs;
    host->runningStart = std::chrono::steady_clock::now() - std::chrono::milliseconds(int(c.runningMs));
    host->editorLiveSlot_value_first(0, value + 0.25, false);
    renderer.release();
    settle();
    const auto calls = renderer.calls();
    ASSERT_EQ(calls.size(), at + 2) << c.lastLiveMs << " " << c.runningMs;
    EXPECT_EQ(calls[at].cancelled, c.stopped) << c.lastLiveMs << " " << c.runningMs;
    EXPECT_EQ(exposureOf(calls[at + 1].develop), value + 0.25);
    value += 1.0;
  }
  EXPECT_GT(renderer.count(), before);
}

TEST_F(HostTest, CropModeRendersTheWholeFrameUnderItsOwnKey) {
  ns::Dict d;
  d.set("cr.cropL", ns::Any(0.2));
  d.set("cr.cropR", ns::Any(0.7));
  open("/photos/a.jpg", d);
  settle();
  const std::string plainKey = host->lastKey;
  host->editorSetCropMode(true);
  settle();
  EXPECT_NE(host->lastKey, plainKey);
  EXPECT_EQ(host->lastKey.substr(host->lastKey.size() - 5), "|crop");
  const ns::Dict rendered = renderer.calls().back().develop;
  for (const char* key : {"cr.cropL", "cr.cropT", "cr.cropR", "cr.cropB"}) {
    EXPECT_EQ(rendered.get(key).kind, ns::Any::Kind::Int) << key;
  }
  EXPECT_EQ(rendered.get("cr.cropL").integerValue(), 0);
  EXPECT_EQ(rendered.get("cr.cropR").integerValue(), 1);
  EXPECT_EQ(host->develop.get("cr.cropL").doubleValue(), 0.2) << "the committed crop stays";
  const size_t before = renderer.count();
  host->editorSetCropMode(false);
  settle();
  EXPECT_EQ(renderer.count(), before + 1);
  EXPECT_EQ(host->lastKey, plainKey);
}

TEST_F(HostTest, ZoomTierRefusalsAndATierFrame) {
  open();
  host->renderAtSize(4096); // before the first frame arrived
  EXPECT_FALSE(host->pending.has_value());
  settle();
  const size_t before = renderer.count();
  host->renderAtSize(0);
  host->editorLiveSlot_value_first(0, 1.0, true);
  settle();
  host->renderAtSize(4096); // during a live edit
  settle();
  EXPECT_EQ(renderer.count(), before + 1) << "only the live render";
  host->editorLiveEnd();
  settle();
  const std::string base = host->lastKey;
  host->editorZoomTier_size(false, 4096);
  host->editorZoomTier_size(true, 4096);
  settle();
  EXPECT_EQ(renderer.calls().back().size, 4096);
  ASSERT_EQ(stage->only("tier").size(), 1u);
  EXPECT_EQ(stage->only("tier")[0],
            "tier " + host->renderKey(host->developForRender(), 4096) + " base " + base);
  EXPECT_EQ(host->lastKey, base) << "a tier frame leaves lastKey";
  host->renderAtSize(4096); // tier requests do not compare keys
  settle();
  EXPECT_EQ(stage->only("tier").size(), 2u);
}

TEST_F(HostTest, SourceTextSetsTheThreadOverrideAndResetsIt) {
  struct Case {
    std::optional<std::string> source;
    int32_t engine;
  };
  const Case cases[] = {{"apple", 1}, {"Apple", 1}, {"apple ", -1}, {"FENNIC", 0}, {std::nullopt, -1}};
  open();
  settle();
  size_t i = 0;
  for (const Case& c : cases) {
    host->writeUndoName_change("Source", [&](ns::Dict& d) {
      d.set("cr.adj.n", ns::Any(uint64_t(1)));
      d.set("cr.adj.0", ns::Any(double(++i))); // a new develop every time
      if (c.source)
        d.set("cr.source", ns::Any(*c.source));
      else
        d.erase("cr.source");
    });
    settle();
    EXPECT_EQ(renderer.calls().back().engine, c.engine) << c.source.value_or("(absent)");
  }
  // Each override was reset after its render: a render without a source sees none.
  EXPECT_EQ(renderer.calls().back().engine, -1);
  EXPECT_EQ(pm::develop::JWRawThreadDecoderEngine(), -1);
}

TEST_F(HostTest, ALateFrameOfThePreviousPhotoIsDroppedAndTheNextRuns) {
  renderer.hold();
  open("/photos/first.jpg");
  ASSERT_TRUE(renderer.waitForCalls(1));
  const uint64_t firstGeneration = host->generation;
  open("/photos/second.jpg");
  EXPECT_EQ(host->generation, firstGeneration + 1);
  ASSERT_TRUE(host->pending.has_value());
  renderer.release();
  settle();
  const auto frames = stage->only("sdr");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_NE(frames[0].find("/photos/second.jpg|"), std::string::npos);
  EXPECT_TRUE(stage->messages.empty());
}

TEST_F(HostTest, HdrOutputDeliversHalfFloatsAndSdrLogsItsLineOnce) {
  open();
  settle();
  ASSERT_EQ(stage->only("sdr").size(), 1u);
  EXPECT_FALSE(stage->pendingImage().halfFloat);
  host->hdrOutput = true;
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  settle();
  ASSERT_EQ(stage->only("hdr").size(), 1u);
  const PMEditorPendingImage& image = stage->pendingImage();
  EXPECT_TRUE(image.halfFloat);
  EXPECT_EQ(image.pixels.size(), size_t(image.width * image.height * 8));
  EXPECT_EQ(eventsLike("frame")[1].find("frame 64 hdr "), 0u);
  // The frame's reach was measured on the render queue and handed over with it.
  EXPECT_EQ(stage->only("stats").back(), "stats");
  host->hdrOutput = false;
  host->editorSetSlots_undoName({{0, 2.0}}, "Exposure");
  settle();
  EXPECT_EQ(stage->only("sdr").size(), 2u);
  EXPECT_EQ(stage->only("stats").back(), "stats none");
  EXPECT_EQ(logCount("🎞 FILE HOST: P8 — the Linux stage is SDR: a «srgb» container"), 1u);
}

TEST_F(HostTest, AFailedRenderReportsOnceAndTheNextRequestRendersAgain) {
  renderer.answer(FakeRenderer::Answer::none);
  open("/photos/broken.jpg");
  settle();
  EXPECT_EQ(stage->messages, (std::vector<std::string>{"Could not develop broken.jpg"}));
  EXPECT_EQ(logCount("🎞 FILE HOST: no frame for broken.jpg — fake failure"), 1u);
  EXPECT_TRUE(host->lastKey.empty());
  EXPECT_EQ(renderer.count(), 1u) << "no warm-up without a frame";
  EXPECT_FALSE(host->busyShown);
  renderer.answer(FakeRenderer::Answer::image);
  host->requestRender();
  settle();
  EXPECT_EQ(stage->only("sdr").size(), 1u);
}

TEST_F(HostTest, AFailingWarmUpReportsNothing) {
  open();
  ASSERT_TRUE(renderer.waitForCalls(1));
  renderer.hold();
  renderer.answer(FakeRenderer::Answer::none);
  ASSERT_TRUE(waitForPosted(1));
  queue->pump(); // the first frame arrives and starts the warm-up, which is held
  ASSERT_TRUE(renderer.waitForCalls(2));
  renderer.release();
  settle();
  EXPECT_EQ(renderer.calls()[1].size, 768);
  EXPECT_TRUE(stage->messages.empty());
  EXPECT_EQ(logCount("no frame for"), 0u);
}

TEST_F(HostTest, AThrowingRenderFunctionStillDeliversAndTheHostRecovers) {
  renderer.answer(FakeRenderer::Answer::exception);
  open("/photos/a.jpg");
  settle();
  EXPECT_FALSE(host->inFlight);
  EXPECT_FALSE(host->busyShown);
  EXPECT_EQ(logCount("🎞 FILE HOST: no frame for a.jpg — render function threw"), 1u);
  EXPECT_EQ(stage->messages, (std::vector<std::string>{"Could not develop a.jpg"}));
  EXPECT_EQ(pm::develop::JWRawThreadDecoderEngine(), -1);
  renderer.answer(FakeRenderer::Answer::image);
  host->editorSetSlots_undoName({{0, 1.0}}, "Exposure");
  settle();
  EXPECT_EQ(stage->only("sdr").size(), 1u);
}

TEST_F(HostTest, AThrowingRenderResetsTheDecoderOverride) {
  renderer.answer(FakeRenderer::Answer::exception);
  ns::Dict d;
  d.set("cr.source", ns::Any(std::string("apple")));
  open("/photos/a.jpg", d);
  settle();
  renderer.answer(FakeRenderer::Answer::image);
  host->writeUndoName_change("Source", [](ns::Dict& dev) { dev.erase("cr.source"); });
  settle();
  const auto calls = renderer.calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].engine, 1);
  EXPECT_EQ(calls[1].engine, -1) << "the worker thread kept the override of the failed render";
}

TEST_F(HostTest, AHostDestroyedWithARenderInFlightDropsTheResult) {
  renderer.hold();
  open();
  ASSERT_TRUE(renderer.waitForCalls(1));
  host->setStage(nullptr);
  host.reset();
  renderer.release();
  ASSERT_TRUE(waitForPosted(1));
  queue->pump(); // the completion finds no host and does nothing
  EXPECT_TRUE(stage->only("sdr").empty());
  EXPECT_EQ(renderer.count(), 1u);
}

TEST_F(HostTest, TheToneCurveHistogramComesFromTheDevelopWithoutCurves) {
  stage->toneCurveOpen = true;
  ns::Dict d;
  pm::editor::writeNumberArray({0, 0, 0.5, 0.8, 1, 1}, d, "cr.tcR.");
  d.set("cr.tcABLink", ns::Any(int64_t(1)));
  open("/photos/a.jpg", d);
  settle();
  const auto calls = renderer.calls();
  ASSERT_EQ(sizesOf(calls), (std::vector<int64_t>{2048, 512, 768}));
  EXPECT_FALSE(calls[1].withError);
  EXPECT_FALSE(calls[1].develop.contains("cr.tcR.n"));
  EXPECT_FALSE(calls[1].develop.contains("cr.tcABLink"));
  EXPECT_EQ(stage->histogram.size(), 1792u);
  EXPECT_EQ(stage->only("histogram").size(), 1u);
  EXPECT_EQ(stage->only("stats").back(), "stats none");
  EXPECT_EQ(host->curveFreeKey,
            host->renderKey(pm::editor::developWithoutCurves(host->developForRender()), 0));
  // The histogram on show is current: an unchanged develop asks nothing.
  host->requestRender();
  host->editorStageReady();
  settle();
  EXPECT_EQ(renderer.count(), 3u);
}

TEST_F(HostTest, APixelObserverSeesEveryFrameAndTheKeyCarriesTheFrameCounter) {
  std::vector<int64_t> widths;
  host->pixelObserver = [&](const uint8_t* pixels, int64_t w, int64_t, bool) {
    EXPECT_NE(pixels, nullptr);
    widths.push_back(w); // on the render queue; read after settling
  };
  host->frameCounter = 7;
  open();
  settle();
  EXPECT_EQ(widths, (std::vector<int64_t>{64}));
  EXPECT_EQ(host->lastKey.substr(host->lastKey.size() - 3), "|f7");
}

TEST_F(HostTest, TheRenderedBytesReachTheStageAndTheImageGoesWithItsDelivery) {
  // A picture whose filler bytes are all 255 is handed on as it is; one with other filler bytes
  // is drawn into a frame with a full alpha. Either way the stage gets the colours unchanged, and
  // once delivered no one but the renderer's caller holds the image.
  for (const uint8_t filler : {uint8_t(255), uint8_t(0)}) {
    SCOPED_TRACE(int(filler));
    constexpr uint64_t w = 8, h = 5;
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? filler : uint8_t(i * 7);
    std::vector<uint8_t> want = px;
    for (size_t i = 3; i < want.size(); i += 4) want[i] = 255;
    CFRef<const __CFData> data(CFDataCreateWithVector(std::move(px)));
    CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
    const ImageRef picture(
        CGImageCreate(w, h, 8, 32, w * 4, nullptr, kBitmapAlphaNoneSkipLast, provider.get()));
    ASSERT_TRUE(picture);
    host->renderFunction = [&picture](const std::string&, const ns::Dict&, int64_t,
                                      ns::Error*) -> CGImageRef {
      CFRetain(picture.get());
      return picture.get();
    };
    open(filler == 255 ? "/photos/a.jpg" : "/photos/b.jpg");
    settle();
    ASSERT_EQ(stage->only("sdr").size(), filler == 255 ? 1u : 2u);
    const PMEditorPendingImage& shown = stage->pendingImage();
    EXPECT_EQ(shown.width, int64_t(w));
    EXPECT_EQ(shown.height, int64_t(h));
    EXPECT_EQ(shown.pixels, want);
    EXPECT_EQ(picture->referenceCount.load(), 1) << "the job or its delivery kept the image";
    host->renderFunction = renderer.function();
  }
}
