// SPDX-License-Identifier: GPL-3.0-or-later
// Sections of the grid: by folder, by edited state, by day received; the stored mode.
#include "model/grouping.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "model/calendar.h"
#include "model/prefs_store.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>

namespace pm::model {

namespace grouping_detail {

// The superseded-pass check runs before items 0, 256, 512, ...
constexpr size_t kCheckEvery = 256;

// Maps a photo's key to its received date in seconds. The mutex guards the map, so hold it for
// each lookup, store or size read.
struct DateReceivedCache {
  std::mutex mutex;
  std::unordered_map<std::string, double> dates;
};

// The cache is allocated once and never destroyed, so a thread still grouping while the process
// exits can't touch a dead map or mutex. C++ makes the first call's initialisation thread-safe.
DateReceivedCache& dateCache() {
  static DateReceivedCache* const cache = new DateReceivedCache();
  return *cache;
}

// Moves the group's items to the end of the result and records their count with the title. Items
// and counts grow together, so a section starts at the sum of the counts before it. An empty group
// leaves no section, so no header appears without items.
void appendSection(GroupedItems& result, std::vector<BrowserItem>& group, const std::string& title) {
  if (group.empty()) return;
  result.sections.push_back(GridSection{title, static_cast<int>(group.size())});
  for (BrowserItem& item : group) result.items.push_back(std::move(item));
}

// The same for a group given as indexes into items (each index used once).
void appendSection(GroupedItems& result, std::vector<BrowserItem>& items, const std::vector<size_t>& group,
                   const std::string& title) {
  // The items are moved out of the source list, which must not be read for these positions
  // afterwards.
  if (group.empty()) return;
  result.sections.push_back(GridSection{title, static_cast<int>(group.size())});
  for (size_t i : group) result.items.push_back(std::move(items[i]));
}

GroupedItems ungrouped(std::vector<BrowserItem> items) {
  GroupedItems out;
  out.items = std::move(items);
  return out;
}

// Component order of two folder groups: natural order, then bytes; the shorter list first.
bool groupPathLess(const std::vector<std::string>& a, const std::string& aKey, const std::vector<std::string>& b,
                   const std::string& bKey) {
  // Compares name by name, so a folder comes directly before its subfolders: "a/b" sorts before
  // "a/b/c", and both before "a/d". The byte comparison separates names that natural order calls
  // equal, and the keys settle paths whose components all match.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const int c = pm::text::compareNatural(a[i], b[i]);
    if (c != 0) return c < 0;
    return a[i] < b[i];
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return aKey < bKey;
}

struct FolderGroup {
  std::string key;
  std::string displayPath;
  std::vector<std::string> parts;
  std::vector<BrowserItem> items;
};

// Buckets items by the key of their parent folder, sorts the buckets by path, then titles each one
// relative to the open folder. Within a bucket the items keep the order they arrived in. This mode
// takes no isCurrent, so a pass runs to its end.
GroupedItems groupByFolder(std::vector<BrowserItem> items, const std::optional<std::string>& root) {
  std::vector<FolderGroup> groups;
  std::unordered_map<std::string, size_t> byKey;
  for (BrowserItem& item : items) {
    const std::string parent = pm::path::parent(item.path());
    const std::string key = pm::path::key(parent);
    // The index offered is the one the new group will get if the key is new; otherwise emplace
    // keeps the existing index. Indexes stay valid when the groups vector reallocates, where
    // pointers would not.
    auto [it, inserted] = byKey.emplace(key, groups.size());
    if (inserted) groups.push_back(FolderGroup{key, parent, {}, {}});
    groups[it->second].items.push_back(std::move(item));
  }
  // With a single parent folder a header would tell nothing, so the list goes back without
  // sections. All items are in that one group, hence still in their original order.
  if (groups.size() <= 1) {
    std::vector<BrowserItem> all = groups.empty() ? std::vector<BrowserItem>{} : std::move(groups[0].items);
    return ungrouped(std::move(all));
  }
  for (FolderGroup& g : groups) g.parts = pm::path::components(g.displayPath);
  std::sort(groups.begin(), groups.end(), [](const FolderGroup& a, const FolderGroup& b) {
    return groupPathLess(a.parts, a.key, b.parts, b.key);
  });

  std::optional<std::string> rootPath;
  std::string rootKey;
  if (root) {
    rootPath = pm::path::normalized(*root);
    rootKey = pm::path::key(*rootPath);
  }
  GroupedItems out;
  // The items were moved out one at a time, so the vector still has its full length here although
  // its elements are spent.
  out.items.reserve(items.size());
  for (FolderGroup& g : groups) {
    std::string title = g.displayPath;
    // With root "/photos", the folder "/photos/2024/trip" becomes "2024 › trip" and "/photos"
    // itself becomes "photos". A folder outside the root, or any folder when no root is given,
    // keeps its full path.
    if (rootPath) {
      if (g.key == rootKey) {
        title = pm::path::lastComponent(*rootPath);
        if (title.empty()) title = *rootPath; // "/" has no last name
      } else if (pm::path::isInside(g.displayPath, *rootPath, false)) {
        const std::vector<std::string> below = pm::path::components(g.displayPath);
        const size_t skip = pm::path::components(*rootPath).size();
        title.clear();
        for (size_t i = skip; i < below.size(); ++i) {
          if (!title.empty()) title += " \u203A ";
          title += below[i];
        }
      }
    }
    appendSection(out, g.items, title);
  }
  return out;
}

GroupedItems groupByEdited(std::vector<BrowserItem> items, const std::function<bool()>& isCurrent,
                           const GroupingHooks& hooks) {
  // Without a probe no photo can be classed, so the pass logs this and returns the list before
  // looking at any item.
  if (!hooks.editedProbe) {
    pm::log::write("grouping", "\"Edited\" grouping needs the develop-state probe, which was not provided: "
                               "the list is left ungrouped");
    return ungrouped(std::move(items));
  }
  // Indexes first, so a superseded pass can still hand back the list untouched.
  std::vector<size_t> folders;
  std::vector<size_t> edited;
  std::vector<size_t> plain;
  for (size_t i = 0; i < items.size(); ++i) {
    // Nothing has been moved yet, so the whole list can still be returned in order. For 600 items
    // the check runs at 0, 256 and 512; a pass superseded after the last check still returns
    // sections.
    if (i % kCheckEvery == 0 && isCurrent && !isCurrent()) return ungrouped(std::move(items));
    const BrowserItem& item = items[i];
    if (item.isFolder())
      folders.push_back(i);
    else if (hooks.editedProbe(item.image()))
      edited.push_back(i);
    else
      plain.push_back(i);
  }
  GroupedItems out;
  out.items.reserve(items.size());
  appendSection(out, items, folders, "Folders");
  appendSection(out, items, edited, "Edited");
  appendSection(out, items, plain, "Not edited");
  return out;
}

GroupedItems groupByDate(std::vector<BrowserItem> items, const std::function<bool()>& isCurrent,
                         const GroupingHooks& hooks) {
  std::vector<size_t> folders;
  // Keyed by local midnight with the greatest first, so the newest day leads. Photos of one day
  // keep their order from the sorted list.
  std::map<double, std::vector<size_t>, std::greater<double>> days;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i % kCheckEvery == 0 && isCurrent && !isCurrent()) return ungrouped(std::move(items));
    const BrowserItem& item = items[i];
    if (item.isFolder())
      folders.push_back(i);
    else
      days[startOfDay(dateReceivedOf(item.image(), hooks))].push_back(i);
  }
  // Read once, after the loop, so every title of this pass is judged against the same day. The
  // exact comparison of doubles below relies on the day keys coming from startOfDay as well.
  const double today = startOfDay(pm::time::now());
  const double yesterday = startOfDayPlus(today, -1);
  GroupedItems out;
  out.items.reserve(items.size());
  appendSection(out, items, folders, "Folders");
  for (const auto& [day, group] : days) {
    std::string title;
    if (day == today)
      title = "Today";
    else if (day == yesterday)
      title = "Yesterday";
    else if (hooks.dayTitle)
      title = hooks.dayTitle(day);
    else
      title = longDateText(day);
    appendSection(out, items, group, title);
  }
  return out;
}

} // namespace grouping_detail

const std::vector<GridGrouping>& allGridGroupings() {
  static const std::vector<GridGrouping>* const all = new std::vector<GridGrouping>{
      GridGrouping::none, GridGrouping::folder, GridGrouping::edited, GridGrouping::dateReceived};
  return *all;
}

std::string_view groupKeyName(GridGrouping mode) {
  switch (mode) {
  case GridGrouping::folder:
    return "folder";
  case GridGrouping::edited:
    return "edited";
  case GridGrouping::dateReceived:
    return "dateReceived";
  default:
    return "none";
  }
}

std::optional<GridGrouping> groupingFromKeyName(std::string_view text) {
  // The names are searched through the mode list, so a new mode is only recognised when it is in
  // allGridGroupings and has its own word in groupKeyName.
  for (GridGrouping mode : allGridGroupings())
    if (groupKeyName(mode) == text) return mode;
  return std::nullopt;
}

std::string_view groupingDisplayName(GridGrouping mode) {
  switch (mode) {
  case GridGrouping::folder:
    return "By folder";
  case GridGrouping::edited:
    return "Edited";
  case GridGrouping::dateReceived:
    return "Date received";
  default:
    return "None";
  }
}

GridGrouping loadGridGrouping(PrefsStore& prefs) {
  const std::optional<std::string> text = prefs.getString(kGridGroupingKey);
  if (!text) return GridGrouping::none;
  return groupingFromKeyName(*text).value_or(GridGrouping::none);
}

// The word is stored rather than the number, so a changed word makes loadGridGrouping fall back to
// none for preferences saved earlier.
void saveGridGrouping(PrefsStore& prefs, GridGrouping mode) {
  prefs.setString(kGridGroupingKey, groupKeyName(mode));
}

// Looks in the cache, and on a miss works out the date and stores it. The lock is released in
// between, so a slow hook or file query doesn't block other threads; two threads may then compute
// the same date, and the later store wins.
double dateReceivedOf(const ImageFile& image, const GroupingHooks& hooks) {
  grouping_detail::DateReceivedCache& cache = grouping_detail::dateCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.dates.find(image.key);
    if (it != cache.dates.end()) return it->second;
  }
  // The creation time is asked for only when no hook is set. A hook that answers nothing leads
  // straight to the modification time, and that fallback is cached like a real answer.
  std::optional<double> date = hooks.dateReceived ? hooks.dateReceived(image.path) : pm::path::creationTime(image.path);
  const double value = date.value_or(image.modificationTime);
  std::lock_guard<std::mutex> lock(cache.mutex);
  // The test comes before the insert, so the map can reach 200001 entries; the next store then
  // empties it and starts again with one. Dropped dates are simply worked out again when needed.
  if (cache.dates.size() > kDateReceivedCacheLimit) cache.dates.clear();
  cache.dates[image.key] = value;
  return value;
}

size_t dateReceivedCacheSizeForTesting() {
  grouping_detail::DateReceivedCache& cache = grouping_detail::dateCache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return cache.dates.size();
}

GroupedItems groupItems(std::vector<BrowserItem> items, GridGrouping mode, const std::optional<std::string>& root,
                        const std::function<bool()>& isCurrent, const GroupingHooks& hooks) {
  // An empty list returns before any mode runs, so no hook is called and no missing probe is
  // logged.
  if (items.empty()) return grouping_detail::ungrouped(std::move(items));
  switch (mode) {
  case GridGrouping::folder:
    return grouping_detail::groupByFolder(std::move(items), root);
  case GridGrouping::edited:
    return grouping_detail::groupByEdited(std::move(items), isCurrent, hooks);
  case GridGrouping::dateReceived:
    return grouping_detail::groupByDate(std::move(items), isCurrent, hooks);
  default:
    return grouping_detail::ungrouped(std::move(items));
  }
}

} // namespace pm::model
