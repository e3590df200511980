// SPDX-License-Identifier: GPL-3.0-or-later
// The selection a file command acts on, with the folder the browser showed when the command
// started: a command that asks the user first checks it again before it acts, so that it never
// acts on files of a folder the user has left meanwhile. UI thread only (it reads the folder model).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::exportsvc {

// What the browser's grid shows at a moment, as the snapshot reads it from the folder model.
struct FolderView {
  std::optional<std::string> folder; // the open folder; none when no folder is open
  bool showsSubfolders = false;      // pictures of subfolders are listed too
  bool filtersOn = false;            // a filter of the folder is switched on
  bool searchShown = false;          // a search result stands in place of the folder
};

// The browser's folder model as it is now; the empty view when there is none.
FolderView currentFolderView();

// Replaces where the view is read from (tests: a fake folder model); empty restores the browser's.
void setFolderViewSource(std::function<FolderView()> source);

struct SelectionSnapshot {
  std::string command;               // as the log names it: "Export", "Quick Export"
  std::vector<std::string> paths;    // the files the command acts on
  std::optional<std::string> folder; // the folder open when the snapshot was taken
  // The grid did not show exactly that folder's files (subfolders, filters, a search, no open
  // folder, or one that is no folder), so files of other folders may be selected.
  bool looseListing = false;

  SelectionSnapshot(std::string command, std::vector<std::string> paths);
};

// True when the command may go on; false after logging why not ("command ignored: …").
bool selectionStillValid(const SelectionSnapshot& snapshot);

// Logs "command ignored: " + reason + " — " + command + " on N file(s) not run" under "app".
void logIgnoredCommand(const SelectionSnapshot& snapshot, const std::string& reason);

} // namespace pm::exportsvc
