// SPDX-License-Identifier: GPL-3.0-or-later
// The grid commands' alert, read-only refusal and folder guard.
#include "browser/controllers/grid_guards.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/panel_services.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/stand_ins.h"
#include "model/folder_manager.h"
#include "xmp/sidecar_manager.h"

namespace pm::browser {

namespace {

// Gives grid commands the checks they make before acting: asking the user, refusing paths in
// shared read-only folders, and confirming that a batch still matches the open folder. One static
// table of hooks decides how a box is shown and whether an agent is at work. A GridBatch records
// the open folder when it is constructed and stillApplies compares that record with the folder
// model later, so the batch has to be built before any wait during which the folder could change.
pm::model::FolderManager* guardFolderModel() {
  const PanelServices& p = panelServices();
  return p.folderModel ? p.folderModel() : nullptr;
}

std::string quotedComponent(const std::optional<std::string>& path) {
  return "\"" + (path ? pm::path::lastComponent(*path) : std::string("none")) + "\"";
}

} // namespace

// A function-local static is built on first use, so the table exists even for code that runs
// during static initialisation.
GuardHooks& guardHooks() {
  static GuardHooks hooks;
  return hooks;
}

void installGuardHooks(GuardHooks hooks) {
  GuardHooks& h = guardHooks();
  if (hooks.alertBox) h.alertBox = std::move(hooks.alertBox);
  if (hooks.isAgentActive) h.isAgentActive = std::move(hooks.isAgentActive);
  if (hooks.isDrivingCommand) h.isDrivingCommand = std::move(hooks.isDrivingCommand);
}

void resetGuardHooks() {
  guardHooks() = GuardHooks{};
}

namespace {
[[maybe_unused]] const bool guardHooksCensus =
    pm::standin::registerTable("grid guards", [](pm::standin::Names& out) {
      pm::standin::addEmpty(out, {{"showAlert", bool(guardHooks().alertBox)}});
    });
} // namespace

bool showAlert(const std::string& title, const std::string& message, bool warning, bool offerCancel) {
  const GuardHooks& h = guardHooks();
  // Tested before the box hook, so an installed modal box cannot block an agent's run.
  if (h.isAgentActive && h.isAgentActive()) {
    // An agent cannot answer a box: it reads a notice, and the question counts as cancelled.
    const std::string text = message.empty() ? title : title + " — " + message;
    if (GridCoordinator* coordinator = GridCoordinator::shared())
      coordinator->notice(text, warning);
    else
      pm::log::write("app", "alert (MCP, not shown): " + text);
    return false;
  }
  if (!h.alertBox) {
    pm::standin::announce("app", "showAlert");
    return false;
  }
  return h.alertBox(title, message, warning, offerCancel);
}

// Stops at the first refused path, so a large selection gives one notice. True tells the caller to
// drop the whole command; an empty list gives false.
bool GridCoordinator::refuseSharedReadOnly(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path);
    if (refusal.empty()) continue;
    notice(refusal, true);
    return true;
  }
  return false;
}

GridBatch::GridBatch(std::string name, std::vector<std::string> paths)
    : name_(std::move(name)), paths_(std::move(paths)) {
  pm::model::FolderManager* m = guardFolderModel();
  if (m) openFolder_ = m->currentFolder();
  const bool folderOnDisk = openFolder_ && pm::path::isDirectory(*openFolder_);
  // Decided once, at construction: in these views a file's parent need not be the current folder,
  // so stillApplies skips its check of each path.
  unbound_ = !folderOnDisk || (m && (m->showSubfolders() || m->isCatalogActive() || m->searchPresented()));
}

void GridBatch::logIgnored(const std::string& reason) const {
  pm::log::write("app", "command ignored: " + reason + " — " + name_ + " on " +
                            std::to_string(paths_.size()) + " file(s) not run");
}

bool GridBatch::stillApplies() const {
  if (const GuardHooks& h = guardHooks(); h.isDrivingCommand && h.isDrivingCommand()) return true;
  pm::model::FolderManager* m = guardFolderModel();
  std::optional<std::string> current;
  if (m) current = m->currentFolder();
  // Two absent folders count as the same; one absent and one present do not.
  const bool same =
      (!current && !openFolder_) || (current && openFolder_ && pm::path::samePath(*current, *openFolder_));
  if (!same) {
    logIgnored("the folder changed from " + quotedComponent(openFolder_) + " to " + quotedComponent(current));
    return false;
  }
  if (!current) return true;
  if (unbound_) return true;
  // One stray file refuses the whole batch: with /p/trip open, /p/trip/a.jpg passes, but
  // /p/trip/raw/b.jpg has the parent /p/trip/raw and ends the check.
  for (const std::string& path : paths_) {
    const std::string folder = pm::path::parent(path);
    if (pm::path::samePath(folder, *current)) continue;
    logIgnored("\"" + pm::path::lastComponent(path) + "\" is not in " + quotedComponent(current) +
               " but in " + quotedComponent(folder));
    return false;
  }
  return true;
}

} // namespace pm::browser
