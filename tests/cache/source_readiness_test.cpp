// SPDX-License-Identifier: GPL-3.0-or-later
// Source readiness: the cache threshold, arriving and interrupted files, the failure memory.
#include "cache/multi_resolution_cache.h"
#include "cache/source_readiness.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "platform/volume.h"
#include "tests/cache/cache_test_support.h"
#include "tests/cache/service_test_support.h"
#include "tests/support/large_images.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using pm::cache::CacheErrorKind;
using pm::cache::ReadinessServices;
using pm::cache::SourceReadiness;
namespace cachetest = pm::cache::test;

// Takes a file's identity as its modification time plus its size, so rewriting or lengthening a
// file makes it another version. A path whose status or modification time cannot be read has no
// identity.
std::optional<pm::cache::SourceIdentity> fileIdentity(const std::string& path) {
  auto status = pm::path::statusTimes(path);
  if (!status || !status->modificationTime) return std::nullopt;
  return pm::cache::SourceIdentity{*status->modificationTime, status->size};
}

// The services capture the fixture by pointer and read its members at each call, so a test can
// move the clock, flip the edited state or swap the sleeper after a SourceReadiness has been
// built.
struct ReadinessFixture : ::testing::Test {
  std::string folder = pm::test::makeTempDir("photos");
  double clock = 0; // seconds added to the wall clock
  bool unedited = true;
  std::function<void(double)> sleeper;

  ReadinessServices services() {
    ReadinessServices s;
    s.sourceIdentity = fileIdentity;
    s.isUnedited = [this](const std::string&) { return unedited; };
    // File ages are taken against real modification times, so the fake clock has to be the wall
    // clock plus an offset, not a number of its own.
    s.now = [this] { return pm::time::now() + clock; };
    // Nothing really waits: the requested seconds go to the sleeper, which can count them or
    // change the file in mid-watch. An unset sleeper returns at once.
    s.sleep = [this](double seconds) {
      if (sleeper) sleeper(seconds);
    };
    return s;
  }

  // Pads a real 16 x 16 JPEG with zeros to exactly the asked size, so the file still opens as a
  // picture. The size check matters because resize would otherwise cut the picture short.
  std::string jpegOfSize(const std::string& name, int64_t bytes) {
    std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(cachetest::convert({"-size", "16x16", "xc:gray", path}));
    std::string data = pm::test::readFile(path);
    EXPECT_LE(static_cast<int64_t>(data.size()), bytes);
    data.resize(bytes, '\0'); // bytes after the end marker are ignored by readers
    EXPECT_TRUE(pm::test::writeFile(path, data));
    return path;
  }

  std::string touched(const std::string& name, const std::string& when, const std::string& content = "") {
    std::string path = pm::path::join(folder, name);
    EXPECT_TRUE(pm::test::writeFile(path, content));
    // Set after the write, which would itself move the modification time to now.
    EXPECT_EQ(pm::test::run({"touch", "-d", when, path}), 0);
    return path;
  }
};

// No minimumCachedBytes is set here, so the default applies: 204799 bytes is below it and 204800
// is not.
TEST_F(ReadinessFixture, CacheThreshold) {
  SourceReadiness readiness(services());
  std::string below = jpegOfSize("below.jpg", 204799);
  std::string at = jpegOfSize("at.jpg", 204800);
  EXPECT_TRUE(readiness.isBelowCacheThreshold(below));
  EXPECT_FALSE(readiness.isBelowCacheThreshold(at));
  EXPECT_FALSE(readiness.isBelowCacheThreshold(touched("empty.jpg", "-1 min")));
  // With the size passed in, the extension decides: at 1000 bytes CR2, pdf and mp4 are refused and
  // jpg is accepted.
  EXPECT_FALSE(readiness.isBelowCacheThreshold("/p/small.CR2", 1000));
  EXPECT_FALSE(readiness.isBelowCacheThreshold("/p/small.pdf", 1000));
  EXPECT_FALSE(readiness.isBelowCacheThreshold("/p/small.mp4", 1000));
  EXPECT_TRUE(readiness.isBelowCacheThreshold("/p/known.jpg", 1000));
  unedited = false;
  EXPECT_FALSE(readiness.isBelowCacheThreshold(below));

  // Zero and a negative setting both switch the threshold off, so the same small photo no longer
  // counts as below it.
  for (int64_t setting : {0LL, -5LL}) {
    ReadinessServices s = services();
    // Undoes the edited state set above; left at false, it would explain the refusals below by
    // itself.
    unedited = true;
    int calls = 0;
    s.minimumCachedBytes = [&] {
      ++calls;
      return setting;
    };
    SourceReadiness off(s);
    EXPECT_FALSE(off.isBelowCacheThreshold(below));
    EXPECT_FALSE(off.isBelowCacheThreshold(below));
    EXPECT_EQ(calls, 1) << "the threshold is read once";
  }
}

// A partial-download suffix counts as arriving in upper or lower case, even when the file is an
// hour old and has data. An empty file of that age counts too, a missing one does not.
TEST_F(ReadinessFixture, ArrivingFiles) {
  SourceReadiness readiness(services());
  EXPECT_TRUE(readiness.isStillArriving(touched("x.jpg.crdownload", "-1 hour", "data")));
  EXPECT_TRUE(readiness.isStillArriving(touched("scan.PART", "-1 hour", "data")));
  EXPECT_TRUE(readiness.isStillArriving(touched("zero.jpg", "-1 hour")));
  EXPECT_FALSE(readiness.isStillArriving(touched("old.jpg", "-1 hour", "data")));
  EXPECT_FALSE(readiness.isStillArriving(pm::path::join(folder, "missing.jpg")));

  // Written a second ago: watched for a moment; it counts as arriving only when it changes.
  std::string fresh = touched("fresh.jpg", "-1 second", "data");
  int waits = 0;
  sleeper = [&](double seconds) {
    ++waits;
    EXPECT_NEAR(seconds, 0.15, 1e-9);
  };
  SourceReadiness watched(services());
  EXPECT_FALSE(watched.isStillArriving(fresh));
  // The sleep service looks up the sleeper when called, so the object already built picks up this
  // one. It appends ten bytes during the wait, so the size before and after differs.
  sleeper = [&](double) {
    ++waits;
    ASSERT_EQ(pm::test::run({"dd", "if=/dev/zero", "of=" + fresh, "bs=1", "count=10", "oflag=append",
                             "conv=notrunc", "status=none"}),
              0);
  };
  EXPECT_TRUE(watched.isStillArriving(fresh));
  EXPECT_EQ(waits, 2);
}

// checkSourceReady splits empty files by age: at 30 seconds the file is still arriving, at 61
// seconds it is an interrupted copy with its own error kind. isStillArriving makes no such split,
// as the hour-old zero.jpg above shows.
TEST_F(ReadinessFixture, EmptyFilesArriveThenCountAsInterruptedCopies) {
  SourceReadiness readiness(services());
  std::string recent = touched("recent.jpg", "-30 seconds");
  for (int i = 0; i < 3; ++i) {
    auto error = readiness.checkSourceReady(recent);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, CacheErrorKind::sourceStillArriving);
    EXPECT_EQ(error->message, "the source file is still arriving");
  }
  const std::string arriving = "⏳ IN ARRIVO: recent.jpg non e' ancora completo — segnaposto, riprovo";
  std::string log = cachetest::logText();
  EXPECT_EQ(log.find(arriving), log.rfind(arriving)) << "logged once per path";
  // Needed beside the check above, since find and rfind also agree when the text is absent and
  // both return npos.
  EXPECT_NE(log.find(arriving), std::string::npos);
  EXPECT_TRUE(readiness.clearArrival(recent));
  readiness.checkSourceReady(recent);
  log = cachetest::logText();
  EXPECT_NE(log.find(arriving), log.rfind(arriving)) << "logged again after the arrival was cleared";

  std::string stale = touched("stale.jpg", "-61 seconds");
  auto error = readiness.checkSourceReady(stale);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, CacheErrorKind::emptySource);
  EXPECT_EQ(error->message.rfind("0-byte file, unchanged since ", 0), 0u) << error->message;
  EXPECT_TRUE(readiness.failedRecently(stale)) << "blocked at once";
  auto record = readiness.failureRecord(*readiness.failureKeyFor(stale));
  ASSERT_TRUE(record);
  // The first block lasts 120 seconds; the tolerance of 2 covers the time the test itself takes.
  EXPECT_NEAR(record->retryAfter - (pm::time::now() + clock), 120, 2);

  EXPECT_FALSE(readiness.checkSourceReady(touched("ready.jpg", "-1 hour", "data")));
}

// Weights add up as strikes, and the third strike starts a two-minute block. Once a block has run
// out, a single failure of weight 1 starts the next one, which grows up to an hour.
TEST_F(ReadinessFixture, FailureMemoryBlocksLongerEachTime) {
  SourceReadiness readiness(services());
  // A real picture is needed: a file the decoder cannot open is blocked at its first failure, so
  // two strikes without a block would not be seen.
  std::string photo = jpegOfSize("fails.jpg", 4000);
  auto key = *readiness.failureKeyFor(photo);
  readiness.noteFailure(photo, 1, "no pixels");
  readiness.noteFailure(photo, 1, "no pixels");
  EXPECT_FALSE(readiness.failedRecently(photo));
  EXPECT_EQ(readiness.failureRecord(key)->strikes, 2);
  readiness.noteFailure(photo, 1, "no pixels");
  EXPECT_TRUE(readiness.failedRecently(photo));
  EXPECT_NE(
      cachetest::logText().find("⏳ FORSE IN ARRIVO: fails.jpg illeggibile — riprovo fra 2 min — no pixels"),
      std::string::npos);

  // Seconds of blocks two to five: 10, 30 and 60 minutes, then 60 again because the length stops
  // growing.
  const double delays[] = {600, 1800, 3600, 3600};
  for (int i = 0; i < 4; ++i) {
    // A failure during the block changes nothing.
    auto before = *readiness.failureRecord(key);
    readiness.noteFailure(photo, 3, "again");
    EXPECT_EQ(readiness.failureRecord(key)->retryAfter, before.retryAfter);
    // The clock is an offset from the wall clock, not a step. With 120 seconds of block left it
    // becomes 121; the next round, after a 600 second block, gives about 722.
    clock = before.retryAfter - pm::time::now() + 1; // the block has expired
    EXPECT_FALSE(readiness.failedRecently(photo));
    readiness.noteFailure(photo, 1, "no pixels");
    auto after = *readiness.failureRecord(key);
    EXPECT_TRUE(readiness.failedRecently(photo));
    EXPECT_EQ(after.level, i + 2);
    EXPECT_NEAR(after.retryAfter - (pm::time::now() + clock), delays[i], 2);
    std::string line = "⛔️ UNDECODABLE (memo, " + std::to_string(i + 2) +
                       "ª volta): fails.jpg — riprovo fra " +
                       std::to_string(static_cast<int>(delays[i] / 60)) + " min — no pixels";
    EXPECT_NE(cachetest::logText().find(line), std::string::npos) << line;
  }

  // Weight 3 blocks at once; a new version of the file starts clean.
  std::string other = jpegOfSize("heavy.jpg", 4000);
  readiness.noteFailure(other, 3, "develop failed");
  EXPECT_TRUE(readiness.failedRecently(other));
  // One more byte changes the identity and with it the key, so the record of the old version no
  // longer applies.
  ASSERT_EQ(pm::test::run({"truncate", "-s", "+1", other}), 0);
  EXPECT_FALSE(readiness.failedRecently(other));

  readiness.forgetFailures(photo);
  EXPECT_FALSE(readiness.failureRecord(key));
}

// Weight 1 is enough to block a file the decoder cannot open. A missing file leaves no record even
// at weight 3, having no identity to file it under.
TEST_F(ReadinessFixture, UnreadableImagesBlockAtOnceAndMissingOnesAreNotRemembered) {
  SourceReadiness readiness(services());
  std::string garbage = touched("garbage.jpg", "-1 hour", std::string(3000, 'z'));
  readiness.noteFailure(garbage, 1, "no pixels");
  EXPECT_TRUE(readiness.failedRecently(garbage));
  EXPECT_NE(cachetest::logText().find(
                "garbage.jpg illeggibile — riprovo fra 2 min — the image decoder does not open "
                "this file (unsupported format or compression) — no pixels"),
            std::string::npos);
  std::string missing = pm::path::join(folder, "gone.jpg");
  readiness.noteFailure(missing, 3, "x");
  EXPECT_FALSE(readiness.failedRecently(missing));
  EXPECT_FALSE(pm::cache::isOnSecondaryVolume("/")) << "the root is the system volume";
  EXPECT_FALSE(pm::cache::isOnSecondaryVolume("relative/path.jpg"));
  EXPECT_EQ(pm::cache::volumeRootOfSource("/etc/hostname"), pm::platform::volumeRoot("/etc/hostname"));
}

} // namespace

namespace {

// The longer side is brought to the asked size, so 600 x 400 comes back 256 wide. A missing file
// gives null.
TEST(DirectDecode, SmallSourceDecodedAtTheLevelSize) {
  std::string photo = pm::path::join(pm::test::makeTempDir("photos"), "small.png");
  ASSERT_TRUE(cachetest::convert({"-size", "600x400", "gradient:red-blue", photo}));
  auto image = pm::cache::decodeSmallSource(photo, 256);
  ASSERT_TRUE(image);
  EXPECT_EQ(std::max(image->width, image->height), 256);
  EXPECT_EQ(image->format, vxlib::imageio::PixelFormat::rgba8);
  EXPECT_FALSE(pm::cache::decodeSmallSource(pm::path::join(pm::test::makeTempDir("none"), "gone.png"), 256));
}

// A 60000 x 1 picture is a file of a few hundred bytes, far below the program's threshold of
// 200 KB: every level is a direct decode at its size, one row tall, and no level is ever written
// (so a wait for its 2048 level on disk waits for ever).
TEST(DirectDecode, AOneRowPictureBelowTheThresholdIsDecodedAtEveryLevelAndNeverWritten) {
  using pm::cache::Resolution;
  const std::string photo = pm::path::join(pm::test::makeTempDir("photos"), "line.png");
  ASSERT_TRUE(pm::test::writeGreyPng(photo, 60000, 1, 255));
  pm::cache::MultiResolutionCache::Config config = pm::cache::test::plainConfig();
  config.minimumCachedBytes = [] { return int64_t{204800}; };
  pm::cache::MultiResolutionCache cache(config);
  ASSERT_TRUE(cache.isBelowCacheThreshold(photo));
  for (Resolution level : {Resolution::r256, Resolution::r512, Resolution::r1024, Resolution::r2048}) {
    SCOPED_TRACE(pm::cache::pixelsOf(level));
    EXPECT_TRUE(cache.hasUsableLevel(photo, level));
    pm::cache::ImagePtr answered;
    pm::cache::test::Counter done;
    cache.loadIntoMemory(photo, level, pm::cache::Lane::visible, 1000,
                         [&](pm::cache::ImagePtr image, std::optional<std::string>) {
                           // Stored before the counter is raised, because the test reads it as
                           // soon as waitFor returns.
                           answered = std::move(image);
                           done.add();
                         });
    ASSERT_TRUE(done.waitFor(1));
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->width, pm::cache::pixelsOf(level));
    // 60000 x 1 scaled to 2048 would be 0.03 rows tall, so the height is held at one.
    EXPECT_EQ(answered->height, 1);
  }
  pm::cache::test::Counter batched;
  // Starts at 1 so that the zero expected below can only come from the callback.
  size_t made = 1;
  cache.generateAllCachesInBatch(photo, {Resolution::r1024, Resolution::r2048}, pm::cache::Lane::visible,
                                 1000, false, nullptr, [&](const pm::cache::LevelMap& map) {
                                   made = map.size();
                                   batched.add();
                                 });
  ASSERT_TRUE(batched.waitFor(1));
  EXPECT_EQ(made, 0u);
  for (const auto& status : cache.levelStatus(photo))
    EXPECT_EQ(status.byteSize, 0) << pm::cache::pixelsOf(status.resolution);
}

} // namespace
