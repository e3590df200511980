// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting the grid's sorted list into titled sections: by parent folder, by edited state or by
// the day a photo was received, and the stored choice of mode.
//
// groupItems runs on the folder model's filter queue; the hooks are called on that thread. The
// date-received cache is process-wide and guarded by its own mutex.
#pragma once

#include "model/image_file.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::model {

class PrefsStore;

// Stored as an int; any value other than these behaves as none.
enum class GridGrouping : int { none = 0, folder = 1, edited = 2, dateReceived = 3 };

inline constexpr std::string_view kGridGroupingKey = "com.jadewick.gridGrouping";

// none, folder, edited, dateReceived.
const std::vector<GridGrouping>& allGridGroupings();
// "none", "folder", "edited", "dateReceived"; "none" for any other value.
std::string_view groupKeyName(GridGrouping mode);
// Byte-exact match with a key name; nothing otherwise.
std::optional<GridGrouping> groupingFromKeyName(std::string_view text);
// "None", "By folder", "Edited", "Date received" (source texts the browser translates).
std::string_view groupingDisplayName(GridGrouping mode);
// The stored mode; none when missing or unknown.
GridGrouping loadGridGrouping(PrefsStore& prefs);
void saveGridGrouping(PrefsStore& prefs, GridGrouping mode);

// One run of consecutive items of the displayed list.
struct GridSection {
  std::string title;
  int count = 0;
  bool operator==(const GridSection&) const = default;
};

// The items and their sections; no sections means ungrouped.
struct GroupedItems {
  std::vector<BrowserItem> items;
  std::vector<GridSection> sections;
};

// Optional helpers the folder model passes to every pass.
struct GroupingHooks {
  std::function<bool(const ImageFile&)> editedProbe;
  // The date a photo was received, seconds since 1970, or nothing.
  std::function<std::optional<double>(const std::string& path)> dateReceived;
  // The title of the day starting at the given local midnight.
  std::function<std::string(double dayStart)> dayTitle;
};

// Groups the sorted items; isCurrent (optional) answers false once a newer pass started, and the
// edited and date modes then return the items ungrouped. root is the open folder.
GroupedItems groupItems(std::vector<BrowserItem> items, GridGrouping mode, const std::optional<std::string>& root,
                        const std::function<bool()>& isCurrent, const GroupingHooks& hooks);

// The day a photo arrived: the hook's answer, else the file's creation time, else its
// modification time; cached for the life of the process by the photo's key.
double dateReceivedOf(const ImageFile& image, const GroupingHooks& hooks);

// The date-received cache's size, and its bound (emptied when a store finds it above).
size_t dateReceivedCacheSizeForTesting();
inline constexpr size_t kDateReceivedCacheLimit = 200000;

} // namespace pm::model
