// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/grid_sort.h"

namespace pm::model {
std::string_view sortKeyName(int32_t) { return "name"; }
std::string_view sortKeyTitle(int32_t) { return "Name"; }
const std::vector<int32_t>& allSortKeys() { static const std::vector<int32_t> v{0, 1, 2, 3, 4, 5, 6}; return v; }
std::optional<int32_t> sortKeyFromName(std::string_view) { return std::nullopt; }
bool sortNeedsMetadata(int32_t key) { return key == 1 || key == 3; }
int colorLabelSortValue(const std::optional<std::string>&) { return 0; }
int GridSortOrder::compare(const SortRecord&, const SortRecord&) const { return 0; }
bool GridSortOrder::less(const SortRecord& a, const SortRecord& b) const { return a.index < b.index; }
SortRecord makeFolderSortRecord(std::string name, std::optional<double> t) {
  SortRecord r; r.isFolder = true; r.name = std::move(name); r.dateModified = t; r.kind = "Folder"; return r;
}
SortRecord makeSortRecord(const BrowserItem& item, const ImageEXIFMetadataCache*) {
  SortRecord r; r.isFolder = item.isFolder(); r.name = item.fileName(); return r;
}
std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder&, const ImageEXIFMetadataCache*) {
  return items;
}
GridSortPreference::GridSortPreference(PrefsStore* prefs) : prefs_(prefs) {}
void GridSortPreference::selectKey(int32_t) {}
void GridSortPreference::setAscending(bool) {}
void GridSortPreference::setFoldersFirst(bool) {}
void GridSortPreference::apply(const GridSortOrder&) {}
GridSortWarmer::GridSortWarmer(ImageEXIFMetadataCache* cache, Poster postToMain)
    : cache_(cache), postToMain_(std::move(postToMain)), generation_(std::make_shared<Generation>()) {}
GridSortWarmer::~GridSortWarmer() = default;
void GridSortWarmer::request(std::vector<std::string>, std::function<void()>) {}
void GridSortWarmer::cancel() {}
std::vector<std::string> GridSortWarmer::lastRequestedPaths() const { return {}; }
void GridSortWarmer::run() {}
void GridSortWarmer::post(const std::function<void()>&, uint64_t) {}
} // namespace pm::model
