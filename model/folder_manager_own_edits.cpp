// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own rating and label edits: shown at once, laid over every listing of the open
// folder until the sidecar on disk confirms them (a fill that started later) or contradicts
// them (its stamp is no longer the one the program's write left).
//
// Everything here runs on the UI thread; the maps need no lock.
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>

namespace pm::model {

namespace folder_own_edits_detail {

// A burst of notes is shown together this long after its first note...
constexpr double kFirstFlushDelay = 0.05;
// ...and flushes follow each other at least this far apart.
constexpr double kFlushSpacing = 0.5;

// Clamping comes before the narrowing so that an out-of-range rating saturates: 200 becomes 127
// instead of wrapping to -56.
int8_t clampedRating(int rating) {
  return static_cast<int8_t>(std::clamp(rating, -128, 127));
}

} // namespace folder_own_edits_detail

// --- the edit record

void FolderManager::OwnXMPEdit::applyToMetadata(pm::xmp::XMPMetadata& record) const {
  // Fields the edit does not set keep the record's values; a record without basics starts from
  // defaults.
  pm::xmp::XmpBasicInfo basics = record.basic.value_or(pm::xmp::XmpBasicInfo{});
  if (rating) basics.rating = *rating;
  if (label) basics.label = *label;
  record.basic = std::move(basics);
}

// The metadata is copied, changed and put behind a new pointer, so other holders of the old shared
// record do not see the edit.
void FolderManager::OwnXMPEdit::applyToImage(ImageFile& image) const {
  pm::xmp::XMPMetadata metadata = image.xmp ? *image.xmp : pm::xmp::XMPMetadata{};
  applyToMetadata(metadata);
  image.xmp = std::make_shared<const pm::xmp::XMPMetadata>(std::move(metadata));

  SidecarFacts overlay;
  if (image.sidecarFacts)
    overlay = *image.sidecarFacts;
  else if (sidecarStamp)
    overlay.stamp = *sidecarStamp;
  overlay.present = true;
  if (rating) overlay.rating = folder_own_edits_detail::clampedRating(*rating);
  if (label) overlay.label = *label;
  // Set last, so the stamp of the program's own write wins over the one in facts read earlier.
  if (sidecarStamp) overlay.stamp = *sidecarStamp;
  image.sidecarFacts = std::move(overlay);
}

// An edit without a known path or stamp counts as changed, as does a sidecar whose time and size
// cannot be had. Such an edit does not survive the next overlayOwnXMPEdits.
bool FolderManager::OwnXMPEdit::sidecarUnchanged() const {
  if (!sidecarPath || !sidecarStamp) return false;
  const std::optional<pm::path::TimeAndSize> now = pm::path::timeAndSize(*sidecarPath);
  return now && sameStamp(*now, *sidecarStamp);
}

// --- notes

void FolderManager::noteRatingChanged(const std::string& photoPath, int rating,
                                      const std::optional<SidecarWriteInfo>& info) {
  noteOwnXMPEdit(photoPath, info, [rating](OwnXMPEdit& edit) { edit.rating = rating; });
}

void FolderManager::noteColorLabelChanged(const std::string& photoPath,
                                          const std::optional<std::string>& label,
                                          const std::optional<SidecarWriteInfo>& info) {
  noteOwnXMPEdit(photoPath, info, [label](OwnXMPEdit& edit) { edit.label = label; });
}

// Empties the three containers together because their keys refer to each other. ownEditsFolder_ is
// left to the caller, and a flush already scheduled finds nothing to do.
void FolderManager::forgetOwnXMPEdits() {
  ownEdits_.clear();
  pendingApply_.clear();
  ownWriteSidecars_.clear();
}

void FolderManager::noteOwnXMPEdit(const std::string& photoPath, const std::optional<SidecarWriteInfo>& info,
                                   const std::function<void(OwnXMPEdit&)>& change) {
  std::optional<std::string> folderKey;
  if (currentFolder_) folderKey = pm::path::key(*currentFolder_);
  // Edits belong to one open folder: the first note after a switch discards those of the previous
  // one.
  if (folderKey != ownEditsFolder_) {
    forgetOwnXMPEdits();
    ownEditsFolder_ = folderKey;
  }
  const std::string photoKey = pm::path::key(photoPath);
  // Reuses the photo's entry, so a rating followed by a label ends up as one edit carrying both.
  OwnXMPEdit& edit = ownEdits_[photoKey];
  edit.path = pm::path::normalized(photoPath);
  change(edit);
  edit.notedAt = monotonicSeconds();
  if (info && !info->sidecarPath.empty()) {
    edit.sidecarPath = pm::path::normalized(info->sidecarPath);
    edit.sidecarStamp = info->stamp;
    ownWriteSidecars_[pm::path::key(info->sidecarPath)] = photoKey;
  } else {
    // A stamp from an earlier write cannot vouch for this newer value, so it is cleared.
    edit.sidecarPath.reset();
    edit.sidecarStamp.reset();
  }
  pendingApply_.insert(photoKey);
  // The pending flush reads the whole set when it runs, so it takes this photo along.
  if (flushWork_.isPending()) return;
  // With the last flush at 10.0, a note at 10.1 waits max(0.05, 0.4) = 0.4 s; a note at 12.0 waits
  // only 0.05 s.
  const double delay = std::max(folder_own_edits_detail::kFirstFlushDelay,
                                lastFlushAt_ + folder_own_edits_detail::kFlushSpacing - edit.notedAt);
  delayTimer_->schedule(flushWork_, delay, [this] { flushOwnXMPEdits(); });
}

// Cancels the timer first, since flushPendingOwnXMPEdits can get here ahead of it.
void FolderManager::flushOwnXMPEdits() {
  flushWork_.cancel();
  lastFlushAt_ = monotonicSeconds();
  if (pendingApply_.empty()) return;
  std::vector<std::string> keys(pendingApply_.begin(), pendingApply_.end());
  // Cleared before the items are updated, so a note arriving during the update is kept for the
  // next flush.
  pendingApply_.clear();
  const bool any = updateItems(keys, [this](ImageFile& image) {
    const auto it = ownEdits_.find(image.key);
    if (it == ownEdits_.end()) return false;
    it->second.applyToImage(image);
    image.hasSidecar = true;
    return true;
  });
  if (any) refilterIfFactsMatter();
  std::vector<std::string> paths;
  // Collected whether or not the photo was among the items; keys whose edit has gone are skipped.
  for (const std::string& key : keys)
    if (const auto it = ownEdits_.find(key); it != ownEdits_.end()) paths.push_back(it->second.path);
  if (!paths.empty()) refreshSidecarFacts(paths);
}

// With nothing waiting, the timer and lastFlushAt_ stay untouched, so the spacing of later flushes
// is not affected.
void FolderManager::flushPendingOwnXMPEdits() {
  if (!pendingApply_.empty()) flushOwnXMPEdits();
}

// The edit leaves both containers before the facts are requested, so a waiting flush cannot lay it
// over the photo again.
void FolderManager::dropOwnXMPEdit(const std::string& photoPath) {
  const std::string key = pm::path::key(photoPath);
  ownEdits_.erase(key);
  pendingApply_.erase(key);
  refreshSidecarFacts({pm::path::normalized(photoPath)});
}

// --- listings and changes on disk

bool FolderManager::overlayOwnXMPEdits(std::vector<BrowserItem>& items, const std::string& folderKey,
                                       std::vector<std::string>& droppedPaths) {
  if (ownEdits_.empty()) return false;
  if (!ownEditsFolder_ || *ownEditsFolder_ != folderKey) {
    forgetOwnXMPEdits();
    ownEditsFolder_.reset();
    return false;
  }
  // The first pass drops edits the disk no longer bears out, the second lays the rest over the
  // items. Dropped paths go back to publishScan, which rereads them after publishing, even when
  // this returns false.
  for (auto it = ownEdits_.begin(); it != ownEdits_.end();) {
    if (it->second.sidecarUnchanged()) {
      ++it;
      continue;
    }
    droppedPaths.push_back(it->second.path);
    pendingApply_.erase(it->first);
    if (it->second.sidecarPath) ownWriteSidecars_.erase(pm::path::key(*it->second.sidecarPath));
    it = ownEdits_.erase(it);
  }
  if (ownEdits_.empty()) return false;
  bool laid = false;
  for (BrowserItem& item : items) {
    ImageFile* image = item.imageIf();
    if (!image) continue;
    const auto it = ownEdits_.find(image->key);
    if (it == ownEdits_.end()) continue;
    it->second.applyToImage(*image);
    image->hasSidecar = true;
    laid = true;
  }
  // True tells publishScan that the items changed and that the lists derived from them must be
  // built again.
  return laid;
}

// Makes two separate lookups: sidecarMap_ from the last scan gives the photo whose facts to
// refresh, ownWriteSidecars_ tells whether the program wrote this file.
void FolderManager::sidecarFileChanged(const std::string& filePath) {
  const std::string key = pm::path::key(filePath);
  if (const auto owner = sidecarMap_.find(key); owner != sidecarMap_.end())
    refreshSidecarFacts({owner->second});
  const auto written = ownWriteSidecars_.find(key);
  if (written == ownWriteSidecars_.end()) return;
  const std::string photoKey = written->second;
  const auto edit = ownEdits_.find(photoKey);
  // An entry here can outlive its edit or point to one that now has another sidecar or none, hence
  // the checks. An unchanged stamp means the event only echoes the program's own write, and the
  // edit stays.
  if (edit == ownEdits_.end() || !edit->second.sidecarPath ||
      pm::path::key(*edit->second.sidecarPath) != key || edit->second.sidecarUnchanged())
    return;
  // Copied out because erasing the edit invalidates the iterator.
  const std::string photo = edit->second.path;
  pendingApply_.erase(photoKey);
  ownEdits_.erase(edit);
  ownWriteSidecars_.erase(written);
  // The reread runs later on the main thread; if the folder generation has moved on by then, it is
  // skipped.
  const int generation = folderGeneration_.load();
  postMain([this, photo, generation] {
    if (generation == folderGeneration_.load()) rereadXMPFromDisk({photo});
  });
}

} // namespace pm::model
