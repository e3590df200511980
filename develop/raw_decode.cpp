// SPDX-License-Identifier: GPL-3.0-or-later
// The develop core's RAW decode road: cache, Classic engine, bridge with hot-pixel repair.
#include "develop/raw_decode.h"

#include "develop/decoded_records.h"
#include "develop/develop_preparation.h"
#include "develop/noise_profiles.h"
#include "develop/raw_cache.h"
#include "develop/raw_engine_switches.h"
#include "foundation/log.h"
#include "raw/fennic_binding.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace pm::develop {

namespace raw_decode_detail {

// Turns a RAW path into a record by way of a cache lookup and up to two decoders, and hands a
// fresh result back to the cache. JWRawDecode and JWRawDecodeClassicEdge take one snapshot of the
// installed cache calls and use it for naming, loading and storing alike, so a replacement made
// midway does not reach them. The exposure step comes after the store, so a hit and a fresh decode
// both pass through it once. Records go back through JWRawImageRelease, which picks the matching
// way to free them.
constexpr size_t kHotPixelLineCapacity = 512; // the line keeps at most 511 characters
constexpr size_t kEdgeMessageCapacity = 512;
constexpr size_t kEdgeLineCapacity = 768; // at most 767 characters

struct CacheCallsState {
  std::mutex mutex;
  // Starts as a set of empty functions rather than null, so callers can dereference it unchecked
  // and fall through to the process's cache.
  std::shared_ptr<const JWRawDecodeCacheCalls> calls = std::make_shared<JWRawDecodeCacheCalls>();
};

CacheCallsState& cacheCallsState() {
  static CacheCallsState* s = new CacheCallsState; // never destroyed: decodes may run at exit
  return *s;
}

// Copies the pointer under the lock and lets go before any call runs. The copy keeps the set alive
// for a decode in progress even when another set is installed meanwhile.
std::shared_ptr<const JWRawDecodeCacheCalls> cacheCalls() {
  CacheCallsState& s = cacheCallsState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.calls;
}

// The cache file for this decode, "" when caching is off or the source cannot be examined. The
// name carries this thread's engine state as the switches tell it.
std::string cachePathFor(const JWRawDecodeCacheCalls& calls, const std::string& path, int32_t sizeCode) {
  const std::string folder = calls.folder ? calls.folder() : JWRawCacheDirectory();
  if (folder.empty()) return {};
  // An installed pathFor gets no engine terms; only the default naming below adds them, and it
  // must run on the decoding thread because some of them are thread-local.
  if (calls.pathFor) return calls.pathFor(folder, path, sizeCode);
  return JWRawCachePathFor(folder, path, sizeCode, JWRawEngineCacheTerms());
}

FennicImage* cacheLoad(const JWRawDecodeCacheCalls& calls, const std::string& cachePath, int32_t sizeCode) {
  if (cachePath.empty()) return nullptr;
  return calls.load ? calls.load(cachePath, sizeCode) : JWRawCacheLoad(cachePath, sizeCode);
}

void cacheStore(const JWRawDecodeCacheCalls& calls, const std::string& cachePath, const FennicImage* record,
                int32_t sizeCode) {
  // A null record means the decode failed, and failures are not cached.
  if (cachePath.empty() || !record) return;
  if (calls.storeAsync) return calls.storeAsync(cachePath, record, sizeCode);
  JWRawCacheStoreAsync(cachePath, record, sizeCode);
}

std::string fileNameOf(const std::string& path) {
  // "/a/b.dng" gives "b.dng"; a path without a slash is returned whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeDecoderLine(const char* line) {
  if (JWRawLogCallback log = JWRawDecoderLog()) {
    log(line);
  } else {
    pm::log::writef("cameraraw", "%s", line);
  }
}

// The bridge's decode, with the repair and its line when the repair is on.
FennicImage* bridgeDecode(const std::string& path, bool half) {
  // With the repair off, the plain call is enough: there are no statistics to report.
  if (!JWRawHotPixelRepair()) return pm::raw::fennicDecodePath(path, half ? 1u : 0u);
  FennicDecodeOptions options{};
  options.half = half ? 1u : 0u;
  options.hot_pixels = 1u;
  options.k = kHotPixelThreshold;
  FennicHotPixelStats stats{};
  FennicImage* record = pm::raw::fennicDecodePathEx(path, options, &stats);
  JWRawLogCallback log = JWRawHotPixelLog();
  // The log is optional, and a decode in which the repair did not run writes no line.
  if (log && stats.ran != 0) {
    char line[kHotPixelLineCapacity];
    std::snprintf(line, sizeof line, "[hotpixels] %llu replaced of %llu (k=%.1f) %.1f ms %s %s",
                  static_cast<unsigned long long>(stats.replaced),
                  static_cast<unsigned long long>(stats.examined), double(kHotPixelThreshold),
                  stats.milliseconds, half ? "half" : "full", fileNameOf(path).c_str());
    log(line);
  }
  return record;
}

} // namespace raw_decode_detail

namespace rdd = raw_decode_detail;

FennicImage* JWRawDecode(const std::string& path, bool half) {
  const std::shared_ptr<const JWRawDecodeCacheCalls> calls = rdd::cacheCalls();
  const int32_t sizeCode = half ? kRawSizeHalf : kRawSizeFull;
  const std::string cachePath = rdd::cachePathFor(*calls, path, sizeCode);
  FennicImage* record = rdd::cacheLoad(*calls, cachePath, sizeCode);
  if (!record) {
    // A null from the Classic engine is not final: the bridge then tries the same file.
    if (JWRawClassicActive()) record = JWClassicDecode(path, half ? 1 : 0);
    if (!record) record = rdd::bridgeDecode(path, half);
    // Stored as decoded: the conversion happens before the baseline exposure below.
    rdd::cacheStore(*calls, cachePath, record, sizeCode);
  }
  // Must stay after the store. Were the exposure applied first, the cached samples would carry it
  // and a later hit would get it twice.
  JWApplyDNGBaselineExposure(record, path);
  if (record && !half) JWNoiseProfileRegisterDecode(record, path, false);
  return record;
}

FennicImage* JWRawDecodeClassicEdge(const std::string& path, int32_t edge) {
  // Edges of 0 and 1 would collide with the full and half size codes, since the edge itself serves
  // as the size code in the cache calls below.
  if (edge <= 1 || !JWRawClassicEdgeDecode() || !JWRawClassicActive() || JWRawClassicRefused(path))
    return nullptr;
  // A wide thread without a wide decoder gets null here; the normal decoder does not stand in for
  // it.
  const JWClassicDecodeCallback callback =
      JWRawThreadWide() ? JWRawClassicWideDecoder() : JWRawClassicDecoder();
  if (!callback) return nullptr;
  const std::shared_ptr<const JWRawDecodeCacheCalls> calls = rdd::cacheCalls();
  const std::string cachePath = rdd::cachePathFor(*calls, path, edge);
  FennicImage* record = rdd::cacheLoad(*calls, cachePath, edge);
  if (!record) {
    // Zeroed so that the text is valid even if the callback writes nothing into it.
    char message[rdd::kEdgeMessageCapacity] = {};
    int unsupported = 0;
    record = callback(path.c_str(), uint32_t(edge), message, sizeof message, &unsupported);
    message[sizeof message - 1] = '\0'; // whatever the engine left, the text ends in the buffer
    const std::string name = rdd::fileNameOf(path);
    char line[rdd::kEdgeLineCapacity];
    if (record) {
      // Registered so that JWRawImageRelease later recognises the record as a Classic one and does
      // not pass it to the bridge library.
      JWRegisterProgramRecord(record);
      std::snprintf(line, sizeof line, "[mossgrain] edge %d %s: %s", int(edge), name.c_str(), message);
      rdd::cacheStore(*calls, cachePath, record, edge);
    } else {
      // Only a file reported as unsupported is remembered; after another kind of failure the next
      // call tries the engine again.
      if (unsupported) JWClassicFailureMemoAdd(path); // nothing when the file cannot be examined
      std::snprintf(line, sizeof line, "[mossgrain] edge %d %s: %s %s \u2014 full decode", int(edge),
                    name.c_str(), unsupported ? "unsupported" : "failed", message);
    }
    rdd::writeDecoderLine(line);
  }
  JWApplyDNGBaselineExposure(record, path);
  return record;
}

void JWRawImageRelease(FennicImage* record) {
  if (!record) return;
  // Forgotten while the record still exists: once it is freed, a new record could get the same
  // address and be taken for this one.
  JWNoiseProfileForgetRecord(record);
  if (!JWReleaseClassicRecord(record)) pm::raw::fennicFreeImage(record);
}

void JWRawDecodeInstallCacheCalls(JWRawDecodeCacheCalls calls) {
  auto next = std::make_shared<const JWRawDecodeCacheCalls>(std::move(calls));
  rdd::CacheCallsState& s = rdd::cacheCallsState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls = std::move(next);
}

void JWRawDecodeSetCacheFolder(const std::string& folder) {
  const std::shared_ptr<const JWRawDecodeCacheCalls> calls = rdd::cacheCalls();
  if (calls->setFolder) return calls->setFolder(folder);
  JWRawCacheSetDirectory(folder);
}

} // namespace pm::develop
