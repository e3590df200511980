// SPDX-License-Identifier: GPL-3.0-or-later
// The Cache tab: the selected photo's four cache levels (made or not, size, time), the thumbnail
// work waiting and the photos it is for; its badge sums up the whole cache. The figures are read
// on the status worker once a second while the tab is shown, the badge's sum (a walk of the whole
// cache folder) at start and every few seconds after, so that it follows the cache filling;
// build only formats them.
// UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/inspector_sources.h"
#include "browser/inspector/inspector_workers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

class NanoInspectorCacheTab : public NanoInspectorTab {
public:
  // Seconds between two refreshes while the tab is shown.
  static constexpr double kRefreshInterval = 1.0;
  // Refreshes between two sums of the whole cache: the walk costs a stat per level file.
  static constexpr int32_t kSummaryEvery = 5;

  void start(std::function<void()> changed) override;
  // Ends the refresh chain; results that arrive later are dropped.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // "<n> images · <size> · no limit" (one image: "1 image") once the cache has been summed up, else "…".
  std::string badgeText() override;
  // A new current item (kCurrentItemChanged) reads the selection again and refreshes.
  void event(int change, const std::string& path) override;

private:
  void refresh();
  void refreshCacheSummary();
  void armTimer(int32_t generation);
  void tick();

  std::optional<std::string> selectedPath_;
  std::vector<CacheLevelStatus> levels_;
  std::string queueText_; // "queue N" while work waits or runs
  std::vector<std::string> queuedPaths_;
  std::string summary_;
  bool summing_ = false; // a sum is on the status worker
  int32_t ticks_ = 0;
  std::function<void()> changed_;
  int32_t generation_ = 0; // of the refresh chain: a tick of an older chain does nothing
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
