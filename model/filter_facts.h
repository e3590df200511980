// SPDX-License-Identifier: GPL-3.0-or-later
// The facts the filter panel and the sort read from a photo file: pixel size, orientation, colour,
// file dates and camera facts, cached per path, and the labels and buckets derived from them.
#pragma once

#include "model/image_file.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pm::model {

// One photo's facts, built once and shared read-only.
struct ImageEXIFMetadata {
  int32_t width = 0;  // as stored, before orientation
  int32_t height = 0; // as stored
  std::optional<std::string> colorSpace;
  std::optional<std::string> colorProfile; // "sRGB" when the file names none
  int32_t orientation = 1;                 // EXIF 1-8
  std::optional<double> dateCreated;       // seconds since 1970
  std::optional<double> dateModified;      // seconds since 1970
  std::optional<double> captureDate;       // seconds since 1970, local wall time of the camera
  std::string fileType;                    // upper-cased extension
  int64_t fileSize = 0;                    // 0 when the file status could not be read
  std::optional<std::string> cameraMake;
  std::optional<std::string> cameraModel;
  std::optional<std::string> lens;
  std::optional<int32_t> iso;
  std::optional<double> aperture;
  std::optional<std::string> shutterSpeed; // "1/250", "2.5s"
  std::optional<double> focalLength;
};
using ImageEXIFMetadataPtr = std::shared_ptr<const ImageEXIFMetadata>;

// Reads the file now (no cache): the image-properties reader, gaps filled from the TIFF/EXIF reader.
std::optional<ImageEXIFMetadata> readImageEXIFMetadata(const std::string& path);

// Tests: called with the path when an asker finds another asker's read of the file running and
// begins to wait for it, with the cache's in-flight lock held (it must not call the cache); null
// removes it. Process-wide.
using MetadataReadWaitHook = void (*)(const std::string& path);
void setMetadataReadWaitHook(MetadataReadWaitHook hook);

// Records by path key. A second asker for a file being read waits for that read and shares its
// result; lookups never wait for a read. The by-photo forms treat a record whose size or
// modification time disagrees with the photo's as missing, so an edited file is read again.
class ImageEXIFMetadataCache {
public:
  using Reader = std::function<std::optional<ImageEXIFMetadata>(const std::string& path)>;
  // Reaching the capacity clears the whole map. It is sized by memory, so that a folder of many
  // photos sorted or filtered by what their records say finds them all cached: a record costs
  // about kRecordBytes (path key, map node, shared control block, texts) and the records may
  // take a sixty-fourth of physical memory, between kMinCapacity and kMaxCapacity records.
  static constexpr size_t kMinCapacity = 20000;
  static constexpr size_t kMaxCapacity = 2000000;
  static constexpr size_t kRecordBytes = 1024;
  static size_t capacity();

  // reader: how a missing record is read (empty: readImageEXIFMetadata). capacity: the records
  // kept before the map is cleared (0: capacity(), by memory).
  explicit ImageEXIFMetadataCache(Reader reader = {}, size_t capacity = 0);
  ImageEXIFMetadataCache(const ImageEXIFMetadataCache&) = delete;
  ImageEXIFMetadataCache& operator=(const ImageEXIFMetadataCache&) = delete;

  // The process-wide instance, created on first use and never destroyed.
  static ImageEXIFMetadataCache& shared();

  ImageEXIFMetadataPtr lookup(const std::string& path) const;
  ImageEXIFMetadataPtr lookup(const ImageFile& photo) const;
  // lookup(*photos[i]) for each i, under one hold of the lock: found(i, record) for each photo
  // with a usable record. A long list is looked up on several threads at once, so found may run
  // concurrently for different i and must touch only what belongs to its i; it must not call
  // back into the cache.
  void lookupEach(const std::vector<const ImageFile*>& photos,
                  const std::function<void(size_t, const ImageEXIFMetadata&)>& found) const;
  ImageEXIFMetadataPtr getOrLoad(const std::string& path);
  ImageEXIFMetadataPtr getOrLoad(const ImageFile& photo);

  size_t size() const;
  void clear();

private:
  struct InFlight {
    bool done = false;
    ImageEXIFMetadataPtr result;
  };
  // One entry of the flat index over map_: the hash of the entry's key, the key's bytes and the
  // record, all owned by map_ (its nodes never move). A long list of look-ups probes this index,
  // so that what each one touches can be fetched ahead while the ones before it are compared.
  struct IndexSlot {
    uint64_t hash = 0;
    const char* key = nullptr; // null: an empty slot
    size_t keyLength = 0;
    const ImageEXIFMetadata* record = nullptr;
  };
  static uint64_t indexHash(std::string_view key);
  // Under the map's exclusive lock, after map_[key] was set.
  void indexPut(const std::string& key, const ImageEXIFMetadata* record);
  // Under the map's exclusive lock, after map_ was cleared.
  void indexClear();
  // The slot holding the key, or null; under the map's lock.
  const IndexSlot* indexFind(std::string_view key, uint64_t hash) const;
  ImageEXIFMetadataPtr lookupKey(const std::string& key) const;
  ImageEXIFMetadataPtr load(const std::string& key, const std::string& path,
                            const std::function<bool(const ImageEXIFMetadata&)>& usable);

  Reader reader_;
  size_t capacity_;
  mutable std::shared_mutex mapMutex_;
  std::unordered_map<std::string, ImageEXIFMetadataPtr> map_;
  std::vector<IndexSlot> index_; // a power of two long, at most half full (empty until a record)
  size_t indexed_ = 0;
  std::mutex inFlightMutex_;
  std::condition_variable inFlightDone_;
  std::unordered_map<std::string, std::shared_ptr<InFlight>> inFlight_;
};

// True when the record still describes the photo: sizes and modification times agree wherever
// both are known (times within a millisecond).
bool metadataMatchesPhoto(const ImageEXIFMetadata& record, const ImageFile& photo);

// What a filter pass or recount consults besides the items.
struct FilterFactsContext {
  ImageEXIFMetadataCache* cache = nullptr; // null: no photo has metadata facts
  // The EXIF orientation (1 to 8) the photo's sidecar records, or none.
  std::function<std::optional<int>(const std::string& path)> sidecarOrientation;
};

struct DisplaySize {
  int64_t width = 0;
  int64_t height = 0;
};
// The size as shown: width and height swapped for orientations 5 to 8. `orientation` overrides
// the record's.
DisplaySize displaySize(const ImageEXIFMetadata& record, std::optional<int> orientation = std::nullopt);
// "Landscape", "Portrait", "Square" or "Unknown".
std::string orientationLabel(const ImageEXIFMetadata& record, std::optional<int> orientation = std::nullopt);
// "3:2", "16:9", "2:3", "2.18:1", or "Invalid".
std::string aspectRatioLabel(const ImageEXIFMetadata& record, std::optional<int> orientation = std::nullopt);
// "RGB", "CMYK", "Grayscale", "Lab" or "No Color Mode".
std::string colorModeLabel(const ImageEXIFMetadata& record);

std::string fileSizeBucket(int64_t bytes);
std::string resolutionBucket(int64_t pixels);
// The six names of each, ascending.
const std::vector<std::string>& fileSizeBuckets();
const std::vector<std::string>& resolutionBuckets();

// The calendar boundaries of one day, in seconds since 1970 (local time).
struct DateBuckets {
  double todayStart = 0;
  double tomorrowStart = 0;
  double yesterdayStart = 0;
  double last7Start = 0;
  double monthStart = 0;
  double nextMonthStart = 0;
  double prevMonthStart = 0;
  double yearStart = 0;
  double nextYearStart = 0;
  double prevYearStart = 0;

  // The bucket names t belongs to: "Today"/"Yesterday", "Last 7 Days", "This Month"/"Last Month",
  // "This Year"/"Last Year" or the year number.
  std::vector<std::string> bucketsFor(double t) const;
  template <typename Set> bool contains(double t, const Set& names) const {
    for (const std::string& name : bucketsFor(t))
      if (names.count(name)) return true;
    return false;
  }
};
// The boundaries of now's day; kept until the day ends. Any thread.
DateBuckets dateBucketsAt(double now);
// The boundaries computed afresh (no shared copy).
DateBuckets computeDateBuckets(double now);
const std::vector<std::string>& dateBucketNames();
// Position in dateBucketNames; 100 for a year number; 101 otherwise.
int dateBucketOrder(std::string_view name);

// Every filter fact of one item.
struct FilterFacts {
  bool isFolder = false;
  std::string kind;
  std::optional<double> dateCreated;
  std::optional<double> dateModified;
  std::optional<std::string> orientation;
  std::optional<std::string> aspectRatio;
  std::optional<std::string> colorMode;
  std::optional<std::string> colorProfile;
  std::optional<int> rating;
  std::optional<std::string> colorLabel; // never empty
  std::optional<int64_t> fileSize;
  std::optional<int64_t> pixelCount;
};

// lookupOnly: consult the cache without reading any file.
FilterFacts makeFilterFacts(const BrowserItem& item, bool lookupOnly, const FilterFactsContext& context);
FilterFacts makeFolderFilterFacts();

} // namespace pm::model
