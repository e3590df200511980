// SPDX-License-Identifier: GPL-3.0-or-later
// The Search Index tab: the index's library counts, the readiness of the four on-device analysis
// parts, and the selected photo's index row; its badge says whether the index is empty, still
// indexing or analysing, or how many files it holds. Every figure is read on the status worker
// when the tab starts, on a new current item and whenever the indexer publishes a new status;
// only the last job's snapshot is applied. UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/controllers/search_records.h"
#include "browser/inspector/inspector_workers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

class NanoInspectorSearchIndexTab : public NanoInspectorTab {
public:
  // What one job reads.
  struct Snapshot {
    pm::search::SearchIndexerStatus status;
    pm::search::SearchIndexCounts counts;
    std::optional<pm::search::SearchImageRow> row;
    std::vector<pm::search::SearchTag> labels;
    bool ocrReady = false, peopleReady = false, similarReady = false, labelsReady = false;
    std::string ocrReason, peopleReason, similarReason, labelsReason;
    std::string ocrLanguage;
  };

  NanoInspectorSearchIndexTab();
  // Installs the tab as the search service's status handler and refreshes.
  void start(std::function<void()> changed) override;
  // Removes the status handler; snapshots that arrive later are dropped.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  std::string badgeText() override;
  // A new current item (17) reads the selection again and refreshes.
  void event(int change, const std::string& path) override;

private:
  void refresh();
  static void part(NanoInspectorDoc& doc, const std::string& title, bool ready, const std::string& detail);

  std::optional<std::string> selectedPath_;
  std::function<void()> changed_;
  int32_t generation_ = 0; // jobs posted; only the last one's snapshot is applied
  Snapshot state_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
