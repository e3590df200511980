// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW file to a decoded record for the develop core: the decode cache first, then the Classic
// engine when the engine switches choose it, then the bridge library with its hot-pixel repair.
// Fresh results go to the decode cache (converted before the call returns, written on the
// cache's queue); every result gets the DNG baseline exposure; full-size decodes are registered
// for one noise-profile measurement. Records are released with the allocator that made them.
//
// Every function may be called from any thread.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm::develop {

// Size codes of a decode: full, half, and 2 or more the long edge of an edge decode.
inline constexpr int32_t kRawSizeFull = 0;
inline constexpr int32_t kRawSizeHalf = 1;

// A record of the file at half or full size, or null (also when the bridge is not bound).
FennicImage* JWRawDecode(const std::string& path, bool half);

// A record whose longer side is about `edge`, from the Classic engine only: null for an edge of
// 1 or less, with edge decodes off, when the thread's engine is not the Classic one, or for a
// file the engine refused before (at its present size and time).
FennicImage* JWRawDecodeClassicEdge(const std::string& path, int32_t edge);

// Forgets the record's noise-profile registration and frees it: C-heap records (Classic, edge,
// cache) with free, the others through the bridge library. Null does nothing.
void JWRawImageRelease(FennicImage* record);

// The decode cache as the decode reaches it. An empty member uses the process's decode cache.
struct JWRawDecodeCacheCalls {
  // The folder, copied under the cache's lock; "" = caching off.
  std::function<std::string()> folder;
  std::function<void(const std::string& folder)> setFolder;
  // The cache file of a source at a size code, "" when the source cannot be examined.
  std::function<std::string(const std::string& folder, const std::string& path, int32_t sizeCode)> pathFor;
  // A C-heap record already in the Classic-record set, or null.
  std::function<FennicImage*(const std::string& cachePath, int32_t sizeCode)> load;
  // Converts the samples before returning; writes later.
  std::function<void(std::string cachePath, const FennicImage* record, int32_t sizeCode)> storeAsync;
};
// Replaces the calls (tests); {} restores the decode cache.
void JWRawDecodeInstallCacheCalls(JWRawDecodeCacheCalls calls);

// Sets the decode cache's folder ("" turns caching off).
void JWRawDecodeSetCacheFolder(const std::string& folder);

} // namespace pm::develop
