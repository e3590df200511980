// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's receiving end of a thumbnail: delivered images are converted on the "global" queue, a
// few at a time, and handed to the UI thread's upload queue; the folder icon; forgetting a photo's
// thumbnails when newer pixels exist.
#include "browser/grid/grid_view.h"
#include "win/shell/ui_turn_trace.h"

#include <utility>

namespace grid_delivery_detail {

// The last folder icon given and its pixels: a second call with the same image object reuses them.
// UI thread only.
struct FolderIconCache {
  GridImage image;
  std::shared_ptr<const pmg::Pixels> pixels;
};

FolderIconCache& folderIconCache() {
  static FolderIconCache cache;
  return cache;
}

} // namespace grid_delivery_detail

void PMNanoGridView::setThumbnail_forURL_pixelSize(GridImage image, const std::string& path,
                                                   int64_t pixelSize) {
  setThumbnail_forURL_pixelSize_transform(std::move(image), path, pixelSize, std::nullopt);
}

void PMNanoGridView::setThumbnail_forURL_pixelSize_transform(GridImage image, const std::string& path,
                                                             int64_t pixelSize,
                                                             const std::optional<std::string>& transform) {
  setThumbnail_forURL_pixelSize_transform_isCurrentState(std::move(image), path, pixelSize, transform, false);
}

// Any thread: reads only what the constructor fixed (aliveToken, conversionGate, conversionProbe).
void PMNanoGridView::setThumbnail_forURL_pixelSize_transform_isCurrentState(
    GridImage image, const std::string& path, int64_t pixelSize, const std::optional<std::string>& transform,
    bool isCurrentState) {
  if (path.empty()) return;
  GridPendingUpload upload;
  upload.key = pmg::storeKey(path, pixelSize);
  upload.transform = transform.value_or(std::string());
  upload.hasTransform = transform.has_value();
  upload.isCurrentState = isCurrentState;
  if (pm::uitrace::enabled()) upload.road.handed = pmg::now();

  // The install step: on the UI thread, dropped once the grid is gone.
  auto handOff = [grid = this, alive = std::weak_ptr<int>(aliveToken)](GridPendingUpload u) {
    pmg::postMain([grid, alive, u = std::move(u)]() mutable {
      if (alive.expired()) return;
      grid->enqueueUpload(std::move(u));
    });
  };
  if (!image) {
    handOff(std::move(upload));
    return;
  }
  dispatch_async(dispatch_get_global_queue(),
                 [gate = conversionGate, probe = conversionProbe, image = std::move(image),
                  upload = std::move(upload), handOff]() mutable {
                   gate->wait(vxdispatch::kWaitForever);
                   if (probe) probe();
                   upload.pixels = pmg::makePixels(*image); // never throws: the gate is always signalled
                   gate->signal();
                   image.reset();
                   handOff(std::move(upload));
                 });
}

void PMNanoGridView::setFolderIcon(GridImage image) {
  if (!image) {
    folderIconPixels.reset();
    setNeedsDisplay();
    return;
  }
  auto& cache = grid_delivery_detail::folderIconCache();
  if (cache.image != image || !cache.pixels) {
    std::shared_ptr<const pmg::Pixels> converted = pmg::makePixels(*image);
    if (!converted) return; // the previous icon stays
    cache.image = std::move(image);
    cache.pixels = std::move(converted);
  }
  folderIconPixels = cache.pixels;
  textures.remove(textureContext(), pmg::kFolderIconName); // the next draw uploads the new icon
  setNeedsDisplay();
}

void PMNanoGridView::forgetThumbnailsForURL(const std::string& path) {
  NVGcontext* vg = textureContext();
  for (const int64_t level : pmg::kThumbnailLevels) {
    const std::string key = pmg::storeKey(path, level);
    auto it = store.find(key);
    if (it != store.end()) {
      if (it->second.uploaded) {
        it->second.stale = true; // drawn until newer pixels arrive
      } else {
        store.erase(it);
        textures.remove(vg, key);
      }
    }
    requestTimes.erase(key);
  }
  // Matched on the key's whole path part, so forgetting "a" keeps the uploads of "a#1".
  for (auto it = pendingUploads.begin(); it != pendingUploads.end();)
    it = pmg::storeKeyPath(it->key) == path ? pendingUploads.erase(it) : std::next(it);
  setNeedsDisplay();
}
