// SPDX-License-Identifier: GPL-3.0-or-later
// The Space Map tab: where the disk space of the open folder goes, or in overview of the whole
// favourite that holds it with the open folder highlighted. Listings are made on the load worker
// by the space-map service and turned into the treemap's entries (rebuilt only when the listing's
// signature changes); a press selects a block in the grid, a double press opens a folder, a
// context press offers Show, Select and Copy; pictures of files come from the thumbnail cache,
// reduced on the thumbnail worker. The switches are the preferences "spaceMapOverview" and
// "spaceMapPhotosOnly" (default on). UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "browser/inspector/inspector_workers.h"
#include "browser/services/space_map_listing.h"
#include "nui/space_map.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
class BrowserItem;
struct FavoriteFolder;
} // namespace pm::model

namespace pm::browser::inspector {

// The folder a space map shows: none without an open folder; the open folder itself out of
// overview; in overview the longest favourite (a folder) that holds the open folder or is it,
// else the open folder.
std::optional<std::string> spaceMapRoot(const std::optional<std::string>& openFolder, bool overview,
                                        const std::vector<pm::model::FavoriteFolder>& favourites);

class SpaceMapTab : public NanoInspectorSpaceMapTab {
public:
  static constexpr const char* kOverviewKey = "spaceMapOverview";
  static constexpr const char* kPhotosOnlyKey = "spaceMapPhotosOnly";
  // The pictures' longest side.
  static constexpr int kPictureSide = 256;

  // Becomes the space-map service's change handler and lists.
  void start(std::function<void()> changed) override;
  // Removes the handler and forgets the listing, the entries and the pending selection.
  void stop() override;
  void build(NanoInspectorDoc& doc) override;
  // 0: the favourites' count changed lists again; 4 lists again; 17 keeps the pending selection
  // while it lies in the new selection; 18 makes the panel ask for that file's picture again.
  void event(int change, const std::string& path) override;
  void select(const std::string& path) override;
  void open(const std::string& path) override;
  // Show in File Manager, Select in Grid (files only; disabled when not in the grid), Copy Path.
  NanoInspectorDoc::Menu menu(const std::string& path, bool folder) override;
  // Files the grid lists only (others are never answered); the smallest cached level of 256, 512
  // and 1024, else the 256 level made now.
  void thumbnail(const std::string& key, ThumbnailDone done) override;

private:
  using Tree = std::shared_ptr<const pm::SMTree>;
  // What a listing job hands the UI thread.
  struct Prepared {
    spacemap::Listing listing;
    std::string signature;
    Tree tree;
  };

  void reload();
  // Keeps the listing; the tree is made again (or taken) only when the signature changed.
  void storeListing(spacemap::Listing listing);
  void storeListing(spacemap::Listing listing, std::string signature, Tree tree);
  // Lets go of the listing and of the trees on the load worker: a listing of thousands of
  // entries takes a while to free.
  void releaseListing();
  void releaseTree(Tree tree);
  const pm::model::BrowserItem* findGridItem(const std::string& path) const;
  bool selectInGrid(const std::string& path);
  static bool overviewOn();
  static bool photosOnlyOn();

  spacemap::Listing listing_;
  bool loading_ = false;
  std::optional<std::string> pendingSelection_;
  Tree tree_;
  // The tree shown before tree_: the panel may still hold it, so it is let go of with the next
  // one, once the panel has surely moved on, and not on the UI thread.
  Tree retiredTree_;
  std::string signature_ = "\xE2\x88\x85"; // "∅": no listing
  int64_t treeGeneration_ = 0;
  int64_t favoriteCount_ = 0;
  std::function<void()> changed_;
  TabToken token_ = makeTabToken();
};

} // namespace pm::browser::inspector
