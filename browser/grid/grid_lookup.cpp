// SPDX-License-Identifier: GPL-3.0-or-later
// Which texture the drawing pass shows for a cell, when the delegate is asked for a thumbnail,
// and the folder icon's texture. UI thread only.
#include "browser/grid/grid_view.h"

#include <limits>

namespace grid_lookup_detail {

// True when the candidate level serves a wanted level better than the best so far: the largest
// level below the wanted one, else the smallest above it.
bool betterFallback(int64_t candidate, int64_t best, int64_t wanted) {
  if (best < 0) return true;
  if (candidate < wanted) return best > wanted || best < candidate;
  return best > wanted && candidate < best;
}

} // namespace grid_lookup_detail

int64_t PMNanoGridView::thumbnailPixelSize() const {
  const double pixels = cellSize * scale();
  if (pixels <= 300) return 256;
  if (pixels <= 640) return 512;
  if (pixels <= 1280) return 1024;
  return 2048;
}

bool PMNanoGridView::mayRequest(const std::string& key) {
  // The UI clock never steps back, so a key is asked again 30 seconds later whatever the wall
  // clock does meanwhile.
  const double now = pmg::now();
  auto it = requestTimes.find(key);
  if (it != requestTimes.end() && now - it->second < pmg::kRequestRepeatSeconds) return false;
  requestTimes[key] = now;
  return true;
}

bool PMNanoGridView::hitStands(const GridTextureHit* hit, const JWGridItem& item, int64_t pixelSize) const {
  return hit && hit->entry && hit->storeErasures == store.erasures() &&
         hit->textureErasures == textures.erasures && hit->entry->uploaded && !hit->entry->stale &&
         pmg::isStoreKey(*hit->key, item.path, pixelSize);
}

const nui::ImageStore::Entry* PMNanoGridView::textureForItem(const JWGridItem& item, int64_t pixelSize,
                                                             bool request, uint64_t* outSequence,
                                                             std::string* outTransform, bool* outHasTransform,
                                                             GridTextureHit* hit) {
  if (outSequence) *outSequence = std::numeric_limits<uint64_t>::max();
  if (outTransform) outTransform->clear();
  if (outHasTransform) *outHasTransform = false;
  auto give = [&](const GridStoreEntry& e) {
    if (outSequence) *outSequence = e.sequence;
    if (outTransform) *outTransform = e.transform;
    if (outHasTransform) *outHasTransform = e.hasTransform;
  };
  // The cell's entries from its last frame, while nothing was let go since: the same answer as
  // the searches below give for an uploaded, current entry of this very key.
  if (hitStands(hit, item, pixelSize)) {
    hit->entry->lastUse = ++useCounter;
    give(*hit->entry);
    return textures.findAgain(*hit->key, hit->texture);
  }
  if (hit) *hit = {};
  const std::string key = pmg::storeKey(item.path, pixelSize);
  auto ask = [&] {
    if (request && mayRequest(key) && delegate_)
      delegate_->gridView_requestThumbnailForItem_pixelSize(this, item, pixelSize);
  };

  auto it = store.find(key);
  if (it != store.end()) {
    it->second.lastUse = ++useCounter;
    if (it->second.uploaded) {
      if (const nui::ImageStore::Entry* tex = textures.find(key)) {
        give(it->second);
        if (!it->second.stale) {
          if (hit) *hit = {&it->second, &it->first, tex, store.erasures(), textures.erasures};
          return tex;
        }
        ask(); // the delegate may change the store: the texture is looked up again
        return textures.find(key);
      }
      store.erase(it); // evicted: ask again at once
      ask();
    }
    // A failed delivery is not asked for again from here.
  } else {
    ask();
  }

  GridStoreEntry* bestEntry = nullptr;
  std::string bestKey;
  int64_t bestLevel = -1;
  for (const int64_t level : pmg::kThumbnailLevels) {
    if (level == pixelSize) continue;
    std::string candidateKey = pmg::storeKey(item.path, level);
    auto c = store.find(candidateKey);
    if (c == store.end() || !c->second.uploaded || !textures.entries.count(candidateKey)) continue;
    if (!grid_lookup_detail::betterFallback(level, bestLevel, pixelSize)) continue;
    bestLevel = level;
    bestEntry = &c->second;
    bestKey = std::move(candidateKey);
    bestEntry->lastUse = ++useCounter;
  }
  if (!bestEntry) return nullptr;
  give(*bestEntry);
  return textures.find(bestKey);
}

const nui::ImageStore::Entry* PMNanoGridView::folderIconTexture() {
  if (!folderIconPixels) return nullptr;
  if (const nui::ImageStore::Entry* tex = textures.find(pmg::kFolderIconName)) return tex;
  NVGcontext* vg = textureContext();
  if (!vg) return nullptr;
  const pmg::Pixels& p = *folderIconPixels;
  textures.put(vg, pmg::kFolderIconName, p.rgba.data(), p.width, p.height, false);
  return textures.find(pmg::kFolderIconName);
}
