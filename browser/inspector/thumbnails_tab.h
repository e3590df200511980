// SPDX-License-Identifier: GPL-3.0-or-later
// The Thumbnails tab, a live view of thumbnail generation: whether thumbnails are being made and
// how many photos wait, how the waiting work splits over the cache's lanes, the governor's mode,
// the rate over the last minute, the cache's size, each favourite's coverage at the grid's level,
// and the queue's photos. While shown it takes a snapshot on the status worker every 0.8 s,
// measures the cache at start and every 75th tick, and asks for coverage every 6th tick.
// UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/favorite_coverage.h"
#include "browser/inspector/inspector_workers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pm::browser::inspector {

// One entry of the cache's queue listing ("path → 256,512 [visible, batch]"), parsed.
struct QueueEntry {
  std::string path;
  std::vector<int32_t> levels;
  bool visible = false; // the visible lane (its batches too); every other lane counts as prefetch
};
// None when the " → " or the last " [" is missing, or the " [" comes before the arrow.
std::optional<QueueEntry> parseQueueEntry(const std::string& entry);
// "page sheet" for a vector document, "—" without levels, "all levels" for the four, else the
// distinct levels in order joined by "+" ("256+1024").
std::string queueLevelText(const std::string& path, std::vector<int32_t> levels);

class NanoInspectorThumbnailsTab : public NanoInspectorTab {
public:
  static constexpr double kTickInterval = 0.8;
  // The cache's listing is asked for this many entries; fewer mean the lane counts are complete.
  static constexpr int kListingLimit = 2000;
  static constexpr size_t kMaxRows = 200;
  static constexpr double kRateWindow = 60;     // seconds of samples the rate is taken over
  static constexpr double kRateMinimumSpan = 2; // seconds the samples must span
  static constexpr int32_t kMaxIdleSeconds = 359999;

  struct QueueRow {
    std::string name;
    std::string path;
    std::string levels;
    bool visible = false;
    bool fromScheduler = false;
  };
  struct Snapshot {
    int32_t queued = 0;  // the cache's queued single and batch items and the scheduler's pending
    int32_t running = 0; // the cache's items in flight
    bool listingComplete = false;
    int32_t visible = 0;
    int32_t prefetch = 0;
    int32_t batch = 0; // the scheduler's pending count
    bool governorIdle = false;
    int32_t idleSeconds = 0;
    std::vector<QueueRow> rows; // at most kMaxRows
    int32_t more = 0;           // queued beyond the rows
  };

  void start(std::function<void()> changed) override;
  // Ends the tick chain and cancels a coverage pass.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;

  const Snapshot& snapshot() const { return snapshot_; }
  const std::vector<CoverageRow>& coverage() const { return coverage_; }
  const FavoriteCoverageWorker& coverageWorker() const { return worker_; }

  // The favourites' lines: a name and its figures at the level each, with a bar once a total
  // above 0 is known.
  static void coverageRows(NanoInspectorDoc& doc, const std::vector<CoverageRow>& rows, int32_t level);

private:
  void tick();
  void armTimer(int32_t generation);
  void refreshCacheSize();
  void refreshCoverage();
  void snapshotArrived(Snapshot snapshot, uint64_t completed);
  void statusRows(NanoInspectorDoc& doc, const Snapshot& snapshot, bool generating);
  void queueRows(NanoInspectorDoc& doc, const Snapshot& snapshot);

  Snapshot snapshot_;
  std::optional<double> rate_;                           // completed items a second
  std::optional<std::pair<int64_t, int32_t>> cacheSize_; // bytes, photos
  std::vector<CoverageRow> coverage_;
  int32_t coverageLevel_ = 512;
  bool tickBusy_ = false;
  int32_t tickCount_ = 0;
  std::vector<std::pair<double, int64_t>> samples_; // (monotonic seconds, completed items)
  bool sizeBusy_ = false;
  FavoriteCoverageWorker worker_;
  std::function<void()> changed_;
  int32_t generation_ = 0;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
