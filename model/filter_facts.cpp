// SPDX-License-Identifier: GPL-3.0-or-later
// Metadata facts of photo files, their cache, and the labels and buckets of the filter panel.
#include "model/filter_facts.h"

#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/calendar.h"
#include "model/exposure_texts.h"
#include "model/image_metadata_slot.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace pm::model {

namespace filter_facts_detail {

// Reads a photo's size, camera and exposure data, keeps the records in memory and turns them into
// the labels and buckets of the filter. makeFilterFacts gets an item's record through the cache;
// on a miss getOrLoad reads the file, by default with readImageEXIFMetadata, which merges the
// results of two readers. The cache pairs a map that owns the records with a hash index pointing
// into it; both are guarded by mapMutex_ and must change together under its exclusive lock. Loads
// of the same key are joined through inFlight_, under a mutex of its own, so that no file read
// happens under a lock.
std::atomic<MetadataReadWaitHook> readWaitHook{nullptr};

std::optional<std::string> nonEmpty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The image-properties record with the TIFF/EXIF reader's record filling its gaps.
void fillGaps(ImageMetadataRecord& a, const ImageMetadataRecord& b) {
  // Width and height are replaced as a pair, so a size never mixes values from the two readers.
  if (a.pixelWidth <= 0 || a.pixelHeight <= 0) {
    a.pixelWidth = b.pixelWidth;
    a.pixelHeight = b.pixelHeight;
  }
  if (!a.tiff.orientation && b.tiff.orientation) {
    // The optional TIFF value and the plain orientation move together; readImageEXIFMetadata later
    // reads only the plain one.
    a.tiff.orientation = b.tiff.orientation;
    a.orientation = b.orientation;
  }
  const auto fill = [](std::string& mine, const std::string& theirs) {
    if (mine.empty()) mine = theirs;
  };
  fill(a.tiff.make, b.tiff.make);
  fill(a.tiff.model, b.tiff.model);
  fill(a.tiff.dateTime, b.tiff.dateTime);
  fill(a.exif.dateTimeOriginal, b.exif.dateTimeOriginal);
  fill(a.exif.dateTimeDigitized, b.exif.dateTimeDigitized);
  fill(a.exif.lensModel, b.exif.lensModel);
  if (!a.exif.exposureTime) a.exif.exposureTime = b.exif.exposureTime;
  if (!a.exif.fNumber) a.exif.fNumber = b.exif.fNumber;
  if (!a.exif.focalLength) a.exif.focalLength = b.exif.focalLength;
  if (a.exif.isoSpeedRatings.empty()) a.exif.isoSpeedRatings = b.exif.isoSpeedRatings;
}

std::optional<double> firstCaptureDate(const ImageMetadataRecord& r) {
  // The order is the preference: original, digitised, then the TIFF date. A text that does not
  // parse falls through to the next one.
  for (const std::string* text : {&r.exif.dateTimeOriginal, &r.exif.dateTimeDigitized, &r.tiff.dateTime}) {
    if (text->empty()) continue;
    if (std::optional<double> t = slotParseExifDateTime(*text)) return t;
  }
  return std::nullopt;
}

std::string labelText(const char* format, int64_t a, int64_t b) {
  char buffer[64];
  // The format must hold exactly two %lld, matching the casts.
  std::snprintf(buffer, sizeof buffer, format, static_cast<long long>(a), static_cast<long long>(b));
  return buffer;
}

std::mutex& bucketsMutex() {
  // Allocated once and never destroyed, so the mutex is still usable while other statics are torn
  // down at exit.
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

} // namespace filter_facts_detail

void setMetadataReadWaitHook(MetadataReadWaitHook hook) {
  filter_facts_detail::readWaitHook.store(hook);
}

std::optional<ImageEXIFMetadata> readImageEXIFMetadata(const std::string& path) {
  namespace d = filter_facts_detail;
  const std::string p = pm::path::normalized(path);
  ImageMetadataRecord a;
  const bool aUsable = vxlib::imageio::readProperties(p, a) && a.imageCount >= 1;
  std::optional<ImageMetadataRecord> b = slotReadImageMetadata(p);
  // Either reader alone is enough for a record; with both, the image-properties values win and the
  // other reader fills only what is absent.
  if (!aUsable) {
    if (!b) return std::nullopt;
    a = std::move(*b);
  } else if (b) {
    d::fillGaps(a, *b);
  }
  // Tested after the merge, so a size found by either reader counts. Without one the file has no
  // record at all.
  if (a.pixelWidth <= 0 || a.pixelHeight <= 0) return std::nullopt;

  ImageEXIFMetadata m;
  m.width = a.pixelWidth;
  m.height = a.pixelHeight;
  m.colorSpace = d::nonEmpty(a.colorModel);
  // A missing profile name is recorded as "sRGB", so records made here never reach the "Untagged"
  // label of makeFilterFacts.
  m.colorProfile = a.profileName.empty() ? std::string("sRGB") : a.profileName;
  // EXIF defines orientations 1 to 8; anything else is treated as 1, upright.
  m.orientation = a.orientation >= 1 && a.orientation <= 8 ? a.orientation : 1;
  if (const std::optional<pm::path::FileStatus> status = pm::path::statusTimes(path)) {
    m.fileSize = status->size;
    m.dateCreated = status->creationTime;
    m.dateModified = status->modificationTime;
  }
  m.captureDate = d::firstCaptureDate(a);
  m.fileType = pm::text::uppercase(pm::path::extension(path));
  m.cameraMake = d::nonEmpty(a.tiff.make);
  m.cameraModel = d::nonEmpty(a.tiff.model);
  m.lens = d::nonEmpty(a.exif.lensModel);
  if (!a.exif.isoSpeedRatings.empty()) m.iso = a.exif.isoSpeedRatings.front();
  m.aperture = a.exif.fNumber;
  if (a.exif.exposureTime) {
    if (std::optional<std::string> text = exposureTimeText(*a.exif.exposureTime)) {
      // Only texts without a slash take the unit: "1/250" stays as it is, "2.5" becomes "2.5s".
      if (text->find('/') == std::string::npos) text->push_back('s');
      m.shutterSpeed = std::move(text);
    }
  }
  m.focalLength = a.exif.focalLength;
  return m;
}

// Tells whether a record still describes the file as listed. A size or time unknown on either side
// cannot refute the match, so it is skipped. Times up to a millisecond apart count as equal, which
// absorbs rounding between sources.
bool metadataMatchesPhoto(const ImageEXIFMetadata& record, const ImageFile& photo) {
  if (photo.fileSize && record.fileSize > 0 && *photo.fileSize != record.fileSize) return false;
  if (photo.modificationTime > 0 && record.dateModified &&
      std::fabs(*record.dateModified - photo.modificationTime) > 0.001)
    return false;
  return true;
}

// A capacity of 0 selects the one derived from the machine's memory.
ImageEXIFMetadataCache::ImageEXIFMetadataCache(Reader reader, size_t capacity)
    : reader_(std::move(reader)), capacity_(capacity > 0 ? capacity : ImageEXIFMetadataCache::capacity()) {}

ImageEXIFMetadataCache& ImageEXIFMetadataCache::shared() {
  static ImageEXIFMetadataCache* const cache = new ImageEXIFMetadataCache();
  return *cache;
}

// The returned pointer shares ownership, so the record outlives a clear or replacement that
// happens once the lock is released.
ImageEXIFMetadataPtr ImageEXIFMetadataCache::lookupKey(const std::string& key) const {
  std::shared_lock<std::shared_mutex> lock(mapMutex_);
  const auto it = map_.find(key);
  return it == map_.end() ? nullptr : it->second;
}

size_t ImageEXIFMetadataCache::capacity() {
  static const size_t records = [] {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return kMinCapacity;
    // The cache may fill one 64th of physical memory: 16 GiB gives a share of 256 MiB, divided by
    // the bytes reckoned per record and clamped. The result is worked out once per process.
    const uint64_t share = uint64_t(pages) * uint64_t(pageSize) / 64;
    return std::clamp(size_t(share / kRecordBytes), kMinCapacity, kMaxCapacity);
  }();
  return records;
}

ImageEXIFMetadataPtr ImageEXIFMetadataCache::lookup(const std::string& path) const {
  // With only a path there is no listed size or time to check against, so the record may be older
  // than the file.
  return lookupKey(pm::path::key(path));
}

ImageEXIFMetadataPtr ImageEXIFMetadataCache::lookup(const ImageFile& photo) const {
  ImageEXIFMetadataPtr record = lookupKey(photo.key);
  // An outdated record counts as a miss but stays in the map until a load replaces it or the map
  // is cleared.
  if (record && !metadataMatchesPhoto(*record, photo)) return nullptr;
  return record;
}

uint64_t ImageEXIFMetadataCache::indexHash(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

// Needs mapMutex_ held exclusively. The key must be the map's own string, because the slot keeps a
// pointer to its bytes rather than a copy.
void ImageEXIFMetadataCache::indexPut(const std::string& key, const ImageEXIFMetadata* record) {
  const uint64_t hash = indexHash(key);
  if (const IndexSlot* found = indexFind(key, hash)) {
    // The map keeps its existing key when a value is reassigned, so the slot's key pointer stays
    // right and only the record pointer has to follow.
    const_cast<IndexSlot*>(found)->record = record; // a record read again replaces the old one
    return;
  }
  // The table stays at most half full, so every probe meets an empty slot and ends. It starts at
  // 64 slots and doubles: the 33rd key makes 66 > 64 and grows it to 128. The size thus stays a
  // power of two, which the mask size - 1 depends on.
  if ((indexed_ + 1) * 2 > index_.size()) {
    std::vector<IndexSlot> old(std::max<size_t>(64, index_.size() * 2));
    // The vector is created at the new size and swapped in; from here old holds the former slots.
    old.swap(index_);
    const size_t mask = index_.size() - 1;
    for (const IndexSlot& slot : old) {
      if (!slot.key) continue;
      // The stored hash is used again, so moving a slot never touches the key's bytes.
      size_t at = slot.hash & mask;
      while (index_[at].key) at = (at + 1) & mask;
      index_[at] = slot;
    }
  }
  const size_t mask = index_.size() - 1;
  size_t at = hash & mask;
  while (index_[at].key) at = (at + 1) & mask;
  index_[at] = {hash, key.data(), key.size(), record};
  ++indexed_;
}

void ImageEXIFMetadataCache::indexClear() {
  // Swapping with an empty vector frees the storage and brings the size to 0, the state that the
  // look-ups test for. It must go with clearing the map, or the slots would point at freed keys
  // and records.
  std::vector<IndexSlot>().swap(index_);
  indexed_ = 0;
}

const ImageEXIFMetadataCache::IndexSlot* ImageEXIFMetadataCache::indexFind(std::string_view key,
                                                                           uint64_t hash) const {
  // With no slots the mask would wrap round to the largest size_t and the probe would read outside
  // the table.
  if (index_.empty()) return nullptr;
  const size_t mask = index_.size() - 1;
  // Slots are never removed one by one, so the first empty slot proves that the key is absent.
  for (size_t at = hash & mask; index_[at].key; at = (at + 1) & mask) {
    const IndexSlot& slot = index_[at];
    if (slot.hash == hash && std::string_view(slot.key, slot.keyLength) == key) return &slot;
  }
  return nullptr;
}

// Calls found with the position in photos for each photo that has a matching record; null photos,
// misses and outdated records are passed over. The calls may come from several threads at once and
// in no fixed order, so found must allow for that. It runs while mapMutex_ is held shared and must
// not call back into this cache.
void ImageEXIFMetadataCache::lookupEach(
    const std::vector<const ImageFile*>& photos,
    const std::function<void(size_t, const ImageEXIFMetadata&)>& found) const {
  std::shared_lock<std::shared_mutex> lock(mapMutex_);
  if (index_.empty()) return;
  // Each look-up is a few dependent cache misses (its slot, then the key's bytes and the
  // record), so each photo is taken in three steps a few photos apart: hash the key and fetch
  // its slot; find the slot and fetch the key bytes and record it points at; compare and report.
  // Many misses are then in flight at once, and a long list is looked up in runs on several
  // threads, all under this one hold of the lock.
  constexpr size_t kPhotosPerRun = 4096;
  constexpr size_t kAhead = 8;
  const size_t mask = index_.size() - 1;
  const auto lookUpRun = [&](size_t run) {
    // For 10,000 photos there are three runs, the last covering 8192 to 9999.
    const size_t begin = run * kPhotosPerRun;
    const size_t end = std::min(photos.size(), begin + kPhotosPerRun);
    std::vector<uint64_t> hashes(end - begin);
    std::vector<const IndexSlot*> slots(end - begin);
    // The loop goes 2 * kAhead steps past the end so that the last photos also pass the two later
    // stages. At step 20 of the first run, photo 20 is hashed, photo 12 probed and photo 4
    // compared.
    for (size_t step = begin; step < end + 2 * kAhead; ++step) {
      if (step < end) {
        if (step + kAhead < end && photos[step + kAhead])
          __builtin_prefetch(photos[step + kAhead]->key.data());
        if (const ImageFile* photo = photos[step]) {
          const uint64_t hash = indexHash(photo->key);
          hashes[step - begin] = hash;
          __builtin_prefetch(&index_[hash & mask]);
        }
      }
      // The lower bound keeps step - kAhead from falling before the run; the upper one stops this
      // stage while the last one drains.
      if (step >= begin + kAhead && step - kAhead < end) {
        const size_t i = step - kAhead;
        const IndexSlot* slot = nullptr;
        if (const ImageFile* photo = photos[i]) {
          // Only the hash is compared here: the key's bytes are compared once fetched.
          for (size_t at = hashes[i - begin] & mask; index_[at].key; at = (at + 1) & mask)
            if (index_[at].hash == hashes[i - begin] && index_[at].keyLength == photo->key.size()) {
              slot = &index_[at];
              break;
            }
          if (slot) {
            __builtin_prefetch(slot->key);
            __builtin_prefetch(&slot->record->dateModified);
            __builtin_prefetch(&slot->record->fileSize);
          }
        }
        slots[i - begin] = slot;
      }
      // No upper bound is needed: step stays below end + 2 * kAhead, so i stays below end.
      if (step >= begin + 2 * kAhead) {
        const size_t i = step - 2 * kAhead;
        const IndexSlot* slot = slots[i - begin];
        // Null here also covers a null photo, so photos[i] can be dereferenced below.
        if (!slot) continue;
        // A different key with the same hash and length: the full probe settles it.
        if (std::string_view(slot->key, slot->keyLength) != photos[i]->key)
          slot = indexFind(photos[i]->key, hashes[i - begin]);
        if (slot && metadataMatchesPhoto(*slot->record, *photos[i])) found(i, *slot->record);
      }
    }
  };
  // The division rounds up so that a partial last run is included; an empty list gives no runs.
  dispatch_apply((photos.size() + kPhotosPerRun - 1) / kPhotosPerRun, dispatch_get_global_queue(), lookUpRun);
}

ImageEXIFMetadataPtr ImageEXIFMetadataCache::getOrLoad(const std::string& path) {
  // A null usable accepts whichever record is cached under the key, whatever its age.
  return load(pm::path::key(path), path, nullptr);
}

ImageEXIFMetadataPtr ImageEXIFMetadataCache::getOrLoad(const ImageFile& photo) {
  // The lambda holds photo by reference, which is enough because load uses it only during this
  // call.
  return load(photo.key, photo.path,
              [&photo](const ImageEXIFMetadata& record) { return metadataMatchesPhoto(record, photo); });
}

// Returns a fitting cached record, or reads the file. The first thread to miss on a key registers
// an InFlight entry and reads with no lock held; threads that miss on that key meanwhile wait for
// the entry and share its result. A null result means that the read failed.
ImageEXIFMetadataPtr
ImageEXIFMetadataCache::load(const std::string& key, const std::string& path,
                             const std::function<bool(const ImageEXIFMetadata&)>& usable) {
  const auto fits = [&usable](const ImageEXIFMetadataPtr& record) {
    return record && (!usable || usable(*record));
  };
  if (ImageEXIFMetadataPtr hit = lookupKey(key); fits(hit)) return hit;

  std::shared_ptr<InFlight> entry;
  {
    std::unique_lock<std::mutex> lock(inFlightMutex_);
    const auto it = inFlight_.find(key);
    if (it != inFlight_.end()) {
      // Another thread is reading this file: share its result rather than read it twice.
      std::shared_ptr<InFlight> running = it->second;
      // The hook runs with inFlightMutex_ held, so it must not start a load on this cache.
      if (const MetadataReadWaitHook hook = filter_facts_detail::readWaitHook.load(); hook && !running->done)
        hook(path);
      // The local shared_ptr keeps the entry alive after the reading thread has erased it from
      // inFlight_.
      inFlightDone_.wait(lock, [&running] { return running->done; });
      return running->result;
    }
    entry = std::make_shared<InFlight>();
    inFlight_.emplace(key, entry);
  }

  ImageEXIFMetadataPtr result = lookupKey(key); // a read may have finished since the first look
  if (!fits(result)) {
    result = nullptr;
    // An exception escaping from the reader would skip the step that sets done, and the waiting
    // threads would never wake.
    try {
      std::optional<ImageEXIFMetadata> read = reader_ ? reader_(path) : readImageEXIFMetadata(path);
      // The fresh record is not put to usable again: if the file changed after it was listed, the
      // caller gets what the file holds now.
      if (read) result = std::make_shared<const ImageEXIFMetadata>(std::move(*read));
    } catch (...) {
      result = nullptr; // a failed read is not remembered; waiters see none
    }
    if (result) {
      std::unique_lock<std::shared_mutex> lock(mapMutex_);
      // A full cache is emptied as a whole instead of evicting single records. Map and index go
      // together because the slots point into the map; records still held by callers live on.
      if (map_.size() >= capacity_) {
        map_.clear();
        indexClear();
      }
      // The index gets the key and record as stored in the map, since the key argument may not
      // outlive this call.
      const auto placed = map_.insert_or_assign(key, result).first;
      indexPut(placed->first, placed->second.get());
    }
  }

  {
    // The record is in the map before the entry is erased, so a thread that finds no entry
    // afterwards meets the record in its second look-up. Setting done and the result under the
    // mutex keeps a waiter from seeing one without the other.
    std::lock_guard<std::mutex> lock(inFlightMutex_);
    entry->done = true;
    entry->result = result;
    inFlight_.erase(key);
  }
  // One condition variable serves all keys, so every waiter is woken and checks its own entry.
  inFlightDone_.notify_all();
  return result;
}

size_t ImageEXIFMetadataCache::size() const {
  std::shared_lock<std::shared_mutex> lock(mapMutex_);
  return map_.size();
}

void ImageEXIFMetadataCache::clear() {
  // A load already under way is not cancelled and may store its record after this.
  std::unique_lock<std::shared_mutex> lock(mapMutex_);
  map_.clear();
  indexClear();
}

DisplaySize displaySize(const ImageEXIFMetadata& record, std::optional<int> orientation) {
  const int o = orientation.value_or(record.orientation);
  // Orientations 5 to 8 include a quarter turn, so the sides swap: 6000 x 4000 with orientation 6
  // shows as 4000 x 6000. An orientation passed in takes precedence over the record's.
  if (o >= 5 && o <= 8) return {record.height, record.width};
  return {record.width, record.height};
}

std::string orientationLabel(const ImageEXIFMetadata& record, std::optional<int> orientation) {
  const DisplaySize s = displaySize(record, orientation);
  if (s.width <= 0 || s.height <= 0) return "Unknown";
  if (s.width > s.height) return "Landscape";
  if (s.height > s.width) return "Portrait";
  return "Square";
}

std::string aspectRatioLabel(const ImageEXIFMetadata& record, std::optional<int> orientation) {
  const DisplaySize s = displaySize(record, orientation);
  if (s.width <= 0 || s.height <= 0) return "Invalid";
  const double r = static_cast<double>(s.width) / static_cast<double>(s.height);
  struct Entry {
    double value;
    const char* label;
  };
  static constexpr std::array<Entry, 12> kTable = {{{1.0, "1:1"},
                                                    {1.25, "5:4"},
                                                    {1.33, "4:3"},
                                                    {1.5, "3:2"},
                                                    {1.6, "16:10"},
                                                    {1.67, "5:3"},
                                                    {1.78, "16:9"},
                                                    {2.0, "2:1"},
                                                    {2.33, "21:9"},
                                                    {2.35, "2.35:1"},
                                                    {2.39, "2.39:1"},
                                                    {3.0, "3:1"}}};
  // The first entry within 0.05 wins, not the nearest, so the table's order matters: 1.63 is close
  // to both 1.6 and 1.67 and gets "16:10".
  for (const Entry& entry : kTable)
    if (std::fabs(r - entry.value) < 0.05) return entry.label;
  // Upright sizes below the table's range end here: 4000 x 6000 has the divisor 2000 and gives
  // "2:3". When a reduced side reaches 100 the decimal form is used: 4001 x 6000 does not reduce
  // and gives "0.67:1".
  const int64_t g = std::gcd(s.width, s.height);
  if (s.width / g < 100 && s.height / g < 100)
    return filter_facts_detail::labelText("%lld:%lld", s.width / g, s.height / g);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f:1", r);
  return buffer;
}

std::string colorModeLabel(const ImageEXIFMetadata& record) {
  if (!record.colorSpace) return "No Color Mode";
  const std::string& c = *record.colorSpace;
  // The match is case-sensitive and finds the part anywhere in the name; the tests run in order,
  // so the first hit decides.
  const auto has = [&c](const char* part) { return c.find(part) != std::string::npos; };
  if (has("RGB")) return "RGB";
  if (has("CMYK")) return "CMYK";
  if (has("Gray") || has("Grey")) return "Grayscale";
  if (has("Lab")) return "Lab";
  return "No Color Mode";
}

const std::vector<std::string>& fileSizeBuckets() {
  // The order is ascending and fileSizeBucket picks by position, so names and limits must change
  // together. The escaped bytes are an en dash in UTF-8.
  static const std::vector<std::string> names{"< 100 KB",
                                              "100 KB \xE2\x80\x93 1 MB",
                                              "1 \xE2\x80\x93 5 MB",
                                              "5 \xE2\x80\x93 20 MB",
                                              "20 \xE2\x80\x93 50 MB",
                                              "> 50 MB"};
  return names;
}

const std::vector<std::string>& resolutionBuckets() {
  static const std::vector<std::string> names{"< 1 MP",
                                              "1 \xE2\x80\x93 4 MP",
                                              "4 \xE2\x80\x93 12 MP",
                                              "12 \xE2\x80\x93 24 MP",
                                              "24 \xE2\x80\x93 50 MP",
                                              "> 50 MP"};
  return names;
}

std::string fileSizeBucket(int64_t bytes) {
  // Each limit is the last byte count of its bucket, with 1 KB as 1024 bytes: 102399 is still "<
  // 100 KB", while 102400 moves to the next one.
  static constexpr std::array<int64_t, 5> kLimits = {102399, 1048575, 5242879, 20971519, 52428799};
  for (size_t i = 0; i < kLimits.size(); ++i)
    if (bytes <= kLimits[i]) return fileSizeBuckets()[i];
  return fileSizeBuckets()[5];
}

std::string resolutionBucket(int64_t pixels) {
  // Megapixels are decimal millions: 6000 x 4000 is 24,000,000 pixels, just over the fourth limit,
  // and falls in the bucket that starts at 24.
  static constexpr std::array<int64_t, 5> kLimits = {999999, 3999999, 11999999, 23999999, 49999999};
  for (size_t i = 0; i < kLimits.size(); ++i)
    if (pixels <= kLimits[i]) return resolutionBuckets()[i];
  return resolutionBuckets()[5];
}

// The edges come from calendar functions rather than from adding 86,400 seconds, because a day
// with a clock change is shorter or longer than that.
DateBuckets computeDateBuckets(double now) {
  DateBuckets b;
  b.todayStart = startOfDay(now);
  b.tomorrowStart = startOfDayPlus(b.todayStart, 1);
  b.yesterdayStart = startOfDayPlus(b.todayStart, -1);
  // Today is itself one of the seven days, hence 6 days back and not 7.
  b.last7Start = startOfDayPlus(b.todayStart, -6);
  b.monthStart = startOfMonth(now);
  b.nextMonthStart = addMonths(b.monthStart, 1);
  b.prevMonthStart = addMonths(b.monthStart, -1);
  b.yearStart = startOfYear(now);
  b.nextYearStart = addYears(b.yearStart, 1);
  b.prevYearStart = addYears(b.yearStart, -1);
  return b;
}

// Month and year edges can only change where a day does, so the held edges serve until now leaves
// the held day in either direction. The caller gets a copy, which a later recomputation cannot
// alter.
DateBuckets dateBucketsAt(double now) {
  static DateBuckets* const held = new DateBuckets();
  static bool computed = false;
  std::lock_guard<std::mutex> lock(filter_facts_detail::bucketsMutex());
  if (!computed || now < held->todayStart || now >= held->tomorrowStart) {
    *held = computeDateBuckets(now);
    computed = true;
  }
  return *held;
}

// One time can fall in several buckets. Seen from 10 March, 5 March gives "Last 7 Days", "This
// Month" and "This Year". Ranges include their start and exclude their end, so midnight belongs to
// the new day.
std::vector<std::string> DateBuckets::bucketsFor(double t) const {
  std::vector<std::string> names;
  if (todayStart <= t && t < tomorrowStart)
    names.emplace_back("Today");
  else if (yesterdayStart <= t && t < todayStart)
    names.emplace_back("Yesterday");
  if (last7Start <= t && t < tomorrowStart) names.emplace_back("Last 7 Days");
  if (monthStart <= t && t < nextMonthStart)
    names.emplace_back("This Month");
  else if (prevMonthStart <= t && t < monthStart)
    names.emplace_back("Last Month");
  // Times outside this year and the last, later years included, are named by their year number.
  if (yearStart <= t && t < nextYearStart)
    names.emplace_back("This Year");
  else if (prevYearStart <= t && t < yearStart)
    names.emplace_back("Last Year");
  else
    names.push_back(std::to_string(yearOf(t)));
  return names;
}

const std::vector<std::string>& dateBucketNames() {
  static const std::vector<std::string> names{"Today",      "Yesterday", "Last 7 Days", "This Month",
                                              "Last Month", "This Year", "Last Year"};
  return names;
}

// Ranks a bucket name for sorting: named buckets by their place in the list, whole numbers 100,
// everything else 101. All years share one rank, so their order among themselves is up to the
// caller.
int dateBucketOrder(std::string_view name) {
  const std::vector<std::string>& names = dateBucketNames();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<int>(i);
  std::string_view digits = name;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return 101;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 101;
    value = value * 10 + (c - '0');
    // Testing after each digit stops long before value could overflow 64 bits.
    if (value > 2147483647) return 101;
  }
  return 100;
}

FilterFacts makeFolderFilterFacts() {
  FilterFacts facts;
  facts.isFolder = true;
  facts.kind = "Folder";
  return facts;
}

// With lookupOnly set, the cache is only consulted and no metadata is read from the file;
// otherwise a miss reads it on the calling thread.
FilterFacts makeFilterFacts(const BrowserItem& item, bool lookupOnly, const FilterFactsContext& context) {
  const ImageFile* photo = item.imageIf();
  if (!photo) return makeFolderFilterFacts();
  FilterFacts facts;
  facts.kind = pm::filetypes::kindName(pm::path::extension(photo->path));
  facts.fileSize = photo->fileSize;
  facts.rating = photo->rating();
  if (std::optional<std::string> label = photo->colorLabel(); label && !label->empty())
    facts.colorLabel = std::move(label);
  ImageEXIFMetadataPtr m;
  if (context.cache) m = lookupOnly ? context.cache->lookup(*photo) : context.cache->getOrLoad(*photo);
  // Without a record the facts hold just the kind, size, rating and colour label taken from the
  // photo itself.
  if (!m) return facts;
  std::optional<int> o;
  // A sidecar orientation overrides the record's, and passing the same value on keeps orientation
  // and aspect ratio in agreement.
  if (context.sidecarOrientation) o = context.sidecarOrientation(photo->path);
  facts.orientation = orientationLabel(*m, o);
  facts.aspectRatio = aspectRatioLabel(*m, o);
  facts.colorMode = colorModeLabel(*m);
  facts.colorProfile = m->colorProfile.value_or("Untagged");
  facts.dateCreated = m->dateCreated;
  facts.dateModified = m->dateModified;
  const DisplaySize s = displaySize(*m, o);
  if (s.width * s.height > 0) facts.pixelCount = s.width * s.height;
  // The listed size takes precedence; the record's only fills a gap.
  if (!facts.fileSize && m->fileSize > 0) facts.fileSize = m->fileSize;
  return facts;
}

} // namespace pm::model
