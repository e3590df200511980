// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's sort order: keys, the stored preference, per-item sort records and the background
// warmer that fills the metadata cache for the capture-date and file-size keys.
#pragma once

#include "model/filter_facts.h"
#include "model/image_file.h"
#include "win/shell/services.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pm::model {

class PrefsStore;

enum GridSortKey : int32_t {
  kSortByName = 0,
  kSortByCaptureDate = 1,
  kSortByDateModified = 2,
  kSortByFileSize = 3,
  kSortByRating = 4,
  kSortByColorLabel = 5,
  kSortByFileType = 6,
};

// "name", "captureDate", ... (what the preference stores); "name" outside 0-6.
std::string_view sortKeyName(int32_t key);
// "Name", "Capture Date", ... (what menus show); "Name" outside 0-6.
std::string_view sortKeyTitle(int32_t key);
// 0 to 6, in menu order.
const std::vector<int32_t>& allSortKeys();
// The key whose word is exactly the text (case-sensitive).
std::optional<int32_t> sortKeyFromName(std::string_view text);
// Capture date and file size need the metadata cache filled.
bool sortNeedsMetadata(int32_t key);

// Preference keys of the order.
inline constexpr std::string_view kGridSortKeyPref = "grid.sort.key";
inline constexpr std::string_view kGridSortAscendingPref = "grid.sort.ascending";
inline constexpr std::string_view kGridSortFoldersFirstPref = "grid.sort.foldersFirst";

// One item's sort values.
struct SortRecord {
  bool isFolder = false;
  std::string name;
  std::optional<double> captureDate;
  std::optional<double> dateModified;
  std::optional<int64_t> fileSize;
  std::optional<int> rating;
  std::optional<std::string> colorLabel;
  std::string kind;
  size_t index = 0;
};

// 0 none, red 1, yellow 2, green 3, blue 4, purple/violet 5, any other label 6 (case ignored).
int colorLabelSortValue(const std::optional<std::string>& label);

struct GridSortOrder {
  int32_t key = kSortByName;
  bool ascending = true;
  bool foldersFirst = true;
  bool operator==(const GridSortOrder&) const = default;

  // Three-way comparison on the key alone: -1, 0 or 1.
  int compare(const SortRecord& a, const SortRecord& b) const;
  // Folders first (when on), missing dates and sizes last, key, name ascending, list position.
  bool less(const SortRecord& a, const SortRecord& b) const;
};

// Sorts the records as std::sort with order.less would (less is a total order: the list
// position breaks the last ties), but makes each record's keys once: collation keys of the
// names (only where the order's key ties) and kinds, numbers for the rest.
void sortRecords(std::vector<SortRecord>& records, const GridSortOrder& order);

// A folder entry's record (the caller sets index).
SortRecord makeFolderSortRecord(std::string name, std::optional<double> lastWriteTime);
// Never reads a photo file: the cache is only looked up (null: no cached facts).
SortRecord makeSortRecord(const BrowserItem& item, const ImageEXIFMetadataCache* cache);
std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder& order,
                                   const ImageEXIFMetadataCache* cache);

// The order in force, loaded from and stored to the preferences. The base's key, ascending and
// foldersFirst always equal order().
class GridSortPreference : public GridSortPreferenceBase {
public:
  // Loads the order (prefs may be null: the default order); writes nothing.
  explicit GridSortPreference(PrefsStore* prefs);
  GridSortOrder order() const { return order_; }
  // Called with the new order after each real change.
  std::function<void(const GridSortOrder&)> onChange;
  // The current key again flips the direction; another key starts in its own direction.
  void selectKey(int32_t sortKey) override;
  void setAscending(bool on) override;
  void setFoldersFirst(bool on) override;
  // Stores a changed order and calls onChange; the current order does nothing.
  void apply(const GridSortOrder& order);

private:
  PrefsStore* prefs_ = nullptr;
  GridSortOrder order_;
};

// Fills the metadata cache for a list of photos on its own thread. A new request (or cancel)
// stops the pass in progress, and its progress callbacks already posted do nothing when they run.
class GridSortWarmer {
public:
  using Poster = std::function<void(std::function<void()>)>;
  // postToMain may be empty: callbacks then run on the worker thread.
  GridSortWarmer(ImageEXIFMetadataCache* cache, Poster postToMain);
  ~GridSortWarmer();
  GridSortWarmer(const GridSortWarmer&) = delete;
  GridSortWarmer& operator=(const GridSortWarmer&) = delete;

  // onProgress is posted about once a second while reading and once after a pass that read
  // something. An empty list only cancels.
  void request(std::vector<std::string> paths, std::function<void()> onProgress);
  void cancel();
  // The paths of the last non-empty request (for tests).
  std::vector<std::string> lastRequestedPaths() const;
  // How many passes the worker has run to their end or abandoned (for tests).
  uint64_t passesForTesting() const;

  struct Generation {
    std::mutex mutex;
    uint64_t value = 0;
  };

private:
  void run();
  void post(const std::function<void()>& callback, uint64_t generation);

  ImageEXIFMetadataCache* cache_ = nullptr;
  Poster postToMain_;
  std::shared_ptr<Generation> generation_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  std::vector<std::string> paths_;
  std::function<void()> onProgress_;
  uint64_t requestGeneration_ = 0;
  std::vector<std::string> lastPaths_;
  uint64_t passes_ = 0;
  std::thread worker_;
};

} // namespace pm::model
