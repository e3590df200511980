// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting, filters, grouping and the catalog as the folder model uses them, until they are built.
//
// What is here is either small and real (sort order records, name sorting, path helpers of the
// viewer crossing, grouping key texts) or a stand-in that logs "stand-in: <function>" (category
// "app") and answers no or nothing. Types of the folder model that these operations touch
// (SelectionMemory, PrefsStore) are only declared here; generic members take them as templates.
#pragma once

#include "model/filter_facts.h"
#include "model/filter_pass.h"
#include "model/filter_state.h"
#include "model/folder_scan.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "model/image_file.h"
#include "win/shell/services.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pm::model {

class PrefsStore;
class CatalogStore; // the catalog database (catalog_store.h)

// The image entries of the items, in order.
std::vector<ImageFile> imagesOf(const std::vector<BrowserItem>& items);

// Keys of the folders above `folder` (not the folder itself) that `allowed` accepts, walking up
// until a volume root, an empty or unchanged parent, or a refused one; empty when allowed is.
std::unordered_set<std::string> crossingAncestors(const std::string& folder,
                                                  const std::function<bool(const std::string&)>& allowed);
// The same walk under its other name.
std::unordered_set<std::string> viewerAncestorWalk(const std::string& folder,
                                                   const std::function<bool(const std::string&)>& allowed);

// path moved from below oldRoot to below newRoot; newRoot for oldRoot itself; none otherwise.
std::optional<std::string> rerootPath(const std::string& path, const std::string& oldRoot,
                                      const std::string& newRoot);

struct ViewerCrossingInput {
  bool continueToNextFolder = false;
  bool showSubfolders = false;
  bool volumeOnline = false;
  std::optional<std::string> folder;
};
// The normalised folder when crossing is on, subfolders are not shown, the volume answers and
// the folder exists; none otherwise.
std::optional<std::string> viewerCrossingTarget(const ViewerCrossingInput& input);

class SelectionMemory;

// Lets the viewer-crossing record pick its photo in the new listing (stand-in: logs).
void offerToViewerCrossing(const std::string& folder, const std::vector<ImageFile>& images, double now,
                           SelectionMemory& selection);

} // namespace pm::model
