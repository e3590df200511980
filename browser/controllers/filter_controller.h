// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel's controller: builds the panel's whole record from the folder model's catalog
// types and filter state and three folding preferences, and turns presses into ticks, folds and
// clears. It keeps no filter state of its own. UI thread only.
#pragma once

#include "nui/filter_panel.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PMNanoWindowStage;

namespace pm::model {
class FilterState;
enum class FilterSection : int;
} // namespace pm::model

namespace pm::browser {

class NanoFilterController : public PMNanoFilterPanelHost {
public:
  // One row as a group reads it from the model.
  struct RowSource {
    std::string key;
    std::string label;
    int32_t count = 0;
    bool selected = false;
  };
  struct GroupSpec {
    std::string id;
    const char* title = ""; // English
    pm::model::FilterSection section;
    std::function<std::vector<RowSource>(pm::model::FilterState&)> rows;
  };

  explicit NanoFilterController(PMNanoWindowStage* stage) : stage_(stage) {}
  ~NanoFilterController() override;
  NanoFilterController(const NanoFilterController&) = delete;
  NanoFilterController& operator=(const NanoFilterController&) = delete;

  // Becomes the stage's filter host, registers the observers and builds the first panel.
  void startServing();

  // The stage's press: kind 0 Catalog header, 1 Filter header, 2 group header (id: group id),
  // 3 row (id: group id + "|" + key); other kinds are not this panel's.
  void activate(int64_t action, const std::string& id, int64_t clicks) override {
    filterPanelDidPress(action, id, clicks);
  }
  void filterPanelDidPress(int64_t kind, const std::string& id, int64_t extra);

  // Rebuilds the panel now (nothing while the browser services hold no folder model).
  void refresh();
  // One refresh 80 ms after the first call of a burst.
  void refreshSoon();
  bool refreshPending() const { return refreshPending_; }

  // The nine filter groups the panel shows, in panel order (built once).
  static const std::vector<GroupSpec>& groupSpecs();

  // Labellers: display texts of row keys and group titles; unmatched keys stay as they are.
  static std::string dateRowLabel(const std::string& key);
  static std::string fileTypeRowLabel(const std::string& key);
  static std::string facetRowLabel(const std::string& key);
  static std::string plainRowLabel(const std::string& key);
  static std::string groupTitle(const std::string& title);
  // Every option-key glyph replaced by "Alt".
  static std::string altForOptionGlyph(const std::string& text);

private:
  void observeModels();
  void toggleRow(const std::string& id);

  PMNanoWindowStage* stage_ = nullptr; // not owned
  bool refreshPending_ = false;
  bool observing_ = false;
  // Cleared by the destructor so that posted refreshes and observers of a gone controller do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Creates the process-wide controller for the stage once; later calls do nothing.
void installFilterController(PMNanoWindowStage* stage);

} // namespace pm::browser
