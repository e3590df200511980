// SPDX-License-Identifier: GPL-3.0-or-later
// Photoshop encoding, written by us: one flat 8-bit RGB composite without layers, uncompressed,
// with its resolution and the ICC profile (image resource 1039). Alpha is dropped.
#include "foundation/imageio/encode_backend.h"

#include <cmath>

namespace vxlib::imageio::detail {

namespace {

// A Photoshop (version 1) document is at most 30000 pixels a side.
constexpr int32_t kMaxPsdSide = 30000;
constexpr uint16_t kResolutionInfo = 1005;
constexpr uint16_t kIccProfile = 1039;
constexpr uint16_t kRgbMode = 3;

void putBE16(std::string& out, uint32_t v) {
  out.push_back(char((v >> 8) & 0xFF));
  out.push_back(char(v & 0xFF));
}

void putBE32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
}

// One image resource block: signature, id, empty name (padded to two bytes), size, data padded
// to an even length.
void putResource(std::string& out, uint16_t id, const std::string& data) {
  out += "8BIM";
  putBE16(out, id);
  putBE16(out, 0);
  putBE32(out, uint32_t(data.size()));
  out += data;
  if (data.size() % 2) out.push_back('\0');
}

std::string resolutionInfo(double dpi) {
  const uint32_t fixed = uint32_t(std::lround(std::min(dpi, 32767.0) * 65536));
  std::string data;
  for (int axis = 0; axis < 2; ++axis) {
    putBE32(data, fixed); // dots per inch, 16.16 fixed point
    putBE16(data, 1);     // shown as pixels per inch
    putBE16(data, 1);     // sizes shown in inches
  }
  return data;
}

} // namespace

bool encodePsd(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
               std::string& error) {
  if (buffer.width > kMaxPsdSide || buffer.height > kMaxPsdSide) {
    error = "the image is too large for a Photoshop file (30000 pixels a side at most)";
    return false;
  }
  std::string resources;
  putResource(resources, kResolutionInfo, resolutionInfo(effectiveDpi(options)));
  if (!options.iccProfile.empty()) putResource(resources, kIccProfile, options.iccProfile);

  const size_t plane = size_t(buffer.width) * size_t(buffer.height);
  bytes.clear();
  bytes.reserve(26 + 4 + 4 + resources.size() + 4 + 2 + plane * 3);
  bytes += "8BPS";
  putBE16(bytes, 1);
  bytes.append(6, '\0');
  putBE16(bytes, 3); // channels
  putBE32(bytes, uint32_t(buffer.height));
  putBE32(bytes, uint32_t(buffer.width));
  putBE16(bytes, 8);
  putBE16(bytes, kRgbMode);
  putBE32(bytes, 0); // no colour mode data
  putBE32(bytes, uint32_t(resources.size()));
  bytes += resources;
  putBE32(bytes, 0); // no layers or masks
  putBE16(bytes, 0); // raw image data
  // The composite is planar: every red sample, then green, then blue.
  const size_t width = size_t(buffer.width);
  for (int channel = 0; channel < 3; ++channel)
    appendRowsInStrips(bytes, buffer.height, width, [&](int32_t row, uint8_t* out) {
      const uint8_t* src = buffer.bytes() + size_t(row) * width * 4 + channel;
      for (size_t x = 0; x < width; ++x) out[x] = src[4 * x];
    });
  return true;
}

} // namespace vxlib::imageio::detail
