// SPDX-License-Identifier: GPL-3.0-or-later
// Sort keys, the stored order, sort records and the metadata warmer.
#include "model/grid_sort.h"

#include "foundation/dispatch.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "model/prefs_store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>

namespace pm::model {

namespace grid_sort_detail {

constexpr std::array<std::string_view, 7> kKeyWords = {"name",   "captureDate", "dateModified", "fileSize",
                                                       "rating", "colorLabel",  "fileType"};
constexpr std::array<std::string_view, 7> kKeyTitles = {
    "Name", "Capture Date", "Date Modified", "File Size", "Rating", "Color Label", "Kind"};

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

namespace grid_sort_detail {

// One entry's place in the order, made once before the sort. Comparing two of these gives
// GridSortOrder::less of their records: the folder rank (folders first, when on), then
// whether the key's value is missing (missing last), then the key in the order's direction,
// then the name ascending, then the list position.
struct OrderKey {
  uint32_t position = 0; // into the entries being sorted
  uint8_t rank = 0;      // 0 folder first, 1 photo (all 0 without folders first)
  uint8_t missing = 0;   // 1 when the date or size the key needs is missing
  double real = 0;       // dates
  int64_t integer = 0;   // sizes, ratings, label order, kind order
  bool text = false;     // the key is the name: its collation key decides
  size_t tie = 0;        // the list position that breaks the last tie
};

// The names' collation keys, each made on first use (only ties on the order's key need them),
// kept end to end in one buffer.
class NameKeys {
public:
  NameKeys(size_t count, std::function<std::string(uint32_t)> nameOf)
      : count_(count), nameOf_(std::move(nameOf)) {}
  // Room for about this many more bytes of keys.
  void reserve(size_t more) { bytes_.reserve(bytes_.size() + more); }
  std::string_view operator[](uint32_t i) {
    if (spans_.empty()) spans_.assign(count_, {0, kNotMade}); // a sort without ties needs none
    auto& [offset, length] = spans_[i];
    if (length == kNotMade) {
      offset = uint32_t(bytes_.size());
      length = uint32_t(pm::text::appendNaturalSortKey(bytes_, nameOf_(i)));
    }
    return std::string_view(bytes_).substr(offset, length);
  }

private:
  static constexpr uint32_t kNotMade = UINT32_MAX;
  size_t count_ = 0;
  std::string bytes_;
  std::vector<std::pair<uint32_t, uint32_t>> spans_; // offset, length
  std::function<std::string(uint32_t)> nameOf_;
};

// The kind's place under compareNatural, as a small integer; kinds are few, so each distinct
// kind's collation key is made once.
class KindOrder {
public:
  void add(const std::string& kind) {
    if (order_.emplace(kind, 0).second) kinds_.emplace_back(pm::text::naturalSortKey(kind), kind);
  }
  // After every add.
  void rank() {
    std::sort(kinds_.begin(), kinds_.end());
    int64_t n = 0;
    for (size_t i = 0; i < kinds_.size(); ++i) {
      if (i > 0 && kinds_[i].first != kinds_[i - 1].first) ++n; // equal under the collation: a tie
      order_[kinds_[i].second] = n;
    }
  }
  int64_t operator[](const std::string& kind) const { return order_.at(kind); }

private:
  std::vector<std::pair<std::string, std::string>> kinds_; // collation key, kind
  std::unordered_map<std::string, int64_t> order_;
};

void setMissing(OrderKey& k) {
  k.missing = 1;
  k.real = 0;
  k.integer = 0; // both missing: the key is not compared
}

// Sorts the keys into the order: first by rank, missing and key, the list position breaking
// ties; then, unless the key is the name itself, each run of ties again by name and position.
// The name order alone: each key's collation key made once, its first eight bytes held as one
// number beside the key's place, so that most comparisons are one integer compare and never
// look the key up. The same order as the general comparison below: rank, then the collation key
// in the order's direction, then the list position.
std::vector<uint32_t> sortByName(const std::vector<OrderKey>& keys, bool ascending, NameKeys& names) {
  struct Entry {
    uint64_t head; // the key's first eight bytes, big-endian, zero-padded
    std::string_view key;
    size_t tie;
    uint32_t index; // into keys
    uint8_t rank;
  };
  for (const OrderKey& k : keys) names[k.position]; // all made first: the buffer grows no more
  std::vector<Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const OrderKey& k = keys[i];
    const std::string_view key = names[k.position];
    uint64_t head = 0;
    for (size_t b = 0; b < 8; ++b)
      head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
    entries[i] = {head, key, k.tie, uint32_t(i), k.rank};
  }
  std::sort(entries.begin(), entries.end(), [ascending](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    int c = 0;
    if (a.head != b.head) {
      c = a.head < b.head ? -1 : 1;
    } else {
      const int r = a.key.compare(b.key);
      c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    if (c != 0) return ascending ? c < 0 : c > 0;
    return a.tie < b.tie;
  });
  std::vector<uint32_t> positions(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) positions[i] = keys[entries[i].index].position;
  return positions;
}

// A number's place in the order as an unsigned integer: comparing two of these compares the
// numbers. -0 equals 0, as the comparison has it; NaN, which the comparison leaves unordered, is
// put after every number.
uint64_t orderBits(double value) {
  if (value == 0) value = 0; // -0
  if (value != value) return ~uint64_t{0};
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

uint64_t orderBits(int64_t value) {
  return static_cast<uint64_t>(value) ^ (uint64_t{1} << 63);
}

// One entry's place as plain integers: the folder rank and missing value, then the key in the
// order's direction. Entries equal in both are put in order afterwards, by name and position.
struct PackedKey {
  uint64_t value;
  uint32_t group; // rank * 2 + missing: below 4
  uint32_t index; // into the keys being sorted
};

// Sorts by group, then value: a least-significant-digit radix sort on 11-bit digits (the 64 bits of
// the value and the group's two take six passes), each pass stable, with every pass skipped whose
// digit is the same in all entries (dates of one decade share their top bits). Linear in the
// entries, with no comparison called.
void radixSortPacked(std::vector<PackedKey>& packed) {
  const size_t n = packed.size();
  constexpr unsigned kDigitBits = 11;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  constexpr unsigned kMask = unsigned(kBuckets - 1);
  constexpr size_t kPasses = 6; // five digits of the value, then its top nine bits with the group
  const auto digit = [](const PackedKey& e, size_t pass) {
    return pass < kPasses - 1 ? unsigned(e.value >> (kDigitBits * pass)) & kMask
                              : unsigned(e.value >> (kDigitBits * (kPasses - 1))) | (e.group << 9);
  };
  // A list already in order needs no pass: a folder whose names follow the order it was shot in,
  // sorted by capture date, say. The sort is stable, so it would leave such a list as it is.
  if (std::is_sorted(packed.begin(), packed.end(), [](const PackedKey& a, const PackedKey& b) {
        return a.group != b.group ? a.group < b.group : a.value < b.value;
      }))
    return;
  std::vector<uint32_t> counts(kPasses * kBuckets, 0);
  for (const PackedKey& e : packed)
    for (size_t pass = 0; pass < kPasses; ++pass) ++counts[pass * kBuckets + digit(e, pass)];
  std::vector<PackedKey> other(n);
  for (size_t pass = 0; pass < kPasses; ++pass) {
    uint32_t* const c = counts.data() + pass * kBuckets;
    if (std::find(c, c + kBuckets, uint32_t(n)) != c + kBuckets) continue; // one digit for all
    uint32_t at = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      const uint32_t here = c[b];
      c[b] = at;
      at += here;
    }
    for (const PackedKey& e : packed) other[c[digit(e, pass)]++] = e;
    packed.swap(other);
  }
}

// An entry's packed key: bits is the key's value as orderBits gives it, none when missing.
PackedKey packKey(uint32_t index, uint8_t rank, std::optional<uint64_t> bits, bool ascending) {
  if (!bits) return {0, uint32_t(rank) * 2u + 1u, index}; // two missing values are not compared
  return {ascending ? *bits : ~*bits, uint32_t(rank) * 2u, index};
}

// The entries' indexes in the order: by group and value, each run of ties again by name, then
// by tie position (ties[index], or the index itself when ties is null).
std::vector<uint32_t> sortPacked(std::vector<PackedKey>& packed, const std::vector<size_t>* ties,
                                 NameKeys& names) {
  radixSortPacked(packed);
  std::vector<uint32_t> positions(packed.size());
  for (size_t i = 0; i < packed.size(); ++i) positions[i] = packed[i].index;
  const auto tieOf = [ties](uint32_t i) { return ties ? (*ties)[i] : size_t(i); };
  for (size_t begin = 0; begin < packed.size();) {
    size_t end = begin + 1;
    while (end < packed.size() && packed[end].group == packed[begin].group &&
           packed[end].value == packed[begin].value)
      ++end;
    if (end - begin > 1) {
      names.reserve((end - begin) * 24);
      for (size_t j = begin; j < end; ++j) names[positions[j]];
      std::sort(positions.begin() + std::ptrdiff_t(begin), positions.begin() + std::ptrdiff_t(end),
                [&names, &tieOf](uint32_t a, uint32_t b) {
                  const std::string_view na = names[a];
                  const std::string_view nb = names[b];
                  if (na != nb) return na < nb;
                  return tieOf(a) < tieOf(b);
                });
    }
    begin = end;
  }
  return positions;
}

// The keys' positions in the order. Each key's position is its own index in `keys`.
std::vector<uint32_t> sortKeys(const std::vector<OrderKey>& keys, const GridSortOrder& order,
                               NameKeys& names) {
  const bool ascending = order.ascending;
  if (order.key == kSortByName) return sortByName(keys, ascending, names);
  const bool real = order.key == kSortByCaptureDate || order.key == kSortByDateModified;
  std::vector<PackedKey> packed(keys.size());
  std::vector<size_t> ties(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const OrderKey& k = keys[i];
    std::optional<uint64_t> bits;
    if (!k.missing) bits = real ? orderBits(k.real) : orderBits(k.integer);
    packed[i] = packKey(uint32_t(i), k.rank, bits, ascending);
    ties[i] = k.tie;
  }
  return sortPacked(packed, &ties, names);
}

// Lists at least this long are keyed and put in order in slices on several threads; shorter ones
// are done sooner on the calling thread alone.
constexpr size_t kParallelItems = 16384;
constexpr size_t kSliceItems = 8192;

size_t sliceCount(size_t n) {
  return n < kParallelItems ? 1 : (n + kSliceItems - 1) / kSliceItems;
}

// Calls work(slice, begin, end) for each of sliceCount(n) slices of [0, n), in parallel when there
// are several.
template <typename Work> void forEachSlice(size_t n, const Work& work) {
  const size_t slices = sliceCount(n);
  if (slices == 1) {
    work(size_t{0}, size_t{0}, n);
    return;
  }
  dispatch_apply(slices, dispatch_get_global_queue(), [n, &work](size_t slice) {
    work(slice, slice * kSliceItems, std::min(n, (slice + 1) * kSliceItems));
  });
}

// The gather buffer of the last long sort, kept for the next one. It is as large as the list
// itself: made fresh, every sort of a long list paid a page fault for each 4 KB of it and, on its
// release, a flush of every thread's address cache, which together cost more than the gathering and
// varied from one run to the next. One block is kept (the largest given back); a sort running
// beside another takes a block of its own.
class SpareBlock {
public:
  using Bytes = std::unique_ptr<std::byte[]>;
  static Bytes take(size_t bytes, size_t& size) {
    {
      std::lock_guard<std::mutex> lock(mutex());
      Held& held = heldBlock();
      if (held.bytes && held.size >= bytes) {
        size = held.size;
        return std::move(held.bytes);
      }
    }
    size = bytes;
    return Bytes(new std::byte[bytes]);
  }
  static void give(Bytes bytes, size_t size) {
    Bytes dropped; // freed outside the lock
    std::lock_guard<std::mutex> lock(mutex());
    Held& held = heldBlock();
    if (held.bytes && held.size >= size) {
      dropped = std::move(bytes);
      return;
    }
    dropped = std::move(held.bytes);
    held.bytes = std::move(bytes);
    held.size = size;
  }

private:
  struct Held {
    Bytes bytes;
    size_t size = 0;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static Held& heldBlock() {
    static Held held;
    return held;
  }
};

template <typename T> void prefetchValue(const T* value) {
  const char* bytes = reinterpret_cast<const char*>(value);
  for (size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(bytes + line);
}

// Puts values into the order of `from` (the position each place takes its value from) in place,
// following each cycle of the permutation: every value is moved once, and no second list of large
// values is made and freed. The cycle's next places are known ahead, so the values a few steps ahead are
// fetched while the current one moves: the moves do not wait on memory one after the other.
template <typename T> void applyOrderInCycles(std::vector<T>& values, const std::vector<uint32_t>& from) {
  const size_t n = values.size();
  constexpr int kAhead = 8;
  const auto prefetch = [&values](size_t i) {
    const char* bytes = reinterpret_cast<const char*>(&values[i]);
    for (size_t line = 0; line < sizeof(T); line += 64) __builtin_prefetch(bytes + line, 1);
  };
  std::vector<bool> placed(n);
  for (size_t start = 0; start < n; ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    if (from[start] == start) continue;
    size_t ahead = start;
    for (int k = 0; k < kAhead && (ahead = from[ahead]) != start; ++k) prefetch(ahead);
    T held = std::move(values[start]);
    size_t at = start;
    for (;;) {
      const size_t source = from[at];
      if (source == start) {
        values[at] = std::move(held);
        break;
      }
      if (ahead != start && (ahead = from[ahead]) != start) prefetch(ahead);
      values[at] = std::move(values[source]);
      placed[source] = true;
      at = source;
    }
  }
}

// The same, for long lists: a permutation's cycles cannot be split between threads, so the values
// are gathered into a second buffer in slices on several threads (each place taking its value from
// wherever it is), then moved back in slices. Both passes write in order, and the gathering's
// reads are known ahead, so many misses are in flight on every thread at once.
template <typename T> void applyOrderGathered(std::vector<T>& values, const std::vector<uint32_t>& from) {
  const size_t n = values.size();
  constexpr size_t kAhead = 8;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
  size_t blockSize = 0;
  SpareBlock::Bytes block = SpareBlock::take(n * sizeof(T), blockSize);
  T* const gathered = reinterpret_cast<T*>(block.get());
  forEachSlice(n, [&values, &from, gathered, n](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (i + kAhead < n) prefetchValue(&values[from[i + kAhead]]);
      std::construct_at(gathered + i, std::move(values[from[i]]));
    }
  });
  forEachSlice(n, [&values, gathered](size_t, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      values[i] = std::move(gathered[i]);
      std::destroy_at(gathered + i);
    }
  });
  SpareBlock::give(std::move(block), blockSize);
}

template <typename T> void applyOrder(std::vector<T>& values, const std::vector<uint32_t>& from) {
  // Only moves that cannot throw may be split between threads: a move failing halfway would leave
  // values in both buffers.
  if constexpr (std::is_nothrow_move_constructible_v<T> && std::is_nothrow_move_assignable_v<T>) {
    if (sliceCount(values.size()) > 1) {
      applyOrderGathered(values, from);
      return;
    }
  }
  applyOrderInCycles(values, from);
}

} // namespace grid_sort_detail

void sortRecords(std::vector<SortRecord>& records, const GridSortOrder& order) {
  namespace d = grid_sort_detail;
  if (records.size() < 2) return;
  d::NameKeys names(records.size(), [&records](uint32_t i) { return records[i].name; });
  d::KindOrder kinds;
  if (order.key == kSortByFileType) {
    for (const SortRecord& r : records) kinds.add(r.kind);
    kinds.rank();
  }
  std::vector<d::OrderKey> keys(records.size());
  for (uint32_t i = 0; i < records.size(); ++i) {
    const SortRecord& r = records[i];
    d::OrderKey& k = keys[i];
    k.position = i;
    k.tie = r.index;
    k.rank = order.foldersFirst && !r.isFolder ? 1 : 0;
    switch (order.key) {
    case kSortByName:
      k.text = true;
      names[i]; // made now: every comparison needs it
      break;
    case kSortByCaptureDate:
      k.real = r.captureDate.value_or(0);
      if (!r.captureDate) d::setMissing(k);
      break;
    case kSortByDateModified:
      k.real = r.dateModified.value_or(0);
      if (!r.dateModified) d::setMissing(k);
      break;
    case kSortByFileSize:
      k.integer = r.fileSize.value_or(0);
      if (!r.fileSize) d::setMissing(k);
      break;
    case kSortByRating:
      k.integer = r.rating.value_or(0);
      break;
    case kSortByColorLabel:
      k.integer = colorLabelSortValue(r.colorLabel);
      break;
    case kSortByFileType:
      k.integer = kinds[r.kind];
      break;
    default:
      break;
    }
  }
  d::applyOrder(records, d::sortKeys(keys, order, names));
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
  // The date the photo carries was taken from its record when that was read.
  if (photo->captureDate) record.captureDate = photo->captureDate;
  return record;
}

std::vector<BrowserItem> sortItems(std::vector<BrowserItem> items, const GridSortOrder& order,
                                   const ImageEXIFMetadataCache* cache) {
  namespace d = grid_sort_detail;
  static_assert(std::is_nothrow_move_constructible_v<BrowserItem> &&
                    std::is_nothrow_move_assignable_v<BrowserItem>,
                "a long list is put in order on several threads only when moving an item cannot throw");
  if (items.size() < 2) return items;
  // The values makeSortRecord would give, but only the order's key of each item (and its name
  // where that key ties), so no record is built and no folder's time read that the order
  // does not need.
  const size_t n = items.size();
  d::NameKeys names(n, [&items](uint32_t i) { return items[i].fileName(); });
  if (order.key == kSortByName) {
    names.reserve(n * 24);
    std::vector<d::OrderKey> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
      d::OrderKey& k = keys[i];
      k.position = i;
      k.tie = i;
      k.rank = order.foldersFirst && items[i].isImage() ? 1 : 0;
      k.text = true;
      names[i]; // made now: every comparison needs it
    }
    d::applyOrder(items, d::sortByName(keys, order.ascending, names));
    return items;
  }
  d::KindOrder kinds;
  std::vector<std::string> itemKinds;
  if (order.key == kSortByFileType) {
    itemKinds.reserve(n);
    for (const BrowserItem& item : items) {
      const ImageFile* photo = item.imageIf();
      itemKinds.push_back(photo ? pm::filetypes::kindName(pm::path::extension(photo->path)) : "Folder");
      kinds.add(itemKinds.back());
    }
    kinds.rank();
  }
  // A photo's cached record overrides its dates and size, as in makeSortRecord; the photos whose
  // record is wanted are looked up afterwards, all under one hold of the cache's lock. A photo
  // that carries its capture date needs no record for it.
  const bool recordKey =
      order.key == kSortByCaptureDate || order.key == kSortByDateModified || order.key == kSortByFileSize;
  const auto wantsRecord = [cache, recordKey, &order](const ImageFile* photo) {
    return cache && recordKey && photo && !(order.key == kSortByCaptureDate && photo->captureDate);
  };
  // Made in slices on several threads for a long list; each slice counts its photos wanting a
  // record and puts them in the list of them (null for the others) as it goes.
  std::vector<d::PackedKey> packed(n);
  std::vector<size_t> sliceAsked(d::sliceCount(n), 0);
  std::vector<const ImageFile*> asked(cache && recordKey ? n : 0);
  d::forEachSlice(n, [&](size_t slice, size_t begin, size_t end) {
    size_t wanted = 0;
    for (size_t i = begin; i < end; ++i) {
      const BrowserItem& item = items[i];
      const ImageFile* photo = item.imageIf();
      const uint8_t rank = order.foldersFirst && photo ? 1 : 0;
      std::optional<uint64_t> bits;
      switch (order.key) {
      case kSortByCaptureDate:
        if (photo && photo->captureDate)
          bits = d::orderBits(*photo->captureDate); // else missing until a record
        break;
      case kSortByDateModified: {
        const std::optional<double> date =
            photo ? std::optional<double>(photo->modificationTime) : pm::path::modificationTime(item.path());
        if (date) bits = d::orderBits(*date);
        break;
      }
      case kSortByFileSize:
        if (photo && photo->fileSize) bits = d::orderBits(*photo->fileSize);
        break;
      case kSortByRating:
        bits = d::orderBits(int64_t(photo ? photo->rating().value_or(0) : 0));
        break;
      case kSortByColorLabel:
        bits = d::orderBits(int64_t(photo ? colorLabelSortValue(photo->colorLabel()) : 0));
        break;
      case kSortByFileType:
        bits = d::orderBits(kinds[itemKinds[i]]);
        break;
      default:
        bits = d::orderBits(int64_t{0}); // every item ties: the name decides
        break;
      }
      packed[i] = d::packKey(uint32_t(i), rank, bits, order.ascending);
      if (wantsRecord(photo)) {
        asked[i] = photo;
        ++wanted;
      }
    }
    sliceAsked[slice] = wanted;
  });
  size_t askedCount = 0;
  for (const size_t wanted : sliceAsked) askedCount += wanted;
  if (askedCount > 0) {
    const int32_t key = order.key;
    const bool ascending = order.ascending;
    cache->lookupEach(asked, [&packed, key, ascending](size_t i, const ImageEXIFMetadata& m) {
      d::PackedKey& k = packed[i];
      const uint8_t rank = uint8_t(k.group >> 1);
      if (key == kSortByCaptureDate) {
        if (const std::optional<double> date = m.captureDate ? m.captureDate : m.dateCreated)
          k = d::packKey(k.index, rank, d::orderBits(*date), ascending);
      } else if (key == kSortByDateModified) {
        if (m.dateModified) k = d::packKey(k.index, rank, d::orderBits(*m.dateModified), ascending);
      } else {
        k = d::packKey(k.index, rank, d::orderBits(m.fileSize), ascending);
      }
    });
  }
  d::applyOrder(items, d::sortPacked(packed, nullptr, names));
  return items;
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

uint64_t GridSortWarmer::passesForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passes_;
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
    std::lock_guard<std::mutex> lock(mutex_);
    ++passes_;
  }
}

} // namespace pm::model
