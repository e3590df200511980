// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host's undo and redo lists: named entries whose actions restore a develop; an
// action run by undo registers its inverse on the redo list and the other way round. Not shared
// between threads (the host's UI thread only).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct PMEditorUndoEntry {
  std::function<void()> action;
  std::string name; // empty until named
};

class PMEditorUndoStack {
public:
  // Appends to the redo list while undoing, else to the undo list; a new edit (neither undoing
  // nor redoing) empties the redo list. An empty action is ignored.
  void registerUndo(std::function<void()> action);
  // Names the last entry of the list registerUndo would use now; nothing when that list is empty.
  void setActionName(const std::string& name);
  // Run the last entry; the entries its action adds to the other list take its name when unnamed.
  // Nothing while an action runs or when the list is empty.
  void undo();
  void redo();
  void removeAllActions();
  std::string lastUndoName() const;
  std::string lastRedoName() const;
  bool canUndo() const { return !undoList_.empty(); }
  bool canRedo() const { return !redoList_.empty(); }
  size_t undoCount() const { return undoList_.size(); }
  size_t redoCount() const { return redoList_.size(); }
  bool undoing() const { return undoing_; }
  bool redoing() const { return redoing_; }

private:
  void runLast(std::vector<PMEditorUndoEntry>& from, std::vector<PMEditorUndoEntry>& to, bool& flag);

  std::vector<PMEditorUndoEntry> undoList_;
  std::vector<PMEditorUndoEntry> redoList_;
  bool undoing_ = false;
  bool redoing_ = false;
};
