// SPDX-License-Identifier: GPL-3.0-or-later
// The selection snapshot of a file command and its second look before the command acts.
#include "export/selection_snapshot.h"

#include "browser/services/browser_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"

namespace pm::exportsvc {

namespace {

// Where the view comes from; UI thread only, like every reader of the folder model.
std::function<FolderView()>& viewSource() {
  static std::function<FolderView()> source;
  return source;
}

FolderView browserFolderView() {
  FolderView view;
  const pm::model::FolderManager* model = pm::browser::services().folderManager;
  if (!model) return view;
  view.folder = model->currentFolder();
  view.showsSubfolders = model->showSubfolders();
  view.filtersOn = model->hasActiveFilters();
  view.searchShown = model->searchPresented();
  return view;
}

// The folder's last component in the log's quotes, "none" without a folder.
std::string quotedFolderName(const std::optional<std::string>& folder) {
  return "\"" + (folder ? pm::path::lastComponent(*folder) : std::string("none")) + "\"";
}

} // namespace

FolderView currentFolderView() {
  const std::function<FolderView()>& source = viewSource();
  return source ? source() : browserFolderView();
}

void setFolderViewSource(std::function<FolderView()> source) {
  viewSource() = std::move(source);
}

SelectionSnapshot::SelectionSnapshot(std::string command_, std::vector<std::string> paths_)
    : command(std::move(command_)), paths(std::move(paths_)) {
  const FolderView view = currentFolderView();
  folder = view.folder;
  looseListing = view.showsSubfolders || view.filtersOn || view.searchShown || !view.folder ||
                 !pm::path::isDirectory(*view.folder);
}

bool selectionStillValid(const SelectionSnapshot& snapshot) {
  const std::optional<std::string> current = currentFolderView().folder;
  const bool sameFolder = snapshot.folder && current ? pm::path::samePath(*snapshot.folder, *current)
                                                     : !snapshot.folder && !current;
  if (!sameFolder) {
    logIgnoredCommand(snapshot, "the folder changed from " + quotedFolderName(snapshot.folder) + " to " +
                                    quotedFolderName(current));
    return false;
  }
  if (snapshot.looseListing || !current) return true;
  for (const std::string& path : snapshot.paths) {
    const std::string own = pm::path::parent(path);
    if (pm::path::samePath(own, *current)) continue;
    logIgnoredCommand(snapshot, "\"" + pm::path::lastComponent(path) + "\" is not in " +
                                    quotedFolderName(current) + " but in " + quotedFolderName(own));
    return false;
  }
  return true;
}

void logIgnoredCommand(const SelectionSnapshot& snapshot, const std::string& reason) {
  pm::log::write("app", "command ignored: " + reason + " — " + snapshot.command + " on " +
                            std::to_string(snapshot.paths.size()) + " file(s) not run");
}

} // namespace pm::exportsvc
