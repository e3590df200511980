// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded RAW records to rasters, and the Classic engine's decode edge.
#include "develop/decoded_records.h"

#include "decode/engine_services.h"
#include "develop/bands.h"
#include "develop/half_rows.h"
#include "develop/noise_profiles.h"
#include "foundation/log.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace pm::develop {

namespace decoded_records_detail {

constexpr int32_t kClassicMode = 3;
constexpr size_t kMessageCapacity = 512;
constexpr size_t kLineCapacity = 768; // a log line keeps at most 767 characters

struct HookState {
  std::mutex mutex;
  std::shared_ptr<const ClassicDecodeHooks> hooks = std::make_shared<ClassicDecodeHooks>();
};

HookState& hookState() {
  static HookState s;
  return s;
}

std::shared_ptr<const ClassicDecodeHooks> currentHooks() {
  HookState& s = hookState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.hooks;
}

struct FailureMemo {
  std::mutex mutex;
  std::set<std::string> keys;
};

FailureMemo& failureMemo() {
  static FailureMemo m;
  return m;
}

struct ClassicRecords {
  std::mutex mutex;
  std::set<const FennicImage*> records;
};

ClassicRecords& classicRecords() {
  static ClassicRecords r;
  return r;
}

// "path|size|seconds.nanoseconds", or false when the file cannot be examined.
bool memoKey(const std::string& path, std::string& key) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  char tail[96];
  std::snprintf(tail, sizeof tail, "|%lld|%ld.%09ld", static_cast<long long>(st.st_size),
                static_cast<long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
  key = path + tail;
  return true;
}

// A memo above its limit is emptied before the key goes in.
void rememberFailure(const std::string& key) {
  FailureMemo& memo = failureMemo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  if (memo.keys.size() > kClassicFailureMemoLimit) memo.keys.clear();
  memo.keys.insert(key);
}

void writeLine(const ClassicDecodeHooks& hooks, const char* line) {
  if (hooks.log) {
    hooks.log(line);
  } else {
    pm::log::write("cameraraw", line);
  }
}

} // namespace decoded_records_detail

void JWInstallClassicDecodeHooks(ClassicDecodeHooks hooks) {
  auto& s = decoded_records_detail::hookState();
  auto next = std::make_shared<const ClassicDecodeHooks>(std::move(hooks));
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hooks = std::move(next);
}

namespace decoded_records_detail {

// Hands the pixel memory of a record back to the system as its 64-row bands are converted: each
// 2 MiB stretch of the block (the huge-page size; the block's ends clipped inward to whole 4 KiB
// pages) goes once every band that reads from it is done, whatever order the bands finish in.
class ConvertedPages {
public:
  ConvertedPages(const float* pixels, size_t rowBytes, int32_t height)
      : begin_(reinterpret_cast<uintptr_t>(pixels)), bandBytes_(rowBytes * size_t(kBandRows)),
        end_(begin_ + rowBytes * size_t(height)), firstChunk_(begin_ / kChunk),
        counts_((end_ - 1) / kChunk - firstChunk_ + 1) {
    for (size_t c = 0; c < counts_.size(); ++c) {
      const uintptr_t lo = std::max(begin_, (firstChunk_ + c) * kChunk);
      const uintptr_t hi = std::min(end_, (firstChunk_ + c + 1) * kChunk);
      counts_[c].store(int32_t((hi - 1 - begin_) / bandBytes_ - (lo - begin_) / bandBytes_ + 1),
                       std::memory_order_relaxed);
    }
  }

  void bandDone(int32_t band) {
    const uintptr_t lo = begin_ + size_t(band) * bandBytes_;
    const uintptr_t hi = std::min(end_, lo + bandBytes_);
    for (uintptr_t c = lo / kChunk; c <= (hi - 1) / kChunk; ++c) {
      if (counts_[c - firstChunk_].fetch_sub(1, std::memory_order_acq_rel) != 1) continue;
      const uintptr_t from = (std::max(begin_, c * kChunk) + kPage - 1) & ~(kPage - 1);
      const uintptr_t to = std::min(end_, (c + 1) * kChunk) & ~(kPage - 1);
      if (from < to) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
    }
  }

private:
  static constexpr uintptr_t kChunk = uintptr_t(2) << 20;
  static constexpr uintptr_t kPage = 4096;
  uintptr_t begin_, bandBytes_, end_, firstChunk_;
  std::vector<std::atomic<int32_t>> counts_;
};

RasterRef imageFromRecord(const FennicImage* record, bool releasePages) {
  if (!record || !record->pixels || record->width <= 0 || record->height <= 0) return nullptr;
  // The pixel buffer holds width × height × channels floats; anything but RGB would be read past
  // its end (fewer channels) or misread (more), so only three channels are taken.
  if (record->channels != 3) return nullptr;
  const bool wide = pm::decode::engine::JWRawThreadWideDecode();
  // Filled in place by the bands: a 24 MP picture is not cleared first and then written again.
  RasterRef picture = Raster::makeHalfFilled(record->width, record->height, [&](uint16_t* pixels) {
    JWF16RowJob job;
    job.height = record->height;
    job.source = record->pixels;
    job.width = record->width;
    job.destination = pixels;
    job.rowBytes = size_t(record->width) * 8;
    job.keepNegative = wide;
    if (!releasePages) {
      JWRGBFloatToF16AllRows(job);
      return;
    }
    ConvertedPages pages(record->pixels, size_t(record->width) * 3 * sizeof(float), record->height);
    runBands(bandCount(record->height), [&](int32_t band) {
      JWRGBFloatToF16Rows(job, band);
      pages.bandDone(band);
    });
  });
  // A full-size decode registered for a noise measurement is measured on the utility queue.
  if (picture) JWNoiseProfileHandOff(record, picture);
  return picture;
}

} // namespace decoded_records_detail

RasterRef JWImageFromFennic(const FennicImage* record) {
  return decoded_records_detail::imageFromRecord(record, false);
}

RasterRef JWImageFromFennicReleasing(FennicImage* record) {
  return decoded_records_detail::imageFromRecord(record, true);
}

FennicImage* JWClassicDecode(const std::string& path, int half) {
  namespace d = decoded_records_detail;
  if (pm::decode::engine::JWRawDecoderModeFor(path) != d::kClassicMode) return nullptr;
  const std::shared_ptr<const ClassicDecodeHooks> hooks = d::currentHooks();
  const ClassicDecodeHook& hook = pm::decode::engine::JWRawThreadWideDecode() ? hooks->wide : hooks->normal;
  if (!hook) return nullptr;
  std::string key;
  const bool haveKey = d::memoKey(path, key);
  if (haveKey) {
    d::FailureMemo& memo = d::failureMemo();
    std::lock_guard<std::mutex> lock(memo.mutex);
    if (memo.keys.count(key)) return nullptr;
  }
  char message[d::kMessageCapacity] = {};
  int unsupported = 0;
  FennicImage* record = hook(path.c_str(), half == 0 ? 0u : 1u, message, sizeof message, &unsupported);
  message[sizeof message - 1] = '\0'; // whatever the hook left, the text ends in the buffer
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  char line[d::kLineCapacity];
  if (record) {
    {
      d::ClassicRecords& set = d::classicRecords();
      std::lock_guard<std::mutex> lock(set.mutex);
      set.records.insert(record);
    }
    std::snprintf(line, sizeof line, "[mossgrain] %s %s: %s", half == 0 ? "full" : "half", name.c_str(),
                  message);
  } else {
    if (haveKey) d::rememberFailure(key);
    std::snprintf(line, sizeof line, "[mossgrain] %s %s: %s — fennic decodes it",
                  unsupported ? "unsupported" : "failed", name.c_str(), message);
  }
  d::writeLine(*hooks, line);
  return record;
}

bool JWClassicFailureMemoContains(const std::string& path) {
  namespace d = decoded_records_detail;
  std::string key;
  if (!d::memoKey(path, key)) return false;
  d::FailureMemo& memo = d::failureMemo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  return memo.keys.count(key) != 0;
}

bool JWClassicFailureMemoAdd(const std::string& path) {
  namespace d = decoded_records_detail;
  std::string key;
  if (!d::memoKey(path, key)) return false;
  d::rememberFailure(key);
  return true;
}

void JWRegisterProgramRecord(FennicImage* record) {
  if (!record) return;
  auto& set = decoded_records_detail::classicRecords();
  std::lock_guard<std::mutex> lock(set.mutex);
  set.records.insert(record);
}

bool JWReleaseClassicRecord(FennicImage* record) {
  if (!record) return false;
  {
    auto& set = decoded_records_detail::classicRecords();
    std::lock_guard<std::mutex> lock(set.mutex);
    if (set.records.erase(record) == 0) return false;
  }
  std::free(record->pixels);
  std::free(record);
  return true;
}

} // namespace pm::develop
