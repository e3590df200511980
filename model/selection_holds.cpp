// SPDX-License-Identifier: GPL-3.0-or-later
// The list hold, the rename hold and the folder jump.
#include "model/selection_holds.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "model/selection_memory.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pm::model {

namespace selection_holds_detail {

// How long each hold waits for its listing, in seconds.
constexpr double kListHoldLife = 10;
constexpr double kRenameHoldLife = 20;
constexpr double kFolderJumpLife = 30;

void logSelection(const std::string& message) {
  pm::log::write("selection", message);
}

} // namespace selection_holds_detail

// Compares by path key and walks the held paths in their own order, so the earliest candidate that
// is listed wins, whatever the order of the grid.
bool HeldSelection::applyToList(int pass, const std::vector<BrowserItem>& items, double now,
                                SelectionMemory& selection) {
  if (!present) return false;
  // A hold waits for a pass started after it was taken.
  if (passNumber >= pass) return false;
  // From here the hold is used up whatever the outcome. With passNumber 7, pass 7 leaves it
  // waiting and pass 8 gets here. It is reset before selectImage runs its callbacks, so a new hold
  // stored by a listener is not wiped.
  const HeldSelection hold = std::move(*this);
  *this = HeldSelection{};
  // The deadline itself is already too late: a hold taken at 100 works until just before 110.
  if (!(now < hold.deadline)) return false;
  std::unordered_set<std::string> heldKeys;
  for (const std::string& p : hold.paths) heldKeys.insert(pm::path::key(p));
  // The user chose another photo meanwhile.
  if (selection.selectedImage() && heldKeys.count(selection.selectedImageKey()) == 0) return false;
  // Maps each key to the path as the list spells it, and that spelling is what gets selected.
  std::unordered_map<std::string, std::string> listed;
  for (const BrowserItem& item : items)
    if (const ImageFile* f = item.imageIf(); f && heldKeys.count(f->key))
      listed.insert_or_assign(f->key, f->path);
  for (const std::string& p : hold.paths) {
    const auto it = listed.find(pm::path::key(p));
    if (it == listed.end()) continue;
    const std::string chosen = it->second;
    selection.selectImage(chosen);
    selection_holds_detail::logSelection(pm::path::lastComponent(chosen) + " kept in the new list [" +
                                         hold.reason + "]");
    return true;
  }
  selection_holds_detail::logSelection("no held photo is in the new list: first cell [" + hold.reason + "]");
  return false;
}

HeldSelection holdSelectionUntilNextList(const std::vector<std::optional<std::string>>& candidates,
                                         const std::string& reason, int pass, double now, bool selectNow,
                                         SelectionMemory& selection) {
  HeldSelection hold;
  // Duplicates are found by key, so two spellings of one photo keep the first.
  std::unordered_set<std::string> seen;
  for (const std::optional<std::string>& c : candidates) {
    if (!c || c->empty()) continue;
    std::string p = pm::path::normalized(*c);
    if (p.empty() || !seen.insert(pm::path::key(p)).second) continue;
    hold.paths.push_back(std::move(p));
  }
  // present is still false here, so isPending and applyToList treat the result as no hold.
  if (hold.paths.empty()) return hold;
  hold.passNumber = pass;
  hold.deadline = now + selection_holds_detail::kListHoldLife;
  hold.reason = reason;
  hold.present = true;
  // The selection callbacks run here, before the caller has received the hold.
  if (selectNow) selection.selectImage(hold.paths.front());
  selection_holds_detail::logSelection("holding " + pm::path::lastComponent(hold.paths.front()) +
                                       " until the next list [" + reason + "]");
  return hold;
}

void RenameHold::apply(SelectionMemory& selection) const {
  // image can be none while present is true, since keepSelectionAcrossRename may copy an absent
  // selected photo.
  if (!present || !image) return;
  selection.selectImage(image);
  // After the photo: selecting it clears a multi-selection that does not hold it.
  if (multi.size() > 1) selection.setMultiSelection(multi);
}

bool RenameHold::appliesTo(const std::optional<std::string>& folderPath, double now) const {
  return present && now < deadline && folderPath && pm::path::samePath(*folderPath, folder);
}

int RenameHold::onScanPublished(const std::string& folderPath, const std::vector<ImageFile>& images,
                                double now, SelectionMemory& selection) {
  if (!present) return 0;
  // An expired hold, one without a photo, or a scan of another folder all fall through to the
  // reset at the end. FolderJumpSelection differs: it keeps waiting through other folders' scans.
  if (now < deadline && image && pm::path::samePath(folderPath, folder)) {
    const std::string key = pm::path::key(*image);
    // Another photo was chosen after the rename, so the hold gives way. Having no photo selected
    // does not count as a choice and keeps it.
    if (selection.selectedImage() && selection.selectedImageKey() != key) {
      *this = RenameHold{};
      return 1;
    }
    const bool listed =
        std::any_of(images.begin(), images.end(), [&](const ImageFile& f) { return f.key == key; });
    // The hold stays in place so that a later scan of the same folder can still find the photo
    // before the deadline.
    if (!listed) return 2;
    // Does not reset the hold, because applyForPath needs it for the second application.
    apply(selection);
    return 3;
  }
  *this = RenameHold{};
  return 1;
}

void RenameHold::applyForPath(const std::string& path, SelectionMemory& selection) {
  // A mismatch leaves the hold untouched, so a late call for an earlier rename does not use up a
  // newer hold.
  if (!present || !image || pm::path::key(*image) != pm::path::key(path)) return;
  if (selection.selectedImage() && selection.selectedImageKey() != pm::path::key(*image)) {
    *this = RenameHold{};
    return;
  }
  apply(selection);
  *this = RenameHold{};
}

RenameKeepResult keepSelectionAcrossRename(const std::string& oldPath, const std::string& newPathIn,
                                           bool catalogActive, bool searchShown, int pass, double now,
                                           SelectionMemory& selection) {
  RenameKeepResult result;
  const std::string oldKey = pm::path::key(oldPath);
  const std::string newPath = pm::path::normalized(newPathIn);
  // An unusable new path gives a result with neither hold and leaves the selection as it was.
  if (newPath.empty()) return result;
  // Copied before hold.apply, which selects a photo and may thereby clear the selection's own
  // list.
  const std::vector<std::string> multiNow = selection.multiSelection();
  const bool inMulti = std::any_of(multiNow.begin(), multiNow.end(),
                                   [&](const std::string& p) { return pm::path::key(p) == oldKey; });
  // Renaming one photo of a multi-selection whose selected photo is another keeps that photo.
  const bool selectsIt = (selection.selectedImage() && selection.selectedImageKey() == oldKey) || !inMulti;

  RenameHold hold;
  // Taken from the new path, so a rename that also moves the photo waits for the destination
  // folder's scan.
  hold.folder = pm::path::normalized(pm::path::parent(newPath));
  hold.image = selectsIt ? std::optional<std::string>(newPath) : selection.selectedImage();
  hold.multi.reserve(multiNow.size());
  // Replaces the photo in its place, keeping the order: a, b, c with b renamed to x gives a, x, c.
  for (const std::string& p : multiNow) hold.multi.push_back(pm::path::key(p) == oldKey ? newPath : p);
  hold.deadline = now + selection_holds_detail::kRenameHoldLife;
  hold.present = true;
  // Selects at once under the new name; the returned hold repeats this after the relist.
  hold.apply(selection);

  // One hold is returned, not both. The list hold carries just the new path, without the
  // multi-selection, and passes false for selectNow because apply has already selected the photo.
  if (selectsIt && catalogActive && !searchShown)
    result.listHold =
        holdSelectionUntilNextList({newPath}, "rename in the Catalog", pass, now, false, selection);
  else
    result.renameHold = std::move(hold);
  return result;
}

FolderJumpSelection FolderJumpSelection::make(const std::string& folder, bool fromEnd, double now) {
  FolderJumpSelection jump;
  jump.folder = pm::path::normalized(folder);
  jump.fromEnd = fromEnd;
  // Two clocks run from now: a jump made at 100 counts as recently started until 104 and waits for
  // its scan until 130.
  jump.deadline = now + selection_holds_detail::kFolderJumpLife;
  jump.startedAt = now;
  jump.present = true;
  return jump;
}

bool FolderJumpSelection::onScanPublished(const std::string& folderPath, const std::vector<ImageFile>& images,
                                          double now, SelectionMemory& selection) {
  if (!present) return false;
  if (!(now < deadline)) {
    *this = FolderJumpSelection{};
    return false;
  }
  if (!pm::path::samePath(folderPath, folder)) return false;
  // Saved because the reset clears it. Resetting before selectImage means a new jump begun by a
  // listener is not overwritten.
  const bool fromTheEnd = fromEnd;
  *this = FolderJumpSelection{};
  // An empty folder still uses up the jump.
  if (images.empty()) return false;
  // A copy: selecting notifies, and a listener may replace the list the path came from.
  const std::string path = fromTheEnd ? images.back().path : images.front().path;
  selection.selectImage(path);
  return true;
}

std::optional<RenamePlan> planAfterRename(const std::string& folder, const std::vector<PhotoRename>& renames,
                                          bool flag, const RenameStates& states, double now,
                                          SelectionMemory& selection) {
  (void)folder;
  (void)flag;
  if (renames.empty()) return std::nullopt;
  // The selected photo's rename decides; else the first one.
  const PhotoRename* chosen = &renames.front();
  // The loop does not stop at a match, so if several entries share the selected photo's old path,
  // the last one decides.
  for (const PhotoRename& r : renames)
    if (selection.selectedImage() && pm::path::key(r.oldPath) == selection.selectedImageKey()) chosen = &r;
  // Checked here as well because keepSelectionAcrossRename would return no hold, and the caller
  // would get an empty plan instead of none.
  if (pm::path::normalized(chosen->newPath).empty()) return std::nullopt;
  RenameKeepResult kept =
      keepSelectionAcrossRename(chosen->oldPath, chosen->newPath, states.catalogActive,
                                states.searchPresented, states.passNumber, now, selection);
  RenamePlan plan;
  // One of the two fields is set, since the empty new path was turned away above.
  plan.reveal = std::move(kept.renameHold);
  plan.keep = std::move(kept.listHold);
  return plan;
}

} // namespace pm::model
