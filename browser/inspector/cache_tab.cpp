// SPDX-License-Identifier: GPL-3.0-or-later
// The Cache tab's refreshes and lines.
#include "browser/inspector/cache_tab.h"

#include "browser/inspector/inspector_format.h"
#include "foundation/path.h"
#include "model/selection_memory.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace pm::browser::inspector {

namespace cache_tab_detail {

std::optional<std::string> rememberedImage() {
  const pm::model::SelectionMemory* memory = selectionMemory();
  return memory ? memory->selectedImage() : std::nullopt;
}

} // namespace cache_tab_detail

void NanoInspectorCacheTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  if (cacheSource()) refreshCacheSummary();
  selectedPath_ = cache_tab_detail::rememberedImage();
  refresh();
  armTimer(++generation_);
}

void NanoInspectorCacheTab::stop() {
  ++generation_;
  changed_ = nullptr;
}

std::string NanoInspectorCacheTab::badgeText() {
  return summary_.empty() ? std::string("\xE2\x80\xA6") : summary_;
}

void NanoInspectorCacheTab::event(int change, const std::string&) {
  if (change != kCurrentItemChanged) return;
  selectedPath_ = cache_tab_detail::rememberedImage();
  refresh();
}

void NanoInspectorCacheTab::armTimer(int32_t generation) {
  repeatOnUiThread(
      kRefreshInterval, token_, [this, generation] { return generation == generation_ && changed_; },
      [this] { tick(); });
}

void NanoInspectorCacheTab::tick() {
  refresh();
  if (++ticks_ % kSummaryEvery == 0 && cacheSource()) refreshCacheSummary();
}

void NanoInspectorCacheTab::refreshCacheSummary() {
  CacheSource* cache = cacheSource();
  auto post = uiThreadPost();
  if (summing_ || !post) return;
  summing_ = true;
  postStatusWork([this, token = std::weak_ptr<bool>(token_), cache, post = std::move(post)] {
    const int64_t count = cache->cachedSourceCount();
    const int64_t bytes = cache->diskUsageBytes();
    post([this, token, count, bytes] {
      if (token.expired()) return;
      summing_ = false;
      // Kept even when the tab was stopped meanwhile: the next start shows it at once.
      summary_ = pm::l10n::pluralFormat("%s image \xC2\xB7 %s \xC2\xB7 no limit", "%s images \xC2\xB7 %s \xC2\xB7 no limit",
                                        int32_t(std::min<int64_t>(count, INT32_MAX)),
                                        pm::l10n::formatCount(count).c_str(), formatByteCount(bytes).c_str());
      if (changed_) changed_();
    });
  });
}

void NanoInspectorCacheTab::refresh() {
  if (!selectedPath_) {
    levels_.clear();
    queueText_.clear();
    if (changed_) changed_();
    return;
  }
  CacheSource* cache = cacheSource();
  SchedulerSource* scheduler = schedulerSource();
  if (!cache || !scheduler) return;
  postStatusWork([this, token = std::weak_ptr<bool>(token_), cache, scheduler, path = *selectedPath_,
                  post = uiThreadPost()] {
    std::vector<CacheLevelStatus> levels = cache->levelStatus(path);
    const CacheWorkCounts counts = cache->workCounts();
    const int pending = scheduler->pendingCount();
    std::vector<std::string> paths = cache->queuedPaths();
    for (std::string& p : scheduler->upcomingPhotos()) paths.push_back(std::move(p));
    const int64_t queued = int64_t(pending) + counts.single + counts.batch;
    const bool active = queued != 0 || counts.inFlight > 0;
    if (!post) return;
    post([this, token, levels = std::move(levels), paths = std::move(paths), queued, active]() mutable {
      if (token.expired() || !changed_) return;
      levels_ = std::move(levels);
      queueText_ = active ? "queue " + std::to_string(queued) : std::string();
      queuedPaths_ = std::move(paths);
      changed_();
    });
  });
}

void NanoInspectorCacheTab::build(NanoInspectorDoc& doc) {
  if (!selectedPath_) {
    doc.text(pm::l10n::tr("No image selected"), 0, tint::secondary);
    return;
  }
  doc.add(PMInspectorLineKind::header, pm::path::lastComponent(*selectedPath_),
          [](PMNanoInspectorLine& l) { l.fontSize = 12; });
  for (const CacheLevelStatus& level : levels_) {
    const bool made = level.usable;
    doc.fact(pm::l10n::format("%d px", int(pm::cache::pixelsOf(level.resolution))),
             made ? formatByteCount(level.byteSize) : std::string(pm::l10n::tr("not generated")),
             [&](PMNanoInspectorLine& l) {
               l.symbol = made ? "checkmark.circle.fill" : "circle.dashed";
               l.symbolTint = made ? tint::green : tint::secondary;
               l.valueTint = made ? tint::primary : tint::secondary;
               if (made && level.modified) l.detail = formatClockTime(*level.modified);
             });
  }
  if (!queueText_.empty())
    doc.text(queueText_, 10, tint::secondary, [](PMNanoInspectorLine& l) { l.monospaced = true; });
  for (const std::string& path : queuedPaths_) {
    doc.text(path, 10, tint::secondary, [](PMNanoInspectorLine& l) {
      l.monospaced = true;
      l.keepEnd = true;
    });
  }
}

} // namespace pm::browser::inspector
