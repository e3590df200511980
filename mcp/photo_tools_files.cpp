// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family's file tools: the Trash, rename, aliases and the develop history, through the
// grid's own file operations and commands.
#include "browser/controllers/browser_services.h"
#include "browser/controllers/editor_history.h"
#include "browser/controllers/file_operations.h"
#include "browser/services/browser_services.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/browser_tools.h"
#include "mcp/confinement.h"
#include "mcp/photo_tools.h"
#include "mcp/protocol.h"
#include "model/folder_manager.h"
#include "model/selection_holds.h"
#include "win/shell/l10n.h"
#include "win/shell/shell_utils.h"
#include "win/shell/ui_thread.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::mcp {

using vxjson::JsonValue;
namespace fileops = pm::browser::fileops;

// ---- Folder listings

std::vector<std::string> listFolderFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that can't be opened gives the same empty list as an empty one; callers get no
  // separate error.
  if (!dir) return names;
  // The descriptor belongs to the DIR stream and is closed with it by closedir, so it must not be
  // closed on its own.
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Each name is examined relative to the open folder and without following links, so a symbolic
    // link counts as a link and is left out, like subfolders. An entry that vanishes between
    // readdir and this call is skipped too.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  // The order is a promise to the callers: newFilesSince and branchDone search these lists with
  // binary_search, which needs them sorted.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> newFilesSince(const std::vector<std::string>& folders,
                                       const std::vector<std::vector<std::string>>& snapshots) {
  std::vector<std::string> found;
  // Stops at the shorter of the two vectors, so a folder without a snapshot is ignored instead of
  // having its whole content reported as new.
  for (size_t i = 0; i < folders.size() && i < snapshots.size(); ++i)
    for (const std::string& name : listFolderFiles(folders[i])) {
      if (std::binary_search(snapshots[i].begin(), snapshots[i].end(), name)) continue;
      const std::string path = pm::path::join(folders[i], name);
      if (!pm::filetypes::isSidecarFile(path)) found.push_back(path);
    }
  return found;
}

// ---- trash

namespace {

// The job handed from the tool call to the detached work and on to the follow-up. It is filled in
// before runDetached and only read afterwards. groups[i] holds the sidecars of paths[i], so both
// vectors must keep the same length and order.
struct TrashWork {
  std::vector<std::string> paths;
  std::vector<std::vector<std::string>> groups;
  std::string note;
  Respond respond;
};

// The second half of trash, run on the UI thread once the moves are over: it brings the browser's
// state in line with the disk, then answers. The answer goes out even when the browser is not
// running or nothing was moved.
void trashFollowUp(const std::vector<std::string>& moved, const std::vector<std::string>& failed,
                   int companions, const std::string& note, const Respond& respond) {
  if (pm::browser::isRunning() && !moved.empty()) {
    const PhotoToolHooks h = photoToolHooks();
    // The hook that clears loaded XMP is called only if there is a grid; the caches below are
    // cleared either way.
    const bool gridThere = h.gridExists();
    for (const std::string& path : moved) {
      pm::log::app("TRASH: " + fileName(path) + " moved to the Trash");
      if (gridThere) h.forgetLoadedXMP(path);
      pm::xmp::forgetCachedMetadata(path);
      pm::xmp::forgetFolderIndex(parentFolder(path));
      pm::browser::noteFolderEdited(parentFolder(path));
      // The Trash is kept out of undo, as for the grid's Delete: the next undo says so and takes
      // back no older step.
      pm::browser::noteTrashed(path);
    }
    // The folder manager may be absent. It is told once for the whole batch, after the per-photo
    // caches have been dropped, so the rescan does not meet their old entries.
    if (pm::model::FolderManager* fm = pm::browser::services().folderManager) {
      fm->pathsChanged(moved, "trash");
      fm->rescanNow();
    }
  }
  std::string text =
      "Moved " + std::to_string(moved.size()) + " photo" + (moved.size() == 1 ? "" : "s") + " to the Trash";
  if (!moved.empty())
    text += " (" + namesList(moved, 6) + ", with " + std::to_string(companions) + " sidecar file" +
            (companions == 1 ? "" : "s") + ")";
  text += ". Not undoable here: the Trash's Restore brings them back.";
  for (const std::string& f : failed) text += " Failed (left where it is, never deleted): " + f + ".";
  ToolResult r;
  r.addText(std::move(text));
  JsonValue o = JsonValue::object();
  o.set("moved", stringArray(moved));
  o.set("failed", stringArray(failed));
  r.addJson(o);
  // An error only if no photo reached the Trash; with some moved and some failed, the failures are
  // named in the text and the JSON.
  r.isError = moved.empty();
  respond(prependText(note, std::move(r)));
}

} // namespace

Outcome trash(const Args& args, Respond respond) {
  // A missing confirm reads as false, so the call has to state it explicitly before anything is
  // resolved or moved.
  if (!args.getBool("confirm", false))
    return refuse("trash moves photos to the Trash: it needs confirm: true (nothing was moved).");
  PathList list = resolvePaths(args, "paths", true);
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  // One refusal stops the whole batch, before the first file is touched.
  const std::string refusal = editorRefusal(list.paths, "trash refused (nothing moved): ",
                                            " is open in the RAW editor (editor action=close first).");
  if (!refusal.empty()) return Outcome::now(errorResult(refusal));
  auto work = std::make_shared<TrashWork>();
  work->note = selectionNoteOf(list);
  log("trash " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));
  // Sidecars are looked up while the photos are still in place, and the result is kept beside them
  // for the detached loop.
  for (const std::string& path : list.paths) work->groups.push_back(fileops::sidecarsOf(path));
  work->paths = std::move(list.paths);
  work->respond = std::move(respond);
  // The moves run off the calling thread, and the lambda's copy of the shared_ptr keeps the job
  // alive after this function returns.
  runDetached([work] {
    std::vector<std::string> moved, failed;
    int companions = 0;
    for (size_t i = 0; i < work->paths.size(); ++i) {
      const std::string& path = work->paths[i];
      // One photo per call, so success or failure is known for each and one failure does not stop
      // the rest.
      const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({path});
      if (!outcome.succeeded) {
        failed.push_back(fileName(path) + ": " + outcome.message);
        // Skips the sidecars as well: a photo that stays where it is keeps its sidecars beside it.
        continue;
      }
      moved.push_back(path);
      // Sidecars follow only after their photo has gone, and only those that moved are counted.
      // Two photos moved with two sidecars each and a third photo failing give 2 moved, 1 failed
      // and 4 companions.
      for (const std::string& companion : work->groups[i])
        if (fileops::moveToRecycleBin({companion}).succeeded) ++companions;
    }
    // Back to the UI thread for the browser's state and the answer. The result lists are moved
    // into the closure, since the locals end with this lambda.
    pm::runOnUiThread([work, moved = std::move(moved), failed = std::move(failed), companions] {
      trashFollowUp(moved, failed, companions, work->note, work->respond);
    });
  });
  return Outcome::pending();
}

// ---- rename

ToolResult rename(const Args& args) {
  if (!args.has("path")) return errorResult("rename needs `path`: an existing photo's absolute path.");
  std::string refused;
  const std::optional<std::string> p = confinedPath(args.getString("path", ""), PathUse::photo, &refused);
  if (!p) return errorResult("rename: " + refused);
  const std::string name = args.getString("name", "");
  if (name.empty()) return errorResult("rename needs `name`: the new base name, without extension.");
  // Checked before the file is renamed, because an open editor still refers to the photo by its
  // old path.
  const std::string refusal =
      editorRefusal({*p}, "rename refused: ", " is open in the RAW editor (editor action=close first).");
  if (!refusal.empty()) return errorResult(refusal);
  const fileops::RenameResult outcome = fileops::renameFile(*p, name);
  // Asking for the name the photo already has is answered as plain text, not as an error, and no
  // cache is touched.
  if (outcome.code == fileops::kRenameNameUnchanged)
    return textResult(fileName(*p) + " already has that name (nothing changed).");
  if (outcome.code != fileops::kRenamed)
    return errorResult("rename refused (nothing renamed): " + outcome.message);
  const std::string& q = outcome.newPath;
  const PhotoToolHooks h = photoToolHooks();
  // State kept under the old path is dropped first, as that path no longer names this photo.
  if (h.gridExists()) {
    h.forgetPathState(*p);
    h.forgetLoadedXMP(*p);
  }
  pm::xmp::forgetCachedMetadata(*p);
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  // The old and new paths are handed over as a pair before the rescan, so the folder manager can
  // carry the selection across and need not treat the new name as an unrelated file.
  if (fm) fm->applyRenameKeepingSelection(parentFolder(*p), {{*p, q}}, true);
  pm::browser::noteFolderEdited(parentFolder(*p));
  if (fm) fm->rescanNow();
  log("rename " + fileName(*p) + " → " + fileName(q));
  ToolResult r;
  r.addText("Renamed " + fileName(*p) + " → " + fileName(q) + " (" + std::to_string(outcome.sidecarsMoved) +
            " sidecar" + (outcome.sidecarsMoved == 1 ? "" : "s") + " and " +
            std::to_string(outcome.aliasesRepointed) + " alias" +
            (outcome.aliasesRepointed == 1 ? "" : "es") + " followed). Not undoable: rename it back.");
  JsonValue o = JsonValue::object();
  o.set("path", stringOrNull(q));
  o.set("was", stringOrNull(*p));
  r.addJson(o);
  return r;
}

// ---- duplicate_alias

namespace {

// What duplicateDone needs to find the aliases: snapshots has one listing per entry of folders,
// taken before the command ran, and count is the number of photos asked for.
struct DuplicateWait {
  std::vector<std::string> folders;
  std::shared_ptr<std::vector<std::vector<std::string>>> snapshots;
  size_t count = 0;
  std::string note;
  Respond respond;
};

// Decides by what is on disk and not by whether the wait was met. If 2 of 3 aliases have appeared
// when the wait ends, the answer reports 2 aliases of 3 photos; only none at all is an error.
void duplicateDone(const DuplicateWait& wait) {
  const std::vector<std::string> found = newFilesSince(wait.folders, *wait.snapshots);
  ToolResult r;
  if (found.empty()) {
    r.addText(
        "No alias was created (the log says why: a volume without hard links and without room for a copy, "
        "a name clash).");
    r.isError = true;
  } else {
    r.addText("Created " + std::to_string(found.size()) + " alias" + (found.size() == 1 ? "" : "es") +
              " of " + std::to_string(wait.count) + " photo" + (wait.count == 1 ? "" : "s") + " (" +
              namesList(found, 6) + "). Undo: Edit ▸ Undo «" + pm::l10n::tr(std::string("Duplicate")) +
              "» sends them to the Trash.");
  }
  JsonValue o = JsonValue::object();
  o.set("aliases", stringArray(found));
  r.addJson(o);
  wait.respond(prependText(wait.note, std::move(r)));
}

} // namespace

Outcome duplicate(const Args& args, Respond respond) {
  PathList list = editablePaths(args, "paths");
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  const PhotoToolHooks h = photoToolHooks();
  if (!h.gridExists()) return Outcome::now(errorResult(kWindowNotReady));
  auto wait = std::make_shared<DuplicateWait>();
  wait->note = selectionNoteOf(list);
  wait->snapshots = std::make_shared<std::vector<std::vector<std::string>>>();
  for (const std::string& path : list.paths) {
    const std::string folder = parentFolder(path);
    // Each folder is listed once, however many of the photos lie in it. Listed twice, its new
    // files would be counted twice, and the wait could end with half of the aliases made.
    if (std::find(wait->folders.begin(), wait->folders.end(), folder) != wait->folders.end()) continue;
    wait->folders.push_back(folder);
    wait->snapshots->push_back(listFolderFiles(folder));
  }
  wait->count = list.paths.size();
  wait->respond = std::move(respond);
  log("duplicate_alias on " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));
  {
    // The scope covers just the command call; it has ended before the wait begins.
    protocol::DrivingCommandScope driving;
    h.duplicateImages(list.paths);
  }
  // The command returns no result here, so completion is read from the folders: done once at least
  // as many new files exist as photos were given. The flag is ignored because duplicateDone looks
  // for itself.
  waitUntil(
      20, [wait] { return newFilesSince(wait->folders, *wait->snapshots).size() >= wait->count; },
      [wait](bool) { duplicateDone(*wait); }, 0.2, 0.2);
  return Outcome::pending();
}

// ---- history

namespace {

// Accepts either the full key or its last component, which is the id the listing gives out. The
// pointer leads into the caller's vector and is valid only as long as that vector is.
const pm::editor::HistoryVersion* findVersion(const std::vector<pm::editor::HistoryVersion>& versions,
                                              const std::string& id) {
  for (const pm::editor::HistoryVersion& v : versions)
    if (v.key == id || pm::path::lastComponent(v.key) == id) return &v;
  return nullptr;
}

// Holds copies of the label and path, because the version list they come from ends when history
// returns and the branch is answered later.
struct BranchWait {
  std::string folder;
  std::vector<std::string> snapshot;
  std::string label, path, note;
  Respond respond;
};

void branchDone(const BranchWait& wait, bool ok) {
  std::string found;
  for (const std::string& name : listFolderFiles(wait.folder)) {
    // Relies on the snapshot being sorted, as listFolderFiles leaves it.
    if (std::binary_search(wait.snapshot.begin(), wait.snapshot.end(), name)) continue;
    const std::string path = pm::path::join(wait.folder, name);
    // A sidecar is not taken for the new version. Should several new files be there, the last in
    // name order is the one reported.
    if (!pm::filetypes::isSidecarFile(path)) found = path;
  }
  ToolResult r;
  // Both are needed: the wait must have been met, and a new file that is not a sidecar must be
  // there to name.
  if (ok && !found.empty()) {
    r.addText("Created a new version from the one of " + wait.label + ": " + found + ". Undo: Edit ▸ Undo «" +
              pm::l10n::tr(std::string("New Version")) + "».");
    JsonValue o = JsonValue::object();
    o.set("path", JsonValue::fromString(found));
    r.addJson(o);
  } else {
    r = errorResult("history branch: no new version of " + fileName(wait.path) +
                    " appeared (the log says why).");
  }
  wait.respond(prependText(wait.note, std::move(r)));
}

} // namespace

// Three uses in one tool: listing the versions when neither revert nor branch is given, going back
// to one, or making a new file from one. The first two answer at once; only branch stays pending,
// so respond is used there alone.
Outcome history(const Args& args, Respond respond) {
  std::string path, note;
  if (args.has("path")) {
    std::string refused;
    const std::optional<std::string> p = confinedPath(args.getString("path", ""), PathUse::photo, &refused);
    if (!p) return refuse("history: " + refused);
    path = *p;
  } else {
    std::string refused;
    path = focusedPhoto(&refused);
    if (path.empty())
      return refuse("history: " +
                    (refused.empty() ? "no `path` given and no photo selected in the grid." : refused));
    // The photo was picked from the grid and not named by the caller, so the answer opens with a
    // note on the selection; with an explicit path the note stays empty.
    PathList one;
    one.paths = {path};
    note = selectionNote(one);
  }
  const std::vector<pm::editor::HistoryVersion> versions = pm::editor::historyVersions(path);
  const std::string name = fileName(path);
  if (!args.has("revert") && !args.has("branch")) {
    JsonValue list = JsonValue::array();
    for (const pm::editor::HistoryVersion& v : versions) {
      JsonValue o = JsonValue::object();
      // The short id can be passed back as revert or branch, since findVersion matches it against
      // the last component of the key.
      o.set("id", JsonValue::fromString(pm::path::lastComponent(v.key)));
      o.set("date", JsonValue::fromString(v.label));
      o.set("file", JsonValue::fromString(v.key));
      list.push(std::move(o));
    }
    ToolResult r;
    if (versions.empty())
      r.addText(
          name +
          " has no saved develop version yet (the RAW editor saves one at Save and at every snapshot).");
    else
      r.addText(std::to_string(versions.size()) + " develop version" + (versions.size() == 1 ? "" : "s") +
                " of " + name + ", newest first:");
    r.addJson(list);
    return Outcome::now(prependText(note, std::move(r)));
  }
  // When both arguments are given, branch wins and revert is not read.
  const bool branch = args.has("branch");
  const std::string id = args.getString(branch ? "branch" : "revert", "");
  const pm::editor::HistoryVersion* version = findVersion(versions, id);
  if (!version)
    return refuse("history: no version \"" + id + "\" of " + name +
                  " (history {list: true} lists their ids).");
  // Only whether there is a refusal matters here, so the prefix and suffix are left empty and the
  // message is written below.
  if (!editorRefusal({path}, "", "").empty())
    return refuse("history refused: " + name + " is open in the RAW editor (editor action=close first).");
  if (const std::string refusal = pm::xmp::sharedReadOnlyRefusal(path); !refusal.empty())
    return refuse("history refused: " + refusal);
  const std::string versionId = pm::path::lastComponent(version->key);
  log("history " + std::string(branch ? "branch " : "revert ") + versionId + " of " + name);
  if (!branch) {
    if (pm::editor::revertToVersion(path, version->key))
      return Outcome::now(
          prependText(note, textResult("Went back to the version of " + version->label + " on " + name +
                                       ". Undo: Edit ▸ Undo (the undo tool).")));
    return refuse("history: the version of " + version->label + " could not be written onto " + name +
                  " (the log says).");
  }
  const PhotoToolHooks h = photoToolHooks();
  if (!h.gridExists()) return refuse(kWindowNotReady);
  auto wait = std::make_shared<BranchWait>();
  wait->folder = parentFolder(path);
  // Taken before the branch action runs; a later listing could already contain the new file, which
  // would then never show as new.
  wait->snapshot = listFolderFiles(wait->folder);
  wait->label = version->label;
  wait->path = path;
  wait->note = note;
  wait->respond = std::move(respond);
  {
    protocol::DrivingCommandScope driving;
    h.historyBranchAction(path, version->key);
  }
  // The wait only compares the number of files, 12 before and 13 now for instance; branchDone then
  // works out which name was added.
  waitUntil(
      15, [wait] { return listFolderFiles(wait->folder).size() > wait->snapshot.size(); },
      [wait](bool ok) { branchDone(*wait, ok); }, 0.2, 0.3);
  return Outcome::pending();
}

} // namespace pm::mcp
