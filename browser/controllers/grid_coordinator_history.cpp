// SPDX-License-Identifier: GPL-3.0-or-later
// The photo menu's "History" submenu: the saved develop versions of a photo, and going back to
// one after a confirmation.
#include "browser/controllers/editor_history.h"
#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/grid_guards.h"
#include "win/shell/l10n.h"

namespace pm::browser {

// The submenu starts with a disabled, ticked "Current" line and a separator. After them comes one
// row per saved version, or a single disabled line when there are none.
std::vector<PMMenuItem> GridCoordinator::historyMenuItems(const std::string& path) {
  std::vector<PMMenuItem> items;
  PMMenuItem current;
  current.title = pm::l10n::tr(std::string("Current"));
  current.enabled = false;
  current.checked = true;
  items.push_back(std::move(current));
  PMMenuItem separator;
  separator.separator = true;
  items.push_back(std::move(separator));

  const std::vector<pm::editor::HistoryVersion> versions = pm::editor::historyVersions(path);
  if (versions.empty()) {
    PMMenuItem none;
    none.title = pm::l10n::tr(std::string("No previous versions"));
    none.enabled = false;
    items.push_back(std::move(none));
    return items;
  }
  for (const pm::editor::HistoryVersion& version : versions) {
    PMMenuItem row;
    row.title = version.label; // a date, not translated
    // The row only carries the two commands below it; performMenuAction has no branch for this id.
    row.id = "history-row";
    PMMenuItem revert;
    revert.title = pm::l10n::tr(std::string("Revert to This Version…"));
    // The version key travels inside the id. performMenuAction cuts the prefix off again, so the
    // text before the key must match the one tested there.
    revert.id = "history-revert:" + version.key;
    PMMenuItem branch;
    branch.title = pm::l10n::tr(std::string("Create a New Version from This"));
    branch.id = "history-branch:" + version.key;
    row.children = {std::move(revert), std::move(branch)};
    items.push_back(std::move(row));
  }
  return items;
}

void GridCoordinator::revertToHistoryVersion(const std::string& path, const std::string& key) {
  // The menu id holds only the key, so the label is looked up again for the question. The restore
  // itself goes by key.
  std::string label;
  for (const pm::editor::HistoryVersion& version : pm::editor::historyVersions(path))
    if (version.key == key) {
      label = version.label;
      break;
    }
  // Declining leaves here before anything has been written.
  if (!showAlert(pm::l10n::format("Revert to the version of %s?", label.c_str()),
                 pm::l10n::tr(std::string("The current develop settings will be replaced.")), true, true))
    return;
  // Success ends silently; the alert below is shown only when the version could not be restored.
  if (pm::editor::revertToVersion(path, key)) return;
  showAlert(pm::l10n::tr(std::string("The version could not be restored")),
            pm::l10n::tr(std::string("The photo is read-only, or the version file is no longer readable.")),
            true, false);
}

} // namespace pm::browser
