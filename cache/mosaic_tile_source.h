// SPDX-License-Identifier: GPL-3.0-or-later
// Where folder icons and favourite previews get their small photo images: the thumbnail cache
// implements this, and tests use fakes with controllable answers.
#pragma once

#include "foundation/imageio/image.h"

#include <functional>
#include <memory>
#include <string>

namespace pm::cache {

class MosaicTileSource {
public:
  using TileImage = std::shared_ptr<const vxlib::imageio::Image>;
  using TileCompletion = std::function<void(TileImage)>;

  virtual ~MosaicTileSource() = default;

  // The photo's stored image at `level` (256, 512, 1024 or 2048) for its current develop state,
  // or null at once; never starts any work.
  virtual TileImage cachedMosaicTile(const std::string& path, int level) = 0;

  // The photo's 256-pixel image, handed to `completion` exactly once: at once on the calling
  // thread when the answer is known, otherwise later on another thread (null when it cannot be
  // had). A request still queued when the source stops may never be answered.
  virtual void loadFolderMosaicTile(const std::string& path, TileCompletion completion) = 0;
};

} // namespace pm::cache
