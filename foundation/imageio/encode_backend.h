// SPDX-License-Identifier: GPL-3.0-or-later
// The per-format encoders behind vxlib::imageio::encode (internal to the image layer).
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vxlib::imageio::detail {

// Packed straight-alpha pixels of one encoding class, ready for a format library.
struct EncodeBuffer {
  std::vector<uint8_t> pixels; // width × bytesPerPixel(format) bytes a row, no padding
  // The caller's own pixels when they are already in this layout (then `pixels` stays empty);
  // they outlive the encode.
  const uint8_t* borrowed = nullptr;
  const uint8_t* bytes() const { return borrowed ? borrowed : pixels.data(); }
  PixelFormat format = PixelFormat::rgba8;
  int32_t width = 0;
  int32_t height = 0;
  bool hasAlpha = false;
};

// The resolution written for both axes: the asked one, or 72 when none is asked.
double effectiveDpi(const EncodeOptions& options);
// quality clamped to 0..1 (NaN counts as 0).
double clampedQuality(double quality);

// Each fills bytes with the whole file or returns false with error set.
bool encodeJpeg(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error);
bool encodePng(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
bool encodeTiff(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error);

} // namespace vxlib::imageio::detail
