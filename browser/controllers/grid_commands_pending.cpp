// SPDX-License-Identifier: GPL-3.0-or-later
// The commands the context menu dispatches whose work belongs to the branch, duplicate and
// rename commands: until those are built each logs its call.
#include "browser/controllers/grid_coordinator.h"
#include "foundation/log.h"

namespace pm::browser {

namespace grid_commands_pending_detail {

void pendingCommand(const char* name, const std::string& detail) {
  pm::log::write("app", std::string("stand-in: pm::browser::GridCoordinator::") + name +
                            (detail.empty() ? "" : " " + detail));
}

std::string firstOf(const std::vector<std::string>& paths) {
  return paths.empty() ? std::string() : paths.front();
}

} // namespace grid_commands_pending_detail

using grid_commands_pending_detail::firstOf;
using grid_commands_pending_detail::pendingCommand;

void GridCoordinator::historyBranchAction(const std::string& path, const std::string&) {
  pendingCommand("historyBranchAction", path);
}
void GridCoordinator::duplicateImages(const std::vector<std::string>& paths) {
  pendingCommand("duplicateImages", firstOf(paths));
}
void GridCoordinator::promptRename(const std::string& path) {
  pendingCommand("promptRename", path);
}

} // namespace pm::browser
