// SPDX-License-Identifier: GPL-3.0-or-later
// The level generator on real files: one develop for a focused photo's missing levels, small
// levels from a usable larger one, one develop for two equal requests, levels of a replaced
// source, and the engine wait at stop.
#include "cache/level_files.h"
#include "cache_test_support.h"
#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/input_file.h"
#include "service_test_support.h"
#include "tests/decode/fake_develop.h"
#include "tests/support/image_stats.h"
#include "tests/support/large_images.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <thread>

namespace {

using pm::cache::CacheError;
using pm::cache::CacheErrorKind;
using pm::cache::LevelMap;
using pm::cache::MultiResolutionCache;
using pm::cache::Resolution;
using pm::cache::XMPTransformState;

std::string gBlockedSource; // reads of this path fail (the decode must not touch it)

int failReadsOfBlockedSource(pm::InputFileStep, const std::string& path, size_t*) {
  return !gBlockedSource.empty() && path == gBlockedSource ? EIO : 0;
}

class LevelGeneratorTest : public ::testing::Test {
protected:
  void SetUp() override {
    pm::decode::detail::resetEngineServicesForTesting();
    pm::decode::detail::resetRawEngineStateForTesting();
    folder = pm::test::makeTempDir("shots");
  }
  void TearDown() override {
    pm::setInputFileFaultHook(nullptr);
    gBlockedSource.clear();
    if (impl) impl->stop();
  }
  void make(MultiResolutionCache::Config config = pm::cache::test::plainConfig()) {
    impl = std::make_shared<MultiResolutionCache::Impl>(std::move(config));
    impl->startWorkers = false;
    impl->start();
  }
  std::string photo(const std::string& name, const std::string& size) {
    const std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(pm::cache::test::convert({"-size", size, "plasma:", "-quality", "90", path}));
    return path;
  }
  std::optional<LevelMap> generate(const std::string& path, std::vector<Resolution> levels,
                                   const XMPTransformState& state, CacheError* error = nullptr) {
    CacheError local;
    return impl->generateLevels(path, levels, state, nullptr, error ? *error : local, false);
  }
  int developCalls() { return pm::decode::detail::standInState().developCalls; }

  std::string folder;
  std::shared_ptr<MultiResolutionCache::Impl> impl;
};

TEST_F(LevelGeneratorTest, AFocusedEditedPhotoGetsItsMissingLevelsFromOneDevelop) {
  const std::string source = photo("selected.jpg", "4000x3000");
  XMPTransformState edited;
  edited.exposure = 0.5;
  auto config = pm::cache::test::plainConfig();
  config.hooks.transformStateOverride = [edited](const std::string&) { return std::optional(edited); };
  make(std::move(config));
  impl->setCurrentFolder(folder);
  impl->setSelection(source, {source});
  pm::cache::test::LogMark mark;
  const auto made = generate(source, {Resolution::r256}, edited);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 1u);
  EXPECT_EQ(developCalls(), 1);
  for (Resolution level : pm::cache::allResolutions()) {
    SCOPED_TRACE(pm::cache::pixelsOf(level));
    EXPECT_TRUE(impl->hasUsableLevel(source, level, edited));
  }
  EXPECT_TRUE(mark.has("(4 livelli da un develop: 256+512+1024+2048)")) << pm::cache::test::logText();
  EXPECT_TRUE(mark.has("🎞 DEVELOP: selected.jpg → 2048px ("));
}

TEST_F(LevelGeneratorTest, ASmallLevelComesFromAUsableLargerOneWithoutADecode) {
  make();
  const std::string source = photo("plain.jpg", "1600x1200");
  const XMPTransformState state;
  ASSERT_TRUE(generate(source, {Resolution::r1024}, state));
  gBlockedSource = source;
  pm::setInputFileFaultHook(&failReadsOfBlockedSource);
  pm::cache::test::LogMark mark;
  const auto made = generate(source, {Resolution::r256}, state);
  ASSERT_TRUE(made);
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r256, state));
  EXPECT_TRUE(
      mark.has("♻️ CACHE: plain.jpg → 256 px ricavati da un livello già in cache (nessuno sviluppo)"));
  const auto image = pm::cache::readLevelFile(made->at(Resolution::r256));
  ASSERT_TRUE(image);
  EXPECT_EQ(std::max(image->width, image->height), 256);
  // The same request without the larger level needs the source, which cannot be read now.
  CacheError error;
  EXPECT_FALSE(generate(source, {Resolution::r2048}, state, &error));
  EXPECT_EQ(error.kind, CacheErrorKind::failedToLoadImage);
}

TEST_F(LevelGeneratorTest, TwoRequestsForOneRawDevelopOnce) {
  pm::decode::test::installRecordingDevelop(); // a develop that gives a picture of any file
  make();
  const std::string source = pm::path::join(folder, "shot.nef");
  ASSERT_TRUE(pm::test::writeFile(source, std::string(4096, 'r')));
  const XMPTransformState state = impl->currentTransformState(source);
  ASSERT_TRUE(impl->acquireDevelopEngine(source, "", false)); // both requests queue behind it
  pm::cache::test::LogMark mark;
  pm::cache::test::CacheWaits waits;
  std::optional<LevelMap> first, second;
  CacheError firstError, secondError;
  std::thread a(
      [&] { first = impl->generateLevels(source, {Resolution::r256}, state, nullptr, firstError, false); });
  std::thread b(
      [&] { second = impl->generateLevels(source, {Resolution::r256}, state, nullptr, secondError, false); });
  // One waits for the engine, the other for that one's develop of the same photo.
  ASSERT_TRUE(pm::test::eventually([&] { return waits.engine() >= 1 && waits.sameDevelop() >= 1; }));
  impl->releaseDevelopEngine();
  a.join();
  b.join();
  ASSERT_TRUE(first) << firstError.message;
  ASSERT_TRUE(second) << secondError.message;
  EXPECT_EQ(first->at(Resolution::r256), second->at(Resolution::r256));
  EXPECT_EQ(developCalls(), 1);
  EXPECT_TRUE(mark.has("♻️ DEVELOP: shot.nef → 256px già fatto da un'altra richiesta"))
      << pm::cache::test::logText();
  EXPECT_TRUE(mark.has("🎞 RAW DEVELOP: shot.nef → 256px ("));
}

TEST_F(LevelGeneratorTest, AReplacedSourceLosesItsOlderLevelsWhenOnlyTheSmallestIsAskedAgain) {
  make();
  const std::string source = photo("replaced.jpg", "2400x1600");
  const XMPTransformState state = impl->currentTransformState(source);
  ASSERT_TRUE(
      generate(source, {Resolution::r256, Resolution::r512, Resolution::r1024, Resolution::r2048}, state));
  for (Resolution level : pm::cache::allResolutions())
    ASSERT_TRUE(impl->hasUsableLevel(source, level, state));
  ASSERT_TRUE(pm::cache::test::convert({source, "-quality", "80", source}));
  // An out-of-focus batch (no current folder, no viewer) for the smallest level, run by a worker.
  impl->stop();
  impl = std::make_shared<MultiResolutionCache::Impl>(pm::cache::test::plainConfig());
  impl->start();
  std::promise<LevelMap> answer;
  impl->generateAllCachesInBatch(source, {Resolution::r256}, pm::cache::Lane::prefetch, 0, false, nullptr,
                                 [&](const LevelMap& map) { answer.set_value(map); });
  auto future = answer.get_future();
  future.wait();
  EXPECT_EQ(future.get().size(), 1u);
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r256, state));
  const std::string entry = impl->entryFolder(source);
  for (Resolution level : {Resolution::r512, Resolution::r1024, Resolution::r2048}) {
    SCOPED_TRACE(pm::cache::pixelsOf(level));
    EXPECT_FALSE(impl->hasUsableLevel(source, level, state));
    EXPECT_EQ(pm::cache::findLevelFile(entry, std::to_string(pm::cache::pixelsOf(level))), "");
  }
}

TEST_F(LevelGeneratorTest, ExistingLevelsAreAnsweredAndMissingSourcesRefused) {
  make();
  const std::string source = photo("twice.jpg", "900x600");
  const XMPTransformState state;
  const auto made = generate(source, {Resolution::r512, Resolution::r256, Resolution::r512}, state);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->size(), 2u);
  EXPECT_EQ(generate(source, {Resolution::r256}, state)->at(Resolution::r256), made->at(Resolution::r256));
  // 2048 of a 900-pixel photo: the photo itself, never enlarged.
  const auto big = generate(source, {Resolution::r2048}, state);
  ASSERT_TRUE(big);
  const auto image = pm::cache::readLevelFile(big->at(Resolution::r2048));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 900);
  CacheError error;
  EXPECT_FALSE(generate(pm::path::join(folder, "missing.jpg"), {Resolution::r256}, state, &error));
  EXPECT_EQ(error.kind, CacheErrorKind::failedToLoadImage);
  EXPECT_EQ(error.message, "the source file is not reachable");
}

// A FIFO, device, socket or folder under a photo's name is refused at once with what it is: a
// FIFO or device shows size 0 and must not pass for a file that is still arriving.
TEST_F(LevelGeneratorTest, WhatIsNoRegularFileIsRefusedAsSuch) {
  make();
  for (const pm::test::OddFile kind : pm::test::kOddFiles) {
    SCOPED_TRACE(pm::test::oddFileName(kind));
    const std::string path = pm::path::join(pm::test::makeTempDir("odd"), "x.jpg");
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    CacheError error;
    EXPECT_FALSE(generate(path, {Resolution::r256}, XMPTransformState{}, &error));
    EXPECT_EQ(error.kind, CacheErrorKind::failedToLoadImage);
    EXPECT_EQ(error.message, "not a regular file");
    EXPECT_TRUE(pm::test::isOddFile(kind, path));
  }
}

TEST_F(LevelGeneratorTest, StoppingWhileWaitingForTheEngineFailsTheRequest) {
  make();
  const std::string source = pm::path::join(folder, "wait.cr2");
  ASSERT_TRUE(pm::test::writeFile(source, std::string(4096, 'r')));
  ASSERT_TRUE(impl->acquireDevelopEngine(source, "", false));
  CacheError error;
  std::optional<LevelMap> made;
  pm::cache::test::CacheWaits waits;
  std::thread waiter([&] {
    made = impl->generateLevels(source, {Resolution::r256}, impl->currentTransformState(source), nullptr,
                                error, false);
  });
  ASSERT_TRUE(pm::test::eventually([&] { return waits.engine() >= 1; }));
  impl->stop();
  waiter.join();
  EXPECT_FALSE(made);
  EXPECT_EQ(error.kind, CacheErrorKind::failedToLoadImage);
  EXPECT_EQ(error.message, "the cache is shutting down");
}

// Levels made while no develop renderer is installed (here the plain decode of an edited JPEG)
// carry the fall-back's develop engine; once a develop is installed they are no longer the
// photo's current levels and are made again, by the develop. Levels written before the develop
// engine was recorded (the same state without it) are current for neither; their files stay
// readable.
TEST_F(LevelGeneratorTest, FallBackLevelsAreMadeAgainOnceADevelopIsInstalled) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
  make();
  const std::string source = photo("edited.jpg", "600x400");
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=+1.0",
                           "-XMP-crs:HasSettings=True", source}),
            0);
  const XMPTransformState fallBack = impl->currentTransformState(source);
  ASSERT_TRUE(fallBack.isEdited());
  EXPECT_EQ(fallBack.developEngine, pm::cache::kFallbackDevelopEngine);

  // An older level of the same develop, written without the marker.
  XMPTransformState unmarked = fallBack;
  unmarked.developEngine.reset();
  ASSERT_TRUE(generate(source, {Resolution::r512}, unmarked));
  const std::string olderFile = impl->cachedLevelPath(source, Resolution::r512, unmarked);
  EXPECT_FALSE(impl->hasUsableLevel(source, Resolution::r512, fallBack));

  pm::cache::test::LogMark mark;
  const auto made = generate(source, {Resolution::r256}, fallBack);
  ASSERT_TRUE(made);
  EXPECT_TRUE(mark.has("edited.jpg — the develop engine failed (the develop renderer is not available): "
                       "decoded without the sidecar look",
                       "thumbnail"))
      << pm::cache::test::logText();
  const auto plain = pm::cache::readLevelFile(made->at(Resolution::r256));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->width, 256);
  EXPECT_GT(pm::test::channelStdDev(*plain), 10.0); // the photo itself, not a flat stand-in
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r256, impl->currentTransformState(source)));

  pm::decode::test::installRecordingDevelop({}, 0xC0);
  const XMPTransformState developed = impl->currentTransformState(source);
  EXPECT_EQ(developed.developEngine, pm::decode::test::kFakeDevelopKey);
  EXPECT_FALSE(developed == fallBack);
  EXPECT_FALSE(impl->hasUsableLevel(source, Resolution::r256, developed));
  EXPECT_FALSE(impl->hasUsableLevel(source, Resolution::r512, developed)); // nor the unmarked one
  const int before = developCalls();
  const auto again = generate(source, {Resolution::r256}, developed);
  ASSERT_TRUE(again);
  EXPECT_EQ(developCalls(), before + 1);
  const auto fromDevelop = pm::cache::readLevelFile(again->at(Resolution::r256));
  ASSERT_TRUE(fromDevelop);
  EXPECT_LT(pm::test::channelStdDev(*fromDevelop), 2.0); // the fake develop's flat picture
  EXPECT_TRUE(impl->hasUsableLevel(source, Resolution::r256, developed));
  EXPECT_TRUE(pm::cache::readLevelFile(olderFile)); // earlier files stay readable
}

// A huge picture of few bytes makes its grid levels while holding little more than the levels:
// its rows are averaged down as they are read, never decoded at full size.
TEST_F(LevelGeneratorTest, AHugePictureMakesItsLevelsWithinABoundedPeakOfMemory) {
  make();
  struct Case {
    const char* name;
    uint32_t width;
    uint32_t height;
    bool png;
  };
  constexpr uint32_t side = pm::test::kHugeSide;
  for (const Case& c : {Case{"huge.png", side, side, true}, Case{"huge.tif", side, side, false}}) {
    SCOPED_TRACE(c.name);
    const std::string source = pm::path::join(folder, c.name);
    ASSERT_TRUE(c.png ? pm::test::writeBlankPng(source, c.width, c.height)
                      : pm::test::writeBlankTiff(source, c.width, c.height));
    const XMPTransformState state = impl->currentTransformState(source);
    CacheError error;
    const uint64_t before = pm::test::residentBytes();
    pm::test::resetPeakResident();
    const std::optional<LevelMap> made =
        generate(source, {Resolution::r512, Resolution::r256}, state, &error);
    const uint64_t peak = pm::test::peakResidentBytes();
    ASSERT_TRUE(made) << error.message;
    // The reduced decode's few MB and the level files' encoders (tens of MB for a 512 level under
    // the address sanitizer), far below the whole raster's 244 MB.
    EXPECT_LT((peak - std::min(peak, before)) >> 20, 2 * pm::test::kReducedDecodeBoundMB)
        << "peak " << (peak >> 20) << " MB, " << (before >> 20) << " MB before";
    const auto level = pm::cache::readLevelFile(made->at(Resolution::r512));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->width, 512);
    EXPECT_EQ(level->height, 512);
  }
}

} // namespace
