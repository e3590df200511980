// SPDX-License-Identifier: GPL-3.0-or-later
// Matching filter facts against the switched-on rows, and the filter pass over a list.
#include "model/filter_pass.h"

#include "foundation/text.h"
#include "foundation/time.h"

namespace pm::model {

namespace filter_pass_detail {

// The cancellation predicate is asked once per this many items.
constexpr size_t kAskEvery = 256;

// An absent fact is never in the set, so a group with rows switched on rejects a photo that has no
// value for it.
template <typename T>
bool inSet(const std::set<T>& set, const std::optional<T>& value) {
  return value && set.count(*value) > 0;
}

} // namespace filter_pass_detail

bool FilterSelection::isEmpty() const {
  return fileType.empty() && dateCreated.empty() && dateModified.empty() && orientation.empty() &&
         aspectRatio.empty() && colorMode.empty() && colorProfile.empty() && rating.empty() &&
         colorLabel.empty() && fileSize.empty() && resolution.empty();
}

// Each group rejects on its own and an empty group is skipped, so an empty selection accepts
// everything. With ratings 4 and 5 and the label "red" on, a red photo rated 4 passes and a red
// photo rated 3 does not.
bool FilterSelection::matches(const FilterFacts& facts, double now) const {
  using filter_pass_detail::inSet;
  if (!fileType.empty() && !fileType.count(facts.isFolder ? std::string("Folder") : facts.kind)) return false;
  // Folders answer to the file type group alone: with only a rating row on, every folder still
  // passes.
  if (facts.isFolder) return true;
  if (!dateCreated.empty() || !dateModified.empty()) {
    // Fetched only when a date group is on, and one set of boundaries serves both date groups.
    const DateBuckets buckets = dateBucketsAt(now);
    if (!dateCreated.empty() && (!facts.dateCreated || !buckets.contains(*facts.dateCreated, dateCreated)))
      return false;
    if (!dateModified.empty() && (!facts.dateModified || !buckets.contains(*facts.dateModified, dateModified)))
      return false;
  }
  if (!orientation.empty() && !inSet(orientation, facts.orientation)) return false;
  if (!aspectRatio.empty() && !inSet(aspectRatio, facts.aspectRatio)) return false;
  if (!colorMode.empty() && !inSet(colorMode, facts.colorMode)) return false;
  if (!colorProfile.empty() && !inSet(colorProfile, facts.colorProfile)) return false;
  if (!rating.empty() && !(facts.rating && rating.count(static_cast<int32_t>(*facts.rating)))) return false;
  // The selection holds lower-cased labels, so the fact is lower-cased before the comparison:
  // "Red" finds "red".
  if (!colorLabel.empty() &&
      !(facts.colorLabel && !facts.colorLabel->empty() && colorLabel.count(pm::text::lowercase(*facts.colorLabel))))
    return false;
  // An unknown size and a size of 0 both fail as soon as any size row is on.
  if (!fileSize.empty() && !(facts.fileSize && *facts.fileSize > 0 && fileSize.count(fileSizeBucket(*facts.fileSize))))
    return false;
  if (!resolution.empty() && !(facts.pixelCount && resolution.count(resolutionBucket(*facts.pixelCount))))
    return false;
  return true;
}

std::vector<BrowserItem> filterItems(const std::vector<BrowserItem>& items, const FilterSelection& selection,
                                     const FilterFactsContext& context, const std::function<bool()>& shouldContinue) {
  if (selection.isEmpty()) return items;
  // The groups copied here are judged first, on facts taken without reading a file. The groups
  // left empty accept everything, so a photo rejected by quick would also fail the full selection.
  FilterSelection quick;
  quick.fileType = selection.fileType;
  quick.rating = selection.rating;
  quick.colorLabel = selection.colorLabel;
  const bool needsMetadata = !selection.dateCreated.empty() || !selection.dateModified.empty() ||
                             !selection.orientation.empty() || !selection.aspectRatio.empty() ||
                             !selection.colorMode.empty() || !selection.colorProfile.empty() ||
                             !selection.resolution.empty();
  // Taken once, so a pass that runs across midnight judges all its items by the same day.
  const double now = pm::time::now();
  std::vector<BrowserItem> kept;
  for (size_t i = 0; i < items.size(); ++i) {
    // Asked at items 0, 256, 512 and so on. Stopping returns a partial list, so the caller has to
    // know that it cancelled.
    if (i % filter_pass_detail::kAskEvery == 0 && shouldContinue && !shouldContinue()) break;
    const BrowserItem& item = items[i];
    if (item.isFolder()) {
      if (selection.matches(makeFolderFilterFacts(), now)) kept.push_back(item);
      continue;
    }
    FilterFacts facts = makeFilterFacts(item, true, context);
    if (!quick.matches(facts, now)) continue;
    // Orientation is present exactly when the cache had a record.
    const bool noMetadata = !facts.orientation;
    // The costly step: the facts are rebuilt with file reading allowed. It is skipped when a
    // cached record already supplied them, and for a size filter when the item carries its own
    // size.
    if (noMetadata &&
        (needsMetadata || (!selection.fileSize.empty() && !item.image().fileSize)))
      facts = makeFilterFacts(item, false, context);
    if (selection.matches(facts, now)) kept.push_back(item);
  }
  return kept;
}

} // namespace pm::model
