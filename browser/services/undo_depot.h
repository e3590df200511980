// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo's depot: two bounded stacks of gestures (sidecar rewrites recorded by the
// sidecar layer's undo recorder, and files that a command created), applied backwards or
// forwards on the UI thread. Before a sidecar is rewritten its bytes on disk must still be what
// the gesture left; created files go to the Trash and come back from it.
//
// Everything here runs on the UI thread, except captureImplicitly and the fields guarded by
// implicitLock (browser_undo.cpp). Nothing of it survives a restart.
#pragma once

#include "browser/controllers/file_operations.h"
#include "xmp/undo_store.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser {

// Where a created file and its sidecar went in the Trash. Shared by a stored entry and every
// inverse made from it, so what an undo learned is there for the redo.
struct TrashSlot {
  std::optional<fileops::RecycledItem> file;
  std::optional<fileops::RecycledItem> sidecar;
};

// One file that a command created.
struct DepotFile {
  std::string path;
  std::shared_ptr<TrashSlot> slot;
  // True: applying the entry leaves the file in place (takes it back from the Trash). False:
  // applying it moves the file to the Trash.
  bool present = true;

  bool bringBack() const;
  bool sendToRecycleBin() const;
};

// One undoable gesture, stored in its forward (redo) form: each change's `after` is what a redo
// writes, its `before` what must be on disk first.
struct DepotEntry {
  std::string title;
  std::vector<pm::xmp::SidecarUndoChange> changes;
  std::vector<DepotFile> files;
  // The step's place in the order of the user's steps (pm::xmp::nextUndoSequence): a gesture
  // whose commit comes late still goes below the steps that followed it.
  uint64_t sequence = 0;
};

class UndoDepot {
public:
  static constexpr std::size_t kDepth = 25;

  // Made on first use, never freed.
  static UndoDepot& instance();

  // UI thread only.
  std::vector<DepotEntry> undoStack; // oldest first
  std::vector<DepotEntry> redoStack; // oldest first
  // The last file moved to the Trash, which is kept out of undo: while no step was made after it,
  // the next undo says why it brings nothing back instead of beeping or taking back an older step.
  // A step made later, or that undo, forgets it.
  std::optional<std::string> trashed; // its name
  size_t trashedAbove = 0;            // the undo list's length when it went to the Trash

  std::mutex implicitLock;
  std::shared_ptr<pm::xmp::SidecarUndoTransaction> implicitGesture; // guarded by implicitLock
  bool installed = false;
};

// Pushes a gesture (also the end of a recorded gesture's way to the UI thread) at its place by
// sequence, newest on top; an empty one, or one arriving while the services stop, is dropped.
void registerGesture(DepotEntry entry);
// Has the snapshot store swept, on the utility queue, of what no entry names.
void pruneDepot();
// The sidecar layer's implicit-capture hook: writes outside a gesture join one "Change" per turn
// of the UI thread.
void captureImplicitly(const std::string& photoPath);
// A photo was renamed with its companions: the steps that name it, its sidecars or a created file
// at its old path name the new ones, so that what was done to it before stays undoable. A rename
// is not a step of its own. UI thread.
void followRename(const fileops::RenamedFiles& renamed);

namespace detail {
// Tests only: called with the sidecar path after a step's check found the sidecar as expected
// and before it is rewritten (an empty function removes it).
void setUndoCheckHook(std::function<void(const std::string& sidecarPath)> hook);
// Empties both stacks, drops an open implicit gesture and forgets the installation (tests).
void resetUndoForTesting();
} // namespace detail

} // namespace pm::browser
