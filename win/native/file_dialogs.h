// SPDX-License-Identifier: GPL-3.0-or-later
// File and folder pickers owned by the main window, and showing a path in the file manager.
// UI thread only; the pickers are modal.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pm::app {

struct FileDialogRequest {
  void* owner = nullptr; // the window the picker is modal over (a widget in it); null: the main window
  bool pickFolders = false;
  bool allowMultiple = false;
  // A save dialog: one path, which need not exist; replacing an existing file is confirmed in
  // the dialog. defaultName is the proposed file name.
  bool save = false;
  std::string defaultName;
  std::string title;   // empty keeps the toolkit's
  std::string okLabel; // empty keeps the toolkit's
  std::string initialFolder;
  // (name, pattern) filters offered in order; a pattern such as "*.dcp" matches ignoring letter
  // case, and "*.json;*.xmp" holds two. None: every file.
  std::vector<std::pair<std::string, std::string>> filters;
};

// The glob pattern that matches what pattern matches, ignoring letter case: each ASCII letter
// becomes a bracket of its two cases ("*.dcp" gives "*.[dD][cC][pP]").
std::string caseFreePattern(const std::string& pattern);

// The patterns of a filter's pattern text, split at ";" (empty pieces left out).
std::vector<std::string> splitFilterPatterns(const std::string& patterns);
// The chosen save path with ".extension" added when its file name has no extension (extension
// given without its dot; empty adds none).
std::string withDefaultExtension(const std::string& path, const std::string& extension);

// Shows the picker; true when at least one path was chosen (out is emptied first).
bool runFileDialog(const FileDialogRequest& request, std::vector<std::string>& out);
// One folder, normalised; false when cancelled.
bool pickFolder(const std::string& initialFolder, std::string& out);

// How a path is shown in the file manager.
struct FileManagerTarget {
  enum Kind { none, showItem, openFolder };
  Kind kind = none;
  std::string path; // the item to select, or the folder to open
};
// An existing path is shown selected in its folder; a missing one opens the nearest folder it
// names (itself or its parent) when that exists; otherwise nothing.
FileManagerTarget fileManagerTarget(const std::string& path);

// Shows the path in the file manager: the desktop's FileManager1 service selects the item, else
// the folder is opened with the default application. Failures are logged.
void showInFileManager(const std::string& path);

} // namespace pm::app
