// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's cells by identifier and by path, the grid's current cell and multi-selection, and
// the translation between them and the folder model's selection memory: the current cell after
// a new list, the first cell when nothing else applies, and the paths a grid command acts on.
// UI thread only.
#pragma once

#include "model/image_file.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::model {

class SelectionMemory;

// One cell of the grid's list.
struct GridItemEntry {
  std::string id; // BrowserItem::identifier: "folder-" or "image-" and the path
  bool isFolder = false;
  std::string name; // last component of the path
  std::string path;
  std::string key; // the path's comparison key
};

// The list's cells with hash look-ups by identifier and by path key; a key listed twice finds
// its later cell.
class GridItemIndex {
public:
  const std::vector<GridItemEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }

  bool containsId(const std::string& id) const { return indexOfId(id).has_value(); }
  std::optional<size_t> indexOfId(const std::string& id) const;
  std::optional<std::string> idForImagePath(const std::string& path) const;
  std::optional<std::string> idForFolderPath(const std::string& path) const;
  // The cell of an identifier, or null.
  const GridItemEntry* entryForId(const std::string& id) const;

  // Positions of entries by one of their texts: open addressing over positions, so a list of
  // 100,000 cells costs three arrays of integers instead of maps of copied keys.
  class PositionTable {
  public:
    // Enters every entry that `use` accepts under text(entry); a text entered twice finds the later.
    template <class Use, class Text>
    void build(const std::vector<GridItemEntry>& entries, Use use, Text text);
    template <class Text>
    std::optional<size_t> find(const std::vector<GridItemEntry>& entries, std::string_view key,
                               Text text) const;

  private:
    std::vector<uint32_t> slots_; // position + 1; 0 is an empty slot
    size_t mask_ = 0;
  };

private:
  friend GridItemIndex buildGridItemIndex(const std::vector<BrowserItem>& items);
  std::vector<GridItemEntry> entries_;
  PositionTable byId_;
  PositionTable imageByKey_;
  PositionTable folderByKey_;
};

GridItemIndex buildGridItemIndex(const std::vector<BrowserItem>& items);

// What the selection state tells the grid coordinator.
struct GridSelectionListener {
  // A new current cell chosen by the state itself (the first cell).
  std::function<void(const GridItemEntry& entry)> currentItemChanged;
  // The selection the view should show.
  std::function<void(const std::vector<std::string>& ids)> selectionChanged;
};

// What reconcileAfterUpdate asks of the grid coordinator.
struct GridReconcileResult {
  std::optional<std::string> reveal; // normalised path of a cell to scroll to
  bool selectFirst = false;
};

// The grid coordinator's index of the list shown and its current cell and multi-selection.
class GridSelectionState {
public:
  GridSelectionListener listener;

  // A new list is shown: keeps the current cell and the selected cells the list still has
  // (telling the listener once when some selected cells went away).
  void setItems(GridItemIndex index);
  // The same with an index shared with its builder (never changed once built).
  void setItems(std::shared_ptr<const GridItemIndex> index);
  // The view's current cell; an identifier the list does not have counts as none.
  void setCurrent(const std::optional<std::string>& id);
  // The view's multi-selection, in the view's order (repeats kept once).
  void setSelected(const std::vector<std::string>& ids);
  // The selected cells, else the current cell alone, else none.
  std::vector<std::string> currentIds() const;
  void notifySelection() const;
  // Selects the first cell when no hold waits, no cell is current and the list has one.
  bool selectFirstIfIdle(bool renameHoldApplies, bool listHoldPending);
  // After the view took the new list: handles a new reveal request once, else follows the
  // selection memory's photo or folder.
  GridReconcileResult reconcileAfterUpdate(const std::optional<std::string>& revealRequest,
                                           const SelectionMemory& selection);

  const GridItemIndex& index() const { return *index_; }
  // The index itself, to keep it beyond the next list.
  const std::shared_ptr<const GridItemIndex>& sharedIndex() const { return index_; }
  const std::optional<std::string>& current() const { return current_; }
  int revision() const { return revision_; }
  const std::vector<std::string>& selected() const { return selectedOrder_; }
  const std::optional<std::string>& lastReveal() const { return lastReveal_; }

  // Transient values of the grid coordinator, reset by every new list.
  std::string pendingText;
  int pendingCount = 0;
  int pendingTries = 0;

private:
  std::shared_ptr<const GridItemIndex> index_ = std::make_shared<const GridItemIndex>();
  std::optional<std::string> current_;
  int revision_ = 0;
  std::vector<std::string> selectedOrder_;
  std::unordered_set<std::string> selectedSet_;
  std::optional<std::string> lastReveal_;
};

// The view's current cell becomes the memory's selected folder or photo.
void forwardCurrentItem(SelectionMemory& selection, const GridItemEntry& entry);
// The view's selected cells become the memory's multi-selection: their photos' paths in order
// (folders and unknown identifiers left out), none when only one photo is left.
void forwardMultiSelection(SelectionMemory& selection, const GridItemIndex& index,
                           const std::vector<std::string>& ids);

// The paths a grid command acts on: the view's selected photos the model lists, else the
// memory's multi-selection around the current photo, else the current photo when listed.
// isListed answers for a path key; noImages is set when the model lists no photos.
std::vector<std::string> commandTargetPaths(const SelectionMemory& selection,
                                            const std::vector<std::string>& viewSelectedPaths,
                                            const std::function<bool(const std::string& key)>& isListed,
                                            bool noImages);
// The targets when they hold the clicked photo, else the clicked photo alone.
std::vector<std::string> targetsIncluding(const std::vector<std::string>& targets,
                                          const std::string& clicked);

} // namespace pm::model
