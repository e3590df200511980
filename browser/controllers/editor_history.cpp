// SPDX-License-Identifier: GPL-3.0-or-later
// The editor history's stand-in and the forwarding to the installed object.
#include "browser/controllers/editor_history.h"

#include "foundation/stand_ins.h"

#include <atomic>

namespace pm::editor {

namespace editor_history_detail {

// Sends history and develop calls to the installed object, or to a base object that announces each
// call and answers with a failure value. The free functions at the end fetch the object through
// editorHistory() on every call, so an installation takes effect from the next call on.
void standInCall(const char* name, const std::string& detail) {
  pm::standin::announce("app", name, detail);
}

// The pointer is not owned: storing a new one deletes nothing, so an installed object must outlive
// its use here.
std::atomic<EditorHistoryBase*>& installedHistory() {
  static std::atomic<EditorHistoryBase*> installed{nullptr};
  return installed;
}

[[maybe_unused]] const bool editorHistoryCensus =
    pm::standin::registerTable("editor history", [](pm::standin::Names& out) {
      // The test looks at the pointer alone, not at which methods the installed object overrides.
      pm::standin::addWhenEmpty(out, !installedHistory().load(),
                                {"pm::editor::historyVersions", "pm::editor::revertToVersion",
                                 "pm::editor::writeHistoryVersionOnto", "pm::editor::followHistoryRename",
                                 "pm::editor::applyDevelopFromSidecarFile", "pm::editor::resetDevelopOf"});
    });

} // namespace editor_history_detail

std::vector<HistoryVersion> EditorHistoryBase::historyVersions(const std::string& photo) {
  editor_history_detail::standInCall("pm::editor::historyVersions", photo);
  return {};
}
bool EditorHistoryBase::revertToVersion(const std::string& photo, const std::string&) {
  editor_history_detail::standInCall("pm::editor::revertToVersion", photo);
  return false;
}
bool EditorHistoryBase::writeHistoryVersionOnto(const std::string&, const std::string& photo) {
  editor_history_detail::standInCall("pm::editor::writeHistoryVersionOnto", photo);
  return false;
}
void EditorHistoryBase::followHistoryRename(const std::string& oldPath, const std::string&) {
  editor_history_detail::standInCall("pm::editor::followHistoryRename", oldPath);
}
int EditorHistoryBase::applyDevelopFromSidecarFile(const std::string& sidecar,
                                                   const std::vector<std::string>&) {
  // The sidecar is not opened here, so the answer is 0, nothing written, and not kNoDevelopInFile,
  // which would claim something about its content.
  editor_history_detail::standInCall("pm::editor::applyDevelopFromSidecarFile", sidecar);
  return 0;
}
int EditorHistoryBase::resetDevelopOf(const std::vector<std::string>& photos) {
  // The first photo stands for the whole list in the announcement. front() on an empty vector is
  // undefined, hence the test.
  editor_history_detail::standInCall("pm::editor::resetDevelopOf", photos.empty() ? "" : photos.front());
  return 0;
}

EditorHistoryBase& editorHistory() {
  static EditorHistoryBase* standIn = new EditorHistoryBase; // lives for the process
  // Loaded once into a local, so the null test and the dereference see the same pointer even if an
  // install comes between them.
  EditorHistoryBase* installed = editor_history_detail::installedHistory().load();
  return installed ? *installed : *standIn;
}

// Only the pointer changes atomically. A call already running goes on in the old object, which
// must live until that call ends.
void installEditorHistory(EditorHistoryBase* service) {
  editor_history_detail::installedHistory().store(service);
}

std::vector<HistoryVersion> historyVersions(const std::string& photo) {
  return editorHistory().historyVersions(photo);
}
bool revertToVersion(const std::string& photo, const std::string& key) {
  return editorHistory().revertToVersion(photo, key);
}
bool writeHistoryVersionOnto(const std::string& versionFile, const std::string& photo) {
  return editorHistory().writeHistoryVersionOnto(versionFile, photo);
}
void followHistoryRename(const std::string& oldPath, const std::string& newPath) {
  editorHistory().followHistoryRename(oldPath, newPath);
}
int applyDevelopFromSidecarFile(const std::string& sidecar, const std::vector<std::string>& photos) {
  return editorHistory().applyDevelopFromSidecarFile(sidecar, photos);
}
int resetDevelopOf(const std::vector<std::string>& photos) {
  return editorHistory().resetDevelopOf(photos);
}

} // namespace pm::editor
