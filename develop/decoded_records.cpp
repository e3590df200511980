// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded RAW records to rasters, and the Classic engine's decode edge.
#include "develop/decoded_records.h"

#include "decode/engine_services.h"
#include "develop/bands.h"
#include "develop/half_rows.h"
#include "develop/noise_profiles.h"
#include "foundation/log.h"
#include "raw/fennic_binding.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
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

// Converts the record's float rows into RGBA halfs in the same memory, rows top to bottom in
// waves. Half row y (8·w bytes a row) is written over float bytes that belong to float rows below
// (2y + 2) / 3 (12·w bytes a row), so once rows [0, done) are converted, rows
// [done, 3·done / 2) may be converted at once: none of them writes where a row still to be read
// lies. Rows 0 and 1 overlap their own floats and go through a row of their own.
void convertRecordInPlace(float* pixels, int32_t width, int32_t height, bool keepNegative) {
  const size_t floatRow = size_t(width) * 3, halfRow = size_t(width) * 4;
  uint16_t* halfs = reinterpret_cast<uint16_t*>(pixels);
  auto rows = [&](int32_t y0, int32_t y1) {
    JWF16RowJob job;
    job.height = y1 - y0;
    job.source = pixels + size_t(y0) * floatRow;
    job.width = width;
    job.destination = halfs + size_t(y0) * halfRow;
    job.rowBytes = halfRow * sizeof(uint16_t);
    job.keepNegative = keepNegative;
    JWRGBFloatToF16Rows(job, 0);
  };
  int32_t done = std::min(height, 2);
  {
    std::vector<uint16_t> own(halfRow);
    for (int32_t y = 0; y < done; ++y) {
      JWF16RowJob job;
      job.height = 1;
      job.source = pixels + size_t(y) * floatRow;
      job.width = width;
      job.destination = own.data();
      job.rowBytes = halfRow * sizeof(uint16_t);
      job.keepNegative = keepNegative;
      JWRGBFloatToF16Rows(job, 0);
      std::copy(own.begin(), own.end(), halfs + size_t(y) * halfRow);
    }
  }
  constexpr int32_t kChunkRows = 16;
  while (done < height) {
    const int32_t end = std::min(height, std::max(done + 1, done * 3 / 2));
    const int32_t chunks = (end - done + kChunkRows - 1) / kChunkRows;
    if (chunks == 1) {
      rows(done, end);
    } else {
      runParallel(size_t(chunks), [&](size_t k) {
        const int32_t y0 = done + int32_t(k) * kChunkRows;
        rows(y0, std::min(end, y0 + kChunkRows));
      });
    }
    done = end;
  }
}

bool recordUsable(const FennicImage* record) {
  // The pixel buffer holds width × height × channels floats; anything but RGB would be read past
  // its end (fewer channels) or misread (more), so only three channels are taken.
  return record && record->pixels && record->width > 0 && record->height > 0 && record->channels == 3;
}

RasterRef imageFromRecord(const FennicImage* record) {
  if (!recordUsable(record)) return nullptr;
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
    JWRGBFloatToF16AllRows(job);
  });
  // A full-size decode registered for a noise measurement is measured on the utility queue.
  if (picture) JWNoiseProfileHandOff(record, picture);
  return picture;
}

// Whether the floats' spare third has gone back to the system yet.
class TailRelease {
public:
  void finish() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finished_ = true;
    }
    done_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    done_.wait(hold, [this] { return finished_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
};

RasterRef imageTakingRecordPixels(FennicImage* record) {
  if (!recordUsable(record)) return nullptr;
  const int32_t w = record->width, h = record->height, channels = record->channels;
  convertRecordInPlace(record->pixels, w, h, pm::decode::engine::JWRawThreadWideDecode());
  void* block = record->pixels;
  record->pixels = nullptr;
  if (pm::raw::isBridgeImage(record)) {
    // The bridge's pixels are its RAW helper's shared memory, which only the library releases:
    // the raster holds them in place and hands them back when it goes. The floats' last third,
    // which the halfs no longer use, goes back to the system now, on a thread of its own (a full
    // picture's takes tens of milliseconds); the pixels are handed back only once it has.
    const uintptr_t halfEnd = reinterpret_cast<uintptr_t>(block) + size_t(w) * size_t(h) * 8;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t tail = (halfEnd + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + size_t(w) * size_t(h) * 12;
    auto tailGone = std::make_shared<TailRelease>();
    if (tail < end) {
      auto giveBackTail = [tail, end] { madvise(reinterpret_cast<void*>(tail), end - tail, MADV_REMOVE); };
      try {
        std::thread([tailGone, giveBackTail] {
          giveBackTail();
          tailGone->finish();
        }).detach();
      } catch (...) {
        giveBackTail(); // no thread to be had: here
        tailGone->finish();
      }
    } else {
      tailGone->finish();
    }
    auto* floats = static_cast<float*>(block);
    RasterRef picture = Raster::adoptHalfReleasing(
        w, h, static_cast<uint16_t*>(block),
        [floats, w, h, channels, tailGone] {
          tailGone->wait();
          pm::raw::fennicReleasePixels(floats, w, h, channels);
        },
        true); // mapped for writing, as the conversion above wrote them
    if (picture) JWNoiseProfileHandOff(record, picture);
    return picture;
  }
  // The floats took 12 bytes a pixel, the halfs 8: the end goes back (a large block is remapped
  // in place, not copied).
  if (void* shrunk = std::realloc(block, size_t(w) * size_t(h) * 8)) block = shrunk;
  RasterRef picture = Raster::adoptHalf(w, h, static_cast<uint16_t*>(block));
  if (picture) JWNoiseProfileHandOff(record, picture);
  return picture;
}

} // namespace decoded_records_detail

RasterRef JWImageFromFennic(const FennicImage* record) {
  return decoded_records_detail::imageFromRecord(record);
}

RasterRef JWImageFromFennicReleasing(FennicImage* record) {
  return decoded_records_detail::imageTakingRecordPixels(record);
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
