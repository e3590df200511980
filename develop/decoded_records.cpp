// SPDX-License-Identifier: GPL-3.0-or-later
// Decoded RAW records to rasters, and the Classic engine's decode edge.
#include "develop/decoded_records.h"

#include "decode/engine_services.h"
#include "develop/bands.h"
#include "develop/half_rows.h"
#include "develop/noise_profiles.h"
#include "foundation/log.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>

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

RasterRef JWImageFromFennic(const FennicImage* record) {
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
    JWRGBFloatToF16AllRows(job);
  });
  // A full-size decode registered for a noise measurement is measured on the utility queue.
  if (picture) JWNoiseProfileHandOff(record, picture);
  return picture;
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
