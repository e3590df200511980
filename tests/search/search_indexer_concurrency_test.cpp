// SPDX-License-Identifier: GPL-3.0-or-later
// The search indexer over a real store in the test's folder, fake service functions and a clock
// whose waits move its time by what they ask for (so pacing and waits can be read back exactly).
#include "model/prefs_store.h"
#include "search/search_indexer.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace pm::search {
namespace {

using testing::IndexTest;
using testing::stub;

// Waits advance the time by what they ask for, and are recorded; with hold set, a wait blocks
// until it is woken (stop) instead.
class StepClock final : public pm::model::Clock {
public:
  double monotonicSeconds() const override { return monotonic_.load(); }
  double wallSeconds() const override { return wall_.load(); }
  void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      waits_.push_back(seconds);
    }
    if (hold.load()) {
      held.store(true);
      heldCv_.notify_all();
      cv.wait(lock);
      return;
    }
    advance(seconds);
  }
  void advance(double seconds) {
    monotonic_.store(monotonic_.load() + seconds);
    wall_.store(wall_.load() + seconds);
  }
  std::vector<double> waits() {
    std::lock_guard<std::mutex> g(mutex_);
    return waits_;
  }
  void clearWaits() {
    std::lock_guard<std::mutex> g(mutex_);
    waits_.clear();
  }
  // Blocks until a held wait began.
  void waitUntilHeld() {
    std::unique_lock<std::mutex> g(heldMutex_);
    heldCv_.wait(g, [this] { return held.load(); });
  }

  std::atomic<bool> hold{false};
  std::atomic<bool> held{false};

private:
  std::atomic<double> monotonic_{5000};
  std::atomic<double> wall_{1.7e9};
  std::mutex mutex_;
  std::vector<double> waits_;
  std::mutex heldMutex_;
  std::condition_variable heldCv_;
};

// Reads as the worker threads do; the test writes only while the indexer is idle or from inside
// a callback of the worker.
class LockedPrefs final : public pm::model::PrefsStore {
public:
  std::optional<std::string> getString(std::string_view) override { return std::nullopt; }
  std::optional<bool> getBool(std::string_view key) override {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = bools_.find(std::string(key));
    if (it == bools_.end()) return std::nullopt;
    return it->second;
  }
  void setString(std::string_view, std::string_view) override {}
  void setBool(std::string_view key, bool value) override {
    std::lock_guard<std::mutex> g(mutex_);
    bools_[std::string(key)] = value;
  }
  void remove(std::string_view key) override {
    std::lock_guard<std::mutex> g(mutex_);
    bools_.erase(std::string(key));
  }

private:
  std::mutex mutex_;
  std::map<std::string, bool> bools_;
};

class IndexerTest : public IndexTest {
protected:
  StepClock clock;
  pm::model::testing::ScopedClock scopedClock{clock};
  LockedPrefs prefs;
  testing::LogLines indexerLog;
  std::atomic<int> reads{0};
  std::atomic<int> indexChanges{0};
  std::atomic<int> discoveries{0};
  std::unique_ptr<SearchIndexer> indexer;
  SearchIndexer::Config config;
  std::mutex gateMutex;
  std::condition_variable gateCv;
  bool gateClosed = false;
  void setGate(bool closed) {
    {
      std::lock_guard<std::mutex> g(gateMutex);
      gateClosed = closed;
    }
    gateCv.notify_all();
  }

  void SetUp() override {
    IndexTest::SetUp();
    config.index = index.get();
    config.prefs = &prefs;
    config.readMetadata = [this](const std::string&) {
      ++reads;
      SearchMetaRecord record;
      record.width = 4;
      record.height = 3;
      return std::optional<SearchMetaRecord>(record);
    };
    config.indexChanged = [this] { ++indexChanges; };
    config.filesDiscovered = [this](const std::string&) {
      ++discoveries;
      // A test may hold the ingest queue here, so that what it posts meanwhile queues up.
      std::unique_lock<std::mutex> g(gateMutex);
      gateCv.wait(g, [this] { return !gateClosed; });
    };
    config.log = indexerLog.sink();
  }
  void TearDown() override {
    if (indexer) indexer->stop();
    indexer.reset();
    IndexTest::TearDown();
  }
  SearchIndexer& make() {
    indexer = std::make_unique<SearchIndexer>(config);
    indexer->waitUntilIdle();
    return *indexer;
  }
  std::vector<SearchFileStub> files(const std::string& folder, int count, const char* ext = ".jpg") {
    std::vector<SearchFileStub> out;
    for (int i = 0; i < count; ++i) out.push_back(stub(folder + "/p" + std::to_string(1000 + i) + ext));
    return out;
  }
  int64_t rowsWhere(const std::string& condition) {
    testing::RawDb raw(dbPath);
    return raw.number("SELECT COUNT(*) FROM images WHERE " + condition);
  }
};

// The hooks' edge cases: what each one leaves in the index, logs and reports.
TEST_F(IndexerTest, HooksFilterAndReportAsTheyShould) {
  SearchIndexer& ix = make();
  // Before any roots every folder is accepted; media files never enter.
  ix.discover(files("/lib/a", 2), "/lib/a");
  ix.discover(files("/lib/v", 2, ".mp4"), "/lib/v");
  ix.waitUntilIdle();
  EXPECT_EQ(rowsWhere("1"), 2);
  EXPECT_EQ(discoveries.load(), 1);
  EXPECT_EQ(indexerLog.containing("SearchIndexer: +").size(), 1u);
  EXPECT_EQ(indexerLog.containing("SearchIndexer: +2 new files from the walk of a (batch of 2)").size(), 1u);
  // Known files again: nothing logged, nobody told.
  ix.discover(files("/lib/a", 2), "/lib/a");
  ix.waitUntilIdle();
  EXPECT_EQ(discoveries.load(), 1);
  EXPECT_EQ(indexerLog.containing("SearchIndexer: +").size(), 1u);
  // Once roots are set, a folder outside them is ignored; one below them is taken.
  ix.setLibraryRoots({"/lib"}, false);
  ix.discover(files("/elsewhere", 3), "/elsewhere");
  ix.discover(files("/lib/b", 1), "/lib/b");
  ix.waitUntilIdle();
  EXPECT_EQ(rowsWhere("path LIKE '/elsewhere/%'"), 0);
  EXPECT_EQ(rowsWhere("path LIKE '/lib/b/%'"), 1);
  // Every discovered photo had its metadata read by the worker.
  EXPECT_EQ(reads.load(), 3);
  EXPECT_EQ(rowsWhere("stages & 1"), 3);
  // A root switch that changes no row still logs its count, and nothing else happens.
  const int changes = indexChanges.load();
  ix.setRootAvailable("/nothing", false);
  ix.waitUntilIdle();
  EXPECT_EQ(indexerLog.containing("SearchIndexer: switched off 0 rows under /nothing").size(), 1u);
  EXPECT_EQ(indexChanges.load(), changes);
}

TEST_F(IndexerTest, ChangedFilesResetTheirRowsAndSidecarsOnlyTheMetadata) {
  SearchIndexer& ix = make();
  ix.discover({stub("/lib/a/one.jpg"), stub("/lib/a/two.jpg")}, "/lib/a");
  ix.waitUntilIdle();
  setColumns("/lib/a/one.jpg", "stages = 7, vision_version = 7, ocr_text = 'x'");
  setColumns("/lib/a/two.jpg", "stages = 7, vision_version = 7, ocr_text = 'x'");
  const int before = reads.load();
  // Three notes of one photo that arrive together (the ingest queue held behind a discovery
  // until all are in) reset it fully, once; its sidecar resets only the other's metadata.
  setGate(true);
  ix.discover({stub("/lib/c/gate.jpg")}, "/lib/c");
  ix.noteFileChanged("/lib/a/one.jpg");
  ix.noteFileChanged("/lib/a/one.jpg");
  ix.noteFileChanged("/lib/a/one.jpg");
  ix.noteFileChanged("/lib/a/two.xmp");
  setGate(false);
  ix.waitUntilIdle();
  EXPECT_EQ(rowOf("/lib/a/one.jpg", "vision_version || '|' || COALESCE(ocr_text, '')"), "0|");
  EXPECT_EQ(rowOf("/lib/a/two.jpg", "vision_version || '|' || ocr_text"), "7|x");
  // Both were read again, each once (and the new photo once).
  EXPECT_EQ(reads.load() - before, 3);
}

TEST_F(IndexerTest, PriorityFoldersKeepTheThreeMostRecent) {
  SearchIndexer& ix = make();
  for (const char* folder : {"/f1", "/f2", "/f3", "/f2", "/f4"})
    ix.prioritize(folder, {stub(std::string(folder) + "/a.jpg")});
  ix.prioritize("/f5", {stub("/f5/clip.mov")}); // media only: nothing
  ix.waitUntilIdle();
  EXPECT_EQ(ix.priorityFolders(), (std::vector<std::string>{"/f4", "/f2", "/f3"}));
  EXPECT_EQ(rowsWhere("1"), 4);
}

TEST_F(IndexerTest, RebuildEmptiesWithoutWakingTheWorker) {
  SearchIndexer& ix = make();
  ix.discover(files("/lib", 3), "/lib");
  ix.waitUntilIdle();
  const int readsBefore = reads.load();
  const int changes = indexChanges.load();
  ix.rebuildIndex();
  ix.waitUntilIdle();
  EXPECT_EQ(rowsWhere("1"), 0);
  EXPECT_EQ(indexChanges.load(), changes + 1);
  EXPECT_EQ(ix.status().total, 0);
  EXPECT_FALSE(ix.status().running);
  EXPECT_EQ(reads.load(), readsBefore);
}

TEST_F(IndexerTest, IndexingOffIgnoresEveryHookButTheRootsAndVolumes) {
  prefs.setBool("KQSearchIndexingEnabled", false);
  SearchIndexer& ix = make();
  ix.discover(files("/lib", 2), "/lib");
  ix.prioritize("/lib", files("/lib", 2));
  ix.reconcile(files("/lib", 2), {"/lib"});
  ix.noteFileChanged("/lib/p1000.jpg");
  ix.kick();
  ix.setRootAvailable("/lib", true);
  ix.waitUntilIdle();
  EXPECT_EQ(rowsWhere("1"), 0);
  EXPECT_EQ(reads.load(), 0);
  EXPECT_EQ(indexerLog.containing("switched on 0 rows under /lib").size(), 1u);
  EXPECT_FALSE(ix.status().running);
}

TEST_F(IndexerTest, StatusIsZeroWithoutAStoreAndCountsWithOne) {
  SearchIndexer::Config none;
  SearchIndexer empty(none);
  empty.waitUntilIdle();
  EXPECT_EQ(empty.status(), SearchIndexer::Status());
  empty.stop();
  empty.stop(); // a second stop does nothing

  SearchIndexer& ix = make();
  ix.discover(files("/lib", 4), "/lib");
  ix.waitUntilIdle();
  const SearchIndexer::Status status = ix.status();
  EXPECT_EQ(status.total, 4);
  EXPECT_EQ(status.available, 4);
  EXPECT_EQ(status.metadataDone, 4);
  EXPECT_FALSE(status.running);
  EXPECT_FALSE(status.visionActive);
}

// A batch of 50 that takes 0.2 s waits the other 0.8 s; 500 rows bring one index change and its
// pause; a busy scheduler's 30 s becomes waits of 5 s.
TEST_F(IndexerTest, MetadataBatchesArePacedAndAnnounced) {
  config.readMetadata = [this](const std::string&) {
    ++reads;
    clock.advance(0.2 / 50);
    return std::optional<SearchMetaRecord>(SearchMetaRecord());
  };
  std::atomic<int> pauses{0};
  config.backgroundPause = [&pauses]() -> std::optional<double> {
    if (pauses.load() > 0) {
      --pauses;
      return 30.0;
    }
    return std::nullopt;
  };
  SearchIndexer& ix = make();
  clock.clearWaits();
  pauses = 2;
  ix.discover(files("/lib", 600), "/lib");
  ix.waitUntilIdle();
  EXPECT_EQ(reads.load(), 600);
  std::vector<double> waits = clock.waits();
  ASSERT_GE(waits.size(), 14u);
  EXPECT_DOUBLE_EQ(waits[0], 5);
  EXPECT_DOUBLE_EQ(waits[1], 5);
  int paced = 0;
  int pauses05 = 0;
  for (size_t i = 2; i < waits.size(); ++i) {
    if (std::abs(waits[i] - 0.8) < 1e-6) ++paced;
    if (std::abs(waits[i] - 0.5) < 1e-9) ++pauses05;
  }
  EXPECT_EQ(paced, 12);
  EXPECT_EQ(pauses05, 1);
  EXPECT_EQ(indexChanges.load(), 1);
}

// Fifty photos on a volume that does not answer would fill every batch: they leave the
// candidates with their volume, and the other photos get their metadata.
TEST_F(IndexerTest, PhotosOnAMissingVolumeDoNotBlockTheOthers) {
  open([](const std::string& path) { return path.rfind("/media/card/", 0) == 0 ? "/media/card" : ""; });
  config.index = index.get();
  std::atomic<bool> cardGone{true};
  config.isUnavailable = [&cardGone](const std::string& path) {
    return cardGone.load() && path.rfind("/media/card/", 0) == 0;
  };
  SearchIndexer& ix = make();
  ix.discover(files("/media/card", 60), "/media/card");
  ix.discover(files("/home/u/pics", 5), "/home/u/pics");
  ix.waitUntilIdle();
  EXPECT_EQ(reads.load(), 5);
  EXPECT_EQ(rowsWhere("stages & 1"), 5);
  EXPECT_EQ(rowsWhere("available = 0"), 60);
  // They come back with their volume and get their metadata then.
  cardGone = false;
  ix.setVolumeAvailable("/media/card", true);
  ix.waitUntilIdle();
  EXPECT_EQ(rowsWhere("available = 1"), 65);
  EXPECT_EQ(reads.load(), 65);
}

class VisionLoopTest : public IndexerTest {
protected:
  std::atomic<int> analysed{0};
  std::atomic<int32_t> answer{SearchIndexer::Config::done};

  void SetUp() override {
    IndexerTest::SetUp();
    config.visionParts = [] { return 1; };
    config.analyze = [this](const std::string&, int32_t wanted, SearchVisionRecord& record, std::string&) {
      ++analysed;
      record.parts = wanted;
      record.ocrText = "seen";
      return answer.load();
    };
  }
};

TEST_F(VisionLoopTest, SwitchingVisionOffStopsTheBatchAndKeepsWhatWasAnalysed) {
  config.analyze = [this](const std::string&, int32_t wanted, SearchVisionRecord& record, std::string&) {
    if (++analysed == 3) prefs.setBool("KQSearchVisionEnabled", false);
    record.parts = wanted;
    record.ocrText = "seen";
    return int32_t(SearchIndexer::Config::done);
  };
  SearchIndexer& ix = make();
  ix.discover(files("/lib", 8), "/lib");
  ix.waitUntilIdle();
  EXPECT_EQ(analysed.load(), 3);
  EXPECT_EQ(rowsWhere("ocr_text = 'seen'"), 3);
}

TEST_F(VisionLoopTest, ABatchThatOnlyDefersWritesOnlyTheRetryTimes) {
  answer = SearchIndexer::Config::retryLater;
  SearchIndexer& ix = make();
  ix.discover(files("/lib", 3), "/lib");
  ix.waitUntilIdle();
  // Deferred photos are not offered again within the retry delay: the pass ends after one batch.
  EXPECT_EQ(analysed.load(), 3);
  EXPECT_EQ(rowsWhere("vision_at > 0 AND vision_version = 0 AND ocr_text = ''"), 3);
}

TEST_F(VisionLoopTest, RetriesAfterTheDelayAndGivesUpAfterTwentyIdleRounds) {
  answer = SearchIndexer::Config::retryLater;
  // The retry delay passes before each batch, so every batch meets the same photo again.
  config.visionFullSpeed = [this] {
    clock.advance(SearchIndexer::kVisionRetrySeconds + 1);
    return false;
  };
  SearchIndexer& ix = make();
  clock.clearWaits();
  ix.discover({stub("/lib/a.jpg")}, "/lib");
  ix.waitUntilIdle();
  // One metadata read, then twenty vision rounds that analyse nothing, then sleep.
  EXPECT_EQ(analysed.load(), SearchIndexer::kIdleVisionRounds);
  int twos = 0;
  for (double w : clock.waits()) twos += w == SearchIndexer::kIdleVisionWait;
  EXPECT_EQ(twos, SearchIndexer::kIdleVisionRounds);
}

TEST_F(VisionLoopTest, StopEndsAFiveSecondWaitAndNoBatchFollows) {
  config.backgroundPause = [] { return std::optional<double>(30.0); };
  clock.hold = true;
  SearchIndexer ix(config);
  ix.discover(files("/lib", 2), "/lib");
  clock.waitUntilHeld();
  ix.stop();
  EXPECT_EQ(reads.load(), 0);
  EXPECT_EQ(analysed.load(), 0);
  const std::vector<double> waits = clock.waits();
  ASSERT_FALSE(waits.empty());
  EXPECT_DOUBLE_EQ(waits.back(), 5);
}

} // namespace
} // namespace pm::search
