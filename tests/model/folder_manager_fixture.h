// SPDX-License-Identifier: GPL-3.0-or-later
// A FolderManager under test: the fake clock, the drained UI queue, recording service hooks,
// the change masks it sent, its "folders" log lines, and generated photo folders.
#pragma once

#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/directory_lister.h"
#include "tests/model/model_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::model {

// Reaches the private passes of the model.
struct FolderManagerTestAccess {
  static void runFilterPass(FolderManager& m) { m.runFilterPass(); }
  static void bumpFolderGeneration(FolderManager& m) { ++m.folderGeneration_; }
  static double lastScanStartedAt(const FolderManager& m) { return m.lastScanStartedAt_; }
  static void resolveSidecarFacts(FolderManager& m, std::unordered_map<std::string, std::string> deferred,
                                  const std::string& folder, const ScanSidecars& sidecars) {
    m.resolveSidecarFacts(std::move(deferred), m.folderGeneration_.load(), folder, sidecars);
  }
  static void setSidecarReader(FolderManager& m, std::function<SidecarBasic(const std::string&)> reader) {
    m.sidecarBasicReader_ = std::move(reader);
  }
  static void fillXMPMetadata(FolderManager& m, const std::vector<BrowserItem>& items,
                              const std::string& folder) {
    m.fillXMPMetadata(items, folder);
  }
  static void postToFillQueue(FolderManager& m, std::function<void()> work) {
    m.xmpFillQueue_->post(std::move(work));
  }
  static void scheduleOwnWriteRescan(FolderManager& m) { m.scheduleOwnWriteRescan(); }
  // Selections carried over a relist.
  static void setMovedSelection(FolderManager& m, RenameHold record) {
    m.movedSelection_ = std::move(record);
  }
  static const RenameHold& movedSelection(const FolderManager& m) { return m.movedSelection_; }
  static void reapplyMovedSelection(FolderManager& m, const std::string& folder) {
    m.reapplyMovedSelection(folder);
  }
  static void preloadMetadata(FolderManager& m, const std::vector<BrowserItem>& items) {
    m.preloadMetadata(items);
  }
  static void postToLiveQueue(FolderManager& m, std::function<void()> work) {
    m.catalogLiveQueue_->post(std::move(work));
  }
};

namespace testing {

// Counts and keeps what the cache hooks were given.
struct RecordingCacheHooks : FolderManagerCacheHooks {
  std::vector<std::string> calls;
  std::vector<std::string> monitored, burst, prefetched;
  void noteCurrentFolder(const std::optional<std::string>& f) override {
    calls.push_back("noteCurrentFolder " + f.value_or("-"));
  }
  void cancelPrefetch() override { calls.push_back("cancelPrefetch"); }
  void folderChanged(const std::string& f, const std::optional<std::string>& p) override {
    calls.push_back("folderChanged " + f + " " + p.value_or("-"));
  }
  void folderOpened(const std::string& f) override { calls.push_back("folderOpened " + f); }
  void folderHasNoPhotos(const std::string& f) override { calls.push_back("folderHasNoPhotos " + f); }
  void folderLeft(const std::string& f) override { calls.push_back("folderLeft " + f); }
  void dropFolderWork(const std::string& f) override { calls.push_back("dropFolderWork " + f); }
  void startMonitoringImages(const std::vector<std::string>& p) override { monitored = p; }
  void entryBurst(const std::vector<std::string>& p) override { burst = p; }
  void prefetchFolder(const std::string&, std::vector<std::string> p) override { prefetched = std::move(p); }
  void warmImagesAround(const std::vector<std::string>&, const std::string&) override {}
  void resetWarmImages() override {}
  void pregenerateFolderPreviews(const std::string& f) override { calls.push_back("pregenerate " + f); }
  void cancelFolderPreviews() override {}
  void refreshFavoriteThumbnail(const std::string&, bool) override {}
  void folderListed(const std::string& f) override { calls.push_back("folderListed " + f); }
};

// An offline shadow that remembers the folders it was told about and answers from a table.
struct RecordingShadow : FolderManagerOfflineShadow {
  std::vector<std::string> recorded;
  std::map<std::string, OfflineListing> listings;
  std::optional<OfflineListing> offlineListing(const std::string& folder) override {
    const auto it = listings.find(folder);
    if (it == listings.end()) return std::nullopt;
    return it->second;
  }
  void record(const std::string& folder, const std::vector<BrowserItem>&) override {
    recorded.push_back(folder);
  }
};

// The "folders" and "app" log lines written since the object was made.
class LogTail {
public:
  LogTail() { offset_ = currentSize(); }
  // Messages (without stamp and category) of the category written since construction.
  std::vector<std::string> lines(const std::string& category = "folders") const {
    std::ifstream in(pm::log::filePath());
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<std::string> out;
    const std::string tag = " [" + category + "] ";
    for (std::string line; std::getline(in, line);)
      if (const size_t at = line.find(tag); at != std::string::npos)
        out.push_back(line.substr(at + tag.size()));
    return out;
  }
  size_t count(const std::string& needle, const std::string& category = "folders") const {
    size_t n = 0;
    for (const std::string& l : lines(category))
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }

private:
  static size_t currentSize() {
    pm::log::write("test", "log tail mark");
    std::ifstream in(pm::log::filePath(), std::ios::ate | std::ios::binary);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  size_t offset_ = 0;
};

// A small JPEG made once by ImageMagick; copies of its bytes stand for more photos.
inline const std::string& jpegBytes() {
  static const std::string bytes = [] {
    const std::string dir = pm::test::makeTempDir("jpeg");
    const std::string path = dir + "/seed.jpg";
    std::string out;
    if (pm::test::run({"convert", "-size", "8x6", "xc:#3366cc", path}, &out) != 0) ADD_FAILURE() << out;
    return pm::test::readFile(path);
  }();
  return bytes;
}

// A folder of `photos` JPEGs named IMG_0001.jpg..., plus the given subfolders.
inline std::string makePhotoFolder(const std::string& name, int photos,
                                   const std::vector<std::string>& subfolders = {}) {
  const std::string dir = pm::test::makeTempDir(name);
  char file[32];
  for (int i = 1; i <= photos; ++i) {
    std::snprintf(file, sizeof file, "/IMG_%04d.jpg", i);
    EXPECT_TRUE(pm::test::writeFile(dir + file, jpegBytes()));
  }
  for (const std::string& sub : subfolders) {
    std::string out;
    EXPECT_EQ(pm::test::run({"mkdir", "-p", dir + "/" + sub}, &out), 0) << out;
  }
  return pm::path::normalized(dir);
}

// The model with its services; every background result comes back through the manual queue.
class ModelFixture : public ::testing::Test {
protected:
  void SetUp() override {
    listerCalls = std::make_shared<std::atomic<int>>(0);
    makeModel();
  }
  void TearDown() override {
    model.reset();
    main.discard();
    pm::platform::setDirectoryListFaultHook(nullptr);
  }

  virtual void configure(FolderManager::Dependencies&) {}

  void makeModel() {
    FolderManager::Dependencies deps;
    deps.postMain = main.poster();
    auto calls = listerCalls;
    deps.makeLister = [calls] {
      pm::platform::DirectoryLister lister = pm::platform::makeDirectoryLister();
      return FolderManager::Lister(
          [calls, lister](const std::string& f, std::vector<DirectoryEntryFacts>& e) {
            ++*calls;
            return lister(f, e);
          });
    };
    deps.cacheHooks = &hooks;
    deps.offlineShadow = &shadow;
    // Filter counts run inline; the number of counts started is kept.
    deps.postFilterCount = [counts = filterCounts](std::function<void()> work) {
      ++*counts;
      work();
    };
    configure(deps);
    model = std::make_unique<FolderManager>(std::move(deps));
    model->onChange = [this](unsigned mask) { masks.push_back(mask); };
  }

  // Runs background work and posted work until nothing is left, without moving the clock.
  void drainAll() {
    for (int round = 0; round < 100; ++round) {
      model->waitForQueues();
      clock.settle();
      if (main.drain() == 0) {
        model->waitForQueues();
        if (main.pending() == 0) return;
      }
    }
    ADD_FAILURE() << "the model did not settle";
  }
  // drainAll, then lets the debounced filter pass run and drains again.
  void settle() {
    drainAll();
    clock.advance(0.15);
    drainAll();
  }
  int listed() const { return listerCalls->load(); }

  FakeClock clock;
  ScopedClock installed{clock};
  ManualMainQueue main;
  RecordingCacheHooks hooks;
  RecordingShadow shadow;
  std::shared_ptr<std::atomic<int>> listerCalls;
  std::shared_ptr<std::atomic<int>> filterCounts = std::make_shared<std::atomic<int>>(0);
  std::unique_ptr<FolderManager> model;
  std::vector<unsigned> masks;
  LogTail logTail;
};

} // namespace testing
} // namespace pm::model
