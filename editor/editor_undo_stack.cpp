// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host's undo and redo lists.
#include "editor/editor_undo_stack.h"

// During undo or redo the running action calls this to register its inverse. In a redo that entry
// lands on the undo list, and the remaining redo entries survive.
void PMEditorUndoStack::registerUndo(std::function<void()> action) {
  if (!action) return;
  (undoing_ ? redoList_ : undoList_).push_back({std::move(action), {}});
  if (!undoing_ && !redoing_) redoList_.clear();
}

void PMEditorUndoStack::setActionName(const std::string& name) {
  std::vector<PMEditorUndoEntry>& list = undoing_ ? redoList_ : undoList_;
  if (!list.empty()) list.back().name = name;
}

void PMEditorUndoStack::runLast(std::vector<PMEditorUndoEntry>& from, std::vector<PMEditorUndoEntry>& to,
                                bool& flag) {
  if (undoing_ || redoing_ || from.empty()) return;
  // Taken off the list before it runs, so an action that calls removeAllActions doesn't destroy
  // the function being executed.
  PMEditorUndoEntry entry = std::move(from.back());
  from.pop_back();
  // Marks where the action's own entries begin: with two entries already in the list, naming
  // starts at index 2 and older unnamed ones stay as they are.
  const size_t mark = to.size();
  flag = true;
  // The flag is cleared whatever the action does, so a failed action leaves the stack usable.
  struct Clear {
    bool& f;
    ~Clear() { f = false; }
  } clear{flag};
  if (entry.action) entry.action();
  for (size_t i = mark; i < to.size(); ++i)
    if (to[i].name.empty()) to[i].name = entry.name;
}

void PMEditorUndoStack::undo() {
  runLast(undoList_, redoList_, undoing_);
}

void PMEditorUndoStack::redo() {
  runLast(redoList_, undoList_, redoing_);
}

// Leaves the flags alone, so an undo action that clears the lists and then registers its inverse
// still fills the redo list.
void PMEditorUndoStack::removeAllActions() {
  undoList_.clear();
  redoList_.clear();
}

std::string PMEditorUndoStack::lastUndoName() const {
  return undoList_.empty() ? std::string() : undoList_.back().name;
}

std::string PMEditorUndoStack::lastRedoName() const {
  return redoList_.empty() ? std::string() : redoList_.back().name;
}
