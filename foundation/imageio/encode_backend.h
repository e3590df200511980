// SPDX-License-Identifier: GPL-3.0-or-later
// The per-format encoders behind vxlib::imageio::encode (internal to the image layer).
#pragma once

#include "foundation/imageio/image_encoder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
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
// Resolutions stored per metre (PNG's pHYs, BMP's header) are the DPI divided by this.
inline constexpr double kMetresPerInch = 0.0254;
// quality clamped to 0..1 (NaN counts as 0).
double clampedQuality(double quality);

// Each fills bytes with the whole file or returns false with error set.
bool encodeJpeg(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error);
bool encodePng(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
// The same picture through libpng's own row writer on the calling thread (encodePng's reference).
bool encodePngOneThread(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                        std::string& error);
// The TIFF is written into the sink a strip at a time as it is coded; false with error set ("the
// file could not be written" when the sink refused a write, the options' EXIF structure "is not a
// little-endian TIFF structure").
bool encodeTiff(const EncodeBuffer& buffer, const EncodeOptions& options, EncodeSink& sink,
                std::string& error);
// encodeTiff's file of an opaque picture of 8-bit RGB rows (three samples each) that fill makes
// one at a time, top first; false when fill fails (with the error it set, else "tiff encoding
// failed"), and "empty image".
bool encodeTiffRgb8Rows(int32_t width, int32_t height, const EncodeOptions& options,
                        const std::function<bool(int32_t y, uint8_t* row)>& fill, EncodeSink& sink,
                        std::string& error);
bool encodeGif(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
bool encodeBmp(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
bool encodeTga(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
bool encodePsd(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error);
bool encodeAvif(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error);
bool encodeJpeg2000(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                    std::string& error);

// Appends `count` rows of a writer's layout (rowBytes each) to bytes, a strip of
// stripRowsFor(rowBytes) rows at a time through one reused buffer: layOut(i, out) writes the
// i-th row to be written into out.
template <class LayOut>
void appendRowsInStrips(std::string& bytes, int32_t count, size_t rowBytes, const LayOut& layOut) {
  const int32_t strip = stripRowsFor(rowBytes);
  std::vector<uint8_t> buffer(size_t(std::min(strip, std::max(count, 1))) * rowBytes);
  for (int32_t first = 0; first < count; first += strip) {
    const int32_t rows = std::min(strip, count - first);
    for (int32_t r = 0; r < rows; ++r) layOut(first + r, buffer.data() + size_t(r) * rowBytes);
    bytes.append(reinterpret_cast<const char*>(buffer.data()), size_t(rows) * rowBytes);
  }
}

} // namespace vxlib::imageio::detail
