// SPDX-License-Identifier: GPL-3.0-or-later
// Huge but small-on-disk test pictures written row by row (so making them costs no memory), and
// the process's resident-memory high-water marks that tests bound decodes with.
#pragma once

#include <cstdint>
#include <string>

namespace pm::test {

// A width × height PNG of zero RGBA8 pixels (fully transparent black), deflated.
bool writeBlankPng(const std::string& path, uint32_t width, uint32_t height);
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
