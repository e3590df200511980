// SPDX-License-Identifier: GPL-3.0-or-later
// The commands the context menu dispatches whose work belongs to the rating, rotation, export,
// history, duplicate and rename commands: until those are built each logs its call.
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

void GridCoordinator::writeRating(int32_t, const std::vector<std::string>& paths) {
  pendingCommand("writeRating", firstOf(paths));
}
void GridCoordinator::writeLabel(const std::optional<std::string>&, const std::vector<std::string>& paths) {
  pendingCommand("writeLabel", firstOf(paths));
}
void GridCoordinator::rotate(const std::vector<std::string>& paths, int32_t) {
  pendingCommand("rotate", firstOf(paths));
}
void GridCoordinator::convertTargets(const std::string& clickedPath) {
  pendingCommand("convertTargets", clickedPath);
}
void GridCoordinator::quickExportTargets(const std::string& clickedPath) {
  pendingCommand("quickExportTargets", clickedPath);
}
std::vector<PMMenuItem> GridCoordinator::historyMenuItems(const std::string& path) {
  pendingCommand("historyMenuItems", path);
  return {};
}
void GridCoordinator::revertToHistoryVersion(const std::string& path, const std::string&) {
  pendingCommand("revertToHistoryVersion", path);
}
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
