// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail store: the index beside the textures, its count limit, the eviction after
// each drawing pass, the idle trim and the release of every texture. UI thread only.
#include "browser/grid/grid_view.h"

#include "foundation/log.h"
#include "win/stage/graphics/stage_graphics.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace pmg {

std::string storeKey(std::string_view path, int64_t pixelSize) {
  // Room for any 64-bit number: at most 19 digits and a sign.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, pixelSize).ptr;
  std::string key;
  key.reserve(path.size() + 1 + size_t(end - digits));
  key.append(path).push_back('#');
  key.append(digits, end);
  return key;
}

bool isStoreKey(std::string_view key, std::string_view path, int64_t pixelSize) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, pixelSize).ptr;
  const size_t n = size_t(end - digits);
  // The length is compared first, which keeps the index at `path.size()` within the key. The
  // digits must match exactly: "a#0256" is not the key of "a" at 256.
  return key.size() == path.size() + 1 + n && key[path.size()] == '#' && key.starts_with(path) &&
         key.substr(path.size() + 1) == std::string_view(digits, n);
}

std::string_view storeKeyPath(std::string_view key) {
  // The last "#" is the separator, since a path may contain the character itself: "a#b#256" gives
  // "a#b".
  const size_t hash = key.rfind('#');
  return hash == std::string_view::npos ? std::string_view() : key.substr(0, hash);
}

int32_t conversionGateCount() {
  const int64_t threads = std::max<int64_t>(1, vxdispatch::hardwareThreads());
  // Leaves two hardware threads to other work but never goes below two: 8 threads give 6, and 1
  // gives 2.
  return int32_t(std::clamp<int64_t>(threads - 2, 2, INT32_MAX));
}

uint64_t storeBudgetBytes() {
  return pm::stage::graphics().isWarp ? kSoftwareStoreBudgetBytes : kStoreBudgetBytes;
}

uint64_t storeIdleTrimBytes() {
  return pm::stage::graphics().isWarp ? kSoftwareStoreIdleTrimBytes : kStoreIdleTrimBytes;
}

nui::ImageStore gridTextureStore() {
  nui::ImageStore s;
  // Starts from the larger budget; sweepStoreAfterDraw lowers it once the renderer is known.
  s.budget = kStoreBudgetBytes;
  return s;
}

} // namespace pmg

NVGcontext* PMNanoGridView::textureContext() const {
  return stageView ? stageView->nanoVGContext() : nullptr;
}

void PMNanoGridView::limitStoreCount() {
  if (store.size() <= pmg::kStoreMaxCount) return;
  std::vector<std::pair<uint64_t, const std::string*>> byUse;
  byUse.reserve(store.size());
  // Pointers to the map's keys suffice for sorting: nothing is inserted meanwhile, and erasing one
  // entry leaves the others' keys in place.
  for (const auto& [key, entry] : store) byUse.emplace_back(entry.lastUse, &key);
  // 3001 entries drop 601, down to 2400, so that the next cut is a long way off.
  const size_t drop = store.size() - pmg::kStoreKeepCount;
  // Only the dropped prefix needs its order: least recently used first, ties by key bytes.
  std::partial_sort(byUse.begin(), byUse.begin() + ptrdiff_t(drop), byUse.end(),
                    [](const auto& a, const auto& b) {
                      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
                    });
  NVGcontext* vg = textureContext();
  for (size_t i = 0; i < drop; i++) {
    const std::string key = *byUse[i].second; // copied: erasing frees the map's key
    // Texture and index entry go together, or the index would name a texture that no longer
    // exists.
    textures.remove(vg, key);
    store.erase(key);
  }
}

void PMNanoGridView::trimStoreIfNeeded() {
  limitStoreCount();
}

void PMNanoGridView::beginStoreFrame() {
  textures.frame++;
  drawInstalls = 0;
}

void PMNanoGridView::sweepStoreAfterDraw() {
  // The renderer is known once the stage draws; a software one lowers the budget.
  textures.budget = std::min<uint64_t>(textures.budget, pmg::storeBudgetBytes());
  std::vector<std::string> evicted;
  textures.evict(textureContext(), evicted);
  // The folder icon lives among the textures without an entry in the index, so there is nothing to
  // erase for it.
  for (const std::string& name : evicted)
    if (name != pmg::kFolderIconName) store.erase(name);
  // A change in texture bytes or recent scroll bar activity counts as use and puts off the idle
  // trim.
  if (textures.bytes != lastStoreBytes || scrollBarActivity > lastStoreActivity) {
    lastStoreActivity = pmg::now();
    lastStoreBytes = textures.bytes;
  }
}

void PMNanoGridView::trimStore(const char* reason) {
  NVGcontext* vg = textureContext();
  if (!vg) return;
  const uint64_t before = textures.bytes;
  const uint64_t idleBytes = pmg::storeIdleTrimBytes();
  if (before <= idleBytes) return;
  std::vector<std::string> evicted;
  // Eviction works down to the budget, so the budget is lowered for this one call and then set for
  // the renderer again.
  textures.budget = idleBytes;
  textures.evict(vg, evicted);
  textures.budget = pmg::storeBudgetBytes();
  for (const std::string& name : evicted)
    if (name != pmg::kFolderIconName) store.erase(name);
  const uint64_t after = textures.bytes;
  // Recorded here so that the next sweep does not take the trim's own change in bytes for
  // activity.
  lastStoreBytes = after;
  pm::log::writef("stage",
                  "[PMNanoGridView] store trimmed (%s): %zu \xE2\x86\x92 %zu MB, %zu pictures let go",
                  reason ? reason : "", size_t(before / 1048576), size_t(after / 1048576), evicted.size());
}

void PMNanoGridView::trimStoreIfIdle() {
  if (pmg::now() - lastStoreActivity >= pmg::kStoreIdleSeconds) trimStore("idle");
}

void PMNanoGridView::releaseTextures() {
  textures.clear(textureContext());
  // Entries that are not uploaded record failed deliveries and own no texture, so they stay.
  for (auto it = store.begin(); it != store.end();)
    it = it->second.uploaded ? store.erase(it) : std::next(it);
  // Forgetting the request times lets the released pictures be asked for again at once, without
  // waiting out the repeat interval.
  requestTimes.clear();
}
