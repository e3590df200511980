// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's undo and redo lists with actions that register their inverse, as the host's do.
#include "editor/editor_undo_stack.h"

#include <gtest/gtest.h>

namespace {

// A value that the stack's actions set, each registering the inverse as the host's restore does.
struct Model {
  PMEditorUndoStack stack;
  int value = 0;
  void set(int next, const std::string& name) {
    const int previous = value;
    stack.registerUndo([this, previous, name] { set(previous, name); });
    stack.setActionName(name);
    value = next;
  }
};

} // namespace

TEST(EditorUndoStack, UndoAndRedoKeepNamesAndOlderRedoEntries) {
  Model m;
  m.set(1, "Exposure");
  m.set(2, "Crop");
  m.set(3, "Tint");
  EXPECT_EQ(m.stack.lastUndoName(), "Tint");
  m.stack.undo();
  m.stack.undo();
  EXPECT_EQ(m.value, 1);
  EXPECT_EQ(m.stack.lastRedoName(), "Crop");
  EXPECT_EQ(m.stack.redoCount(), 2u);
  m.stack.redo();
  EXPECT_EQ(m.value, 2);
  EXPECT_EQ(m.stack.lastUndoName(), "Crop");
  EXPECT_EQ(m.stack.lastRedoName(), "Tint") << "the older redo entry stays";
  m.stack.undo();
  m.set(5, "Exposure"); // a new edit empties the redo list
  EXPECT_EQ(m.stack.redoCount(), 0u);
  EXPECT_EQ(m.stack.lastUndoName(), "Exposure");
  EXPECT_EQ(m.stack.undoCount(), 2u);
}

TEST(EditorUndoStack, EdgeCases) {
  Model m;
  EXPECT_EQ(m.stack.lastUndoName(), "");
  EXPECT_EQ(m.stack.lastRedoName(), "");
  m.stack.undo(); // nothing to undo
  m.stack.setActionName("nothing");
  EXPECT_EQ(m.stack.undoCount(), 0u);
  m.set(1, "A");
  m.stack.undo();
  ASSERT_EQ(m.stack.redoCount(), 1u);
  m.stack.registerUndo({}); // an empty action changes nothing
  EXPECT_EQ(m.stack.redoCount(), 1u);
  EXPECT_EQ(m.stack.undoCount(), 0u);
  // An action that calls undo from inside does nothing more.
  PMEditorUndoStack s;
  int runs = 0;
  s.registerUndo([&] {
    ++runs;
    s.undo();
  });
  s.registerUndo([&] {
    ++runs;
    s.undo();
  });
  s.undo();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(s.undoCount(), 1u);
  EXPECT_FALSE(s.undoing());
  s.removeAllActions();
  EXPECT_FALSE(s.canUndo());
  EXPECT_FALSE(s.canRedo());
}

TEST(EditorUndoStack, AnActionThatThrowsLeavesTheStackUsable) {
  PMEditorUndoStack s;
  s.registerUndo([] { throw std::runtime_error("restore failed"); });
  EXPECT_THROW(s.undo(), std::runtime_error);
  EXPECT_FALSE(s.undoing());
  int ran = 0;
  s.registerUndo([&] { ++ran; });
  s.undo();
  EXPECT_EQ(ran, 1);
}
