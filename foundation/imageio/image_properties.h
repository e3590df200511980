// SPDX-License-Identifier: GPL-3.0-or-later
// An image file's facts without its pixels: kind, size, samples, colour, resolution, thumbnail, EXIF.
#pragma once

#include "foundation/imageio/image_metadata_record.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vxlib::imageio {

// Reads frame `frameIndex` of the file into `record` (reset first; readerName "WIC"). False with a
// short text in `error` (when given) on failure. Any thread.
bool readProperties(const std::string& path, pm::model::ImageMetadataRecord& record,
                    std::string* error = nullptr, int32_t frameIndex = 0);

// The same over a whole image file held in memory; a null pointer or size 0 fails with "empty image".
bool readPropertiesFromData(const uint8_t* bytes, size_t size, pm::model::ImageMetadataRecord& record,
                            std::string* error = nullptr, int32_t frameIndex = 0);

// The shared body: `path` (may be empty) only lends its extension, which makes a camera RAW or
// DNG kind out of a TIFF-structured file.
bool readPropertiesOfBytes(std::string_view path, const uint8_t* bytes, size_t size,
                           pm::model::ImageMetadataRecord& record, std::string* error, int32_t frameIndex);

// Size and orientation of frame 0: width and height 0 and orientation 1 until read.
bool imageSize(const std::string& path, int32_t* width, int32_t* height, int32_t* orientation,
               std::string* error = nullptr);

// The JPEG thumbnail embedded in frame `frameIndex` of an image file in memory (the EXIF IFD1
// thumbnail of JPEG, PNG and WebP files), as a view into `bytes`; nothing when there is none.
std::optional<std::string_view> embeddedThumbnail(const uint8_t* bytes, size_t size, int32_t frameIndex = 0);

// Error texts shared with the decoders.
inline constexpr std::string_view kEmptyImageText = "empty image";
inline constexpr std::string_view kCannotOpenText = "the file cannot be opened";
inline constexpr std::string_view kNotRegularText = "not a regular file";
inline constexpr std::string_view kNoSizeText = "the image has no size";
inline constexpr std::string_view kNotAnImageText = "the file is not an image Plovermark can read";
inline constexpr std::string_view kNoDecoderText = "no decoder for this format is installed";
inline constexpr std::string_view kDamagedText = "the image file is damaged";

} // namespace vxlib::imageio
