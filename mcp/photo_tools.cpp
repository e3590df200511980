// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family: registration, readiness, the hooks to the grid, the editor and the desktop,
// and the machinery of its batch edits (editable paths, the summary answer, the refresh).
#include "mcp/photo_tools.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/services/browser_services.h"
#include "browser/viewer/open_with.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/path.h"
#include "mcp/browser_tools.h"
#include "mcp/families.h"
#include "model/folder_manager.h"
#include "win/shell/services.h"
#include "xmp/sidecar_manager.h"

#include <mutex>

namespace pm::mcp {

using vxjson::JsonValue;

namespace {

std::mutex& photoHooksLock() {
  static std::mutex m;
  return m;
}

PhotoToolHooks& installedPhotoHooks() {
  static PhotoToolHooks h;
  return h;
}

pm::browser::GridCoordinator* installedGridCoordinator() {
  return pm::browser::GridCoordinator::shared();
}

} // namespace

void setPhotoToolHooks(PhotoToolHooks hooks) {
  std::lock_guard<std::mutex> g(photoHooksLock());
  installedPhotoHooks() = std::move(hooks);
}

PhotoToolHooks photoToolHooks() {
  namespace ow = pm::browser::openwith;
  PhotoToolHooks h;
  {
    std::lock_guard<std::mutex> g(photoHooksLock());
    h = installedPhotoHooks();
  }
  if (!h.gridExists) h.gridExists = [] { return installedGridCoordinator() != nullptr; };
  if (!h.gridHolds)
    h.gridHolds = [](const std::string& p) {
      return installedGridCoordinator() && !installedGridCoordinator()->itemIdForPath(p).empty();
    };
  if (!h.noteRotation)
    h.noteRotation = [](const std::string& p, int64_t turns) {
      if (installedGridCoordinator()) installedGridCoordinator()->noteRotation(p, turns);
    };
  if (!h.forgetLoadedXMP)
    h.forgetLoadedXMP = [](const std::string& p) {
      if (installedGridCoordinator()) installedGridCoordinator()->forgetLoadedXMP(p);
    };
  if (!h.forgetPathState)
    h.forgetPathState = [](const std::string& p) {
      if (installedGridCoordinator()) installedGridCoordinator()->forgetFolderFacts(p);
    };
  if (!h.resetXMP)
    h.resetXMP = [](const std::vector<std::string>& paths, std::vector<std::string>* errors) {
      return installedGridCoordinator() ? installedGridCoordinator()->resetXMP(paths, errors) : 0;
    };
  if (!h.duplicateImages)
    h.duplicateImages = [](const std::vector<std::string>& paths) {
      if (installedGridCoordinator()) installedGridCoordinator()->duplicateImages(paths);
    };
  if (!h.historyBranchAction)
    h.historyBranchAction = [](const std::string& p, const std::string& version) {
      if (installedGridCoordinator()) installedGridCoordinator()->historyBranchAction(p, version);
    };
  if (!h.rotate)
    h.rotate = [](const std::string& p, int turns, std::function<void()> beforeWrite,
                  std::function<void(bool, const std::string&)> completion) {
      pm::cache::MultiResolutionCache* cache = pm::browser::services().cache;
      if (!cache) {
        completion(false, "the thumbnail cache is not running");
        return;
      }
      cache->applyNondestructiveRotation(p, turns, false, std::move(beforeWrite), std::move(completion));
    };
  if (!h.editorPhoto)
    h.editorPhoto = [] { return pm::editor::isOpen() ? pm::editor::openPath() : std::string(); };
  if (!h.canEdit)
    h.canEdit = [](const std::string& p, std::string& reason) { return pm::editor::canEditPhoto(p, reason); };
  if (!h.showInFileManager) h.showInFileManager = [](const std::string& p) { pm::ui::showInFileManager(p); };
  if (!h.openAsDoubleClick)
    h.openAsDoubleClick = [](const std::vector<std::string>& p) { return ow::openFiles(p); };
  if (!h.opensInEditor) h.opensInEditor = [](const std::string& p) { return ow::opensInEditor(p); };
  if (!h.edit) h.edit = [](const std::string& p) { ow::edit(p); };
  if (!h.editTitle) h.editTitle = [](const std::string& p) { return ow::editLabel(p); };
  if (!h.openWithSystem)
    h.openWithSystem = [](const std::string& p, std::string* e) { return ow::openWithSystem(p, e); };
  if (!h.launch)
    h.launch = [](const std::string& app, const std::vector<std::string>& p, std::string* e) {
      return ow::launch(app, p, e);
    };
  return h;
}

// ---- Shared machinery

PathList editablePaths(const Args& args, std::string_view key) {
  PathList list = resolvePaths(args, key, true);
  if (!list.problem.empty()) return list;
  for (const std::string& path : list.paths) {
    const std::string reason = pm::xmp::sharedReadOnlyRefusal(path);
    if (reason.empty()) continue;
    list.problem = "Refused: " + fileName(path) + " — " + reason;
    list.paths.clear();
    return list;
  }
  return list;
}

std::string selectionNoteOf(const PathList& list) {
  return list.fromSelection ? selectionNote(list) : std::string();
}

ToolResult batchResult(const std::string& verb, const std::vector<std::string>& touched,
                       const std::string& undoName, const std::vector<std::string>& failed) {
  const size_t n = touched.size();
  std::string text = verb + " " + std::to_string(n) + " photo" + (n == 1 ? "" : "s");
  if (!touched.empty()) text += " (" + namesList(touched, 6) + ")";
  text += ".";
  const bool namesUndo = !undoName.empty() && !touched.empty();
  if (namesUndo) text += " Undo: Edit ▸ Undo «" + undoName + "» (the undo tool).";
  if (!failed.empty()) {
    text += " Failed:";
    for (const std::string& f : failed) text += " " + f + ";";
  }
  ToolResult r;
  r.addText(std::move(text));
  JsonValue o = JsonValue::object();
  o.set("touched", stringArray(touched));
  o.set("failed", stringArray(failed));
  o.set("undo", namesUndo ? JsonValue::fromString(undoName) : JsonValue::null());
  r.addJson(o);
  r.isError = touched.empty() && !failed.empty();
  return r;
}

void refreshAfterSidecarEdit(const std::vector<std::string>& paths) {
  if (!pm::browser::isRunning()) return;
  const PhotoToolHooks h = photoToolHooks();
  const bool gridThere = h.gridExists();
  for (const std::string& path : paths) {
    pm::xmp::forgetCachedMetadata(path);
    if (gridThere) h.forgetLoadedXMP(path);
  }
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  if (!fm) return;
  if (!fm->ownXMPEdits().empty()) fm->flushPendingOwnXMPEdits();
  fm->sidecarsChanged(paths);
  fm->rescanNow();
}

std::string editorRefusal(const std::vector<std::string>& paths, const std::string& prefix,
                          const std::string& tail) {
  const std::string open = photoToolHooks().editorPhoto();
  if (open.empty()) return {};
  for (const std::string& path : paths)
    if (pm::path::samePath(path, open)) return prefix + fileName(path) + tail;
  return {};
}

// ---- The family

std::string PhotoTools::notReady() const {
  return pm::browser::isRunning() ? std::string() : kWindowNotReady;
}

void registerPhotoTools() {
  static PhotoTools* tools = new PhotoTools();
  registerProvider(tools);
}

} // namespace pm::mcp
