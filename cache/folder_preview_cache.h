// SPDX-License-Identifier: GPL-3.0-or-later
// Folder icons for the grid: composites of up to four of a folder's photos, kept in memory (at
// most 100) and on disk, made ahead of time for a folder's subfolders and remade when one of
// their photos changes.
//
// Every folder is keyed by pm::path::key. A folder whose icon fails three times, or that has no
// photo, is given up (answered with null) until clear. Any thread may call anything; the work
// runs on the cache's own four queues, which the destructor stops (callbacks still waiting are
// then never called).
#pragma once

#include "cache/timestamp_policy.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {
class PreviewCodec;
}

namespace pm::cache {

class Governor;
class MosaicTileSource;

class FolderPreviewCache {
public:
  using Icon = std::shared_ptr<const vxlib::imageio::Image>;
  // Null means "no icon".
  using Callback = std::function<void(Icon)>;

  // The waits and pauses of the cache's work, in seconds; tests shorten them.
  struct Timings {
    double crawlDelay = 5.0;     // from preGenerateTree to its walk (later calls supersede it)
    double crawlPause = 0.3;     // between two icons of a walk
    double crawlRetry = 1.0;     // re-asking the governor while it pauses background work
    double crawlIconWait = 1200; // longest a walk waits for one icon
    double tileWait = 300;       // longest a composition waits for one photo's tile
    double yieldStep = 0.25;     // re-asking the governor while foreground work runs
    double yieldLimit = 30;      // longest a composition gives way to foreground work
  };

  struct Config {
    std::string folder;                                    // the icon files; empty: nothing on disk
    MosaicTileSource* tiles = nullptr;                     // not owned; null: no icon can be composed
    const pm::decode::PreviewCodec* codec = nullptr;       // not owned; null: PNG
    Governor* governor = nullptr;                          // not owned; null: Governor::shared()
    std::function<void(std::function<void()>)> post;       // runs deliveries elsewhere; empty: at once
    std::function<void(const std::string&)> prewarmFolder; // for requests made with prewarm
    std::function<void(const std::string&)> onRefreshed;   // a remade icon arrived
    Timings timings;
  };

  explicit FolderPreviewCache(Config config);
  ~FolderPreviewCache();
  FolderPreviewCache(const FolderPreviewCache&) = delete;
  FolderPreviewCache& operator=(const FolderPreviewCache&) = delete;

  // Calls back exactly once (unless the cache is destroyed first): at once when the answer is in
  // memory (an icon, or null for a folder given up), otherwise later through post or on a cache
  // thread. Requests for a folder whose job is pending join it.
  void getPreview(std::string_view folder, bool prewarm, Callback callback);
  bool isGivenUp(std::string_view folder);
  // Forgets every icon, source list and failure and deletes the files of the icon folder.
  // Pending requests and queued jobs are left alone.
  void clear();

  // Walks the root's subfolders (down to maxDepth, at most maxCount of them) after a short delay,
  // one icon at a time, while no later preGenerateTree or stopCrawl supersedes it.
  void preGenerateTree(std::string_view root, int32_t maxDepth, int32_t maxCount);
  void stopCrawl();
  // A photo's cached thumbnails changed: every icon composed from it is deleted and remade.
  void noteCacheInvalidated(std::string_view photo);

  // Up to four photos for a folder's icon: its own in natural name order, then those of its
  // subfolders breadth first, two levels down; nothing when the folder itself cannot be listed.
  static std::optional<std::vector<std::string>> chooseSources(std::string_view folder);

  // Where the program keeps the icon files: "FolderPreviews" in its cache folder (they can be
  // remade at any time).
  static std::string defaultFolder();

  class Impl;

private:
  std::shared_ptr<Impl> impl_;
};

// The lower-case extensions (without the dot) of photos an icon may show.
const std::set<std::string>& compositeSourceExtensions();

// "<entry count> <name signature>" in decimal, as the icon's ".sig" file holds it (before "\n").
std::string signatureText(const FolderSignature& signature);

} // namespace pm::cache
