// SPDX-License-Identifier: GPL-3.0-or-later
// An ICC profile assigned to a develop: the picture's code values are taken as being in it and
// converted to sRGB. Matrix-shaper profiles convert in one Little CMS transform, unclamped; table
// profiles take the program's own road (the relative-colorimetric table with black-point
// compensation when the profile has a separate one, a brightening of profiles whose white comes
// out at half level, and a clip to the sRGB range).
//
// A record is parsed once and read-only afterwards; many render threads may convert through it at
// once (its transforms are made on first use under a lock and shared).
#pragma once

#include "foundation/compat/cg_color_profile.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pm::develop {

// Pixel layouts of the assigned-profile transforms. RGB_888 is a layout the transforms refuse.
enum class JWPixelFormat : int32_t {
  kRGBA_8888 = 0,
  kRGBA_16161616LE = 1,
  kRGBA_hhhh = 2,
  kRGB_fff = 3,
  kRGBA_ffff = 4,
  kRGB_888 = 5,
};

// Bytes per pixel of an accepted format; 0 for any other.
size_t JWPixelFormatBytes(JWPixelFormat format);

// Profiles of at most this many bytes cannot hold a header and a tag count.
inline constexpr size_t kICCMinimumBytes = 132;
// Pixels converted on the calling thread; larger counts run in chunks of this size in parallel.
inline constexpr size_t kAssignedProfileChunkPixels = 65536;
// Pixels of one run of the own road (its scratch holds them as four floats each: 64 KiB).
inline constexpr size_t kAssignedProfileRunPixels = 4096;
// The own road's brightening of profiles whose white comes out at half level.
inline constexpr float kHalfLevelWhiteGain = 65535.0f / 32768.0f;

struct JWAssignedProfile {
  std::vector<uint8_t> bytes;                    // the profile file; never changed after parsing
  std::shared_ptr<const CGColorProfile> profile; // parsed from bytes (a grey one as RGB)
  bool parsed = false;                           // every transform fails while false
  bool ownRoad = false;                          // not a matrix-shaper: the program's own road
  bool relativeIntent = false;                   // the A2B1 table with black-point compensation
  std::array<float, 3> blackPoint = {0, 0, 0};   // XYZ (D50) of RGB 0, 0, 0 under the profile
  float gain = 1.0f;                             // 1, or kHalfLevelWhiteGain

  JWAssignedProfile() = default;
  JWAssignedProfile(const JWAssignedProfile&) = delete;
  JWAssignedProfile& operator=(const JWAssignedProfile&) = delete;
  ~JWAssignedProfile();

  // Transforms made on first use, one per step and format pair; shared by parallel chunks.
  struct TransformKey {
    int32_t step, from, to;
    auto operator<=>(const TransformKey&) const = default;
  };
  mutable std::mutex transformsLock;
  mutable std::map<TransformKey, void*> transforms; // cmsHTRANSFORM, deleted with the record
};

// Fills a fresh record from the bytes (taken over); true when they parse.
bool JWAssignedProfileParse(std::vector<uint8_t> bytes, JWAssignedProfile& record);

// Whether the tag table of `bytes` has an 'A2B1' table of its own (no 'A2B0', or at another offset).
bool JWAssignedProfileHasDistinctA2B1(const JWAssignedProfile& record);

// Converts `count` pixels from the assigned profile to sRGB; output alpha is 1. Source and
// destination may be one buffer when the formats have the same size. False for an unparsed record,
// a refused format, or any failing transform (other chunks may have written their part then).
bool JWAssignedProfileTransform(const JWAssignedProfile& record, const void* src, JWPixelFormat srcFormat,
                                void* dst, JWPixelFormat dstFormat, size_t count);

// The own road over pixels [first, end), in runs of 4096 through `scratch` (65536 bytes, 4096
// pixels of four floats). Sizes are bytes per pixel of the formats.
bool JWAssignedProfileTransformRun(const JWAssignedProfile& record, const void* src, JWPixelFormat srcFormat,
                                   size_t srcSize, void* dst, JWPixelFormat dstFormat, size_t dstSize,
                                   size_t first, size_t end, float* scratch);

// Test seam: called with each chunk's range as it starts (on the thread that runs it).
using AssignedProfileChunkHook = void (*)(size_t first, size_t end);
void setAssignedProfileChunkHookForTest(AssignedProfileChunkHook hook);

} // namespace pm::develop
