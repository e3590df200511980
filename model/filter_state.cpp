// SPDX-License-Identifier: GPL-3.0-or-later
// Filter rows, their background counts, switches and expanded state.
#include "model/filter_state.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "model/prefs_store.h"
#include "model/work_queues.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace pm::model {

namespace filter_state_detail {

// The views point at string literals, so an entry stays valid for the whole run.
struct SectionInfo {
  std::string_view id;
  std::string_view expandedKey;
  bool expandedByDefault;
};

// Indexed by the numeric value of FilterSection, so the order here must follow that enum. The
// second column holds the preference keys; renaming one makes an expanded state stored under the
// old name unreachable.
constexpr std::array<SectionInfo, kFilterSectionCount> kSections{{
    {"fileType", "filterPanel.isFileTypeExpanded", true},
    {"dateCreated", "filterPanel.isDateCreatedExpanded", true},
    {"dateModified", "filterPanel.isDateModifiedExpanded", false},
    {"orientation", "filterPanel.isOrientationExpanded", true},
    {"aspectRatio", "filterPanel.isAspectRatioExpanded", true},
    {"colorMode", "filterPanel.isColorModeExpanded", true},
    {"colorProfile", "filterPanel.isColorProfileExpanded", true},
    {"rating", "filterPanel.isRatingExpanded", true},
    {"colorLabel", "filterPanel.isColorLabelExpanded", true},
    {"fileSize", "filterPanel.isFileSizeExpanded", false},
    {"resolution", "filterPanel.isResolutionExpanded", false},
}};

// Guards table access against an enum value cast from an arbitrary integer.
bool inRange(FilterSection section) {
  const int v = static_cast<int>(section);
  return v >= 0 && v < kFilterSectionCount;
}

// Does no range check. Ratings are not kept here: they are counted by number in
// FilterCounts::rating.
std::map<std::string, int32_t>& stringCounts(FilterCounts& counts, FilterSection section) {
  return counts.byValue[static_cast<size_t>(section)];
}

// A whole number as a year row: optional sign, decimal digits, at most 2147483647.
std::optional<long long> wholeNumber(const std::string& text) {
  // The index of the first digit. Empty text and a lone sign both leave nothing after it and are
  // refused below.
  size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  if (i >= text.size()) return std::nullopt;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return std::nullopt;
  // Twelve digits fit easily in a long long, so strtoll can't overflow before the upper bound is
  // tested.
  if (text.size() - i > 12) return std::nullopt;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > 2147483647LL) return std::nullopt;
  return v;
}

// Orders date rows by bucket position, then years from newest to oldest, then by text. "Today"
// comes before "2022", and "2022" before "2019". std::sort needs a strict ordering, so equal rows
// must compare false both ways.
bool dateRowLess(const FilterRow& a, const FilterRow& b) {
  const int oa = dateBucketOrder(a.value);
  const int ob = dateBucketOrder(b.value);
  if (oa != ob) return oa < ob;
  if (oa == 100) {
    const std::optional<long long> ya = wholeNumber(a.value);
    const std::optional<long long> yb = wholeNumber(b.value);
    if (ya && yb && *ya != *yb) return *ya > *yb;
  }
  return a.value < b.value;
}

// The map is sorted by key, so the rows come out in ascending text order without a sort.
std::vector<FilterRow> plainRows(const std::map<std::string, int32_t>& counts,
                                 const std::set<std::string>& on) {
  std::vector<FilterRow> rows;
  rows.reserve(counts.size());
  for (const auto& [value, count] : counts) rows.push_back(FilterRow{value, count, on.count(value) > 0});
  return rows;
}

// Follows the given order, since text order would not put size names in ascending size. A bucket
// without an entry gets no row, while an entry with count 0 does; a value that is not in the order
// is dropped.
std::vector<FilterRow> bucketRows(const std::map<std::string, int32_t>& counts,
                                  const std::set<std::string>& on, const std::vector<std::string>& order) {
  std::vector<FilterRow> rows;
  for (const std::string& bucket : order) {
    auto it = counts.find(bucket);
    if (it != counts.end()) rows.push_back(FilterRow{bucket, it->second, on.count(bucket) > 0});
  }
  return rows;
}

// Adds to the set without clearing it. Used both to carry switches across a recount and to build
// the active selection.
template <typename Row> void onValues(const std::vector<Row>& rows, std::set<std::string>& out) {
  for (const Row& r : rows)
    if (r.isOn) out.insert(r.value);
}

} // namespace filter_state_detail

// An out-of-range section gives an empty view.
std::string_view filterSectionId(FilterSection section) {
  if (!filter_state_detail::inRange(section)) return {};
  return filter_state_detail::kSections[static_cast<size_t>(section)].id;
}

// The inverse of filterSectionId; an unknown id gives no section.
std::optional<FilterSection> filterSectionFromId(std::string_view id) {
  for (int i = 0; i < kFilterSectionCount; ++i)
    if (filter_state_detail::kSections[static_cast<size_t>(i)].id == id) return static_cast<FilterSection>(i);
  return std::nullopt;
}

// An out-of-range section falls back to the first section's key, so the result is never empty.
std::string_view filterSectionExpandedKey(FilterSection section) {
  const size_t i = filter_state_detail::inRange(section) ? static_cast<size_t>(section) : 0;
  return filter_state_detail::kSections[i].expandedKey;
}

// One star per point: 3 gives three stars. A negative rating would give an empty label.
std::string ratingRowLabel(const RatingFilter& row) {
  if (row.rating == 0) return "No rating";
  std::string out;
  for (int32_t i = 0; i < row.rating; ++i) out += "\u2605";
  return out;
}

// Compares without regard to case; a label outside the known names gets 0, which is below all of
// them.
int32_t colorLabelOrder(std::string_view label) {
  const std::string l = pm::text::lowercase(label);
  if (l == "red") return 1;
  if (l == "yellow") return 2;
  if (l == "green") return 3;
  if (l == "blue") return 4;
  if (l == "purple" || l == "violet") return 5;
  return 0;
}

std::optional<std::string> fileTypeIcon(std::string_view kind) {
  if (kind == "Folder") return std::string("folder");
  if (kind == "PNG image" || kind == "TIFF image" || kind == "JPEG image") return std::string("doc");
  return std::nullopt;
}

// Tallies each fact under its own group. Facts that are absent add nothing, so the counts of a
// group can sum to less than the number of photos.
FilterCounts countFilterFacts(const std::vector<FilterFacts>& facts, double now) {
  using filter_state_detail::stringCounts;
  FilterCounts counts;
  // One set of boundaries for the whole tally keeps all photos on the same day.
  const DateBuckets buckets = dateBucketsAt(now);
  for (const FilterFacts& f : facts) {
    ++stringCounts(counts, FilterSection::fileType)[f.isFolder ? std::string("Folder") : f.kind];
    // A folder counts only as "Folder", in step with FilterSelection::matches, which judges
    // folders by file type alone.
    if (f.isFolder) continue;
    if (f.rating) ++counts.rating[static_cast<int32_t>(*f.rating)];
    if (f.colorLabel && !f.colorLabel->empty())
      ++stringCounts(counts, FilterSection::colorLabel)[*f.colorLabel];
    if (f.orientation) ++stringCounts(counts, FilterSection::orientation)[*f.orientation];
    if (f.aspectRatio) ++stringCounts(counts, FilterSection::aspectRatio)[*f.aspectRatio];
    if (f.colorMode) ++stringCounts(counts, FilterSection::colorMode)[*f.colorMode];
    if (f.colorProfile) ++stringCounts(counts, FilterSection::colorProfile)[*f.colorProfile];
    // A time can belong to several buckets, so one photo may raise several rows of the same date
    // group.
    if (f.dateCreated)
      for (const std::string& name : buckets.bucketsFor(*f.dateCreated))
        ++stringCounts(counts, FilterSection::dateCreated)[name];
    if (f.dateModified)
      for (const std::string& name : buckets.bucketsFor(*f.dateModified))
        ++stringCounts(counts, FilterSection::dateModified)[name];
    if (f.fileSize) ++stringCounts(counts, FilterSection::fileSize)[fileSizeBucket(*f.fileSize)];
    if (f.pixelCount) ++stringCounts(counts, FilterSection::resolution)[resolutionBucket(*f.pixelCount)];
  }
  return counts;
}

// alive_ is a lifetime token: its number is never used, only whether it still exists. Queued work
// holds it weakly and so can tell that this object is gone. prefs may be null, in which case
// expanded states are kept in memory.
FilterState::FilterState(PrefsStore* prefs, Poster runInBackground, Poster postToMain)
    : prefs_(prefs), runInBackground_(std::move(runInBackground)), postToMain_(std::move(postToMain)),
      alive_(std::make_shared<int>(0)) {}

FilterState::~FilterState() = default;

// Moves the list into shared ownership, so handing it to the background task does not copy the
// items again.
void FilterState::updateFilters(std::vector<BrowserItem> items, bool keepSelection,
                                const FilterFactsContext& context) {
  updateFiltersShared(std::make_shared<const std::vector<BrowserItem>>(std::move(items)), keepSelection,
                      context);
}

// Builds and tallies the facts in the background, then posts the counts back, where applyCounts
// replaces the rows. The old rows stay in place until then. The cache that context points to must
// outlive the background task, because only the pointer is copied.
void FilterState::updateFiltersShared(std::shared_ptr<const std::vector<BrowserItem>> items,
                                      bool keepSelection, const FilterFactsContext& context) {
  // A null list is counted as an empty one.
  if (!items) items = std::make_shared<const std::vector<BrowserItem>>();
  countsPending = true;
  // Copies for the background task, which may run after this object is destroyed and therefore
  // must not touch its members.
  std::weak_ptr<int> alive = alive_;
  Poster post = postToMain_;
  FilterState* self = this;
  postVia(runInBackground_, [items = std::move(items), keepSelection, context, alive, post, self] {
    // Above kReadLimit items, only cached records are consulted. Photos without one then add
    // nothing to the rows that depend on metadata.
    const bool lookupOnly = items->size() > kReadLimit;
    std::vector<FilterFacts> facts;
    facts.reserve(items->size());
    for (const BrowserItem& item : *items) facts.push_back(makeFilterFacts(item, lookupOnly, context));
    FilterCounts counts = countFilterFacts(facts, pm::time::now());
    postVia(post, [counts = std::move(counts), keepSelection, alive, self] {
      // self may be used only after this test. That is sound as long as the object is destroyed on
      // the thread that runs these posted tasks; otherwise it could vanish between the test and
      // the use.
      if (alive.expired()) return;
      // Cleared before applyCounts, so that an onChange handler already sees the count as
      // finished.
      self->countsPending = false;
      self->applyCounts(counts, keepSelection);
    });
  });
}

// Rebuilds all rows from the counts in three steps: remember what is on, add missing entries for
// those values, then replace the rows. The first step must come first because the rows themselves
// are the only record of the switches.
void FilterState::applyCounts(const FilterCounts& countsIn, bool keepSelection) {
  namespace d = filter_state_detail;
  // Indexed by section number, like byValue. Slot 7 belongs to rating and stays empty, since
  // ratings are numbers and have their own set. If keepSelection is false all sets stay empty and
  // every new row starts off.
  std::array<std::set<std::string>, kFilterSectionCount> on;
  std::set<int32_t> ratingsOn;
  if (keepSelection) {
    for (const FileTypeFilter& r : fileType)
      if (r.isOn) on[0].insert(r.kind);
    d::onValues(dateCreated, on[1]);
    d::onValues(dateModified, on[2]);
    d::onValues(orientation, on[3]);
    d::onValues(aspectRatio, on[4]);
    d::onValues(colorMode, on[5]);
    d::onValues(colorProfile, on[6]);
    for (const RatingFilter& r : rating)
      if (r.isOn) ratingsOn.insert(r.rating);
    for (const ColorLabelFilter& r : colorLabel)
      if (r.isOn) on[8].insert(r.label);
    d::onValues(fileSize, on[9]);
    d::onValues(resolution, on[10]);
  }
  // A switched-on value stays visible with 0 items.
  FilterCounts counts = countsIn;
  // emplace leaves an existing entry alone: a value counted 12 times keeps its 12, and only a
  // missing one is added with 0. With rating 5 on and no such photo left, the row becomes 5, count
  // 0, on.
  for (size_t g = 0; g < on.size(); ++g)
    for (const std::string& value : on[g]) counts.byValue[g].emplace(value, 0);
  for (int32_t r : ratingsOn) counts.rating.emplace(r, 0);

  fileType.clear();
  for (const auto& [kind, count] : counts.byValue[0])
    fileType.push_back(FileTypeFilter{kind, count, on[0].count(kind) > 0, fileTypeIcon(kind)});
  orientation = d::plainRows(counts.byValue[3], on[3]);
  aspectRatio = d::plainRows(counts.byValue[4], on[4]);
  colorMode = d::plainRows(counts.byValue[5], on[5]);
  colorProfile = d::plainRows(counts.byValue[6], on[6]);
  dateCreated = d::plainRows(counts.byValue[1], on[1]);
  // The rows arrive in text order, which would put "2019" ahead of "Today".
  std::sort(dateCreated.begin(), dateCreated.end(), d::dateRowLess);
  dateModified = d::plainRows(counts.byValue[2], on[2]);
  std::sort(dateModified.begin(), dateModified.end(), d::dateRowLess);
  rating.clear();
  // Walked backwards to list the highest rating first, with "No rating" after the starred rows.
  for (auto it = counts.rating.rbegin(); it != counts.rating.rend(); ++it)
    rating.push_back(RatingFilter{it->first, it->second, ratingsOn.count(it->first) > 0});
  colorLabel.clear();
  for (const auto& [label, count] : counts.byValue[8])
    colorLabel.push_back(ColorLabelFilter{label, count, on[8].count(label) > 0, colorLabelOrder(label)});
  fileSize = d::bucketRows(counts.byValue[9], on[9], fileSizeBuckets());
  resolution = d::bucketRows(counts.byValue[10], on[10], resolutionBuckets());
  // Called once, after every group has been replaced, so the handler never sees a mixture of old
  // and new rows.
  if (onChange) onChange();
}

// Writes the flags directly instead of through setRowEnabled, so the handler runs once and not
// once per row. It runs even if nothing was on.
void FilterState::clearAll() {
  countsPending = true;
  for (int i = 0; i < kFilterSectionCount; ++i)
    for (size_t r = 0; r < rowCount(static_cast<FilterSection>(i)); ++r)
      *rowFlag(static_cast<FilterSection>(i), r) = false;
  countsPending = false;
  if (onChange) onChange();
}

// Removes the rows along with their switches, so activeSelection is empty afterwards and a later
// recount has no selection to keep.
void FilterState::resetRows() {
  fileType.clear();
  dateCreated.clear();
  dateModified.clear();
  orientation.clear();
  aspectRatio.clear();
  colorMode.clear();
  colorProfile.clear();
  rating.clear();
  colorLabel.clear();
  fileSize.clear();
  resolution.clear();
  if (onChange) onChange();
}

// An unknown section has 0 rows, which makes rowFlag return null for any index.
size_t FilterState::rowCount(FilterSection section) const {
  switch (section) {
  case FilterSection::fileType:
    return fileType.size();
  case FilterSection::dateCreated:
    return dateCreated.size();
  case FilterSection::dateModified:
    return dateModified.size();
  case FilterSection::orientation:
    return orientation.size();
  case FilterSection::aspectRatio:
    return aspectRatio.size();
  case FilterSection::colorMode:
    return colorMode.size();
  case FilterSection::colorProfile:
    return colorProfile.size();
  case FilterSection::rating:
    return rating.size();
  case FilterSection::colorLabel:
    return colorLabel.size();
  case FilterSection::fileSize:
    return fileSize.size();
  case FilterSection::resolution:
    return resolution.size();
  }
  return 0;
}

// The pointer leads into the row itself and is valid only until the rows are rebuilt or cleared,
// so use it at once and don't store it.
bool* FilterState::rowFlag(FilterSection section, size_t index) {
  if (index >= rowCount(section)) return nullptr;
  switch (section) {
  case FilterSection::fileType:
    return &fileType[index].isOn;
  case FilterSection::dateCreated:
    return &dateCreated[index].isOn;
  case FilterSection::dateModified:
    return &dateModified[index].isOn;
  case FilterSection::orientation:
    return &orientation[index].isOn;
  case FilterSection::aspectRatio:
    return &aspectRatio[index].isOn;
  case FilterSection::colorMode:
    return &colorMode[index].isOn;
  case FilterSection::colorProfile:
    return &colorProfile[index].isOn;
  case FilterSection::rating:
    return &rating[index].isOn;
  case FilterSection::colorLabel:
    return &colorLabel[index].isOn;
  case FilterSection::fileSize:
    return &fileSize[index].isOn;
  case FilterSection::resolution:
    return &resolution[index].isOn;
  }
  return nullptr;
}

// A missing row or an unchanged value returns early, so onChange fires only for a real change.
void FilterState::setRowEnabled(FilterSection section, size_t index, bool on) {
  bool* flag = rowFlag(section, index);
  if (!flag || *flag == on) return;
  *flag = on;
  if (onChange) onChange();
}

// With a preference store, a stored value wins and the in-memory map is not consulted. Without
// one, the map is asked. A section never set in either falls through to the default below.
bool FilterState::isSectionExpanded(FilterSection section) const {
  if (prefs_) {
    if (const std::optional<bool> v = prefs_->getBool(filterSectionExpandedKey(section))) return *v;
  } else {
    auto it = expandedFallback_.find(static_cast<int>(section));
    if (it != expandedFallback_.end()) return it->second;
  }
  return section != FilterSection::dateModified && section != FilterSection::fileSize &&
         section != FilterSection::resolution;
}

// Writes to the same place isSectionExpanded reads from. onChange is not called, as the selection
// and counts are unaffected.
void FilterState::setSectionExpanded(FilterSection section, bool expanded) {
  if (prefs_)
    prefs_->setBool(filterSectionExpandedKey(section), expanded);
  else
    expandedFallback_[static_cast<int>(section)] = expanded;
}

// Copies the switched-on values into a plain selection that no longer depends on the rows, so it
// can be passed to filterItems on another thread.
FilterSelection FilterState::activeSelection() const {
  FilterSelection s;
  for (const FileTypeFilter& r : fileType)
    if (r.isOn) s.fileType.insert(r.kind);
  filter_state_detail::onValues(dateCreated, s.dateCreated);
  filter_state_detail::onValues(dateModified, s.dateModified);
  filter_state_detail::onValues(orientation, s.orientation);
  filter_state_detail::onValues(aspectRatio, s.aspectRatio);
  filter_state_detail::onValues(colorMode, s.colorMode);
  filter_state_detail::onValues(colorProfile, s.colorProfile);
  for (const RatingFilter& r : rating)
    if (r.isOn) s.rating.insert(r.rating);
  // Rows keep the label's own spelling, but matches compares in lower case: without this, a row
  // "Red" would match nothing.
  for (const ColorLabelFilter& r : colorLabel)
    if (r.isOn) s.colorLabel.insert(pm::text::lowercase(r.label));
  filter_state_detail::onValues(fileSize, s.fileSize);
  filter_state_detail::onValues(resolution, s.resolution);
  return s;
}

} // namespace pm::model
