// SPDX-License-Identifier: GPL-3.0-or-later
// Noise profiles: the estimate of a picture's noise (regions measured in blocks, a line fitted
// per level and channel), its small cache keyed by raster id, and the per-camera profile files
// that every full-size RAW decode adds one measurement to (a running mean, written not read).
//
// The cache, the pending-measurement registry, the set of measured paths and the folder live
// under JWDevelopCoreLock(), held only for a lookup or an insertion. Every function may be called
// from any thread; the estimate runs outside the lock.
#pragma once

#include "develop/nr_tiles.h"
#include "develop/raster.h"
#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::develop {

class DevelopGPUDevice;

// What a recording needs to know of the photo besides its pixels.
struct JWNoiseRecordSource {
  std::string path;   // the photo's path
  std::string camera; // make, a space, model
  double iso = 0.0;
};

// One sampled area of the estimate: the region (at most 64 × 64) and the buffer around it that
// reaches up to 64 pixels further on every side, clipped to the picture.
struct JWNoiseRegionRect {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  int32_t bufferX0 = 0, bufferY0 = 0, bufferWidth = 0, bufferHeight = 0;
};

// Largest grid of the estimate: 12 columns by 8 rows, one region per 256 pixels.
inline constexpr int32_t kNoiseGridMaxColumns = 12;
inline constexpr int32_t kNoiseGridMaxRows = 8;
inline constexpr int32_t kNoiseGridSpacing = 256;
inline constexpr int32_t kNoiseRegionSide = 64;
inline constexpr int32_t kNoiseRegionMargin = 64;
// The develop keeps the estimates of the last pictures it saw.
inline constexpr size_t kNoiseProfileCacheEntries = 24;

// The regions of a width × height picture, row by row; empty when a side is below 16.
std::vector<JWNoiseRegionRect> JWNoiseRegionGrid(int32_t width, int32_t height);

inline constexpr int kNoiseChannels = 3; // Y, Cb, Cr

// All zero: no noise was measured.
bool JWNoiseProfileIsZero(const JWNoiseProfile& profile);

// The fit of the block records (sorted here by mean Y): up to 16 signal bins, each bin's 20th
// percentile variance per level and channel, and a weighted line variance = a × signal + b with
// neither term negative. The zero profile when there are no records.
JWNoiseProfile JWFitNoiseProfile(std::vector<JWNRBlockRecord> records);

// The picture's noise, measured on up to 96 regions; zero when the picture is missing, smaller
// than 16 pixels either way or gives no usable block. `context` may be null (CPU read).
JWNoiseProfile JWNREstimateProfile(const RasterRef& image, DevelopGPUDevice* context);

// The estimate of this picture, from the cache when it is there (milliseconds 0), else measured
// and cached (milliseconds: the time the estimate took). `milliseconds` may be null.
JWNoiseProfile JWNoiseProfileFor(const RasterRef& image, DevelopGPUDevice* context, double* milliseconds);

// The camera's folder name: "/" and ":" become "-", spaces and tabs trimmed at both ends;
// "Unknown" for an empty name and for "." and "..", which would name the folder itself or its
// parent.
std::string JWNoiseProfileCameraFolderName(std::string_view camera);

// "ISO%.0f_%dx%d.json".
std::string JWNoiseProfileFileName(double iso, int32_t width, int32_t height);

// Merges a measured profile of a width × height picture into its file under `folder` (camera
// sub-folder made as needed) and writes it atomically, compact with sorted keys. A file that does
// not parse as a profile is replaced; one that is present but cannot be read is left alone. A
// profile without cells writes nothing. False when nothing was written.
bool JWNoiseProfileMergeIntoFile(const JWNoiseProfile& profile, int32_t width, int32_t height,
                                 const JWNoiseRecordSource& source, const std::string& folder);

// Measures the picture (no context, no cache) and merges the result into its profile file.
void JWNRRecordProfile(const RasterRef& image, const JWNoiseRecordSource& source, const std::string& folder);

// The folder the profile files go to; empty (no recording) until set.
void JWNoiseProfileSetFolder(const std::string& folder);
std::string JWNoiseProfileFolder();

// Called by the RAW decode after a decode: registers the record for one measurement when it is
// a full-size decode, its ISO is above 0, the folder is set and the path was not measured in
// this run. The camera is the record's make, a space and its model. True when registered.
bool JWNoiseProfileRegisterDecode(const FennicImage* record, const std::string& path, bool halfSize);

// Called when a decoded record is released: forgets its registry entry (there may be none).
void JWNoiseProfileForgetRecord(const FennicImage* record);

// Called once the record has become `picture`: takes the record's entry out of the registry and,
// when there was one, the folder is set and the path is measured for the first time, schedules
// JWNRRecordProfile on the utility queue, keeping the picture alive until it has run.
void JWNoiseProfileHandOff(const FennicImage* record, const RasterRef& picture);

// Where hand-offs post their recording: the global queue at utility quality of service unless
// replaced (tests run it in place). An empty function restores the queue.
using JWNoiseRecordScheduler = std::function<void(std::function<void()> job)>;
void JWInstallNoiseRecordScheduler(JWNoiseRecordScheduler scheduler);

} // namespace pm::develop
