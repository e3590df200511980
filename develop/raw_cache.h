// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW decode cache: decoded RAW records kept on disk as "<H1><H2>.<tag>.rawf16" files (magic
// "JWRW", a 200-byte header, then the samples as half floats in raw DEFLATE), one per source file,
// size and engine state, so that developing a file again skips the RAW decoder.
//
// Loads run on the decoding thread; stores convert at once and write on the serial queue
// "jw.raw-decode-cache.write", one file at a time, never replacing a file that is there. A file
// is read only through bounded, checked reads: a damaged or hostile file gives null before any
// allocation it asks for. Every failure is silent (null, or no file). Any thread.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// Size codes: full size, half size; 2 or more is the long edge of an edge decode.
inline constexpr int32_t kRawCacheFullSize = 0;
inline constexpr int32_t kRawCacheHalfSize = 1;

// The header's fixed values and where the decoded record's 160 metadata bytes (everything
// after the pixel pointer) sit in it.
inline constexpr uint32_t kRawCacheVersion = 1;
inline constexpr size_t kRawCacheMetadataOffset = 40;
inline constexpr size_t kRawCacheMetadataBytes = 160;

// The engine state that goes into a cache name, read on the calling thread.
struct JWRawCacheEngineTerms {
  bool hotPixelRepair = false;       // the bridge's repairing decode is on
  bool classicActive = false;        // the thread's effective mode is Classic and its callback is installed
  std::string classicVersion;        // the Classic engine's version text (cut at the first " (" here)
  std::string classicKeySuffix;      // empty: none set
  bool threadWide = false;           // the thread's wide flag (also keeps negatives in stores)
  bool wideDecoderInstalled = false; // the Classic wide decode callback is installed
  std::string wideKeySuffix;         // empty: none set
};

// Where the engine state comes from: the engine switches install a source at start-up; tests
// install fakes. No source: everything off (the bridge without repair, no wide flag).
using JWRawCacheEngineTermsSource = std::function<JWRawCacheEngineTerms()>;
void JWRawCacheSetEngineTermsSource(JWRawCacheEngineTermsSource source);
JWRawCacheEngineTerms JWRawCacheCurrentEngineTerms();

// The cache file for a source file: "<folder>/<H1><H2>.<f|h|eN>.rawf16" of FNV-1a hashes over the
// path, its size and modification time and the engine terms (for the bridge, its picture
// generation). Empty when the source file cannot
// be examined (then nothing is cached). The first form reads the terms from the installed source.
std::string JWRawCachePathFor(const std::string& folder, const std::string& sourcePath, int32_t sizeCode);
std::string JWRawCachePathFor(const std::string& folder, const std::string& sourcePath, int32_t sizeCode,
                              const JWRawCacheEngineTerms& terms);

// A new record from a cache file written for the same size code, or null. A payload in the stored
// layout the write uses for camera pictures (raw_cache_write.h) is read in parallel blocks straight
// into the samples; any other stream is inflated. Its pixels and the
// record come from the C heap and it joins the program's record set, so JWReleaseClassicRecord
// (and the decode road's release) frees it, never the bridge. The two camera texts always end
// within their 64 bytes. A hit touches the file so pruning sees it as recently used.
FennicImage* JWRawCacheLoad(const std::string& cachePath, int32_t sizeCode);

// Converts the record's samples to halves now (negatives kept with the thread's wide flag) and
// queues the file write; returns at once. Nothing happens for a null or empty record, a channel
// count other than 3, or an empty path. The record is not kept.
void JWRawCacheStoreAsync(std::string cachePath, const FennicImage* record, int32_t sizeCode);

// Sets the cache folder (empty: caching off); a non-empty folder is created (one level).
void JWRawCacheSetDirectory(const std::string& folder);
// The folder set last, copied under the cache's lock.
std::string JWRawCacheDirectory();

// Returns once every write queued before the call has finished (tests, benchmarks, shutdown).
void JWRawCacheWaitForWrites();

// Test seam: asked with the byte count before each buffer a load allocates; false makes that
// allocation fail. Null removes it. Process-wide.
using JWRawCacheAllocationHook = bool (*)(size_t bytes);
void JWRawCacheSetAllocationHookForTesting(JWRawCacheAllocationHook hook);

} // namespace pm::develop
