// SPDX-License-Identifier: GPL-3.0-or-later
// Huge but small-on-disk test pictures written row by row (so making them costs no memory), and
// the process's resident-memory high-water marks that tests bound decodes with.
#pragma once

#include <cstdint>
#include <string>

namespace pm::test {

// The side of the huge pictures that the memory-bound tests decode for a thumbnail or a level. A
// decode that held the whole raster would add 244 MB (RGBA8; 183 MB as RGB8), where rows averaged
// down as they arrive add a few MB (a row of 256 × 256 tiles at most), so the bound below keeps the
// two apart by a wide margin on both sides; larger pictures prove nothing more, and cost time in
// proportion to their pixels.
inline constexpr uint32_t kHugeSide = 8000;
// What a reduced decode of such a picture may add to the memory held before it, in MB.
inline constexpr uint64_t kReducedDecodeBoundMB = 64;

// A width × height PNG of zero RGBA8 pixels (fully transparent black), deflated.
bool writeBlankPng(const std::string& path, uint32_t width, uint32_t height);
// The same with every pixel opaque grey `level` (255: white).
bool writeGreyPng(const std::string& path, uint32_t width, uint32_t height, uint8_t level);
// A width × height TIFF of zero RGB8 pixels in deflated strips of `rowsPerStrip` rows, or in
// deflated tiles of 256 × 256 when `tiled` is set.
bool writeBlankTiff(const std::string& path, uint32_t width, uint32_t height, bool tiled = false,
                    uint32_t rowsPerStrip = 64);

// Starts a new high-water mark of this process's resident memory at what it holds now.
void resetPeakResident();
// This process's resident memory now, and its high-water mark, in bytes (VmRSS, VmHWM).
uint64_t residentBytes();
uint64_t peakResidentBytes();
// The largest high-water mark among the children this process has waited for, in bytes.
uint64_t childrenPeakResidentBytes();

} // namespace pm::test
