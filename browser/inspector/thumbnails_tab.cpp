// SPDX-License-Identifier: GPL-3.0-or-later
// The Thumbnails tab's snapshots, measurements, coverage requests and lines.
#include "browser/inspector/thumbnails_tab.h"

#include "browser/inspector/inspector_format.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace pm::browser::inspector {

namespace thumbnails_tab_detail {

// Samples the cache, the scheduler and the governor on a timer and shows queue, rate, cache size
// and coverage per favourite. Each tick posts one job to the status worker; its snapshot returns
// to the UI thread, where snapshotArrived() updates the rate and, on certain ticks, starts the
// slower coverage and size measurements. The results land in members that build() only reads. Busy
// flags keep a slow job from piling up, and generation_ retires the timer of an earlier start().
constexpr std::string_view kArrow = " \xE2\x86\x92 "; // " → "
constexpr std::string_view kLaneOpen = " [";
const char* const kDash = "\xE2\x80\x94"; // "—"

using QueueRow = NanoInspectorThumbnailsTab::QueueRow;
using Snapshot = NanoInspectorThumbnailsTab::Snapshot;

// On the status worker: the cache's, the scheduler's and the governor's state.
Snapshot takeSnapshot(CacheSource& cache, SchedulerSource& scheduler, GovernorSource& governor,
                      uint64_t& completed) {
  using Tab = NanoInspectorThumbnailsTab;
  Snapshot s;
  // The listing is capped, while the counts read next are not. The calls run one after another, so
  // the figures can differ slightly while work goes on.
  const std::vector<std::string> listing = cache.queueSnapshot(Tab::kListingLimit);
  const CacheWorkCounts counts = cache.workCounts();
  const int pending = scheduler.pendingCount();
  const std::optional<int> activeLevel = scheduler.currentFolderLevel();
  // Photos pending in the scheduler count as queued too, besides forming the batch figure: 3
  // single, 2 batch and 10 pending give 15 queued.
  s.queued = counts.single + counts.batch + pending;
  s.running = counts.inFlight;
  s.batch = pending;
  s.governorIdle = governor.isIdle();
  // The clamp bounds the value before it is rounded and narrowed to 32 bits.
  s.idleSeconds = int32_t(std::lround(std::clamp(governor.idleSeconds(), 0.0, double(Tab::kMaxIdleSeconds))));
  // A listing that fills the limit may have been cut off. The visible and prefetch counts are then
  // partial, and statusRows() leaves them out.
  s.listingComplete = listing.size() < size_t(Tab::kListingLimit);
  for (const std::string& text : listing) {
    std::optional<QueueEntry> entry = parseQueueEntry(text);
    if (!entry) continue;
    // Counted before the row limit is tested, so entries that get no row still enter the totals.
    ++(entry->visible ? s.visible : s.prefetch);
    if (s.rows.size() < Tab::kMaxRows)
      s.rows.push_back(QueueRow{pm::path::lastComponent(entry->path), entry->path,
                                queueLevelText(entry->path, entry->levels), entry->visible, false});
  }
  // Scheduler photos fill only the rows the cache's queue left free, and carry the level of the
  // folder in work, or none.
  if (s.rows.size() < Tab::kMaxRows) {
    std::vector<int32_t> levels;
    if (activeLevel) levels.push_back(*activeLevel);
    for (const std::string& path : scheduler.upcomingPhotos()) {
      if (s.rows.size() >= Tab::kMaxRows) break;
      s.rows.push_back(
          QueueRow{pm::path::lastComponent(path), path, queueLevelText(path, levels), false, true});
    }
  }
  // With 30 queued and 12 rows, 18 remain. The lower bound covers a queue that shrank between the
  // reads.
  s.more = std::max<int32_t>(0, s.queued - int32_t(s.rows.size()));
  completed = counts.completed;
  return s;
}

// Favourites on an absent volume, missing ones and those that are no folder are left out of the
// coverage count.
bool reachable(const pm::model::FavoriteFolder& f) {
  return !f.notAFolder && f.volumeAvailable && !f.missing;
}

} // namespace thumbnails_tab_detail

std::optional<QueueEntry> parseQueueEntry(const std::string& entry) {
  using namespace thumbnails_tab_detail;
  // Both marks are searched from the end, so an arrow or a bracket within the path itself does not
  // split the entry early.
  const size_t arrow = entry.rfind(kArrow);
  const size_t open = entry.rfind(kLaneOpen);
  if (arrow == std::string::npos || open == std::string::npos || open < arrow) return std::nullopt;
  QueueEntry out;
  out.path = entry.substr(0, arrow);
  int64_t value = -1;
  // "path → [lane]" shares the arrow's last space with the " [".
  for (size_t i = std::min(arrow + kArrow.size(), open); i <= open; ++i) {
    const bool digit = i < open && std::isdigit(static_cast<unsigned char>(entry[i]));
    if (digit) {
      // Capped at each digit, so a long run of digits stays at INT32_MAX and cannot overflow.
      value = std::min<int64_t>((value < 0 ? 0 : value) * 10 + (entry[i] - '0'), INT32_MAX);
    } else if (value >= 0) {
      out.levels.push_back(int32_t(value));
      value = -1;
    }
  }
  // Only the first seven characters after the bracket are compared; any other lane counts as
  // prefetch.
  out.visible = entry.compare(open + kLaneOpen.size(), 7, "visible") == 0;
  return out;
}

std::string queueLevelText(const std::string& path, std::vector<int32_t> levels) {
  // Tested first, so a vector document gets this text whatever its levels are.
  if (pm::filetypes::isVectorDocument(path)) return pm::l10n::tr("page sheet");
  if (levels.empty()) return thumbnails_tab_detail::kDash;
  // Sorting brings duplicates together, as unique() needs: 512, 256, 256 becomes "256+512".
  std::sort(levels.begin(), levels.end());
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  // Compares the number of distinct levels, not their values.
  if (levels.size() == pm::cache::allResolutions().size()) return pm::l10n::tr("all levels");
  std::string text;
  for (const int32_t level : levels) text += (text.empty() ? "" : "+") + std::to_string(level);
  return text;
}

void NanoInspectorThumbnailsTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  tickCount_ = 0;
  // Old samples would stretch the rate over the time the tab was stopped.
  samples_.clear();
  rate_.reset();
  tick();
  refreshCacheSize();
  // The new number makes the condition of a timer from an earlier start() fail, so two never tick
  // side by side.
  armTimer(++generation_);
}

void NanoInspectorThumbnailsTab::stop() {
  ++generation_;
  worker_.cancel();
  changed_ = nullptr;
}

void NanoInspectorThumbnailsTab::armTimer(int32_t generation) {
  repeatOnUiThread(
      kTickInterval, token_, [this, generation] { return generation == generation_ && changed_; },
      [this] { tick(); });
}

void NanoInspectorThumbnailsTab::tick() {
  // Counted even when the tick is skipped below, so the intervals in snapshotArrived() follow the
  // timer and not the number of finished jobs.
  ++tickCount_;
  if (tickBusy_) return;
  CacheSource* cache = cacheSource();
  SchedulerSource* scheduler = schedulerSource();
  GovernorSource* governor = governorSource();
  if (!cache || !scheduler || !governor) return;
  // Set only once all three sources are there; a return before this point leaves the next tick
  // free to try.
  tickBusy_ = true;
  postStatusWork(
      [this, token = std::weak_ptr<bool>(token_), cache, scheduler, governor, post = uiThreadPost()] {
        uint64_t completed = 0;
        Snapshot snapshot = thumbnails_tab_detail::takeSnapshot(*cache, *scheduler, *governor, completed);
        if (!post) return;
        post([this, token, snapshot = std::move(snapshot), completed]() mutable {
          if (!token.expired()) snapshotArrived(std::move(snapshot), completed);
        });
      });
}

void NanoInspectorThumbnailsTab::snapshotArrived(Snapshot snapshot, uint64_t completed) {
  // Cleared before the test for a stopped tab; otherwise a snapshot arriving after stop() would
  // block all ticks after the next start().
  tickBusy_ = false;
  if (!changed_) return;
  const double now = monotonicClock()();
  samples_.emplace_back(now, int64_t(completed));
  // The sample just added has age 0 and stays, so the list is not empty afterwards.
  samples_.erase(std::remove_if(samples_.begin(), samples_.end(),
                                [now](const auto& sample) { return now - sample.first > kRateWindow; }),
                 samples_.end());
  if (samples_.size() >= 2 && samples_.back().first - samples_.front().first >= kRateMinimumSpan) {
    const double span = samples_.back().first - samples_.front().first;
    // With 40 photos completed at second 100 and 100 at second 130, the rate is 60 / 30 = 2.0 per
    // second. A counter that fell gives 0, not a negative rate.
    rate_ = double(std::max<int64_t>(0, samples_.back().second - samples_.front().second)) / span;
  } else {
    rate_.reset();
  }
  snapshot_ = std::move(snapshot);
  // True for ticks 1, 7, 13 and so on, so the first snapshot after start() already asks for
  // coverage.
  if (tickCount_ % 6 == 1) refreshCoverage();
  if (tickCount_ % 75 == 0) refreshCacheSize();
  changed_();
}

void NanoInspectorThumbnailsTab::refreshCacheSize() {
  CacheSource* cache = cacheSource();
  if (sizeBusy_ || !cache) return;
  sizeBusy_ = true;
  const bool started =
      startBackgroundJob([this, token = std::weak_ptr<bool>(token_), cache, post = uiThreadPost()] {
        const int64_t count = cache->cachedSourceCount();
        const int64_t bytes = cache->diskUsageBytes();
        if (!post) return;
        post([this, token, count, bytes] {
          if (token.expired()) return;
          cacheSize_ = std::make_pair(bytes, int32_t(std::clamp<int64_t>(count, 0, INT32_MAX)));
          // Released before the callback is tested, so a measurement ending after stop() keeps its
          // result and lets a later one run.
          sizeBusy_ = false;
          if (changed_) changed_();
        });
      });
  // If the job did not start, nobody else would clear the flag and the size would not be measured
  // again.
  if (!started) sizeBusy_ = false;
}

void NanoInspectorThumbnailsTab::refreshCoverage() {
  pm::model::FolderManager* model = folderModel();
  SchedulerSource* scheduler = schedulerSource();
  if (!model || !scheduler) return;
  coverageLevel_ = scheduler->gridLevel();
  std::vector<FavoriteCoverageWorker::Favorite> favourites;
  for (const pm::model::FavoriteFolder& f : model->favoriteFolders())
    if (thumbnails_tab_detail::reachable(f)) favourites.push_back({f.path, f.displayName()});
  // The favourites are copied into plain path and name pairs, so the worker does not touch the
  // folder model.
  worker_.run(std::move(favourites), coverageLevel_,
              [this, token = std::weak_ptr<bool>(token_)](std::vector<CoverageRow> rows) {
                if (token.expired() || !changed_) return;
                coverage_ = std::move(rows);
                changed_();
              });
}

void NanoInspectorThumbnailsTab::build(NanoInspectorDoc& doc) {
  statusRows(doc, snapshot_, snapshot_.queued > 0 || snapshot_.running > 0);
  doc.section(pm::l10n::tr("Per Favorite"));
  coverageRows(doc, coverage_, coverageLevel_);
  doc.section(pm::l10n::tr("Queue"));
  queueRows(doc, snapshot_);
}

void NanoInspectorThumbnailsTab::statusRows(NanoInspectorDoc& doc, const Snapshot& s, bool generating) {
  // Queued and running are separate figures, so 4 queued and 1 running read as 5 photos.
  const int32_t n = s.queued + s.running;
  doc.fact(pm::l10n::tr("Status"),
           generating ? formatCount(pm::l10n::pluralText("Generating \xC2\xB7 %d photo",
                                                         "Generating \xC2\xB7 %d photos", n)
                                        .c_str(),
                                    n)
                      : std::string(pm::l10n::tr("Idle")),
           [&](PMNanoInspectorLine& l) {
             l.valueBold = true;
             l.dotTint = generating ? tint::orange : tint::green;
           });
  if (generating && s.listingComplete) {
    doc.fact({},
             pm::l10n::format("%d visible \xC2\xB7 %d prefetch \xC2\xB7 %d batch \xC2\xB7 %d running",
                              s.visible, s.prefetch, s.batch, s.running),
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
  }
  doc.fact(pm::l10n::tr("Governor"),
           s.governorIdle ? pm::l10n::tr("Idle \xE2\x80\x94 full speed")
                          : pm::l10n::tr("Active \xE2\x80\x94 one job at a time"),
           [&](PMNanoInspectorLine& l) {
             l.dotTint = s.governorIdle ? tint::green : tint::yellow;
             l.help = pm::l10n::format("No input for %d s", s.idleSeconds);
           });
  if (rate_) {
    doc.fact(pm::l10n::tr("Rate"),
             pm::l10n::format("%s photos/s \xC2\xB7 last minute", formatFixed(*rate_, 1).c_str()));
  } else {
    doc.fact(pm::l10n::tr("Rate"), thumbnails_tab_detail::kDash,
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
  }
  if (cacheSize_) {
    CacheSource* cache = cacheSource();
    doc.fact(pm::l10n::tr("Cache"),
             pm::l10n::format("%s \xC2\xB7 %s images", formatByteCount(cacheSize_->first).c_str(),
                              pm::l10n::formatCount(cacheSize_->second).c_str()),
             [&](PMNanoInspectorLine& l) { l.help = cache ? cache->cacheDirectory() : std::string(); });
  } else {
    doc.fact(pm::l10n::tr("Cache"), pm::l10n::tr("measuring\xE2\x80\xA6"),
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
  }
}

void NanoInspectorThumbnailsTab::coverageRows(NanoInspectorDoc& doc, const std::vector<CoverageRow>& rows,
                                              int32_t level) {
  if (rows.empty()) {
    doc.fact({}, pm::l10n::tr("No favorite with a connected disk"),
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
    return;
  }
  for (const CoverageRow& row : rows) {
    // A missing total means no figures yet, which is different from 0: a total of 0 is printed as
    // "0 / 0".
    const std::string figures = row.total
                                    ? pm::l10n::format("%d / %d at %d px", row.covered, *row.total, level)
                                    : std::string(row.pending ? pm::l10n::tr("counting\xE2\x80\xA6")
                                                              : pm::l10n::tr("not indexed yet"));
    doc.text(row.name, 12, tint::primary, [&](PMNanoInspectorLine& l) {
      l.titleBold = true;
      l.help = row.path;
      l.detail = figures;
      l.detailTint = tint::secondary;
    });
    // An empty favourite gets no bar, which also keeps the division below from dividing by 0.
    if (row.total && *row.total > 0) {
      const int32_t total = *row.total;
      doc.add(PMInspectorLineKind::progress, {}, [&](PMNanoInspectorLine& l) {
        // More covered than total is held at a full bar; 45 of 60 gives 0.75 in orange.
        l.progress = double(std::min(row.covered, total)) / double(total);
        l.titleTint = row.covered >= total ? tint::green : tint::orange;
      });
    }
  }
}

void NanoInspectorThumbnailsTab::queueRows(NanoInspectorDoc& doc, const Snapshot& s) {
  if (s.rows.empty()) {
    doc.fact({}, pm::l10n::tr("Nothing queued"),
             [](PMNanoInspectorLine& l) { l.valueTint = tint::secondary; });
    return;
  }
  for (const QueueRow& row : s.rows) {
    doc.text(
        row.name, 10, tint::primary,
        [&](PMNanoInspectorLine& l) {
          l.indent = 8;
          l.help = row.path;
          l.detail = row.levels;
          l.trailing = row.fromScheduler ? pm::l10n::tr("batch")
                                         : (row.visible ? pm::l10n::tr("visible") : pm::l10n::tr("prefetch"));
          // Orange marks the cache's visible entries only; batch rows stay grey whatever their
          // visible flag holds.
          l.trailingTint = !row.fromScheduler && row.visible ? tint::orange : tint::secondary;
        },
        row.path);
  }
  if (s.more >= 1) {
    // The literal is split after the ellipsis because a hex escape takes in every hex digit that
    // follows, and the "a" of "and" would be read as part of it.
    doc.text(pm::l10n::format("\xE2\x80\xA6"
                              "and %d more",
                              s.more),
             10, tint::secondary, [](PMNanoInspectorLine& l) { l.indent = 8; });
  }
}

} // namespace pm::browser::inspector
