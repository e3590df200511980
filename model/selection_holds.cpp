// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in bodies of the list hold and the rename hold.
#include "model/selection_holds.h"

#include "foundation/path.h"
#include "model/selection_memory.h"
#include "model/work_queues.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace pm::model {

namespace selection_holds_detail {

// How long each hold waits for its listing, in seconds.
constexpr double kListHoldLife = 10;
constexpr double kRenameHoldLife = 20;

} // namespace selection_holds_detail

bool HeldSelection::applyToList(int pass, const std::vector<BrowserItem>& items, double now,
                                SelectionMemory& selection) {
  if (!present) return false;
  logStandIn("pm::model::HeldSelection::applyToList", reason);
  // A hold waits for a pass started after it was taken.
  if (passNumber >= pass) return false;
  const HeldSelection hold = std::move(*this);
  *this = HeldSelection{};
  if (!(now < hold.deadline)) return false;
  std::unordered_set<std::string> heldKeys;
  for (const std::string& p : hold.paths) heldKeys.insert(pm::path::key(p));
  // The user chose another photo meanwhile.
  if (selection.selectedImage() && heldKeys.count(selection.selectedImageKey()) == 0) return false;
  std::unordered_map<std::string, std::string> listed;
  for (const BrowserItem& item : items)
    if (const ImageFile* f = item.imageIf(); f && heldKeys.count(f->key)) listed.emplace(f->key, f->path);
  for (const std::string& p : hold.paths) {
    const auto it = listed.find(pm::path::key(p));
    if (it == listed.end()) continue;
    selection.selectImage(it->second);
    return true;
  }
  return false;
}

HeldSelection holdSelectionUntilNextList(const std::vector<std::optional<std::string>>& candidates,
                                         const std::string& reason, int pass, double now, bool selectNow,
                                         SelectionMemory& selection) {
  logStandIn("pm::model::holdSelectionUntilNextList", reason);
  HeldSelection hold;
  std::unordered_set<std::string> seen;
  for (const std::optional<std::string>& c : candidates) {
    if (!c || c->empty()) continue;
    std::string p = pm::path::normalized(*c);
    if (p.empty() || !seen.insert(pm::path::key(p)).second) continue;
    hold.paths.push_back(std::move(p));
  }
  if (hold.paths.empty()) return hold;
  hold.passNumber = pass;
  hold.deadline = now + selection_holds_detail::kListHoldLife;
  hold.reason = reason;
  hold.present = true;
  if (selectNow) selection.selectImage(hold.paths.front());
  return hold;
}

void RenameHold::apply(SelectionMemory& selection) const {
  if (!present || !image) return;
  selection.selectImage(image);
  if (multi.size() > 1) selection.setMultiSelection(multi);
}

bool RenameHold::appliesTo(const std::optional<std::string>& folderPath, double now) const {
  return present && now < deadline && folderPath && pm::path::samePath(*folderPath, folder);
}

int RenameHold::onScanPublished(const std::string& folderPath, const std::vector<ImageFile>& images,
                                double now, SelectionMemory& selection) {
  if (!present) return 0;
  logStandIn("pm::model::RenameHold::onScanPublished", folderPath);
  if (now < deadline && image && pm::path::samePath(folderPath, folder)) {
    const std::string key = pm::path::key(*image);
    if (selection.selectedImage() && selection.selectedImageKey() != key) {
      *this = RenameHold{};
      return 1;
    }
    const bool listed =
        std::any_of(images.begin(), images.end(), [&](const ImageFile& f) { return f.key == key; });
    if (!listed) return 2;
    apply(selection);
    return 3;
  }
  *this = RenameHold{};
  return 1;
}

void RenameHold::applyForPath(const std::string& path, SelectionMemory& selection) {
  logStandIn("pm::model::RenameHold::applyForPath", path);
  if (!present || !image || pm::path::key(*image) != pm::path::key(path)) return;
  if (selection.selectedImage() && selection.selectedImageKey() != pm::path::key(*image)) {
    *this = RenameHold{};
    return;
  }
  apply(selection);
  *this = RenameHold{};
}

std::optional<RenamePlan> planAfterRename(const std::string& folder, const std::vector<PhotoRename>& renames,
                                          bool flag, const RenameStates& states, double now,
                                          SelectionMemory& selection) {
  logStandIn("pm::model::planAfterRename", folder + (flag ? " (flag)" : ""));
  if (renames.empty()) return std::nullopt;
  // The selected photo's rename decides; else the first one.
  const PhotoRename* chosen = &renames.front();
  for (const PhotoRename& r : renames)
    if (selection.selectedImage() && pm::path::key(r.oldPath) == selection.selectedImageKey()) chosen = &r;
  const std::string oldKey = pm::path::key(chosen->oldPath);
  const std::string newPath = pm::path::normalized(chosen->newPath);
  if (newPath.empty()) return std::nullopt;

  const std::vector<std::string>& multiNow = selection.multiSelection();
  const bool inMulti = std::any_of(multiNow.begin(), multiNow.end(),
                                   [&](const std::string& p) { return pm::path::key(p) == oldKey; });
  const bool selectsIt = selection.selectedImageKey() == oldKey || !inMulti;
  RenameHold hold;
  hold.folder = pm::path::normalized(pm::path::parent(newPath));
  hold.image = selectsIt ? std::optional<std::string>(newPath) : selection.selectedImage();
  for (const std::string& p : multiNow) hold.multi.push_back(pm::path::key(p) == oldKey ? newPath : p);
  hold.deadline = now + selection_holds_detail::kRenameHoldLife;
  hold.present = true;
  hold.apply(selection);

  RenamePlan plan;
  if (selectsIt && states.catalogActive && !states.searchPresented)
    plan.keep = holdSelectionUntilNextList({newPath}, "rename in the Catalog", states.passNumber, now, false,
                                           selection);
  else
    plan.reveal = std::move(hold);
  return plan;
}

} // namespace pm::model
