// SPDX-License-Identifier: GPL-3.0-or-later
// Regenerating missing AI rasters through a fake mask service and a counting provider, the frames
// handed to the models, the full-resolution side and the highlight level.
#include "develop/float_half.h"
#include "develop/raster_mask_regeneration.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/develop/develop_test_log.h"
#include "tests/develop/mask_test_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <thread>

namespace {

using namespace mask_test_records;

// The regeneration tests put fakes at both ends of JWRegenerateRasterMasks: the model supplies the
// layers for a given text, and the provider receives a request with a frame for a raster that
// lacks its bitmap. What was asked for is then read from the recorded calls, the mask store and
// the log. The store's provider, the registered main thread and the GPU dimension limit belong to
// the process, so tests put back the provider and the limit they change. The remaining tests call
// the frame and highlight functions directly on small flat pictures whose results can be worked
// out by hand.
RasterRef greyHalf(int32_t w, int32_t h, float v) {
  std::vector<uint16_t> px;
  // One RGBA pixel per round; 0x3C00 is 1.0 in half precision, so alpha is opaque.
  for (int32_t i = 0; i < w * h; ++i)
    px.insert(px.end(), {floatToHalf(v), floatToHalf(v), floatToHalf(v), 0x3C00});
  return Raster::makeHalf(w, h, std::move(px));
}

// A raster component with no bitmap attached, which is what makes it a candidate for regeneration.
// An empty id leaves nothing to request it by.
JWMaskComponent missing(const std::string& kind, const std::string& id) {
  JWMaskComponent c = rasterComponent(nullptr);
  c.rasterKind = kind;
  c.bitmapId = id;
  return c;
}

// A copy of one request. The frame pointer serves to tell whether two requests shared a frame; its
// size is copied during the call so that the pointer need not be followed later.
struct ProviderCall {
  std::string kind, id, mv;
  const JWMaskBitmap* frame;
  int32_t frameWidth, frameHeight;
};

// The fake service: a provider in the mask store records each request and fails for the
// identifiers in `failing`; its bitmaps are kept in the store.
struct FakeService {
  FakeMaskModel model;
  // Guards calls and failing inside the provider, which runs on the worker thread. The tests read
  // calls without it, after that thread has been joined.
  std::mutex lock;
  std::vector<ProviderCall> calls;
  std::set<std::string> failing;

  void install() {
    setInstalled(true);
    model.install();
  }
  // Passing false registers an empty provider, which the regeneration treats as having no mask
  // service.
  void setInstalled(bool installed) {
    if (!installed) {
      JWMaskBitmapRegistry::shared().setProvider({});
      return;
    }
    // The lambda holds this, so the provider must not stay registered beyond the object's life;
    // the destructor clears it.
    JWMaskBitmapRegistry::shared().setProvider(
        [this](JWMaskRasterRequest& r, bool compute) -> JWMaskBitmapRef {
          std::lock_guard<std::mutex> l(lock);
          // A query that does not ask for computing gets nothing and is not recorded, so calls
          // counts computations alone.
          if (!compute) return nullptr;
          calls.push_back({r.kind, r.bitmapId, r.modelTag, r.frame, r.frame ? r.frame->width : 0,
                           r.frame ? r.frame->height : 0});
          if (failing.count(r.bitmapId)) {
            // This text comes back at the end of the log line that the failure test looks for.
            r.message = "model missing";
            return nullptr;
          }
          auto bitmap = std::make_shared<JWMaskBitmap>();
          bitmap->width = r.frame->width;
          bitmap->height = r.frame->height;
          // One byte per pixel, all 255: a full mask the size of the frame.
          bitmap->pixels.assign(size_t(bitmap->width) * size_t(bitmap->height), 255);
          return bitmap;
        });
  }
  ~FakeService() { JWMaskBitmapRegistry::shared().setProvider({}); }
};

// Runs the regeneration off the main thread (the test's thread is registered as main).
bool regenerateOffMain(const std::string& text, const RasterRef& source) {
  // The calling thread is registered as main, so the new thread counts as a worker and the
  // main-thread refusal does not apply.
  ns::registerMainThread();
  bool result = false;
  std::thread t([&] { result = JWRegenerateRasterMasks(text, source, "/photos/a.raw"); });
  // Joining first makes result and the recorded calls safe to read on return.
  t.join();
  return result;
}

TEST(RegenerateRasterMasks, NothingToDoIsTrueWithoutWork) {
  FakeService service;
  service.install();
  const std::string text = "[{\"c\":[{\"t\":\"radial\"}]}]";
  service.model.add(text, {layerOf({missing("subject", "a")})}); // never read: no raster kind in the text
  EXPECT_TRUE(regenerateOffMain(text, greyHalf(8, 8, 0.2f)));
  EXPECT_TRUE(regenerateOffMain("", greyHalf(8, 8, 0.2f)));
  // Zero reads shows that the text is screened before the model is asked: the model would have
  // returned a missing raster for it.
  EXPECT_EQ(service.model.reads.load(), 0);
  // Unparsable, or every raster attached (or without an identifier): true, nothing computed.
  const std::string attached = "[{\"c\":[{\"t\":\"raster\"}]}]";
  service.model.add(attached, {layerOf({rasterComponent(constantMap(1)), missing("sky", "")})});
  EXPECT_TRUE(regenerateOffMain(attached, greyHalf(8, 8, 0.2f)));
  EXPECT_TRUE(regenerateOffMain("[\"t\":\"raster\" unknown", greyHalf(8, 8, 0.2f)));
  EXPECT_TRUE(service.calls.empty());
}

TEST(RegenerateRasterMasks, RefusesTheMainThreadAMissingSourceOrService) {
  FakeService service;
  service.install();
  const std::string text = "[{\"c\":[{\"t\":\"raster\",\"h\":\"a\"}]}]";
  service.model.add(text, {layerOf({missing("subject", "a")})});
  ns::registerMainThread();
  EXPECT_FALSE(JWRegenerateRasterMasks(text, greyHalf(8, 8, 0.2f), "/p"));
  EXPECT_FALSE(regenerateOffMain(text, nullptr));
  service.setInstalled(false);
  EXPECT_FALSE(regenerateOffMain(text, greyHalf(8, 8, 0.2f)));
  EXPECT_TRUE(service.calls.empty());
  service.setInstalled(true);
  // The same text and source now succeed, so the three refusals came from the thread, the null
  // source and the absent service.
  EXPECT_TRUE(regenerateOffMain(text, greyHalf(8, 8, 0.2f)));
  ASSERT_EQ(service.calls.size(), 1u);
}

TEST(RegenerateRasterMasks, OneIdentifierIsComputedOnceAndKindsNormalised) {
  FakeService service;
  service.install();
  const std::string text = "[{\"c\":[{\"t\":\"raster\",\"h\":\"x\"}]}]";
  JWMaskComponent bg = missing("background", "x");
  bg.mvText = "m2";
  // Three components over two layers share the id x, and the first one supplies the request: its
  // mv text m2 is passed on, its kind background is sent as subject, and the later sky is not
  // requested.
  service.model.add(text, {layerOf({bg, missing("background", "x")}), layerOf({missing("sky", "x")})});
  EXPECT_TRUE(regenerateOffMain(text, greyHalf(20, 10, 0.2f)));
  ASSERT_EQ(service.calls.size(), 1u);
  EXPECT_EQ(service.calls[0].kind, "subject");
  EXPECT_EQ(service.calls[0].id, "x");
  EXPECT_EQ(service.calls[0].mv, "m2");
  // The computed bitmap sits in the mask store under its id, and the generation moved on.
  const uint64_t before = maskProviderGeneration();
  // The store is the process's: other tests' bitmaps may sit behind this one.
  const std::vector<std::string> ids = JWMaskBitmapRegistry::shared().bitmapIds();
  ASSERT_FALSE(ids.empty());
  // The newest bitmap comes first in the list, and an id appears once however often it is stored.
  EXPECT_EQ(ids.front(), "x");
  EXPECT_EQ(std::count(ids.begin(), ids.end(), "x"), 1);
  EXPECT_TRUE(JWMaskBitmapRegistry::shared().lookup("x").bitmap);
  service.calls.clear();
  EXPECT_TRUE(regenerateOffMain(text, greyHalf(20, 10, 0.2f)));
  // The components still have no bitmap attached, so a second run of the same text moves the
  // generation on again.
  EXPECT_GT(maskProviderGeneration(), before);
}

TEST(RegenerateRasterMasks, DepthFrameDependsOnTheSide) {
  FakeService service;
  service.install();
  const std::string text = "[{\"c\":[{\"t\":\"raster\",\"h\":\"d\"}]}]";
  service.model.add(text, {layerOf({missing("depth", "d"), missing("people", "p")})});
  const RasterRef source = greyHalf(2048, 1024, 0.2f);
  // The limit is process-wide; the previous value is kept to be restored at the end. With 1024,
  // the 2048 × 1024 source is reduced to 1024 × 512.
  const int32_t old = JWDevelopSetGPUMaxDimension(1024);
  EXPECT_TRUE(regenerateOffMain(text, source));
  ASSERT_EQ(service.calls.size(), 2u);
  // Equal pointers show that one frame was built and shared, not two of equal size.
  EXPECT_EQ(service.calls[0].frame, service.calls[1].frame); // depth uses the main frame
  EXPECT_EQ(service.calls[0].frameWidth, 1024);
  EXPECT_EQ(service.calls[0].frameHeight, 512);

  service.calls.clear();
  // 8192 exceeds the source's 2048, so the main frame is not reduced, and not enlarged either,
  // while depth still gets a frame 1024 wide.
  JWDevelopSetGPUMaxDimension(8192);
  EXPECT_TRUE(regenerateOffMain(text, source));
  ASSERT_EQ(service.calls.size(), 2u);
  EXPECT_EQ(service.calls[0].frameWidth, 1024); // its own 1024 frame
  EXPECT_EQ(service.calls[1].frameWidth, 2048); // the main frame: the picture as it is
  EXPECT_NE(service.calls[0].frame, service.calls[1].frame);
  JWDevelopSetGPUMaxDimension(old);
}

TEST(RegenerateRasterMasks, AFailingProviderStillTriesTheOthers) {
  FakeService service;
  service.install();
  service.failing = {"b", "c"};
  const std::string text = "[{\"c\":[{\"t\":\"raster\",\"h\":\"a\"}]}]";
  // Two failures sit between two successes, the last on another layer, so stopping at the first
  // failure or at the end of a layer would give fewer than four calls.
  service.model.add(text, {layerOf({missing("people", "a"), missing("people", "b"), missing("objects", "c")}),
                           layerOf({missing("sky", "d")})});
  const std::string lineB = "[cameraraw] [VX-MAC-117] mask b (people) not regenerated: model missing";
  const std::string lineC = "[cameraraw] [VX-MAC-117] mask c (objects) not regenerated: model missing";
  // Log counts add up over the process, so the test compares the difference before and after.
  const int beforeB = develop_test_log::logCount(lineB), beforeC = develop_test_log::logCount(lineC);
  EXPECT_FALSE(regenerateOffMain(text, greyHalf(16, 16, 0.2f)));
  EXPECT_EQ(service.calls.size(), 4u);
  EXPECT_EQ(develop_test_log::logCount(lineB) - beforeB, 1);
  EXPECT_EQ(develop_test_log::logCount(lineC) - beforeC, 1);
}

TEST(GPUMaxDimension, ClampedAndReturnsThePrevious) {
  const int32_t original = JWDevelopSetGPUMaxDimension(1024);
  struct Case {
    int32_t set, stored;
  };
  const Case cases[] = {{100, 256}, {20000, 16384}, {8192, 8192}, {256, 256}, {-5, 256}};
  int32_t previous = 1024;
  for (const Case& c : cases) {
    // The value returned is the stored, clamped one, not the one asked for: after setting 100, the
    // next call returns 256.
    EXPECT_EQ(JWDevelopSetGPUMaxDimension(c.set), previous);
    EXPECT_EQ(JWDevelopGPUMaxDimension(), c.stored);
    previous = c.stored;
  }
  JWDevelopSetGPUMaxDimension(original);
}

TEST(AIMaskFrame, FlatGreysLandAtEighteenPercent) {
  // The gain is 0.18 / mean, held between 0.25 and 8. The outer greys sit exactly on those limits:
  // 0.0225 × 8 and 0.72 × 0.25 are both 0.18.
  for (const float grey : {0.0225f, 0.05f, 0.18f, 0.5f, 0.72f}) {
    JWMaskBitmap frame;
    ASSERT_TRUE(JWAIMaskFrame(greyHalf(6, 4, grey), 64, frame));
    ASSERT_TRUE(frame.isValid());
    EXPECT_EQ(frame.channels, 4);
    for (size_t p = 0; p < frame.pixels.size(); p += 4) {
      // 0.18 encodes in sRGB to about 0.461, and 0.461 × 255 rounds to 118.
      ASSERT_EQ(frame.pixels[p], 118) << grey;
      ASSERT_EQ(frame.pixels[p + 1], 118);
      ASSERT_EQ(frame.pixels[p + 2], 118);
      ASSERT_EQ(frame.pixels[p + 3], 255);
    }
  }
}

TEST(AIMaskFrame, GainLimitsBlackAndNaN) {
  JWMaskBitmap frame;
  ASSERT_TRUE(JWAIMaskFrame(greyHalf(4, 4, 0), 64, frame));
  // A mean of 0 gives no usable ratio, so black passes unchanged.
  EXPECT_EQ(frame.pixels[0], 0); // gain 1
  // Very dark: lifted by 8 only (0.001 × 8 = 0.008 → 22); very bright: lowered to a quarter.
  ASSERT_TRUE(JWAIMaskFrame(greyHalf(4, 4, 0.001f), 64, frame));
  // Without the upper limit the gain would be 180, and this would be 118 like the other flat
  // greys.
  EXPECT_EQ(frame.pixels[0], 22);
  ASSERT_TRUE(JWAIMaskFrame(greyHalf(4, 4, 3.0f), 64, frame)); // 0.75 after the gain
  EXPECT_EQ(frame.pixels[0], 225);
  ASSERT_TRUE(JWAIMaskFrame(greyHalf(4, 4, 1.6f), 64, frame)); // 0.4 after the gain
  EXPECT_EQ(frame.pixels[0], 170);

  // A NaN pixel is 0, in the mean too: with the other pixel's 0.36 the mean is 0.18 (gain 1).
  for (const bool half : {true, false}) {
    RasterRef image;
    if (half) {
      image = Raster::makeHalf(2, 1,
                               {0x7E00, 0x7E00, 0x7E00, 0x3C00, floatToHalf(0.36f), floatToHalf(0.36f),
                                floatToHalf(0.36f), 0x3C00});
    } else {
      const float nan = std::nanf("");
      image = Raster::makeFloat(RasterFormat::kRGBAFloat, 2, 1, {nan, nan, nan, 1, 0.36f, 0.36f, 0.36f, 1});
    }
    ASSERT_TRUE(JWAIMaskFrame(image, 64, frame)) << half;
    EXPECT_EQ(frame.pixels[0], 0);
    EXPECT_EQ(frame.pixels[3], 255);
    // If the NaN pixel were left out of the mean, the mean would be 0.36 and the gain 0.5, and
    // this pixel would come out as 118.
    EXPECT_EQ(frame.pixels[4], 162) << half; // 0.36 unchanged
  }
}

TEST(AIMaskFrame, SizesAndFailures) {
  JWMaskBitmap frame;
  // The long side is brought to 40 and the other follows: 50 × 40 / 100 = 20.
  ASSERT_TRUE(JWAIMaskFrame(greyHalf(100, 50, 0.2f), 40, frame));
  EXPECT_EQ(frame.width, 40);
  EXPECT_EQ(frame.height, 20);
  EXPECT_EQ(frame.pixels.size(), 40u * 20 * 4);
  // A side of 15 is refused, and the 40 × 20 frame left by the call above must be emptied, so a
  // caller cannot take old pixels for a new frame.
  EXPECT_FALSE(JWAIMaskFrame(greyHalf(100, 50, 0.2f), 15, frame));
  EXPECT_EQ(frame.width, 0);
  EXPECT_EQ(frame.channels, 1);
  EXPECT_TRUE(frame.pixels.empty());
  EXPECT_FALSE(frame.isValid());
  EXPECT_FALSE(JWAIMaskFrame(nullptr, 64, frame));
}

TEST(HighlightLevel, PercentileClampedAndHalfOnly) {
  float level = 0;
  EXPECT_FALSE(
      JWHighlightLevel(Raster::makeFloat(RasterFormat::kRGBAFloat, 1, 1, {0.5f, 0.5f, 0.5f, 1}), &level));
  // A refused picture still sets the level to 1, so the caller has a usable value.
  EXPECT_EQ(level, 1.0f);
  EXPECT_FALSE(JWHighlightLevel(nullptr, &level));
  // Reset, because the refusal above left 1.0 here and the next check would pass even if nothing
  // were written.
  level = 0;
  EXPECT_TRUE(JWHighlightLevel(greyHalf(8, 8, 2.0f), &level));
  EXPECT_EQ(level, 1.0f);
  EXPECT_TRUE(JWHighlightLevel(greyHalf(8, 8, 0.001f), &level));
  // The level is kept between 0.02 and 1, so a nearly black picture does not give a value close to
  // zero.
  EXPECT_EQ(level, 0.02f);
  // The output pointer may be null; the result then just tells whether the picture was usable.
  EXPECT_TRUE(JWHighlightLevel(greyHalf(8, 8, 0.5f), nullptr));
  // 200 greys i / 400: index trunc(199 × 0.995) = 198.
  std::vector<uint16_t> px;
  for (int i = 0; i < 200; ++i) {
    // The greys run downwards, so the values must be ordered before indexing: entry 198 as stored
    // is 1/400, which would be raised to 0.02.
    const uint16_t h = floatToHalf(float(199 - i) / 400);
    px.insert(px.end(), {h, h, h, 0x3C00});
  }
  EXPECT_TRUE(JWHighlightLevel(Raster::makeHalf(200, 1, std::move(px)), &level));
  // Neighbouring greys are 0.0025 apart, so a tolerance of 0.001 also catches an index that is off
  // by one.
  EXPECT_NEAR(level, 198.0f / 400, 1e-3f);
}

} // namespace
