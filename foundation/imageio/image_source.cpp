// SPDX-License-Identifier: GPL-3.0-or-later
// Image sources: opening a file, its type and count, the cached property records and dictionaries.
#include "foundation/imageio/image_source.h"

#include "foundation/imageio/image_properties.h"
#include "foundation/imageio/image_source_detail.h"
#include "foundation/imageio/image_source_properties.h"

#include <string>

namespace vxlib::imageio::detail {

bool readSourceRecord(const VXImageSource& source, uint64_t index, pm::model::ImageMetadataRecord& record) {
  {
    std::lock_guard<std::mutex> guard(source.lock);
    const auto found = source.propertiesCache.find(index);
    if (found != source.propertiesCache.end()) {
      // Copied while the lock is held, because another thread may replace this entry through
      // insert_or_assign.
      record = found->second;
      return true;
    }
  }
  // The file is read outside the lock: two threads may read the same record, the later store wins.
  std::string error;
  if (!vxlib::imageio::readProperties(source.path, record, &error, int32_t(index))) {
    // A failure is not cached, so the next request for this index tries the file again.
    setLastImageError(error);
    return false;
  }
  std::lock_guard<std::mutex> guard(source.lock);
  source.propertiesCache.insert_or_assign(index, record);
  return true;
}

bool checkSourceIndex(CGImageSourceRef source, uint64_t index) {
  if (!source) {
    setLastImageError("no image source");
    return false;
  }
  // Indices start at 0: a file of 3 images accepts 0 to 2.
  if (index >= source->imageCount) {
    setLastImageError("the file has no image " + std::to_string(index));
    return false;
  }
  return true;
}

} // namespace vxlib::imageio::detail

using namespace vxlib::imageio::detail;

CGImageSourceRef CGImageSourceCreateWithURL(const char* path) {
  if (!path || !*path) {
    setLastImageError("no file");
    return nullptr;
  }
  CFRef<VXImageSource> source(new VXImageSource);
  // Kept because records of further images are read from this path on demand, not when the source
  // is created.
  source->path = path;
  pm::model::ImageMetadataRecord record;
  // Reading image 0 here both tests the file and fills the cache, so a later request for its
  // properties needs no second read.
  if (!readSourceRecord(*source.get(), 0, record)) return nullptr; // the reader's text stays
  source->typeIdentifier =
      record.typeIdentifier.empty() ? nullptr : CFStringMakeConstant(record.typeIdentifier.c_str());
  // Zero, negative and single counts all become 1, which keeps index 0 valid in checkSourceIndex.
  source->imageCount = record.imageCount < 2 ? 1 : uint64_t(record.imageCount);
  return source.release();
}

CFStringRef CGImageSourceGetType(CGImageSourceRef source) {
  return source ? source->typeIdentifier : nullptr;
}

CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef source, uint64_t index, CFDictionaryRef) {
  if (!checkSourceIndex(source, index)) return nullptr;
  pm::model::ImageMetadataRecord record;
  if (!readSourceRecord(*source, index, record)) return nullptr;
  // The dictionary is built anew on each call; what the source caches is the record.
  return CFDictionaryCreate(imagePropertyDictionary(record));
}
