// SPDX-License-Identifier: GPL-3.0-or-later
// The develop step "spots": the develop's retouch spots painted into a copy of the source raster on
// the CPU before the develop runs, with a process-wide cache of the last four results keyed by the
// source raster's id and the spot list, frame and size.
//
// Rasters always live in memory here, so the step never reads pixels back from a device; the GPU
// context is accepted for the callers' sake and not used. Any thread: the cache's mutex is held
// only for a lookup or an insertion; two threads may paint the same result at once.
#pragma once

#include "develop/adjust_values.h"
#include "develop/develop_gpu.h"
#include "develop/raster.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pm::develop {

// Results kept.
inline constexpr size_t kSpotsResultCacheEntries = 4;

// The healed copy of the source, or null for "no change" (the caller keeps its source): no source,
// no spot list, the masks section bypassed, a list that does not read or holds no spot, or no memory.
// Writes "develop step spots %.0f ms (cpu, %dx%d, %zu spots)" to the perf log, else above 250 ms to
// the log as "[VX-MAC-171] …".
RasterRef JWDevelopStepSpots(const RasterRef& source, const JWAdjustValues& values,
                             DevelopGPUDevice* context = nullptr);

// The cache key of a develop's spots on a width × height source: the spot list's text followed by
// "|%.6f,%.6f,%.6f,%.6f|%dx%d" (the normalised mask frame, the size).
std::string JWSpotsCacheKey(const JWAdjustValues& values, int32_t width, int32_t height);

// The cached results as (source id, key), oldest first (tests and diagnostics).
std::vector<std::pair<uint64_t, std::string>> JWSpotsResultCacheEntries();
// Lets go of the results whose source has gone (they can never be asked for again).
void JWSpotsResultCacheDropOrphans();
// Tests only: empties the cache.
void JWSpotsResultCacheClearForTesting();

} // namespace pm::develop
