// SPDX-License-Identifier: GPL-3.0-or-later
// BMP and Targa encoding, written by us: uncompressed 24-bit BGR, alpha dropped.
#include "foundation/imageio/encode_backend.h"

#include <cmath>
#include <limits>

namespace vxlib::imageio::detail {

namespace {

constexpr size_t kBmpHeaderBytes = 14 + 40; // BITMAPFILEHEADER and BITMAPINFOHEADER
// A Targa's sizes are 16-bit fields.
constexpr int32_t kMaxTgaSide = 65535;
// Image type 2 (uncompressed true colour), and the descriptor bit of rows stored top first.
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaTopFirst = 0x20;

void putLE16(std::string& out, uint32_t v) {
  out.push_back(char(v & 0xFF));
  out.push_back(char((v >> 8) & 0xFF));
}

void putLE32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(char((v >> shift) & 0xFF));
}

// One row of the picture as B, G, R triples.
void bgrRow(const EncodeBuffer& buffer, int32_t row, uint8_t* out) {
  const uint8_t* src = buffer.bytes() + size_t(row) * size_t(buffer.width) * 4;
  for (int32_t x = 0; x < buffer.width; ++x) {
    out[3 * x] = src[4 * x + 2];
    out[3 * x + 1] = src[4 * x + 1];
    out[3 * x + 2] = src[4 * x];
  }
}

} // namespace

bool encodeBmp(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error) {
  // Rows are padded to four bytes and stored bottom first.
  const uint64_t rowBytes = (uint64_t(buffer.width) * 3 + 3) / 4 * 4;
  const uint64_t imageBytes = rowBytes * uint64_t(buffer.height);
  if (imageBytes + kBmpHeaderBytes > std::numeric_limits<uint32_t>::max() ||
      buffer.width > std::numeric_limits<int32_t>::max()) {
    error = "the image is too large for a BMP file (4 GB at most)";
    return false;
  }
  const uint32_t pixelsPerMetre = uint32_t(std::lround(effectiveDpi(options) / kMetresPerInch));
  bytes.clear();
  bytes.reserve(size_t(kBmpHeaderBytes + imageBytes));
  bytes += "BM";
  putLE32(bytes, uint32_t(kBmpHeaderBytes + imageBytes));
  putLE32(bytes, 0);
  putLE32(bytes, uint32_t(kBmpHeaderBytes));
  putLE32(bytes, 40);
  putLE32(bytes, uint32_t(buffer.width));
  putLE32(bytes, uint32_t(buffer.height)); // positive: bottom-up
  putLE16(bytes, 1);                       // planes
  putLE16(bytes, 24);                      // bits a pixel
  putLE32(bytes, 0);                       // BI_RGB
  putLE32(bytes, uint32_t(imageBytes));
  putLE32(bytes, pixelsPerMetre);
  putLE32(bytes, pixelsPerMetre);
  putLE32(bytes, 0); // colours used
  putLE32(bytes, 0); // important colours
  appendRowsInStrips(bytes, buffer.height, size_t(rowBytes), [&](int32_t i, uint8_t* out) {
    bgrRow(buffer, buffer.height - 1 - i, out);
    for (size_t pad = size_t(buffer.width) * 3; pad < rowBytes; ++pad) out[pad] = 0;
  });
  return true;
}

bool encodeTga(const EncodeBuffer& buffer, const EncodeOptions&, std::string& bytes, std::string& error) {
  if (buffer.width > kMaxTgaSide || buffer.height > kMaxTgaSide) {
    error = "the image is too large for a Targa file (65535 pixels a side at most)";
    return false;
  }
  const size_t rowBytes = size_t(buffer.width) * 3;
  bytes.clear();
  bytes.reserve(18 + rowBytes * size_t(buffer.height) + 26);
  bytes.push_back(0); // no image id
  bytes.push_back(0); // no colour map
  bytes.push_back(char(kTgaTrueColour));
  bytes.append(5, '\0'); // colour map specification
  putLE16(bytes, 0);     // x origin
  putLE16(bytes, 0);     // y origin
  putLE16(bytes, uint32_t(buffer.width));
  putLE16(bytes, uint32_t(buffer.height));
  bytes.push_back(24);
  bytes.push_back(char(kTgaTopFirst));
  appendRowsInStrips(bytes, buffer.height, rowBytes,
                     [&](int32_t i, uint8_t* out) { bgrRow(buffer, i, out); });
  // The version 2 footer, without extension or developer areas.
  putLE32(bytes, 0);
  putLE32(bytes, 0);
  bytes += "TRUEVISION-XFILE.";
  bytes.push_back('\0');
  return true;
}

} // namespace vxlib::imageio::detail
