// SPDX-License-Identifier: GPL-3.0-or-later
// Camera-specific fixes of the RAW decoder's data: Hasselblad levels and matrices read from the
// file's own tags, Panasonic crop tags and lens distortion coefficients. All best effort.
#pragma once

#include "fennic_ffi/internal.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fennic {

// Most bytes read from the start of a Panasonic file for its crop and distortion tags.
constexpr size_t kRw2HeaderBytes = 65536;
// Most entries read from a Panasonic IFD.
constexpr uint32_t kRw2MaxEntries = 1024;

// Hasselblad (.3fr/.fff): replaces the white levels from the file's WhiteLevel tag.
void fix3frWhiteLevel(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw);
// Hasselblad (.3fr/.fff): replaces the colour matrices from ColorMatrix1/2 and their illuminants.
void fix3frColourMatrices(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw);
// Panasonic RW2 header: crop area from the crop tags of the first IFD.
void readRw2Crop(const std::string& path, RawImage& raw);
// Panasonic RW2 header: lens distortion coefficients k1, k2, k3, or none.
std::optional<std::array<float, 3>> readRw2Distortion(const std::string& path);

// The fixes applied right after loading: 3fr white level and matrices, then the RW2 crop.
void applyCameraCorrections(const std::string& path, const uint8_t* bytes, size_t size, RawImage& raw);

} // namespace fennic
