// SPDX-License-Identifier: GPL-3.0-or-later
// Previews of the user's favourites (folders or single photos): a small composite of the newest
// photos with their count and total bytes, answered from memory, kept on disk between launches
// and brought up to date on the store's own threads.
//
// Every operation may be called from any thread and returns at once; copies of a store share one
// state. Files, two per favourite in Config::folder, are named by the 64-bit name hash of the
// favourite's path key: "<16 hex digits>.json" ({"path":…,"count":…,"bytes":…}) and
// "<16 hex digits>.<codec extension>" (the preview image).
#pragma once

#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::decode {
class PreviewCodec;
}

namespace pm::cache {

class MosaicTileSource;
class FileStatusCache;

struct FavoritePreview {
  std::shared_ptr<const vxlib::imageio::Image> image; // 256 × 256; null when there is nothing to show
  int64_t count = 0;                                  // photos
  int64_t bytes = 0;                                  // their total size
};

class FavoriteThumbnailStore {
public:
  using Task = std::function<void()>;

  struct Config {
    std::string folder;                              // where the files live; empty keeps nothing on disk
    MosaicTileSource* tiles = nullptr;               // not owned; null: no tiles, no images
    const pm::decode::PreviewCodec* codec = nullptr; // not owned; null: the PNG codec
    std::function<void(Task)> post;                  // runs listener calls later; empty: at once
    std::function<void(const std::string& folder)> prewarmFolder;
    // (count, bytes) of a folder when another service already knows them.
    std::function<std::optional<std::pair<int64_t, int64_t>>(const std::string& folder)> countPhotos;
    FileStatusCache* fileStatus = nullptr; // not owned; null: FileStatusCache::shared()
    std::function<void(const std::string& path)> onChanged;
    std::function<void(const std::string& path)> onPersisted; // on the file thread
    // Steady seconds (monotonicSeconds when empty) and wall seconds since 1970 (pm::time::now when
    // empty); tests set their own.
    std::function<double()> clock;
    std::function<double()> wallClock;
    // How long invalidations are collected before they are looked at.
    double invalidationDelaySeconds = 1.0;
  };

  struct Impl;

  explicit FavoriteThumbnailStore(Config config);

  // Where the program keeps the files: "FavoritePreviews" in its roaming folder.
  static std::string defaultFolder();

  // Queues reading the stored files of each favourite; an entry already in memory is kept.
  void loadPersisted(const std::vector<std::string>& paths);
  // Queues bringing the favourite up to date; an unforced refresh is skipped when the favourite
  // was looked at less than 8 s ago or its settled modification time has not moved.
  void refresh(std::string_view path, bool force);
  void refreshEach(const std::vector<std::string>& paths, bool force);
  // Drops the favourite from memory (its files stay) and tells the listener.
  void forget(std::string_view path);
  // A photo's cached levels were invalidated; its folder is looked at again within a second.
  void noteCacheInvalidated(std::string_view photoPath);

  std::optional<FavoritePreview> previewFor(std::string_view path) const;
  std::shared_ptr<const vxlib::imageio::Image> previewImageFor(std::string_view path) const;
  std::optional<int64_t> countFor(std::string_view path) const;
  std::optional<int64_t> bytesFor(std::string_view path) const;
  // Where the favourite's preview image file is (whether or not it exists); empty without a folder.
  std::string previewFilePathFor(std::string_view path) const;

private:
  std::shared_ptr<Impl> impl_;
};

} // namespace pm::cache
