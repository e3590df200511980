// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel's model: eleven groups of rows (a value seen in the folder, its count and a
// switch), recounted in the background whenever the folder's list changes, and the expanded
// state of each group.
//
// Every member runs on the UI thread. The count runs on the background runner, touches no member
// and comes back through postToMain; a state destroyed meanwhile drops the result.
#pragma once

#include "model/filter_facts.h"
#include "model/filter_pass.h"
#include "model/image_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::model {

class PrefsStore;

enum class FilterSection : int {
  fileType = 0,
  dateCreated = 1,
  dateModified = 2,
  orientation = 3,
  aspectRatio = 4,
  colorMode = 5,
  colorProfile = 6,
  rating = 7,
  colorLabel = 8,
  fileSize = 9,
  resolution = 10,
};
inline constexpr int kFilterSectionCount = 11;

// "fileType", "dateCreated", ...: the names the panel and the tools address groups by; "" out of range.
std::string_view filterSectionId(FilterSection section);
std::optional<FilterSection> filterSectionFromId(std::string_view id);
// The preference key of the group's expanded state (group 0's for any other value).
std::string_view filterSectionExpandedKey(FilterSection section);

struct FilterRow {
  std::string value;
  int32_t count = 0;
  bool isOn = false;
  bool operator==(const FilterRow&) const = default;
};

struct FileTypeFilter {
  std::string kind;
  int32_t count = 0;
  bool isOn = false;
  std::optional<std::string> icon;
  bool operator==(const FileTypeFilter&) const = default;
};

struct RatingFilter {
  int32_t rating = 0;
  int32_t count = 0;
  bool isOn = false;
  bool operator==(const RatingFilter&) const = default;
};

struct ColorLabelFilter {
  std::string label; // as stored in the sidecars
  int32_t count = 0;
  bool isOn = false;
  int32_t order = 0; // colorLabelOrder(label): the panel's display order
  bool operator==(const ColorLabelFilter&) const = default;
};

// One count: per group, value to number of items.
struct FilterCounts {
  std::array<std::map<std::string, int32_t>, kFilterSectionCount> byValue; // every group but rating
  std::map<int32_t, int32_t> rating;
};

// "No rating" for 0, "★" repeated for a positive rating, "" for a negative one.
std::string ratingRowLabel(const RatingFilter& row);
// red 1, yellow 2, green 3, blue 4, purple and violet 5, else 0 (case ignored).
int32_t colorLabelOrder(std::string_view label);
// "folder" for "Folder"; "doc" for PNG, TIFF and JPEG images; none otherwise.
std::optional<std::string> fileTypeIcon(std::string_view kind);

// Counts every item regardless of any switch; date buckets are those of now.
FilterCounts countFilterFacts(const std::vector<FilterFacts>& facts, double now);

class FilterState {
public:
  using Poster = std::function<void(std::function<void()>)>;
  // Lists at most this long are counted with metadata reads; longer ones from the cache only.
  static constexpr size_t kReadLimit = 5000;

  FilterState(PrefsStore* prefs, Poster runInBackground, Poster postToMain);
  ~FilterState();
  FilterState(const FilterState&) = delete;
  FilterState& operator=(const FilterState&) = delete;

  std::vector<FileTypeFilter> fileType;
  std::vector<FilterRow> dateCreated;
  std::vector<FilterRow> dateModified;
  std::vector<FilterRow> orientation;
  std::vector<FilterRow> aspectRatio;
  std::vector<FilterRow> colorMode;
  std::vector<FilterRow> colorProfile;
  std::vector<RatingFilter> rating;
  std::vector<ColorLabelFilter> colorLabel;
  std::vector<FilterRow> fileSize;
  std::vector<FilterRow> resolution;
  // From updateFilters until its counts are applied.
  bool countsPending = false;
  // After every change of rows or switches.
  std::function<void()> onChange;

  void updateFilters(std::vector<BrowserItem> items, bool keepSelection, const FilterFactsContext& context);
  // The same over a list already shared (a published listing): counted without a copy.
  void updateFiltersShared(std::shared_ptr<const std::vector<BrowserItem>> items, bool keepSelection,
                           const FilterFactsContext& context);
  void applyCounts(const FilterCounts& counts, bool keepSelection);
  void clearAll();
  void resetRows();
  void setRowEnabled(FilterSection section, size_t index, bool on);
  // The row's switch, or null out of range.
  bool* rowFlag(FilterSection section, size_t index);
  bool isSectionExpanded(FilterSection section) const;
  void setSectionExpanded(FilterSection section, bool expanded);
  FilterSelection activeSelection() const;
  // Number of rows of a group (0 out of range).
  size_t rowCount(FilterSection section) const;

private:
  PrefsStore* prefs_ = nullptr;
  Poster runInBackground_;
  Poster postToMain_;
  std::map<int, bool> expandedFallback_;
  std::shared_ptr<int> alive_;
};

} // namespace pm::model
