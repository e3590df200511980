// SPDX-License-Identifier: GPL-3.0-or-later
// Rotation of cached levels: the sidecar gets the new orientation and the new develop state's
// levels are turned from the largest old level (never from the photo); refusals, levels that
// cannot be turned, the rebuild owed to a crop, and pmtool cache rotate with the standard tools.
#include "cache_test_support.h"
#include "rotation_test_support.h"
#include "service_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;
using pm::cache::test::Quadrant;

// The tests seed levels showing four coloured quadrants under the photo's old develop state, turn
// the photo, and then look at what is filed under the new state. make() builds a service whose
// workers are not started, so a queued rebuild stays in its queue where a test can inspect it.
// rotate() runs the turn on the calling thread and hands back its answer, and level() reads a
// finished level from disk. The counters belong to the fixture, not to the service, so a test that
// calls make() repeatedly has to reset them itself.
class CacheRotationTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder = pm::test::makeTempDir("rotate");
    photo = pm::path::join(folder, "p.jpg");
    ASSERT_TRUE(pm::cache::test::convert({"-size", "600x400", "plasma:", "-quality", "90", photo}));
  }
  void TearDown() override {
    // impl is still null when SetUp() fails before make() is reached, because TearDown() runs even
    // then. Some tests have already stopped the service themselves, so stop() is called a second
    // time here for them.
    if (impl) impl->stop();
  }
  void make(bool withWriter = true) {
    auto config = pm::cache::test::plainConfig();
    if (withWriter) config.hooks.writeOrientation = pm::cache::test::writeSidecarOrientation;
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->startWorkers = false;
    impl->start();
    // The three callbacks stand for a written level, an invalidated photo and a rotated photo, in
    // that order. The observer is added straight to the list, before the test has requested any
    // work.
    impl->observers.emplace_back(
        "test", MultiResolutionCache::Observer{nullptr, [this](const std::string&) { ++invalidated; },
                                               [this](const std::string&) { ++rotated; }});
  }
  // Runs a rotation on this thread; the answer it gave.
  std::pair<bool, std::string> rotate(int turns, bool background = false) {
    // The starting value shows up in a failed comparison if the callback never runs. The callback
    // writes to locals of this function, so it has to be called before rotate() returns; the count
    // of exactly one checks that and also catches a second answer.
    std::pair<bool, std::string> answer{false, "unanswered"};
    int calls = 0;
    impl->rotate(photo, turns, background, nullptr, [&](bool ok, const std::string& message) {
      answer = {ok, message};
      ++calls;
    });
    EXPECT_EQ(calls, 1);
    return answer;
  }
  pm::cache::ImagePtr level(const XMPTransformState& state, Resolution r) {
    // The file name is made from the resolution and a suffix derived from the develop state, so
    // one entry folder holds the levels of the old and the new orientation side by side. A level
    // without a file gives a null pointer, which callers check before they read the size.
    const std::string file = pm::cache::findLevelFile(
        impl->entryFolder(photo), pm::cache::levelStem(r, pm::cache::recipeLevelSuffix(state)));
    return file.empty() ? nullptr : pm::cache::readLevelFile(file);
  }

  // Declared before impl and therefore destroyed after it, since members go in reverse order.
  pm::cache::test::SidecarPlanner planner;
  std::string folder, photo;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
  int invalidated = 0, rotated = 0;
};

// The number of turns counts modulo four: -1 ends at the same place as three quarter turns
// (+270°), and -4 is no turn at all. The largest seeded level sets the upper limit of what is
// made. With 512 and 2048 seeded, the new state also gets 256 and 1024, which the old one did not
// have, while with 512 as the largest nothing above it appears.
TEST_F(CacheRotationTest, TurnsTheLargestOldLevelIntoTheNewStatesLevels) {
  struct Case {
    int turns;
    std::vector<Resolution> seeded;
    std::optional<int32_t> orientation; // the sidecar's afterwards
    std::string sizes;                  // the log line's list; empty when nothing is written
    std::string degrees;
    // Quadrant colours of the new level, clockwise from the top left.
    std::vector<Quadrant> colours;
  };
  using Q = Quadrant;
  // Clockwise from the top left the seeded picture reads red, green, white, blue. One quarter turn
  // clockwise brings the bottom left corner to the top left, giving blue, red, green, white; half
  // a turn shifts the list by two, giving white, blue, red, green.
  const std::vector<Case> cases{
      {1, {Resolution::r256, Resolution::r512}, 6, "256,512", "+90°", {Q::blue, Q::red, Q::green, Q::white}},
      {-1,
       {Resolution::r256, Resolution::r512},
       8,
       "256,512",
       "+270°",
       {Q::green, Q::white, Q::blue, Q::red}},
      {2,
       {Resolution::r512, Resolution::r2048},
       3,
       "256,512,1024,2048",
       "+180°",
       {Q::white, Q::blue, Q::red, Q::green}},
      {0, {Resolution::r256}, std::nullopt, "", "", {}},
      {-4, {Resolution::r256}, std::nullopt, "", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("turns " + std::to_string(c.turns));
    // Levels and sidecar of the previous row must go, or its turn would add to this one: after the
    // first row leaves orientation 6, a turn of -1 would lead back to upright instead of to 8. The
    // metadata held in memory has to be forgotten as well, because the sidecar is deleted behind
    // its back.
    std::filesystem::remove_all(pm::cache::test::plainConfig().rootPath);
    std::filesystem::remove(pm::path::join(folder, "p.xmp"));
    pm::xmp::forgetCachedMetadata(photo);
    make();
    invalidated = rotated = 0;
    // Read before the turn, because the old levels are filed under this state and the new ones
    // must be found under a different one.
    const XMPTransformState before = impl->currentTransformState(photo);
    // The old levels differ from the photo (plasma), so the new ones can only come from them.
    pm::cache::test::seedLevels(*impl, photo, before, c.seeded, pm::cache::test::quadrantImage(3000, 2000));
    pm::cache::test::LogMark mark;

    EXPECT_EQ(rotate(c.turns), (std::pair<bool, std::string>{true, ""}));
    EXPECT_EQ(rotated, 1);
    EXPECT_EQ(pm::cache::test::sidecarOrientation(photo), c.orientation);
    const XMPTransformState after = impl->currentTransformState(photo);
    // A turn that comes to nothing is still answered with success and still reported to the
    // rotated observer above. What it leaves out is the sidecar's orientation, the invalidation
    // and the log line.
    if (c.sizes.empty()) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(invalidated, 0);
      EXPECT_FALSE(mark.has("ROTA"));
      impl->stop();
      continue;
    }
    EXPECT_EQ(after.orientation, c.orientation);
    EXPECT_TRUE(mark.has("🔄 ROTATE: p.jpg → " + c.sizes + " px girati dalla cache (tiff:Orientation " +
                         std::to_string(*c.orientation) + ")"))
        << pm::cache::test::logText();
    EXPECT_TRUE(mark.has("🔄 ROTAZIONE: p.jpg " + c.degrees));
    EXPECT_EQ(invalidated, 1);
    // The remainder of a negative number is negative in C++: -1 % 2 is -1, so the test is against
    // zero and not against one.
    const bool quarter = c.turns % 2 != 0;
    for (Resolution r : pm::cache::allResolutions()) {
      // A plain text search is enough here, because none of 256, 512, 1024 and 2048 occurs inside
      // another of them.
      const bool expected = c.sizes.find(std::to_string(pm::cache::pixelsOf(r))) != std::string::npos;
      EXPECT_EQ(impl->hasUsableLevel(photo, r, after), expected) << pm::cache::pixelsOf(r);
      if (!expected) continue;
      auto image = level(after, r);
      ASSERT_TRUE(image);
      // The short side is two thirds of the long one, give or take the rounding of a reduction.
      const int32_t longSide = pm::cache::pixelsOf(r), shortSide = longSide * 2 / 3;
      // A quarter turn makes the landscape picture a portrait, so the long side is then the
      // height. For 256 the integer division gives 170 where the exact value is 170.67, hence the
      // tolerance of one pixel.
      EXPECT_EQ(quarter ? image->height : image->width, longSide);
      EXPECT_NEAR(quarter ? image->width : image->height, shortSide, 1);
      for (int q = 0; q < 4; ++q)
        EXPECT_EQ(pm::cache::test::quadrantColour(*image, q), c.colours[q]) << "quarter " << q;
    }
    impl->stop();
  }
}

// The background flag silences only the line about the turn itself. The levels are still turned
// and their own line is still logged, here with 256 alone because no larger level was seeded.
TEST_F(CacheRotationTest, ABackgroundRotationLogsNoTurnLine) {
  make();
  pm::cache::test::seedLevels(*impl, photo, impl->currentTransformState(photo), {Resolution::r256},
                              pm::cache::test::quadrantImage(600, 400));
  pm::cache::test::LogMark mark;
  EXPECT_TRUE(rotate(1, true).first);
  EXPECT_TRUE(mark.has("🔄 ROTATE: p.jpg → 256 px"));
  EXPECT_FALSE(mark.has("🔄 ROTAZIONE:"));
}

// The first two rows must be refused before the writer is called, the last two after it was called
// once and failed. In both situations the list of level files has to stay as it was, so no turned
// level may be written ahead of a successful sidecar write. The service is built here instead of
// in make() because the hook differs from row to row.
TEST_F(CacheRotationTest, RefusalsLeaveTheSidecarAndTheLevelsAlone) {
  struct Case {
    std::string name;
    std::string file;  // the photo rotated
    bool writer;       // a writeOrientation hook is installed
    std::string fails; // the hook's error text
    std::string answer;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"no writer", "p.jpg", false, "", "no sidecar writer is installed (Hooks::writeOrientation)", ""},
      {"video", "clip.mp4", true, "", "video and audio files are not rotated",
       "🎬 VIDEO: rotazione ignorata — clip.mp4"},
      {"write fails", "p.jpg", true, "the disk is full", "the disk is full", ""},
      {"write fails quietly", "p.jpg", true, "-", "the sidecar could not be written", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = pm::cache::test::plainConfig();
    int writes = 0;
    if (c.writer)
      config.hooks.writeOrientation = [&](const std::string&, std::optional<int32_t>, std::string* error) {
        ++writes;
        // With "-" the hook fails without touching the error text, and the caller must then supply
        // its own message. An empty text marks the rows in which the hook is not expected to run
        // at all.
        if (c.fails != "-") *error = c.fails;
        return false;
      };
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->startWorkers = false;
    impl->start();
    impl->observers.emplace_back(
        "test", MultiResolutionCache::Observer{nullptr, nullptr, [this](const std::string&) { ++rotated; }});
    rotated = 0;
    const XMPTransformState before = impl->currentTransformState(photo);
    pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r256},
                                pm::cache::test::quadrantImage(600, 400));
    // The listing is of p.jpg's entry even in the video row, where it shows that refusing one file
    // does not disturb another's levels.
    const auto files = pm::test::namesIn(impl->entryFolder(photo));
    pm::cache::test::LogMark mark;
    std::pair<bool, std::string> answer{true, "unanswered"};
    // clip.mp4 is never created in the folder, so its refusal cannot depend on reading the file.
    impl->rotate(pm::path::join(folder, c.file), 1, false, nullptr, [&](bool ok, const std::string& message) {
      answer = {ok, message};
    });
    EXPECT_EQ(answer, (std::pair<bool, std::string>{false, c.answer}));
    EXPECT_EQ(rotated, 0);
    EXPECT_EQ(writes, c.fails.empty() ? 0 : 1);
    EXPECT_EQ(pm::test::namesIn(impl->entryFolder(photo)), files);
    if (!c.logged.empty()) {
      EXPECT_TRUE(mark.has(c.logged));
    }
    EXPECT_TRUE(impl->rotatingSources.empty()); // a refused rotation leaves no exclusion behind
    impl->stop();
  }
}

// A level that cannot be turned does not make the rotation fail: the answer is success and the
// sidecar gets its orientation. The new state merely starts without usable levels, and since none
// was written, the invalidated observer stays silent.
TEST_F(CacheRotationTest, LevelsThatCannotBeTurnedAreLeftToBeMadeOnDemand) {
  struct Case {
    std::string name;
    std::function<void(MultiResolutionCache::Impl&, const XMPTransformState&)> prepare;
    std::string logged;
  };
  const std::vector<Case> cases{
      {"no level", [](MultiResolutionCache::Impl&, const XMPTransformState&) {},
       "🔄 ROTATE: p.jpg — nessun livello da girare, si rigenera"},
      {"empty level file",
       [this](MultiResolutionCache::Impl& cache, const XMPTransformState& before) {
         pm::cache::test::seedLevels(cache, photo, before, {Resolution::r512},
                                     pm::cache::test::quadrantImage(600, 400));
         // The file is emptied but keeps its name, so it is still found as the largest level and
         // fails only when it is read. A failed ASSERT here leaves just this lambda, not the test.
         ASSERT_TRUE(pm::test::writeFile(cache.cachedLevelPath(photo, Resolution::r512, before), ""));
       },
       "🔄 ROTATE: p.jpg — il livello 512px non si legge, si rigenera"},
      {"level already turned",
       [this](MultiResolutionCache::Impl& cache, const XMPTransformState& before) {
         // The photo is 600x400, but this level is 400x600 and filed under the unturned state.
         // Turning it would give the new state a landscape picture where a portrait is due, so its
         // proportions have to be checked before it is used as a source.
         pm::cache::test::seedLevels(cache, photo, before, {Resolution::r512},
                                     pm::cache::test::quadrantImage(400, 600));
       },
       "e' girato di un quarto rispetto a cio' che quell'orientamento impone: non ci si costruisce sopra, si "
       "rigenera"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(pm::cache::test::plainConfig().rootPath);
    std::filesystem::remove(pm::path::join(folder, "p.xmp"));
    pm::xmp::forgetCachedMetadata(photo);
    make();
    const XMPTransformState before = impl->currentTransformState(photo);
    c.prepare(*impl, before);
    pm::cache::test::LogMark mark;
    EXPECT_EQ(rotate(1), (std::pair<bool, std::string>{true, ""}));
    EXPECT_TRUE(mark.has(c.logged)) << pm::cache::test::logText();
    EXPECT_EQ(pm::cache::test::sidecarOrientation(photo), 6); // the rotation itself still happened
    const XMPTransformState after = impl->currentTransformState(photo);
    EXPECT_FALSE(impl->hasAnyUsableLevel(photo, after));
    EXPECT_EQ(invalidated, 0);
    impl->stop();
  }
}

// The states are built by hand and passed directly to synthesizeRotatedContainers(), which returns
// how many levels it wrote: 256, 512 and 1024 make three, because 1024 is the largest one seeded.
// Five turns equal one, so the second call writes the same levels again, and its rebuild has the
// same key as the one already waiting.
TEST_F(CacheRotationTest, ACroppedStateQueuesOneRebuildBehindTheTurnedLevels) {
  make();
  XMPTransformState before = impl->currentTransformState(photo);
  before.hasCrop = true;
  before.cropTop = 0.1;
  before.cropBottom = 0.9;
  XMPTransformState after = before;
  after.orientation = 6;
  pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r256, Resolution::r1024},
                              pm::cache::test::quadrantImage(600, 400));
  EXPECT_EQ(impl->synthesizeRotatedContainers(photo, before, after, 1), 3);
  // The same turn again, before the rebuild ran, joins the queued rebuild.
  EXPECT_EQ(impl->synthesizeRotatedContainers(photo, before, after, 5), 3);
  // The batch queue is shared with the service's threads and is read under its mutex. The item is
  // still there because no worker was started to take it.
  std::lock_guard lock(impl->queueMutex);
  ASSERT_EQ(impl->batchQueue.size(), 1u);
  const pm::cache::BatchCacheWorkItem& item = impl->batchQueue.front();
  EXPECT_EQ(item.key, pm::path::keyDigest(photo) + "-" + after.recipeKey() + "-overwrite");
  // The turned levels already exist under the new state when the rebuild is queued, so it has to
  // replace files instead of skipping them. It waits in the prefetch lane.
  EXPECT_TRUE(item.overwrite);
  EXPECT_EQ(item.lane, pm::cache::Lane::prefetch);
  EXPECT_EQ(item.recipe, after);
  EXPECT_EQ(item.resolutions,
            (std::vector<Resolution>{Resolution::r256, Resolution::r512, Resolution::r1024}));
}

// Nothing is written when the two states are equal, whatever the number of turns, nor when the
// turns add up to a full circle, even if the states differ. The last call shows that the same
// level can be turned, so the zeros before it do not come from a missing source.
TEST_F(CacheRotationTest, AnUncroppedStateQueuesNoRebuildAndEqualStatesWriteNothing) {
  make();
  const XMPTransformState before = impl->currentTransformState(photo);
  XMPTransformState after = before;
  after.orientation = 6;
  pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r256},
                              pm::cache::test::quadrantImage(600, 400));
  EXPECT_EQ(impl->synthesizeRotatedContainers(photo, before, before, 1), 0);
  EXPECT_EQ(impl->synthesizeRotatedContainers(photo, before, after, 4), 0);
  EXPECT_EQ(impl->synthesizeRotatedContainers(photo, before, after, 1), 1);
  std::lock_guard lock(impl->queueMutex);
  EXPECT_TRUE(impl->batchQueue.empty());
}

TEST_F(CacheRotationTest, PmtoolRotatesTheSidecarAndTheCachedLevels) {
  // exiftool reads the sidecar back and jxlinfo the levels, so the results are checked by programs
  // other than the code under test.
  if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("jxlinfo"))
    GTEST_SKIP() << "exiftool or jxlinfo is missing";
  make();
  const XMPTransformState before = impl->currentTransformState(photo);
  pm::cache::test::seedLevels(*impl, photo, before, {Resolution::r256, Resolution::r512, Resolution::r1024},
                              pm::cache::test::quadrantImage(600, 400));
  // pmtool works on the same cache folder from its own process, so this service ends first.
  impl->stop();
  const std::string root = pm::cache::test::plainConfig().rootPath;
  const auto oldFiles = pm::test::namesIn(impl->entryFolder(photo));
  pm::cache::test::LogMark mark;
  std::string out;
  ASSERT_EQ(
      pm::test::run({pm::test::binPath("pmtool"), "cache", "rotate", photo, "1", "--cache", root}, &out), 0)
      << out;
  // With -s3 and -n exiftool prints just the bare number, not a description of the orientation, so
  // the whole output can be compared.
  ASSERT_EQ(pm::test::run({"exiftool", "-s3", "-n", "-XMP-tiff:Orientation", pm::path::join(folder, "p.xmp")},
                          &out),
            0);
  EXPECT_EQ(out, "6\n");
  EXPECT_TRUE(mark.has("🔄 ROTATE: p.jpg → 256,512,1024 px girati dalla cache (tiff:Orientation 6)"))
      << pm::cache::test::logText();

  // The sidecar was written by another process, so whatever this one still remembers of the
  // photo's metadata predates the turn.
  pm::xmp::forgetCachedMetadata(photo);
  make();
  const XMPTransformState after = impl->currentTransformState(photo);
  ASSERT_EQ(after.orientation, 6);
  // Portrait now: jxlinfo prints "JPEG XL image, WxH, ...".
  for (auto [r, width] : {std::pair{Resolution::r256, 171}, std::pair{Resolution::r1024, 683}}) {
    // The widths are two thirds of the height, rounded: 256 gives 170.67, so 171, and 1024 gives
    // 682.67, so 683.
    const std::string file = impl->cachedLevelPath(photo, r, after);
    ASSERT_EQ(pm::test::run({"jxlinfo", file}, &out), 0) << file;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "JPEG XL image, %dx%d", &w, &h), 2) << out;
    EXPECT_NEAR(w, width, 1);
    EXPECT_EQ(h, pm::cache::pixelsOf(r));
    EXPECT_TRUE(impl->hasUsableLevel(photo, r, after));
  }
  // The old state's files are still there; nothing else was made.
  const auto newFiles = pm::test::namesIn(impl->entryFolder(photo));
  EXPECT_EQ(newFiles.size(), oldFiles.size() + 4);

  // Without a number of turns, or a number that is not one, it says how to call it.
  EXPECT_NE(
      pm::test::run({pm::test::binPath("pmtool"), "cache", "rotate", photo, "x", "--cache", root}, &out), 0);
  EXPECT_NE(pm::test::run({pm::test::binPath("pmtool"), "cache", "rotate", photo}, &out), 0);
  // A photo that is not there gets no sidecar.
  const std::string missing = pm::path::join(folder, "gone.jpg");
  // A missing photo has to end with exactly 1, while the two wrong calls above only need some code
  // other than zero.
  EXPECT_EQ(
      pm::test::run({pm::test::binPath("pmtool"), "cache", "rotate", missing, "1", "--cache", root}, &out),
      1);
  EXPECT_FALSE(pm::path::exists(pm::path::join(folder, "gone.xmp")));
}

} // namespace
