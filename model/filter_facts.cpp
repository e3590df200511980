// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/filter_facts.h"

namespace pm::model {
std::optional<ImageEXIFMetadata> readImageEXIFMetadata(const std::string&) { return std::nullopt; }
ImageEXIFMetadataCache::ImageEXIFMetadataCache(Reader reader) : reader_(std::move(reader)) {}
ImageEXIFMetadataCache& ImageEXIFMetadataCache::shared() {
  static ImageEXIFMetadataCache* const cache = new ImageEXIFMetadataCache();
  return *cache;
}
ImageEXIFMetadataPtr ImageEXIFMetadataCache::lookup(const std::string&) const { return nullptr; }
ImageEXIFMetadataPtr ImageEXIFMetadataCache::lookup(const ImageFile&) const { return nullptr; }
ImageEXIFMetadataPtr ImageEXIFMetadataCache::getOrLoad(const std::string&) { return nullptr; }
ImageEXIFMetadataPtr ImageEXIFMetadataCache::getOrLoad(const ImageFile&) { return nullptr; }
size_t ImageEXIFMetadataCache::size() const { return 0; }
void ImageEXIFMetadataCache::clear() {}
bool metadataMatchesPhoto(const ImageEXIFMetadata&, const ImageFile&) { return true; }
DisplaySize displaySize(const ImageEXIFMetadata& r, std::optional<int>) { return {r.width, r.height}; }
std::string orientationLabel(const ImageEXIFMetadata&, std::optional<int>) { return "Unknown"; }
std::string aspectRatioLabel(const ImageEXIFMetadata&, std::optional<int>) { return "Invalid"; }
std::string colorModeLabel(const ImageEXIFMetadata&) { return "No Color Mode"; }
std::string fileSizeBucket(int64_t) { return {}; }
std::string resolutionBucket(int64_t) { return {}; }
const std::vector<std::string>& fileSizeBuckets() { static const std::vector<std::string> v; return v; }
const std::vector<std::string>& resolutionBuckets() { static const std::vector<std::string> v; return v; }
std::vector<std::string> DateBuckets::bucketsFor(double) const { return {}; }
DateBuckets dateBucketsAt(double) { return {}; }
DateBuckets computeDateBuckets(double) { return {}; }
const std::vector<std::string>& dateBucketNames() { static const std::vector<std::string> v; return v; }
int dateBucketOrder(std::string_view) { return 101; }
FilterFacts makeFilterFacts(const BrowserItem& item, bool, const FilterFactsContext&) {
  FilterFacts f;
  f.isFolder = item.isFolder();
  return f;
}
FilterFacts makeFolderFilterFacts() { FilterFacts f; f.isFolder = true; f.kind = "Folder"; return f; }
} // namespace pm::model
