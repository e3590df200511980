// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding image files (or whole files held in memory) into the image record: JPEG, PNG, TIFF,
// GIF, BMP, ICO, WebP, JPEG XL and camera RAW previews, each through its own back end. Every
// function is callable from any thread, concurrently; failures come back as false and a text.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio {

enum class ThumbnailMode : int32_t {
  none = 0,           // decode the frame
  preferEmbedded = 1, // the frame's embedded thumbnail when it has one, else the frame
  embeddedOnly = 2,   // the embedded thumbnail; fail when there is none
};

// An all-zero record decodes frame 0 in full as rgba8, unscaled, as stored, unpremultiplied.
struct DecodeOptions {
  PixelFormat pixelFormat = PixelFormat::rgba8; // layout of the delivered pixels
  int32_t frameIndex = 0;                       // 0 the first
  int32_t maxPixelSize = 0;                     // > 0: longer side at most this many pixels
  bool applyOrientation = false;                // turn the pixels upright by the EXIF orientation
  ThumbnailMode thumbnail = ThumbnailMode::none;
  bool premultiplyAlpha = false;
};

// Decodes the file at `path` (UTF-8). On failure `error` (when given) receives the reason and
// `image` is left untouched or reset to its default state.
bool decodeFile(const std::string& path, const DecodeOptions& options, Image& image, std::string* error);

// Decodes a whole image file held in memory; a null pointer or a size of 0 fails with "empty image".
bool decodeData(const uint8_t* bytes, size_t size, const DecodeOptions& options, Image& image,
                std::string* error);

// The shared body: exactly one of path (non-null) and bytes is given.
bool decode(const std::string* path, const uint8_t* bytes, size_t size, const DecodeOptions& options,
            Image& image, std::string* error);

// Reads a whole regular file (at most 2 GiB) into `bytes`. Texts: "the file cannot be opened",
// "not a regular file" (a folder, FIFO, socket or device: refused at once, never waited on), "the
// file is too large to read into memory", "the file could not be read".
bool readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string* error);

} // namespace vxlib::imageio
