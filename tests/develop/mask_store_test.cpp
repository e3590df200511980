// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask store: its bounds and generation, the provider run with the compute flag, one whole
// computation through the frame hooks with its error texts, and the hooks' slot.
#include "develop/mask_store.h"

#include "foundation/compat/ns_utilities.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace pm::develop;

// Checks a process-wide store of mask bitmaps, rasters and failed ids, then the two routes that
// fill it from a provider. The small builders make bitmaps and rasters of chosen sizes, and the
// tests read back order, eviction and the generation counter. State carries over from one test to
// the next, so counters are compared with a value read beforehand. Provider stands in for the
// model and Hooks for the host's frame preparation; a computation passes through both, and its
// mask ends up in the store. Tests that install either one clear the slot again before they
// finish.
JWMaskBitmapRef mask(int32_t w, int32_t h, int32_t channels = 1, size_t bytes = SIZE_MAX) {
  auto b = std::make_shared<JWMaskBitmap>();
  b->width = w;
  b->height = h;
  b->channels = channels;
  // An explicit byte count lets the buffer disagree with the dimensions: 10 x 10 x 1 with 99 bytes
  // is one short.
  b->pixels.assign(bytes == SIZE_MAX ? size_t(w) * size_t(h) * size_t(channels) : bytes, 128);
  return b;
}

// The size counts floats, not bytes, so 16 values weigh 64 bytes against the cache's budget.
JWMaskRasterMapRef raster(size_t values) {
  auto r = std::make_shared<JWMaskRasterMap>();
  r->values.resize(values);
  return r;
}

JWMaskBitmapRegistry& store() {
  return JWMaskBitmapRegistry::shared();
}

// Putting "other" in between moves "same" to second place, so finding it in front shows that a
// repeated put moves the entry as well as replacing it. Replacing counts for the generation like
// adding does, hence 3.
TEST(MaskStore, PutKeepsOneEntryPerIdAtTheFrontAndRaisesTheGeneration) {
  const uint64_t g0 = store().generation();
  const JWMaskBitmapRef first = mask(2, 2), second = mask(3, 3);
  store().put("same", first);
  store().put("other", mask(1, 1));
  store().put("same", second);
  EXPECT_EQ(store().generation(), g0 + 3);
  const std::vector<std::string> ids = store().bitmapIds();
  ASSERT_EQ(std::count(ids.begin(), ids.end(), "same"), 1);
  EXPECT_EQ(ids.front(), "same");
  // Compares pointers: the store hands back the very bitmap it was given, not a copy.
  EXPECT_EQ(store().lookup("same").bitmap, second);
}

TEST(MaskStore, PutsThatAreNotMasksChangeNothing) {
  store().put("x", mask(2, 2));
  // Has to follow the put, because an accepted put empties the failed ids. That "f" survives below
  // shows that a refused put skips this clearing too.
  store().noteFailed("f");
  const uint64_t g = store().generation();
  const auto ids = store().bitmapIds();
  store().put("", mask(2, 2));
  store().put("four", mask(2, 2, 4));
  store().put("short", mask(10, 10, 1, 99));
  // Zero pixels and zero bytes agree with each other, yet a mask without area is still refused.
  store().put("empty", mask(0, 3));
  store().put("null", nullptr);
  EXPECT_EQ(store().generation(), g);
  EXPECT_EQ(store().bitmapIds(), ids);
  EXPECT_EQ(store().failedIds(), std::vector<std::string>{"f"});
}

TEST(MaskStore, KeepsTwentyFourBitmapsAndAtMost512MiBBehindTheNewest) {
  // Each mask is only 16 bytes, so the entry count does the trimming here, not the byte budget.
  // The 25th put pushes out m0, and anything left by earlier tests goes before it.
  for (int i = 0; i < 25; ++i) store().put("m" + std::to_string(i), mask(4, 4));
  std::vector<std::string> ids = store().bitmapIds();
  ASSERT_EQ(ids.size(), 24u);
  EXPECT_EQ(ids.front(), "m24");
  EXPECT_EQ(ids.back(), "m1");
  // A mask larger than the whole budget stays alone at the front...
  store().put("large", mask(1, int32_t(kMaskBitmapBytes + 1)));
  EXPECT_EQ(store().bitmapIds(), std::vector<std::string>{"large"});
  // ...and is dropped once a newer one is in front, since both no longer fit.
  store().put("small", mask(1024, 1024));
  EXPECT_EQ(store().bitmapIds(), std::vector<std::string>{"small"});
}

TEST(MaskStore, PutDropsTheRastersOfItsIdOnlyAndEmptiesTheFailedIds) {
  // Rasters belong to an id by the text before the bar. "abcd|1024" merely starts with the same
  // letters and "ab" is shorter, so a plain prefix comparison in either direction would drop too
  // much. The exact list expected below also needs a cache that starts out empty; no test above
  // inserts a raster.
  for (const char* key : {"abc|1024", "abc|x", "abcd|1024", "ab"}) store().insertRaster(key, raster(4));
  store().noteFailed("one");
  store().noteFailed("two");
  store().put("abc", mask(2, 2));
  EXPECT_EQ(store().rasterKeys(), (std::vector<std::string>{"ab", "abcd|1024"}));
  EXPECT_TRUE(store().failedIds().empty());
}

TEST(MaskStore, FailedIdsKeepTheNewest64AndForgettingRaisesTheGenerationOnlyWhenNeeded) {
  for (int i = 0; i < 65; ++i) store().noteFailed("id" + std::to_string(i));
  const std::vector<std::string> failed = store().failedIds();
  ASSERT_EQ(failed.size(), kMaskFailedIds);
  // Failed ids run from oldest to newest, the reverse of the bitmap and raster lists. With 65
  // noted and 64 kept, id0 is gone and id1 leads.
  EXPECT_EQ(failed.front(), "id1");
  EXPECT_TRUE(store().lookup("id64").failed);
  EXPECT_FALSE(store().lookup("id0").failed);
  const uint64_t g = store().generation();
  store().forgetFailedIds();
  EXPECT_EQ(store().generation(), g + 1);
  // Nothing is left to forget, so the generation stays put and whoever watches it sees no change.
  store().forgetFailedIds();
  EXPECT_EQ(store().generation(), g + 1);
  // Installing a provider raises it too, also with nothing failed.
  store().setProvider([](JWMaskRasterRequest&, bool) { return JWMaskBitmapRef(); });
  // One step came from the first forgetting and one from installing the provider.
  EXPECT_EQ(store().generation(), g + 2);
  EXPECT_TRUE(store().hasProvider());
  store().setProvider({});
  EXPECT_FALSE(store().hasProvider());
}

TEST(MaskStore, RasterCacheKeepsTwelveAndAtMost768MiBBehindTheNewest) {
  for (int i = 0; i < 13; ++i) store().insertRaster("r" + std::to_string(i), raster(16));
  std::vector<std::string> keys = store().rasterKeys();
  ASSERT_EQ(keys.size(), kMaskRasterEntries);
  EXPECT_EQ(keys.front(), "r12");
  EXPECT_EQ(keys.back(), "r1");
  EXPECT_FALSE(store().findRaster("r0"));
  const JWMaskRasterMapRef r5 = store().findRaster("r5");
  EXPECT_TRUE(r5);
  // Eviction therefore goes by insertion, not by use: looking up r5 does not make it last longer.
  EXPECT_EQ(store().rasterKeys(), keys); // a lookup keeps the order
  // 400 MiB rasters: two do not fit in 768 MiB, so the older one goes with everything behind it.
  const size_t big = 400u << 18; // 400 MiB of floats
  store().insertRaster("big1", raster(big));
  keys = store().rasterKeys();
  // 400 MiB plus eleven rasters of 64 bytes fits the budget, so only the entry limit acts and r1
  // drops out.
  ASSERT_EQ(keys.size(), kMaskRasterEntries);
  EXPECT_EQ(keys.front(), "big1");
  store().insertRaster("big2", raster(big));
  EXPECT_EQ(store().rasterKeys(), std::vector<std::string>{"big2"});
  store().insertRaster("small", raster(16));
  EXPECT_EQ(store().rasterKeys(), (std::vector<std::string>{"small", "big2"}));
}

// A provider that answers what the test sets, counting its calls.
struct Provider {
  int calls = 0;
  bool lastCompute = false;
  JWMaskBitmapRef answer;
  std::string id = "computed";
  std::string message;
  void install() {
    // The lambda reads the members at call time, so a test can change the answer after installing.
    // It holds a bare pointer to this object, which the destructor makes harmless by emptying the
    // slot.
    store().setProvider([this](JWMaskRasterRequest& r, bool compute) {
      ++calls;
      lastCompute = compute;
      r.bitmapId = id;
      r.modelTag = "model-7";
      // Left alone when empty, so a test can tell the runner's own fallback text from one the
      // provider wrote.
      if (!message.empty()) r.message = message;
      return answer;
    });
  }
  ~Provider() { store().setProvider({}); }
};

TEST(RunMaskProvider, AcceptsOnlyOneChannelMasksWithAnIdAndKeepsThem) {
  store().setProvider({});
  JWMaskRasterRequest none;
  // A leftover message must be overwritten, not kept, when there is no provider to run.
  none.message = "older";
  EXPECT_FALSE(runMaskProvider(none));
  EXPECT_EQ(none.message, "No mask provider in this app");

  Provider p;
  p.install();
  struct Case {
    const char* what;
    JWMaskBitmapRef answer;
    std::string id, message;
    bool accepted;
    std::string wantMessage;
  };
  // A message from the provider outlives its empty answer; the general text appears only where the
  // provider gave none. The four-channel mask has all its 400 bytes, so the channel count alone
  // gets it refused.
  const Case cases[] = {
      {"a mask", mask(10, 10), "computed", "", true, ""},
      {"no id", mask(10, 10), "", "", false, "The mask could not be computed"},
      {"four channels", mask(10, 10, 4), "computed", "", false, "The mask could not be computed"},
      {"99 bytes", mask(10, 10, 1, 99), "computed", "", false, "The mask could not be computed"},
      {"nothing, queued", nullptr, "computed", "Queued: computed behind the open folder", false,
       "Queued: computed behind the open folder"},
  };
  for (const Case& c : cases) {
    p.answer = c.answer;
    p.id = c.id;
    p.message = c.message;
    const std::vector<std::string> before = store().bitmapIds();
    JWMaskRasterRequest request;
    const JWMaskBitmapRef got = runMaskProvider(request);
    EXPECT_TRUE(p.lastCompute) << c.what;
    EXPECT_EQ(bool(got), c.accepted) << c.what;
    EXPECT_EQ(request.message, c.wantMessage) << c.what;
    if (c.accepted) {
      EXPECT_EQ(store().lookup(c.id).bitmap, c.answer) << c.what;
    } else {
      EXPECT_EQ(store().bitmapIds(), before) << c.what; // a refused bitmap is not kept
    }
  }
}

// The frame hooks of the tests: counted, with a prepare that fails when asked to.
struct Hooks {
  // The hooks are plain function pointers without an object, so their counters must be static and
  // keep their values between tests until reset.
  static inline int begins = 0, ends = 0, prepares = 0;
  static inline bool prepareFails = false;
  static inline std::string prepareError;
  static inline void* lastContext = nullptr;
  static bool prepare(const std::string& path, const JWMaskRasterRequest& request, float angle,
                      JWMaskBitmap& frame, std::string& error) {
    ++prepares;
    EXPECT_EQ(path, request.photoPath);
    EXPECT_EQ(angle, request.straightenAngle);
    EXPECT_EQ(frame.width, 0);
    if (prepareFails) {
      error = prepareError;
      return false;
    }
    frame.width = 4;
    frame.height = 2;
    frame.channels = 4;
    // 4 x 2 pixels of 4 channels make 32 bytes.
    frame.pixels.assign(32, 9);
    return true;
  }
  static void* begin() {
    ++begins;
    // The address serves only as a recognizable token, to check that end receives what begin
    // returned.
    return &begins;
  }
  static void end(void* context) {
    ++ends;
    lastContext = context;
  }
};

// Runs the computation on a worker (the test's thread is the registered main thread).
bool computeOffMain(JWMaskRasterRequest& request, std::string* error) {
  ns::registerMainThread();
  bool ok = false;
  // Joining first means the worker has finished before the result, the error text and the
  // unguarded counters are read.
  std::thread([&] { ok = request.compute(error); }).join();
  return ok;
}

TEST(MaskComputation, RefusesTheMainThreadAMissingProviderAndAMissingHost) {
  ns::registerMainThread();
  JWSetMaskProvider({&Hooks::prepare, &Hooks::begin, &Hooks::end});
  Provider p;
  p.answer = mask(4, 2);
  p.install();
  std::string error;
  JWMaskRasterRequest request;
  EXPECT_FALSE(request.compute(&error));
  EXPECT_EQ(error, "An AI mask is never computed on the main thread");
  // The counters cannot be negative, so a zero sum means that none of them ran. This relies on no
  // earlier test having called the hooks.
  EXPECT_EQ(Hooks::prepares + Hooks::begins + p.calls, 0);

  store().setProvider({});
  EXPECT_FALSE(computeOffMain(request, &error));
  EXPECT_EQ(error, "No mask provider in this app");

  p.install();
  // Begin and end are set but prepare is not: the refusal must come before begin, or a context
  // would be opened for nothing.
  JWSetMaskProvider({nullptr, &Hooks::begin, &Hooks::end});
  EXPECT_FALSE(computeOffMain(request, &error));
  EXPECT_EQ(error, "AI masks are not available in this host");
  EXPECT_EQ(Hooks::begins + Hooks::ends + p.calls, 0);
  EXPECT_FALSE(computeOffMain(request, nullptr)); // no error text: dropped
  JWSetMaskProvider({});
}

TEST(MaskComputation, PrepareFailuresAndProviderAnswersWithBeginAndEndOnce) {
  JWSetMaskProvider({&Hooks::prepare, &Hooks::begin, &Hooks::end});
  Provider p;
  p.install();
  struct Case {
    const char* what;
    bool prepareFails;
    std::string prepareError;
    JWMaskBitmapRef answer;
    std::string message;
    bool ok;
    std::string wantError;
  };
  // A silent prepare failure still replaces the caller's text with an empty one, whereas success
  // leaves it as it was, hence "untouched".
  const Case cases[] = {
      {"prepare fails silently", true, "", mask(4, 2), "", false, ""},
      {"prepare fails", true, "The original could not be decoded", mask(4, 2), "", false,
       "The original could not be decoded"},
      {"queued", false, "", nullptr, "Queued: computed behind the open folder", false,
       "Queued: computed behind the open folder"},
      {"nothing", false, "", nullptr, "", false, "The mask could not be computed"},
      {"a mask", false, "", mask(4, 2), "", true, "untouched"},
  };
  for (const Case& c : cases) {
    Hooks::begins = Hooks::ends = Hooks::prepares = 0;
    Hooks::prepareFails = c.prepareFails;
    Hooks::prepareError = c.prepareError;
    p.answer = c.answer;
    p.message = c.message;
    p.calls = 0;
    JWMaskRasterRequest request;
    request.kind = "subject";
    request.photoPath = "/photos/a.jpg";
    request.straightenAngle = 1.5f;
    std::string error = "untouched";
    const uint64_t before = maskProviderGeneration();
    EXPECT_EQ(computeOffMain(request, &error), c.ok) << c.what;
    EXPECT_EQ(error, c.wantError) << c.what;
    EXPECT_EQ(Hooks::begins, 1) << c.what;
    // Holds for failing prepares and refused answers as well, so a context that was begun is ended
    // on every path tried here.
    EXPECT_EQ(Hooks::ends, 1) << c.what;
    EXPECT_EQ(Hooks::lastContext, &Hooks::begins) << c.what;
    EXPECT_EQ(p.calls, c.prepareFails ? 0 : 1) << c.what;
    // The prepared frame must not stay attached to the request after the computation, whatever its
    // outcome.
    EXPECT_EQ(request.frame, nullptr) << c.what;
    if (c.ok) {
      // Storing the computed mask is what raises the generation.
      EXPECT_GT(maskProviderGeneration(), before);
      EXPECT_EQ(request.bitmapId, "computed");
      EXPECT_EQ(request.modelTag, "model-7");
      EXPECT_EQ(store().lookup("computed").bitmap, c.answer);
    }
  }
  JWSetMaskProvider({});
}

TEST(MaskProviderSlot, HoldsACopyOfTheHooks) {
  // Expects an empty slot, which the tests above leave by installing empty hooks at their end.
  EXPECT_EQ(JWCurrentMaskProvider().prepare, nullptr);
  JWSetMaskProvider({&Hooks::prepare, nullptr, &Hooks::end});
  const JWMaskProvider got = JWCurrentMaskProvider();
  EXPECT_EQ(got.prepare, &Hooks::prepare);
  // A partly filled set is stored as given; the missing hook is only noticed when a computation
  // needs it.
  EXPECT_EQ(got.begin, nullptr);
  EXPECT_EQ(got.end, &Hooks::end);
  JWSetMaskProvider({});
  EXPECT_EQ(JWCurrentMaskProvider().end, nullptr);
}

} // namespace
