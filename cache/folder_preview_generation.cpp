// SPDX-License-Identifier: GPL-3.0-or-later
// Composing one folder's icon, walking a folder's subfolders ahead of the user, and remaking the
// icons that show a changed photo.
#include "cache/composite_previews.h"
#include "cache/folder_preview_cache_impl.h"
#include "cache/governor.h"
#include "cache/mosaic_tile_source.h"
#include "cache/remove_file.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/directory_lister.h"

#include <algorithm>
#include <deque>
#include <utility>

namespace pm::cache {

namespace folder_preview_generation_detail {

// How far below the folder its icon looks for photos.
constexpr int32_t kSourceSearchDepth = 2;
// Photos in one icon.
constexpr size_t kIconSourceCount = 4;

// A folder still to be listed, with its distance from the start of the walk, which is depth 0.
struct WalkItem {
  std::string path;
  int32_t depth = 0;
};

} // namespace folder_preview_generation_detail

// Built once on first use and unchanged afterwards, so the reference stays valid and any thread
// may read it. Entries must be lower case, because names are lowercased before the lookup.
const std::set<std::string>& compositeSourceExtensions() {
  static const std::set<std::string> extensions = [] {
    std::set<std::string> set{"jpg", "jpeg", "png", "tif", "tiff", "heic", "heif", "jxl"};
    const auto& raw = pm::filetypes::rawExtensions();
    set.insert(raw.begin(), raw.end());
    return set;
  }();
  return extensions;
}

std::optional<std::vector<std::string>> FolderPreviewCache::chooseSources(std::string_view folder) {
  using folder_preview_generation_detail::kIconSourceCount;
  using folder_preview_generation_detail::WalkItem;
  const auto& extensions = compositeSourceExtensions();
  // The queue makes the search breadth first: a folder's own photos are taken before its
  // subfolders are listed. With two photos in the folder and three in its first subfolder, the
  // icon gets both and the first two of the three.
  std::deque<WalkItem> walk{{std::string(folder), 0}};
  std::vector<std::string> found;
  std::vector<pm::platform::DirectoryEntry> entries;
  while (!walk.empty() && found.size() < kIconSourceCount) {
    const WalkItem item = std::move(walk.front());
    walk.pop_front();
    if (!pm::platform::listDirectory(item.path, entries)) {
      // Only the starting folder's failure is reported, which lets the caller tell "cannot look"
      // from "no photos"; an unreadable subfolder is skipped.
      if (item.depth == 0) return std::nullopt;
      continue;
    }
    std::erase_if(entries, [](const pm::platform::DirectoryEntry& entry) { return entry.isHidden(); });
    // The order decides which photos are picked and which subfolder is searched first; natural
    // order puts "img2" before "img10".
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return pm::text::compareNatural(a.name, b.name) < 0;
    });
    for (const auto& entry : entries) {
      if (found.size() >= kIconSourceCount) break;
      if (entry.isDirectory || entry.isLink || entry.isPlaceholder) continue;
      if (extensions.count(pm::path::lowercaseExtension(entry.name)) == 0) continue;
      found.push_back(pm::path::join(item.path, entry.name));
    }
    // Folders at depth 2 are searched but add no further ones. Linked folders are left out, so a
    // link back to a parent cannot lead the search in a circle.
    if (item.depth < folder_preview_generation_detail::kSourceSearchDepth && found.size() < kIconSourceCount)
      for (const auto& entry : entries)
        if (entry.isDirectory && !entry.isLink)
          walk.push_back({pm::path::join(item.path, entry.name), item.depth + 1});
  }
  return found;
}

FolderPreviewCache::Impl::Composite
FolderPreviewCache::Impl::generateCompositeIcon(const std::string& folder) {
  const auto chosen = FolderPreviewCache::chooseSources(folder);
  // The flag decides how finishComposite counts the failure: an unlistable folder or a missing
  // tile source may fail three times, while a folder without photos is given up at once.
  if (!chosen) return {nullptr, true, {}};
  if (chosen->empty()) return {nullptr, false, {}};
  if (!config.tiles) return {nullptr, true, {}};
  std::vector<Icon> kept;
  for (const std::string& photo : *chosen) {
    auto waiter = std::make_shared<Waiter>();
    config.tiles->loadFolderMosaicTile(
        photo, [waiter](MosaicTileSource::TileImage image) { waiter->deliver(std::move(image)); });
    // A timeout or stop ends the gathering, and the remaining photos are not asked for, so one
    // stuck tile cannot cost a full wait per photo. A null tile only skips its photo.
    if (!waiter->wait(generateQueue, config.timings.tileWait)) break;
    if (Icon image = waiter->image()) kept.push_back(std::move(image));
  }
  if (kept.empty()) return {nullptr, true, {}};
  Composite composite;
  // When composing yields nothing, the image stays null and the attempt counts as a retryable
  // failure.
  if (auto icon = composeFolderIcon(kept))
    composite.image = std::make_shared<const vxlib::imageio::Image>(std::move(*icon));
  composite.retryable = true;
  // Every chosen photo counts, also one whose tile did not come: its change must remake the icon.
  for (const std::string& photo : *chosen) composite.sources.push_back(pm::path::key(photo));
  return composite;
}

// ---- Walking ahead

void FolderPreviewCache::Impl::preGenerateTree(const std::string& root, int32_t maxDepth, int32_t maxCount) {
  int32_t current = 0;
  {
    std::lock_guard lock(generationMutex);
    // Each call takes a new number and thereby outdates earlier walks. Two calls within the delay
    // get, say, 1 and 2; the first walk then finds 2 and returns without listing anything.
    current = ++generation;
  }
  crawlQueue.postAfter(config.timings.crawlDelay, [this, root, maxDepth, maxCount, current] {
    crawl(root, maxDepth, maxCount, current);
  });
}

void FolderPreviewCache::Impl::stopCrawl() {
  std::lock_guard lock(generationMutex);
  // No walk carries the new number, so waiting and running ones end at their next check. One that
  // is waiting for an icon ends that wait first.
  ++generation;
}

bool FolderPreviewCache::Impl::crawlIsCurrent(int32_t walkGeneration) {
  std::lock_guard lock(generationMutex);
  return generation == walkGeneration;
}

bool FolderPreviewCache::Impl::isKnown(const std::string& key) {
  {
    std::lock_guard lock(stateMutex);
    if (images.count(key) != 0) return true;
  }
  return isGivenUp(key);
}

void FolderPreviewCache::Impl::crawl(const std::string& root, int32_t maxDepth, int32_t maxCount,
                                     int32_t walkGeneration) {
  using folder_preview_generation_detail::WalkItem;
  if (!crawlIsCurrent(walkGeneration)) return;

  // A negative count becomes 0; cast directly, it would turn into a huge limit.
  const size_t limit = static_cast<size_t>(std::max(0, maxCount));
  std::deque<WalkItem> walk{{root, 0}};
  std::vector<std::string> found;
  std::vector<pm::platform::DirectoryEntry> entries;
  while (!walk.empty() && found.size() < limit) {
    const WalkItem item = std::move(walk.front());
    walk.pop_front();
    // Depth counts listed levels: maxDepth 1 yields only the root's direct subfolders, and 0
    // yields none.
    if (item.depth >= maxDepth || !pm::platform::listDirectory(item.path, entries)) continue;
    for (const auto& entry : entries) {
      if (!entry.isDirectory || entry.isLink || entry.isHidden()) continue;
      std::string child = pm::path::join(item.path, entry.name);
      walk.push_back({child, item.depth + 1});
      found.push_back(std::move(child));
      if (found.size() >= limit) break;
    }
  }

  for (const std::string& folder : found) {
    // Asked again for each folder, since a walk can last long and may be superseded at any point.
    if (!crawlIsCurrent(walkGeneration)) return;
    const std::string key = pm::path::key(folder);
    if (isKnown(key)) continue;
    // An icon on disk is taken straight into memory, without a request, the governor's consent or
    // a pause, as nothing has to be composed.
    if (Icon icon = loadFromDisk(folder)) {
      std::lock_guard lock(stateMutex);
      remember(key, folder, std::move(icon));
      continue;
    }
    // The length of the governor's pause is not used: the walk asks again every retry period.
    while (governor->backgroundPause()) {
      if (!crawlIsCurrent(walkGeneration)) return;
      if (!crawlQueue.sleepFor(config.timings.crawlRetry)) return;
    }
    if (!crawlIsCurrent(walkGeneration)) return;
    // The governor's pause may have been long, and a request may have brought this icon meanwhile.
    if (isKnown(key)) continue;
    auto waiter = std::make_shared<Waiter>();
    getPreview(folder, false, [waiter](Icon image) { waiter->deliver(std::move(image)); });
    // Waiting here keeps the walk to one icon at a time. A timeout alone moves on to the next
    // folder; only a stopping queue ends the walk.
    if (!waiter->wait(crawlQueue, config.timings.crawlIconWait) && crawlQueue.isStopping()) return;
    if (!crawlQueue.sleepFor(config.timings.crawlPause)) return;
  }
}

// ---- Refresh after a photo changed

void FolderPreviewCache::Impl::noteCacheInvalidated(const std::string& photo) {
  // Queued because the search through all source lists and the file deletions should not hold up
  // the caller.
  refreshQueue.post([this, photo] { refreshComposites(photo); });
}

void FolderPreviewCache::Impl::refreshComposites(const std::string& photo) {
  const std::string key = pm::path::key(photo);
  std::vector<std::string> folders;
  {
    std::lock_guard lock(stateMutex);
    std::vector<std::string> affected;
    // Matches are gathered first, because erasing from sourcesByFolder inside this loop would
    // invalidate its iterator.
    for (const auto& [folderKey, sources] : sourcesByFolder)
      if (std::find(sources.begin(), sources.end(), key) != sources.end()) affected.push_back(folderKey);
    for (const std::string& folderKey : affected) {
      // Deleting files and asking again need the folder's real path, which the key does not
      // provide.
      if (auto path = pathsByKey.find(folderKey); path != pathsByKey.end()) folders.push_back(path->second);
      images.erase(folderKey);
      sourcesByFolder.erase(folderKey);
      // The order list must lose the key together with images, or remember would later append it a
      // second time and evict the new icon too early.
      std::erase(imageOrder, folderKey);
    }
  }
  for (const std::string& folder : folders) {
    if (!config.folder.empty()) {
      // The files must go before the request: requestJob tries the disk first, and editing a photo
      // need not change the folder's time or names, so the old icon would pass as fresh.
      removeFileQuietly(iconPath(folder));
      removeFileQuietly(signaturePath(folder));
    }
    // A configured post may run the callback after the cache is gone; the weak pointer then fails
    // to lock and nothing is reported.
    std::weak_ptr<Impl> weak = weak_from_this();
    getPreview(folder, false, [weak, folder](Icon image) {
      if (!image) return;
      auto self = weak.lock();
      if (self && self->config.onRefreshed) self->config.onRefreshed(folder);
    });
  }
}

} // namespace pm::cache
