// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in bodies of the offline shadow as the folder model sees it.
#include "model/folder_manager_offline_shadow.h"

#include "model/work_queues.h"

namespace pm::model {

std::optional<OfflineListing> FolderManagerOfflineShadow::offlineListing(const std::string& folder) {
  logStandIn("FolderManagerOfflineShadow::offlineListing", folder);
  return std::nullopt;
}
void FolderManagerOfflineShadow::record(const std::string& folder, const std::vector<BrowserItem>&) {
  logStandIn("FolderManagerOfflineShadow::record", folder);
}
// A null list is dropped without a log line. Otherwise the call goes through the virtual record,
// so a subclass that overrides only record also receives shared listings, on the caller's thread
// and before this returns.
void FolderManagerOfflineShadow::recordShared(const std::string& folder,
                                              std::shared_ptr<const std::vector<BrowserItem>> items) {
  if (items) record(folder, *items);
}
std::optional<std::string> FolderManagerOfflineShadow::volumeArrived(const std::string& mountPoint) {
  logStandIn("FolderManagerOfflineShadow::volumeArrived", mountPoint);
  return std::nullopt;
}
void FolderManagerOfflineShadow::volumeRemoved(const std::string& mountPoint) {
  logStandIn("FolderManagerOfflineShadow::volumeRemoved", mountPoint);
}
// The completion runs inside this call, before it returns, so the caller's state must be ready for
// it beforehand; an empty function is accepted.
void FolderManagerOfflineShadow::reconcile(const std::string& mountPoint, std::function<void()> done) {
  logStandIn("FolderManagerOfflineShadow::reconcile", mountPoint);
  // Nothing to reconcile: the completion is still delivered.
  if (done) done();
}
void FolderManagerOfflineShadow::warmTree(const std::vector<std::string>&) {
  logStandIn("FolderManagerOfflineShadow::warmTree");
}

} // namespace pm::model
