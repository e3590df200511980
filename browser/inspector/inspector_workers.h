// SPDX-License-Identifier: GPL-3.0-or-later
// What every inspector tab shares besides the document: its three background workers, the hand-over
// of their results to the UI thread, the current photo, and the reduction of a decoded picture
// to a small RGBA thumbnail.
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

// Three serial queues, each made on first use and never stopped; a worker runs its jobs one at a
// time in posting order, independently of the other two. Any thread.
// Loads: a photo's metadata (EXIF), a sidecar (XMP data), a folder listing (space map).
void postLoadWork(std::function<void()> work);
// Status snapshots of the caches and the search index.
void postStatusWork(std::function<void()> work);
// Thumbnails of the space map.
void postThumbnailWork(std::function<void()> work);

// The UI-thread post of the panels' services, taken on the UI thread so that a job on a worker
// can hand its result back without reading the services' table there.
std::function<void(std::function<void()>)> uiThreadPost();

// The token of a tab's life: jobs and their completions hold it weakly and do nothing once the
// tab is gone. A tab makes one and keeps it.
using TabToken = std::shared_ptr<bool>;
inline TabToken makeTabToken() {
  return std::make_shared<bool>(true);
}

// Calls tick on the UI thread every `seconds` (the first one interval from now) for as long as the
// tab's token lives and current answers true, asked just before each tick. UI thread.
void repeatOnUiThread(double seconds, std::weak_ptr<bool> token, std::function<bool()> current,
                      std::function<void()> tick);

// The browser model change that announces a new current item (the remembered selection).
inline constexpr int kCurrentItemChanged = 17;

// The browser's current photo (the remembered selected image the folder model lists), or none.
// UI thread.
std::optional<std::string> currentPhotoPath();

// A small picture: 4 bytes a pixel (red, green, blue, alpha, colour premultiplied), rows packed.
struct ImageRGBA {
  std::vector<uint8_t> pixels;
  int32_t width = 0;
  int32_t height = 0;
};

// A box-filtered copy of an 8- or 16-bit RGBA image fitting a square of maxSide pixels (an image
// that fits keeps its size; neither side becomes 0); 16-bit samples give their high bytes and a
// straight alpha is premultiplied. False, with out untouched, for an empty, short or other image.
bool reduceToRGBA(const vxlib::imageio::Image& source, int maxSide, ImageRGBA& out);

} // namespace pm::browser::inspector
