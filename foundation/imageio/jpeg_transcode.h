// SPDX-License-Identifier: GPL-3.0-or-later
// A JPEG re-coded at its full size as libjpeg-turbo decodes it, never held whole and never leaving
// 8 bits: into a JPEG, the decoded rows go straight into the strip encoder a strip at a time, each
// strip coded on a worker while the next one decodes; into a TIFF, row by row into the TIFF
// writer, which may write it as it comes. The file equals, byte for byte, the one `encode` writes for the
// decoded (opaque) pixels with the same options.
//
// Callable from any thread, several at once.
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxlib::imageio {

// Re-codes the JPEG held in data (YCbCr, RGB or grey; the EXIF orientation is not applied) into
// options.format, JPEG or TIFF. False with *error set: "this JPEG's colours are CMYK", the
// library's "jpeg decoding failed: " or "jpeg encoding failed: " message, "tiff encoding failed",
// "not enough memory for W x H pixels", "empty image", "only JPEG and TIFF are written as the JPEG
// decodes".
bool transcodeJpeg(const uint8_t* data, size_t size, const EncodeOptions& options, std::string& bytes,
                   std::string* error = nullptr);

// The same into a sink, which a TIFF is written into as it is coded (never held whole; a JPEG is
// written once it is whole). On failure ("the file could not be written" when the sink refused a
// write) the sink holds part of a file.
bool transcodeJpeg(const uint8_t* data, size_t size, const EncodeOptions& options, EncodeSink& sink,
                   std::string* error = nullptr);

// What a transcode into a JPEG of a picture width pixels wide holds at most beside the file it
// reads: the strips decoded ahead of their coding, and the coded file (counted as large as the
// source, twice over: its strips and their joining).
uint64_t transcodeHeldBytes(int32_t width, uint64_t fileBytes);

} // namespace vxlib::imageio
