// SPDX-License-Identifier: GPL-3.0-or-later
// Sorting, filters, grouping and the catalog as the folder model uses them, until they are built.
//
// What is here is either small and real (sort order records, name sorting, path helpers of the
// viewer crossing, grouping key texts) or a stand-in that logs "stand-in: <function>" (category
// "app") and answers no or nothing. Types of the folder model that these operations touch
// (SelectionMemory, PrefsStore) are only declared here; generic members take them as templates.
#pragma once

#include "model/folder_scan.h"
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
class CatalogStore; // the catalog database; only passed through until the catalog exists

// The grid's sort order.
struct GridSortOrder {
  int key = 0; // 0 name, 1 capture date, 2 date modified, 3 file size, 4 rating, 5 colour label, 6 file type
  bool ascending = true;
  bool foldersFirst = true;
  bool operator==(const GridSortOrder&) const = default;
};

// "name", "captureDate", "dateModified", "fileSize", "rating", "colorLabel", "fileType"; "name"
// for any other value.
std::string_view sortKeyName(int key);

// The grid's sort preference: the order in force and a callback when the user picks another.
// Loading and saving through the preferences is not built yet (the order starts as name,
// ascending, folders first).
class GridSortPreference : public GridSortPreferenceBase {
public:
  explicit GridSortPreference(PrefsStore* prefs);
  GridSortOrder order() const;
  // Called with the new order after each change made through the setters below.
  std::function<void(const GridSortOrder&)> onChange;
  void selectKey(int32_t sortKey) override;
  void setAscending(bool on) override;
  void setFoldersFirst(bool on) override;

private:
  PrefsStore* prefs_ = nullptr;
};

// A source of capture dates and sizes for sorting.
class SortMetadataSource {
public:
  virtual ~SortMetadataSource() = default;
  // Capture date in seconds since 1970; none when unknown (stand-in: always none).
  virtual std::optional<double> captureDate(const std::string& path);
};
// The process-wide source, created on first use and never destroyed.
SortMetadataSource* defaultSortMetadataSource();

// Sorts by the order: folders before photos when foldersFirst, then by file name (byte order,
// case folded in ASCII, then byte-exact), reversed when not ascending; stable. Keys other than
// name log a stand-in line and sort by name.
std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder& order,
                                   SortMetadataSource* source);

// The facts a filter pass reads besides the items.
struct FilterFactsContext {
  SortMetadataSource* sortMetadata = nullptr;
  // The EXIF orientation (1 to 8) the photo's sidecar records, or none.
  std::function<std::optional<int>(const std::string& path)> sidecarOrientation;
};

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

// Warms sort metadata in the background (stand-in: reads nothing; the completion is posted).
class GridSortWarmer {
public:
  using Poster = std::function<void(std::function<void()>)>;
  GridSortWarmer(SortMetadataSource* source, Poster poster);
  ~GridSortWarmer();
  // Replaces the pending request; an empty list only drops the completion. The completion runs
  // through the poster unless cancel() or a later request came first.
  void request(std::vector<std::string> paths, std::function<void()> completion);
  void warm(std::vector<std::string> paths, std::function<void()> completion) {
    request(std::move(paths), std::move(completion));
  }
  void cancel();
  // The paths of the last non-empty request (for tests).
  std::vector<std::string> lastRequestedPaths() const;

private:
  struct Shared;
  SortMetadataSource* source_ = nullptr;
  Poster poster_;
  std::shared_ptr<Shared> shared_;
};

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
