// SPDX-License-Identifier: GPL-3.0-or-later
// The browser undo's depot: registration, undo and redo of sidecar gestures and created files.
#include "browser/services/undo_depot.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/services/browser_services.h"
#include "browser/services/browser_undo.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/folder_manager.h"
#include "model/work_queues.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <iterator>
#include <set>
#include <unordered_set>

namespace pm::browser {
namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";

std::mutex checkHookLock;
std::function<void(const std::string&)> checkHook; // guarded by checkHookLock

void depotLog(const std::string& line) {
  pm::log::write("model", line);
}

std::string quoted(const std::string& title) {
  return "\"" + title + "\"";
}

// A stack keeps its newest kDepth entries.
void pushBounded(std::vector<DepotEntry>& stack, DepotEntry entry) {
  stack.push_back(std::move(entry));
  if (stack.size() > UndoDepot::kDepth)
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - UndoDepot::kDepth));
}

// Tells the folder model that the entry's photos have other sidecars now.
void announceSidecars(const DepotEntry& entry) {
  std::vector<std::string> photos;
  std::unordered_set<std::string> seen;
  for (const auto& change : entry.changes) {
    if (seen.insert(pm::path::key(change.photoPath)).second) photos.push_back(change.photoPath);
  }
  if (photos.empty()) return;
  if (pm::model::FolderManager* manager = services().folderManager) manager->sidecarsChanged(photos);
}

DepotEntry invertEntry(const DepotEntry& entry) {
  DepotEntry inverse;
  inverse.title = entry.title;
  inverse.changes = pm::xmp::invertGesture({entry.title, entry.changes, entry.sequence}).changes;
  inverse.sequence = entry.sequence;
  for (const DepotFile& file : entry.files) inverse.files.push_back({file.path, file.slot, !file.present});
  return inverse;
}

// "UNDO " and the title, a to z upper-cased and spaces made underscores: "UNDO_CHANGE".
std::string traceNameOf(const std::string& title) {
  std::string name = "UNDO " + title;
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == ' ') c = '_';
  }
  return name;
}

// The caches and the folder model learn that the photo's sidecar was put back.
void refreshRestoredPhoto(const std::string& photo, const std::string& title) {
  Services& s = services();
  pm::xmp::forgetCachedMetadata(photo);
  pm::xmp::sharedSidecarManager().forgetSidecar(pm::xmp::sidecarPathForWriting(photo));
  pm::xmp::notifySidecarChanged(photo);
  pm::xmp::traceOperation(traceNameOf(title), pm::path::lastComponent(photo), std::string());
  if (s.cache) s.cache->invalidateCache(photo, true, false, "undo");
  if (s.folderManager) s.folderManager->sidecarsChanged({photo}); // re-reads its sidecar facts
  if (s.cache) {
    s.cache->notifyRotated(photo);
    s.cache->notifyInvalidated(photo);
  }
}

// Puts each sidecar of the entry where the entry says, moves its files, and tells the rest of
// the program. Serves undo (on the inverse) and redo (on the stored entry).
bool applyEntry(const DepotEntry& entry) {
  pm::xmp::SidecarUndoStore* store = services().undoStore;
  std::vector<std::string> restored;
  std::unordered_set<std::string> restoredKeys;
  int skipped = 0;
  for (const auto& change : entry.changes) {
    const std::string name = pm::path::lastComponent(change.sidecarPath);
    if (!store) {
      depotLog("undo " + quoted(entry.title) + ": " + name +
               " could not be restored: the undo store is not available");
      continue;
    }
    // Held from the check to the end of the rewrite, so that a write the program queued
    // meanwhile lands after the restore instead of being overwritten by it.
    pm::xmp::SidecarPathLock lock(change.sidecarPath);
    if (!lock) {
      depotLog("undo " + quoted(entry.title) + ": " + name + " could not be restored: " + lock.refusal());
      continue;
    }
    const pm::xmp::SidecarFileState present = store->peek(change.sidecarPath);
    if (pm::xmp::sameContent(present, change.before)) {
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard guard(checkHookLock);
        hook = checkHook;
      }
      if (hook) hook(change.sidecarPath);
      std::string error;
      if (store->restore(change.after, change.sidecarPath, &error)) {
        if (restoredKeys.insert(pm::path::key(change.photoPath)).second) restored.push_back(change.photoPath);
      } else {
        depotLog("undo " + quoted(entry.title) + ": " + name + " could not be restored: " + error);
      }
    } else {
      ++skipped;
      depotLog("undo " + quoted(entry.title) + ": " + name + " changed after the gesture (expected " +
               std::to_string(change.before.byteSize) + " B, found " + std::to_string(present.byteSize) +
               " B) " + kEmDash + " left alone");
    }
  }

  int moved = 0;
  std::vector<std::string> filePaths;
  for (const DepotFile& file : entry.files) {
    filePaths.push_back(file.path);
    if (file.present ? file.bringBack() : file.sendToRecycleBin()) ++moved;
  }

  if (restored.empty() && moved == 0) {
    coordinatorServices().beep();
    depotLog("UNDO " + quoted(entry.title) + ": nothing to put back " + kEmDash + " " +
             std::to_string(skipped) + " of " + std::to_string(entry.changes.size()) +
             " file(s) changed after the gesture");
    return false;
  }
  for (const std::string& photo : restored) refreshRestoredPhoto(photo, entry.title);
  if (moved > 0) {
    std::set<std::string> folders;
    for (const std::string& path : filePaths) folders.insert(pm::path::parent(path));
    for (const std::string& folder : folders) pm::xmp::forgetFolderIndex(folder);
  }
  pm::model::FolderManager* manager = services().folderManager;
  if (manager) manager->rescanNow();
  if (moved > 0 && manager) manager->pathsChanged(filePaths, "undo " + quoted(entry.title));
  std::string line =
      "UNDO " + quoted(entry.title) + ": " + std::to_string(restored.size()) + " sidecar(s) put back";
  if (skipped > 0) line += ", " + std::to_string(skipped) + " skipped (changed meanwhile)";
  if (moved > 0) line += ", " + std::to_string(moved) + " file(s) moved";
  depotLog(line);
  return true;
}

void tellUndoObservers() {
  if (!isStopping()) notifyObservers(26, std::string());
}

// A sidecar step whose photos have all left the folder (moved to the Trash, renamed away,
// deleted): there is nothing its sidecars could be put back for.
bool photosGone(const DepotEntry& entry) {
  if (entry.changes.empty() || !entry.files.empty()) return false;
  for (const auto& change : entry.changes)
    if (pm::path::exists(change.photoPath)) return false;
  return true;
}

// Undo and redo: one entry off `from`, applied (inverted for undo), onto `to` when it put
// something back.
bool takeAndApply(std::vector<DepotEntry>& from, std::vector<DepotEntry>& to, bool invert) {
  if (!detail::isRunning() || from.empty()) return false;
  DepotEntry entry = std::move(from.back());
  from.pop_back();
  if (photosGone(entry)) {
    // Said before the step is dropped, so that the used-up step does not pass unnoticed.
    const char* title = entry.title.c_str();
    coordinatorServices().showNote(invert ? pm::l10n::format("Can't undo %s: the photo is no longer in this folder", title)
                                          : pm::l10n::format("Can't redo %s: the photo is no longer in this folder", title),
                                   true);
    depotLog(std::string(invert ? "UNDO " : "REDO ") + quoted(entry.title) + ": dropped, its photo is gone");
    pruneDepot();
    tellUndoObservers();
    return false;
  }
  const bool ok = invert ? applyEntry(invertEntry(entry)) : applyEntry(entry);
  if (ok) {
    announceSidecars(entry);
    pushBounded(to, std::move(entry));
  }
  pruneDepot();
  tellUndoObservers();
  return ok;
}

} // namespace

UndoDepot& UndoDepot::instance() {
  static UndoDepot* depot = new UndoDepot(); // lives to the end of the process
  return *depot;
}

bool DepotFile::bringBack() const {
  const std::string name = pm::path::lastComponent(path);
  if (pm::browser::fileExists(path)) return false;
  if (!slot->file) {
    depotLog("redo: " + name + " is not known to be in the Trash " + kEmDash + " cannot be recreated");
    return false;
  }
  std::string error;
  if (!fileops::restoreFromRecycleBin(*slot->file, error)) {
    depotLog("redo: " + name + " not restored: " + error);
    return false;
  }
  slot->file.reset();
  if (slot->sidecar) {
    std::string sidecarError;
    if (!fileops::restoreFromRecycleBin(*slot->sidecar, sidecarError))
      depotLog("redo: the sidecar of " + name + " not restored: " + sidecarError);
  }
  slot->sidecar.reset();
  depotLog("redo: " + name + " taken back from the Trash");
  return true;
}

bool DepotFile::sendToRecycleBin() const {
  const std::string name = pm::path::lastComponent(path);
  if (!pm::browser::fileExists(path)) return false;
  const std::string sidecar = pm::xmp::sidecarPathForWriting(path); // before anything moves
  const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({path});
  if (!outcome.succeeded || outcome.items.empty()) {
    depotLog("undo: " + name + " could not be moved to the Trash: " + outcome.message);
    return false;
  }
  slot->file = outcome.items.front();
  slot->sidecar.reset();
  depotLog("undo: " + name + " moved to the Trash");
  if (pm::browser::fileExists(sidecar)) {
    const fileops::RecycleOutcome sidecarOutcome = fileops::moveToRecycleBin({sidecar});
    if (sidecarOutcome.succeeded && !sidecarOutcome.items.empty())
      slot->sidecar = sidecarOutcome.items.front();
  }
  return true;
}

void registerGesture(DepotEntry entry) {
  if ((entry.changes.empty() && entry.files.empty()) || isStopping()) return;
  UndoDepot& depot = UndoDepot::instance();
  if (entry.sequence == 0) entry.sequence = pm::xmp::nextUndoSequence(); // a step of now
  announceSidecars(entry);
  depotLog("undo registered: " + quoted(entry.title) + " " + kEmDash + " " +
           std::to_string(entry.changes.size()) + " sidecar file(s), " + std::to_string(entry.files.size()) +
           " created file(s)");
  // Most gestures arrive in order; one that finished late (a rotation waits for its cached
  // levels) goes below the steps the user took after it began.
  std::vector<DepotEntry>& stack = depot.undoStack;
  auto at = stack.end();
  while (at != stack.begin() && std::prev(at)->sequence > entry.sequence) --at;
  stack.insert(at, std::move(entry));
  if (stack.size() > UndoDepot::kDepth)
    stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - UndoDepot::kDepth));
  depot.redoStack.clear();
  pruneDepot();
  tellUndoObservers();
}

void followRename(const fileops::RenamedFiles& renamed) {
  const std::string folder = pm::path::parent(renamed.oldPath);
  const std::string& oldBase = renamed.oldSidecarBase;
  // Where a sidecar of the old photo is now, or would be written under the new name.
  auto sidecarAfter = [&](const std::string& sidecar) {
    for (size_t i = 0; i < renamed.oldCompanions.size() && i < renamed.newCompanions.size(); ++i)
      if (pm::path::samePath(sidecar, renamed.oldCompanions[i])) return renamed.newCompanions[i];
    const std::string name = pm::path::lastComponent(sidecar);
    if (oldBase.empty() || name.size() < oldBase.size() ||
        !pm::path::samePath(pm::path::parent(sidecar), folder) ||
        pm::text::lowercase(name.substr(0, oldBase.size())) != pm::text::lowercase(oldBase))
      return sidecar;
    return pm::path::join(folder, renamed.newSidecarBase + name.substr(oldBase.size()));
  };
  UndoDepot& depot = UndoDepot::instance();
  size_t followed = 0;
  for (auto* stack : {&depot.undoStack, &depot.redoStack}) {
    for (DepotEntry& entry : *stack) {
      bool touched = false;
      for (pm::xmp::SidecarUndoChange& change : entry.changes) {
        if (!pm::path::samePath(change.photoPath, renamed.oldPath)) continue;
        change.photoPath = renamed.newPath;
        change.sidecarPath = sidecarAfter(change.sidecarPath);
        touched = true;
      }
      for (DepotFile& file : entry.files) {
        if (!pm::path::samePath(file.path, renamed.oldPath)) continue;
        file.path = renamed.newPath;
        touched = true;
      }
      if (touched) ++followed;
    }
  }
  if (followed > 0)
    depotLog("undo: " + std::to_string(followed) + " step(s) follow " +
             pm::path::lastComponent(renamed.oldPath) + " to its new name " +
             pm::path::lastComponent(renamed.newPath));
}

void pruneDepot() {
  UndoDepot& depot = UndoDepot::instance();
  std::set<std::string> live;
  for (const auto* stack : {&depot.undoStack, &depot.redoStack}) {
    for (const DepotEntry& entry : *stack) live.merge(pm::xmp::hashesReferencedBy(entry.changes));
  }
  Services& s = services();
  if (isStopping() || !s.utilityQueue) return;
  s.utilityQueue->post([live = std::move(live)] {
    Services& record = services();
    if (record.stopping.load() || !record.undoStore) return;
    record.undoStore->sweep(live);
  });
}

namespace detail {

void setUndoCheckHook(std::function<void(const std::string& sidecarPath)> hook) {
  std::lock_guard guard(checkHookLock);
  checkHook = std::move(hook);
}

// The move to the Trash came after every step on the list: an undo now would reach past it.
bool trashCameLast() {
  const UndoDepot& depot = UndoDepot::instance();
  return depot.trashed && depot.undoStack.size() <= depot.trashedAbove;
}

bool canUndo() {
  return isRunning() && (!UndoDepot::instance().undoStack.empty() || trashCameLast());
}

bool canRedo() {
  return isRunning() && !UndoDepot::instance().redoStack.empty();
}

std::string undoTitle() {
  if (trashCameLast()) return pm::l10n::tr(std::string("Move to Trash"));
  const auto& stack = UndoDepot::instance().undoStack;
  return stack.empty() ? std::string() : stack.back().title;
}

std::string redoTitle() {
  const auto& stack = UndoDepot::instance().redoStack;
  return stack.empty() ? std::string() : stack.back().title;
}

bool undo() {
  UndoDepot& depot = UndoDepot::instance();
  if (isRunning() && trashCameLast()) {
    // Said once, as for a step whose photo has gone, instead of a silent beep or of taking back
    // an older step the user did not mean: the next undo takes that one.
    const std::string name = *depot.trashed;
    depot.trashed.reset();
    coordinatorServices().showNote(
        pm::l10n::format("Can't undo Move to Trash: the Trash is kept out of undo. “%s” is in the Trash; put "
                         "it back from there.",
                         name.c_str()),
        true);
    depotLog("UNDO \"Move to Trash\": " + name + " stays in the Trash (the Trash is kept out of undo)");
    tellUndoObservers();
    return false;
  }
  // Any other undo is a step past the move to the Trash: a later undo with nothing left beeps.
  depot.trashed.reset();
  return takeAndApply(depot.undoStack, depot.redoStack, true);
}

bool redo() {
  UndoDepot& depot = UndoDepot::instance();
  return takeAndApply(depot.redoStack, depot.undoStack, false);
}

void noteTrashed(const std::string& path) {
  if (!isRunning()) return;
  UndoDepot& depot = UndoDepot::instance();
  depot.trashed = pm::path::lastComponent(path);
  depot.trashedAbove = depot.undoStack.size();
  tellUndoObservers();
}

void noteCreatedFiles(const std::vector<std::string>& paths, const std::string& title) {
  if (paths.empty() || !isRunning()) return;
  DepotEntry entry;
  entry.title = title;
  entry.sequence = pm::xmp::nextUndoSequence();
  for (const std::string& path : paths) entry.files.push_back({path, std::make_shared<TrashSlot>(), true});
  registerGesture(std::move(entry));
  if (pm::model::FolderManager* manager = services().folderManager) manager->pathsChanged(paths, title);
}

} // namespace detail

} // namespace pm::browser
