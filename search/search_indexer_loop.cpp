// SPDX-License-Identifier: GPL-3.0-or-later
// The search indexer's worker: metadata batches first, then the vision analysis, each asking the
// thumbnail scheduler, the cache and the governor before it runs, paced, sleeping when nothing
// is left until the indexer wakes it.
#include "search/search_indexer.h"

#include <algorithm>

namespace pm::search {

namespace {

bool underAny(const std::string& path, const std::vector<std::string>& folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return isPathUnder(path, folder); });
}

// Releases the governor's slot on every way out of a cycle.
class SlotHold {
public:
  explicit SlotHold(const std::function<void()>& end) : end_(end) {}
  ~SlotHold() {
    if (end_) end_();
  }
  SlotHold(const SlotHold&) = delete;
  SlotHold& operator=(const SlotHold&) = delete;

private:
  const std::function<void()>& end_;
};

} // namespace

void SearchIndexer::workerBody() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_.load() || workPending_; });
      if (stopping_.load()) return;
      workPending_ = false;
      running_ = true;
      inCycle_ = true;
    }
    runPasses();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      running_ = false;
      analysing_ = false;
    }
    refreshStatus(true);
    std::lock_guard<std::mutex> lock(mutex_);
    inCycle_ = false;
    wake_.notify_all();
  }
}

void SearchIndexer::runPasses() {
  sinceIndexChanged_ = 0;
  for (;;) {
    if (stopping_.load() || !indexingEnabled()) return;
    if (config_.backgroundPause) {
      if (const std::optional<double> pause = config_.backgroundPause()) {
        if (!waitFor(std::min(*pause, kMaxPauseWait))) return;
        continue;
      }
    }
    if (config_.cacheIdle && !config_.cacheIdle()) {
      if (!waitFor(kCacheBusyWait)) return;
      continue;
    }
    if (config_.beginBackgroundTask && !config_.beginBackgroundTask()) {
      if (!waitFor(kGovernorWait)) return;
      continue;
    }
    SlotHold slot(config_.endBackgroundTask);
    std::vector<std::string> folders;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      folders = priorityFolders_;
    }
    const std::vector<SearchFileStub> batch =
        config_.index->metadataCandidates(kStageMetadata, folders, kMetadataBatch);
    if (!folders.empty() && std::none_of(batch.begin(), batch.end(), [&](const SearchFileStub& f) {
          return underAny(f.path, folders);
        })) {
      if (visionPass(folders, true)) continue;
    }
    if (batch.empty()) {
      endRebuildIfDone(false);
      if (!visionPass(folders, false)) return;
      continue;
    }
    if (!metadataBatch(batch)) return;
  }
}

// A photo on a volume that does not answer: its rows leave the candidates with the volume, so a
// batch does not meet the same skipped rows again and again; they return with the volume.
void SearchIndexer::skipUnavailable(const std::string& path) {
  const std::string mountPoint = config_.index->mountPointFor(path);
  if (!mountPoint.empty()) config_.index->setVolumeAvailable(mountPoint, false);
}

bool SearchIndexer::metadataBatch(const std::vector<SearchFileStub>& batch) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    analysing_ = false;
  }
  const double started = pm::model::monotonicSeconds();
  std::vector<std::pair<std::string, SearchMetaRecord>> results;
  for (const SearchFileStub& file : batch) {
    if (stopping_.load() || !indexingEnabled()) break;
    if (config_.isUnavailable && config_.isUnavailable(file.path)) {
      skipUnavailable(file.path);
      continue;
    }
    std::optional<SearchMetaRecord> record =
        config_.readMetadata ? config_.readMetadata(file.path) : std::optional<SearchMetaRecord>();
    if (record)
      results.emplace_back(file.path, std::move(*record));
    else
      config_.index->setError(file.path, "metadata unreadable");
  }
  if (!results.empty()) config_.index->writeMetadata(results);
  if (stopping_.load()) return false;
  sinceIndexChanged_ += int32_t(batch.size());
  const double budget = double(batch.size()) / kMetadataPerSecond;
  const double spent = pm::model::monotonicSeconds() - started;
  if (spent < budget && !waitFor(budget - spent)) return false;
  refreshStatus(false);
  if (sinceIndexChanged_ >= kRowsPerIndexChange) {
    sinceIndexChanged_ = 0;
    if (config_.indexChanged) config_.indexChanged();
    if (!waitFor(kIndexChangePause)) return false;
  }
  return true;
}

namespace {
// Every part the analysis makes (text 1, faces 2, the print 4): a photo wanting any wants this.
constexpr int32_t kAnyVisionPart = 1 | 2 | 4;
} // namespace

bool SearchIndexer::visionPass(const std::vector<std::string>& folders, bool onlyPriority) {
  if (!visionEnabled() || !config_.analyze || !config_.visionParts) return false;
  // What the analysis can do is asked only when a photo lacks some part (the question starts the
  // OCR engine and the models' checks): a row wanting any of the parts can, an index without one
  // (a first launch, a run that quits at once) has nothing to analyse.
  // (Tried however recently: the retry rule is the real query's.)
  constexpr double kTriedAnyTime = -1e15;
  if (config_.index->visionCandidates(kAnyVisionPart, folders, 1, kTriedAnyTime).empty()) return false;
  const int32_t parts = config_.visionParts();
  if (parts == 0) return false;
  if (userBusy()) return waitFor(kCacheBusyWait);
  const bool fullSpeed = config_.visionFullSpeed && config_.visionFullSpeed();
  const int32_t limit = fullSpeed ? kVisionBatchFull : kVisionBatch;
  std::vector<SearchVisionCandidate> candidates =
      config_.index->visionCandidates(parts, folders, limit, kVisionRetrySeconds);
  if (onlyPriority)
    candidates.erase(
        std::remove_if(candidates.begin(), candidates.end(),
                       [&](const SearchVisionCandidate& c) { return !underAny(c.file.path, folders); }),
        candidates.end());
  if (candidates.empty()) return false;
  bool wasAnalysing = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wasAnalysing = analysing_;
    analysing_ = true;
  }
  refreshStatus(!wasAnalysing);
  const double started = pm::model::monotonicSeconds();
  int32_t analysed = 0;
  std::vector<std::pair<std::string, SearchVisionRecord>> results;
  std::vector<std::string> retry;
  for (const SearchVisionCandidate& candidate : candidates) {
    if (stopping_.load() || !visionEnabled()) break;
    if (config_.backgroundPause && config_.backgroundPause()) break;
    if (config_.cacheIdle && !config_.cacheIdle()) break;
    const std::string& path = candidate.file.path;
    if (config_.isUnavailable && config_.isUnavailable(path)) {
      skipUnavailable(path);
      continue;
    }
    const int32_t wanted = parts & ~int32_t(candidate.visionVersion);
    SearchVisionRecord record;
    std::string error;
    switch (config_.analyze(path, wanted, record, error)) {
    case Config::done:
      ++analysed;
      results.emplace_back(path, std::move(record));
      break;
    case Config::retryLater:
      retry.push_back(path);
      break;
    case Config::failed:
      config_.index->setVisionError(path, error.empty() ? std::string("vision failed") : error);
      break;
    default:
      break;
    }
  }
  if (!results.empty()) config_.index->writeVisionResults(results);
  if (!retry.empty()) config_.index->deferVision(retry);
  const double spent = pm::model::monotonicSeconds() - started;
  if (analysed > 0 && !fullSpeed && spent < kVisionPace * analysed) {
    if (!waitFor(kVisionPace * analysed - spent)) return false;
    refreshStatus(false);
    idleVisionRounds_ = 0;
    return !stopping_.load();
  }
  refreshStatus(false);
  if (analysed > 0) {
    idleVisionRounds_ = 0;
    return !stopping_.load();
  }
  if (onlyPriority) return false;
  if (!waitFor(kIdleVisionWait)) return false;
  if (++idleVisionRounds_ < kIdleVisionRounds) return !stopping_.load();
  idleVisionRounds_ = 0;
  return false;
}

} // namespace pm::search
