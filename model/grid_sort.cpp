// SPDX-License-Identifier: GPL-3.0-or-later
// Sort keys, the stored order, sort records and the metadata warmer.
#include "model/grid_sort.h"

#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/prefs_store.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace pm::model {

namespace grid_sort_detail {

constexpr std::array<std::string_view, 7> kKeyWords = {"name",   "captureDate", "dateModified", "fileSize",
                                                       "rating", "colorLabel",  "fileType"};
constexpr std::array<std::string_view, 7> kKeyTitles = {"Name",   "Capture Date", "Date Modified", "File Size",
                                                        "Rating", "Color Label",  "Kind"};

template <typename T> int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace grid_sort_detail

std::string_view sortKeyName(int32_t key) {
  return key >= 0 && key <= 6 ? grid_sort_detail::kKeyWords[static_cast<size_t>(key)] : "name";
}

std::string_view sortKeyTitle(int32_t key) {
  return key >= 0 && key <= 6 ? grid_sort_detail::kKeyTitles[static_cast<size_t>(key)] : "Name";
}

const std::vector<int32_t>& allSortKeys() {
  static const std::vector<int32_t> keys{0, 1, 2, 3, 4, 5, 6};
  return keys;
}

std::optional<int32_t> sortKeyFromName(std::string_view text) {
  for (size_t i = 0; i < grid_sort_detail::kKeyWords.size(); ++i)
    if (grid_sort_detail::kKeyWords[i] == text) return static_cast<int32_t>(i);
  return std::nullopt;
}

bool sortNeedsMetadata(int32_t key) {
  return key == kSortByCaptureDate || key == kSortByFileSize;
}

int colorLabelSortValue(const std::optional<std::string>& label) {
  if (!label) return 0;
  const std::string lower = pm::text::lowercase(*label);
  if (lower.empty()) return 0;
  if (lower == "red") return 1;
  if (lower == "yellow") return 2;
  if (lower == "green") return 3;
  if (lower == "blue") return 4;
  if (lower == "purple" || lower == "violet") return 5;
  return 6;
}

int GridSortOrder::compare(const SortRecord& a, const SortRecord& b) const {
  using grid_sort_detail::threeWay;
  switch (key) {
  case kSortByName:
    return pm::text::compareNatural(a.name, b.name);
  case kSortByCaptureDate:
    return threeWay(a.captureDate.value_or(-1e18), b.captureDate.value_or(-1e18));
  case kSortByDateModified:
    return threeWay(a.dateModified.value_or(-1e18), b.dateModified.value_or(-1e18));
  case kSortByFileSize:
    return threeWay(a.fileSize.value_or(0), b.fileSize.value_or(0));
  case kSortByRating:
    return threeWay(a.rating.value_or(0), b.rating.value_or(0));
  case kSortByColorLabel:
    return threeWay(colorLabelSortValue(a.colorLabel), colorLabelSortValue(b.colorLabel));
  case kSortByFileType:
    return pm::text::compareNatural(a.kind, b.kind);
  default:
    return 0;
  }
}

bool GridSortOrder::less(const SortRecord& a, const SortRecord& b) const {
  if (foldersFirst && a.isFolder != b.isFolder) return a.isFolder;
  bool compareKey = true;
  if (key == kSortByCaptureDate || key == kSortByDateModified || key == kSortByFileSize) {
    bool hasA = false;
    bool hasB = false;
    if (key == kSortByCaptureDate) {
      hasA = a.captureDate.has_value();
      hasB = b.captureDate.has_value();
    } else if (key == kSortByDateModified) {
      hasA = a.dateModified.has_value();
      hasB = b.dateModified.has_value();
    } else {
      hasA = a.fileSize.has_value();
      hasB = b.fileSize.has_value();
    }
    // Items without the value go last whatever the direction.
    if (hasA != hasB) return hasA;
    compareKey = hasA;
  }
  if (compareKey) {
    const int c = compare(a, b);
    if (c != 0) return ascending ? c < 0 : c > 0;
  }
  const int n = pm::text::compareNatural(a.name, b.name);
  if (n != 0) return n < 0;
  return a.index < b.index;
}

SortRecord makeFolderSortRecord(std::string name, std::optional<double> lastWriteTime) {
  SortRecord record;
  record.isFolder = true;
  record.name = std::move(name);
  record.dateModified = lastWriteTime;
  record.kind = "Folder";
  return record;
}

SortRecord makeSortRecord(const BrowserItem& item, const ImageEXIFMetadataCache* cache) {
  const ImageFile* photo = item.imageIf();
  if (!photo) return makeFolderSortRecord(item.fileName(), pm::path::modificationTime(item.path()));
  SortRecord record;
  record.name = photo->fileName();
  record.dateModified = photo->modificationTime;
  record.fileSize = photo->fileSize;
  record.rating = photo->rating();
  record.colorLabel = photo->colorLabel();
  record.kind = pm::filetypes::kindName(pm::path::extension(photo->path));
  if (cache) {
    if (const ImageEXIFMetadataPtr m = cache->lookup(*photo)) {
      record.captureDate = m->captureDate ? m->captureDate : m->dateCreated;
      record.fileSize = m->fileSize;
      if (m->dateModified) record.dateModified = m->dateModified;
    }
  }
  return record;
}

std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder& order,
                                   const ImageEXIFMetadataCache* cache) {
  if (items.size() < 2) return items;
  std::vector<SortRecord> records;
  records.reserve(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    records.push_back(makeSortRecord(items[i], cache));
    records.back().index = i;
  }
  std::sort(records.begin(), records.end(),
            [&order](const SortRecord& a, const SortRecord& b) { return order.less(a, b); });
  std::vector<BrowserItem> out;
  out.reserve(items.size());
  for (const SortRecord& record : records) out.push_back(std::move(items[record.index]));
  return out;
}

GridSortPreference::GridSortPreference(PrefsStore* prefs) : prefs_(prefs) {
  if (prefs_) {
    if (const std::optional<std::string> word = prefs_->getString(kGridSortKeyPref))
      order_.key = sortKeyFromName(*word).value_or(kSortByName);
    order_.ascending = prefs_->getBool(kGridSortAscendingPref).value_or(true);
    order_.foldersFirst = prefs_->getBool(kGridSortFoldersFirstPref).value_or(true);
  }
  key = order_.key;
  ascending = order_.ascending;
  foldersFirst = order_.foldersFirst;
}

void GridSortPreference::selectKey(int32_t sortKey) {
  GridSortOrder next = order_;
  if (sortKey == order_.key) {
    next.ascending = !order_.ascending;
  } else {
    next.key = sortKey;
    next.ascending = sortKey == kSortByName || sortKey == kSortByFileType;
  }
  apply(next);
}

void GridSortPreference::setAscending(bool on) {
  GridSortOrder next = order_;
  next.ascending = on;
  apply(next);
}

void GridSortPreference::setFoldersFirst(bool on) {
  GridSortOrder next = order_;
  next.foldersFirst = on;
  apply(next);
}

void GridSortPreference::apply(const GridSortOrder& next) {
  if (next == order_) return;
  order_ = next;
  // The View menu reads the base's fields.
  key = order_.key;
  ascending = order_.ascending;
  foldersFirst = order_.foldersFirst;
  if (prefs_) {
    prefs_->setString(kGridSortKeyPref, sortKeyName(order_.key));
    prefs_->setBool(kGridSortAscendingPref, order_.ascending);
    prefs_->setBool(kGridSortFoldersFirstPref, order_.foldersFirst);
  }
  if (onChange) onChange(order_);
}

GridSortWarmer::GridSortWarmer(ImageEXIFMetadataCache* cache, Poster postToMain)
    : cache_(cache), postToMain_(std::move(postToMain)), generation_(std::make_shared<Generation>()) {}

GridSortWarmer::~GridSortWarmer() {
  cancel();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void GridSortWarmer::request(std::vector<std::string> paths, std::function<void()> onProgress) {
  uint64_t generation = 0;
  {
    std::lock_guard<std::mutex> lock(generation_->mutex);
    generation = ++generation_->value;
  }
  if (paths.empty()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lastPaths_ = paths;
    paths_ = std::move(paths);
    onProgress_ = std::move(onProgress);
    requestGeneration_ = generation;
    pending_ = true;
    if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
  }
  wake_.notify_all();
}

void GridSortWarmer::cancel() {
  std::lock_guard<std::mutex> lock(generation_->mutex);
  ++generation_->value;
}

std::vector<std::string> GridSortWarmer::lastRequestedPaths() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastPaths_;
}

void GridSortWarmer::post(const std::function<void()>& callback, uint64_t generation) {
  std::function<void()> wrapper = [shared = generation_, generation, callback] {
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (shared->value != generation) return;
    }
    callback();
  };
  if (postToMain_)
    postToMain_(std::move(wrapper));
  else
    wrapper();
}

void GridSortWarmer::run() {
  for (;;) {
    std::vector<std::string> paths;
    std::function<void()> onProgress;
    uint64_t generation = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) return;
      paths = std::move(paths_);
      paths_.clear();
      onProgress = std::move(onProgress_);
      onProgress_ = nullptr;
      generation = requestGeneration_;
      pending_ = false;
    }
    const auto current = [this, generation] {
      std::lock_guard<std::mutex> lock(generation_->mutex);
      return generation_->value == generation;
    };
    auto t0 = std::chrono::steady_clock::now();
    uint64_t loads = 0;
    bool abandoned = false;
    for (const std::string& path : paths) {
      if (!current()) {
        abandoned = true;
        break;
      }
      if (!cache_ || cache_->lookup(path)) continue;
      cache_->getOrLoad(path);
      loads += 1;
      if (loads % 64 == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - t0 > std::chrono::seconds(1) && onProgress) {
          post(onProgress, generation);
          t0 = now;
        }
      }
    }
    if (!abandoned && loads > 0 && onProgress && current()) post(onProgress, generation);
  }
}

} // namespace pm::model
