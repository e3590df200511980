// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting, filters, grouping and the catalog as the folder model uses them, until they are built.
//
// What is here is either small and real (sort order records, name sorting, path helpers of the
// viewer crossing, grouping key texts) or a stand-in that logs "stand-in: <function>" (category
// "app") and answers no or nothing. Types of the folder model that these operations touch
// (SelectionMemory, PrefsStore) are only declared here; generic members take them as templates.
#pragma once

#include "model/filter_facts.h"
#include "model/folder_scan.h"
#include "model/grid_sort.h"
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
class CatalogStore; // the catalog database; only passed through until the catalog exists

// "none", "folder", "edited", "dateReceived"; "none" for any other value.
std::string_view groupKeyName(int grouping);

// The preference key of the grid grouping and its text: "folder" 1, "edited" 2, "dateReceived"
// 3; anything else (or no text) is 0. Writing mode 0 stores "none".
inline constexpr std::string_view kGridGroupingKey = "com.jadewick.gridGrouping";
int groupingFromText(const std::optional<std::string>& text);
std::string groupingText(int mode);

// The ticked facets of the filter panel (stand-in: none is ever ticked).
struct FilterSelection {
  bool isEmpty() const { return true; }
};

// The items that pass every ticked facet (stand-in: with nothing ticked, all of them).
std::vector<BrowserItem> filterItems(std::vector<BrowserItem> items, const FilterSelection& selection,
                                     const FilterFactsContext& context, const std::function<bool()>& isStale);

// The filter panel's state (stand-in: no rows, no counts).
class FilterState {
public:
  using Poster = std::function<void(std::function<void()>)>;
  FilterState(PrefsStore* prefs, Poster postFilterCount, Poster postMain);
  // Called when the user changes a filter setting.
  std::function<void()> onChange;
  FilterSelection activeSelection() const { return {}; }
  bool countsPending() const { return false; }
  bool isCounting() const { return false; }
  bool anyRowOn() const { return false; }
  // Recomputes the rows and facet counts for the items (stand-in: logs).
  void updateFilters(const std::vector<BrowserItem>& items, bool keep, const FilterFactsContext& context);
  void clearAll();
  void resetFacets();
  void resetRows();

private:
  PrefsStore* prefs_ = nullptr;
  Poster postFilterCount_;
  Poster postMain_;
};

// One section of the displayed list.
struct GridSection {
  std::string name;
  int count = 0;
  bool operator==(const GridSection&) const = default;
};

// The optional functions a filter pass copies for grouping.
struct GroupingHooks {
  std::function<bool(const ImageFile&)> isEdited;
  std::function<void()> extra; // the fifth member of the dependencies; unused
  std::function<std::string(double)> formatDate;
};

struct GroupedItems {
  std::vector<BrowserItem> items;
  std::vector<GridSection> sections;
};

// The displayed list and its sections: grouping 0 gives the items and no sections; other modes
// are a stand-in (the items, no sections).
GroupedItems groupItems(std::vector<BrowserItem> sortedItems, int grouping,
                        const std::optional<std::string>& openFolder, const std::function<bool()>& isStale,
                        const GroupingHooks& hooks);

// The image entries of the items, in order.
std::vector<ImageFile> imagesOf(const std::vector<BrowserItem>& items);

// One file-type row of the catalog.
struct CatalogTypeRow {
  std::string name;
  bool ticked = false;
  bool operator==(const CatalogTypeRow&) const = default;
};

// The catalog's listing of files across the library roots, with its revision.
struct CatalogListing {
  std::shared_ptr<const std::vector<ImageFile>> images;
  uint64_t revision = 0;
};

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
