// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF and AVIF decoding through libheif (loaded at run time); callable from any thread.
#pragma once

#include "foundation/imageio/image.h"
#include "foundation/imageio/image_decoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pm::model {
struct ImageMetadataRecord;
}

namespace pm::heif {

// The primary image's size, depth, alpha, colour and EXIF facts; orientation is always 1, as
// decoding applies the file's rotation. The record is untouched when the file cannot be opened.
bool readProperties(const uint8_t* bytes, size_t size, pm::model::ImageMetadataRecord& record,
                    std::string* error);

struct Api;
struct Context;
struct ImageHandle;
class HandleHolder;

// Reads the bytes into ctx and opens the primary image (index <= 0) or a top-level image by its
// position; false with the failure sentence in error (may be null).
bool openImage(const Api& a, Context* ctx, const uint8_t* bytes, size_t size, int index, HandleHolder& handle,
               std::string* error);

// Decodes the primary image (frameIndex <= 0), a top-level image or its embedded thumbnail.
// libheif applies the file's rotation and mirroring, so the record's orientation is always 1.
bool decode(const uint8_t* bytes, size_t size, const vxlib::imageio::DecodeOptions& options,
            vxlib::imageio::Image& image, std::string* error);

// A sample of a range of maxValue (2^bits - 1) widened to 16 bits, rounded to nearest.
uint16_t scaleSample(uint16_t value, uint32_t maxValue);

// The handle's ICC bytes and its colour-space code from the nclx description (0 when unknown).
void readColourProfile(const ImageHandle* handle, std::string& icc, int32_t& code);

} // namespace pm::heif
