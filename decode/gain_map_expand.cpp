// SPDX-License-Identifier: GPL-3.0-or-later
// Expanding a gain-map photo into its HDR image: the base and the gain map decoded at the asked
// size, the base brought to 8-bit sRGB, and per pixel the bilinearly sampled boost applied in
// linear light. Also the develop core's expander slot.
#include "decode/gain_map_expand.h"

#include "decode/gain_map_info.h"
#include "foundation/fail.h"
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace pm::decode {

namespace gain_map_expand_detail {

using vxlib::imageio::ColorSpaceKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

// A HEIF is read whole for its gain map; the HEIF reader takes no larger file either.
constexpr uint64_t kMaxHeifBytes = 536870912;
// A HEIF gain map must have the picture's shape within this share of the larger aspect ratio.
constexpr double kAspectTolerance = 0.02;

bool usableRgba8(const Image& image) {
  return image.format == PixelFormat::rgba8 && vxlib::imageio::checkImage(image);
}

// The base as 8-bit sRGB (the image operations' conversion). The expansion never reads alpha, so
// the base is converted as opaque and its colours stay unpremultiplied. False when the colours
// cannot be converted; the caller then keeps the base as decoded.
bool toSrgb8(const Image& base, Image& sdr) {
  if (!usableRgba8(base)) return false;
  Image opaque = base;
  opaque.hasAlpha = false;
  opaque.premultiplied = false;
  Image out;
  if (!vxlib::imageio::convertToSRGB(opaque, out)) return false;
  out.iccProfile.clear();
  out.colorSpace = ColorSpaceKind::sRGB;
  sdr = std::move(out);
  return true;
}

// The HEIF gain map at maxEdge, through readGainMap (heif null) or the given binding.
bool readHeifGainMap(const pm::heif::Api* heif, const std::string& path, int maxEdge,
                     pm::heif::GainMap& record) {
  if (heif == nullptr) return pm::heif::readGainMap(path, maxEdge, false, record, nullptr);
  std::vector<uint8_t> bytes;
  if (!pm::readInputFile(path, bytes, nullptr, kMaxHeifBytes)) return false;
  return pm::heif::decodeGainMapWith(*heif, bytes.data(), bytes.size(), maxEdge, false, record, nullptr);
}

// The JPEG gain map: exactly the listed bytes, decoded unturned, then turned like the base.
bool readJpegGainMap(const std::string& path, const GainMapInfo& info, int maxEdge, Image& gain,
                     std::string* error) {
  pm::model::ImageMetadataRecord properties;
  int orientation = 1;
  if (vxlib::imageio::readProperties(path, properties) && properties.orientation >= 1 &&
      properties.orientation <= 8)
    orientation = properties.orientation;

  std::vector<uint8_t> bytes;
  {
    pm::InputFile file = pm::InputFile::open(path);
    // The listed range must lie inside the file before anything is allocated for it.
    if (!file || info.gainMapSize == 0 || info.gainMapOffset > file.size() ||
        info.gainMapSize > file.size() - info.gainMapOffset)
      return fail(error, "the gain map could not be read");
    bytes.resize(size_t(info.gainMapSize));
    if (file.readAt(info.gainMapOffset, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
      return fail(error, "the gain map could not be read");
  }
  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba8;
  options.maxPixelSize = std::max(maxEdge, 0);
  options.applyOrientation = false;
  Image decoded;
  if (!vxlib::imageio::decodeData(bytes.data(), bytes.size(), options, decoded, nullptr) ||
      !usableRgba8(decoded))
    return fail(error, "the gain map could not be decoded");
  if (orientation == 1) {
    gain = std::move(decoded);
    return true;
  }
  Image turned;
  if (!vxlib::imageio::applyOrientation(decoded, orientation, turned, nullptr) || !usableRgba8(turned))
    return fail(error, "the gain map could not be oriented");
  gain = std::move(turned);
  return true;
}

// Where output row or column i samples the gain map: two neighbours and the weight of the second.
struct Tap {
  int first = 0;
  int second = 0;
  float weight = 0;
};

std::vector<Tap> tapsFor(int outputLength, int gainLength) {
  std::vector<Tap> taps(static_cast<size_t>(outputLength));
  const float scale = float(gainLength) / float(outputLength);
  for (int i = 0; i < outputLength; ++i) {
    const float at = std::clamp((float(i) + 0.5f) * scale - 0.5f, 0.0f, float(gainLength - 1));
    Tap& t = taps[size_t(i)];
    t.first = int(at);
    t.second = std::min(t.first + 1, gainLength - 1);
    t.weight = at - float(t.first);
  }
  return taps;
}

// Applies the gain map to the SDR picture into the half-float output (steps of the expansion
// after the decodes: tables, output record, per-pixel boost).
Image combine(const Image& sdr, const Image& gain, const GainMapInfo& info) {
  float sdrLinear[256];
  for (int i = 0; i < 256; ++i) {
    const double v = i / 255.0;
    sdrLinear[i] = float(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  const bool apple = info.kind == GainMapKind::appleHdrGainMap;
  float gainTable[3][256];
  for (int c = 0; c < 3; ++c) {
    for (int j = 0; j < 256; ++j) {
      const double w = j / 255.0;
      if (apple) {
        gainTable[c][j] = float(w < 0.081 ? w / 4.5 : std::pow((w + 0.099) / 1.099, 2.2222223));
      } else {
        const double gamma = info.gamma[c] > 0 ? info.gamma[c] : 1.0;
        gainTable[c][j] =
            float(info.gainMapMin[c] + (info.gainMapMax[c] - info.gainMapMin[c]) * std::pow(w, 1.0 / gamma));
      }
    }
  }
  const float capacity = float(info.hdrCapacity);
  const float offsetSdr[3] = {float(info.offsetSdr[0]), float(info.offsetSdr[1]), float(info.offsetSdr[2])};
  const float offsetHdr[3] = {float(info.offsetHdr[0]), float(info.offsetHdr[1]), float(info.offsetHdr[2])};

  Image out;
  out.width = sdr.width;
  out.height = sdr.height;
  out.format = PixelFormat::rgba16f;
  out.rowBytes = uint64_t(sdr.width) * 8;
  out.pixels.resize(size_t(out.rowBytes) * size_t(sdr.height));
  out.hasAlpha = false;
  out.premultiplied = false;
  out.colorSpace = ColorSpaceKind::linearSRGB;
  out.bitsPerComponent = 8;
  out.orientation = 1;
  out.fromEmbeddedPreview = false;
  out.reduced = sdr.reduced;
  out.sourceWidth = sdr.sourceWidth;
  out.sourceHeight = sdr.sourceHeight;

  const std::vector<Tap> columns = tapsFor(sdr.width, gain.width);
  const std::vector<Tap> rows = tapsFor(sdr.height, gain.height);
  const uint16_t one = floatToHalf(1.0f);
  for (int y = 0; y < sdr.height; ++y) {
    const Tap& ty = rows[size_t(y)];
    const uint8_t* g0 = gain.pixels.data() + gain.rowBytes * uint64_t(ty.first);
    const uint8_t* g1 = gain.pixels.data() + gain.rowBytes * uint64_t(ty.second);
    const uint8_t* s = sdr.pixels.data() + sdr.rowBytes * uint64_t(y);
    uint8_t* o = out.pixels.data() + out.rowBytes * uint64_t(y);
    for (int x = 0; x < sdr.width; ++x) {
      const Tap& tx = columns[size_t(x)];
      const size_t a = size_t(tx.first) * 4;
      const size_t b = size_t(tx.second) * 4;
      uint16_t half[4];
      for (size_t c = 0; c < 3; ++c) {
        const float* table = gainTable[c];
        const float top = (1 - tx.weight) * table[g0[a + c]] + tx.weight * table[g0[b + c]];
        const float bottom = (1 - tx.weight) * table[g1[a + c]] + tx.weight * table[g1[b + c]];
        const float g = top * (1 - ty.weight) + bottom * ty.weight;
        const float linear = sdrLinear[s[size_t(x) * 4 + c]];
        const float v =
            apple ? (g * (capacity - 1) + 1) * linear : std::exp2(g) * (linear + offsetSdr[c]) - offsetHdr[c];
        half[c] = floatToHalf(std::max(v, 0.0f));
      }
      half[3] = one;
      std::memcpy(o + size_t(x) * 8, half, sizeof half);
    }
  }
  return out;
}

bool expand(const pm::heif::Api* heif, const std::string& path, int maxEdge, Image& out, std::string* error) {
  GainMapInfo info;
  if (!readGainMapInfo(path, &info)) return fail(error, "no gain map this reader can apply");

  vxlib::imageio::DecodeOptions options;
  options.pixelFormat = PixelFormat::rgba8;
  options.maxPixelSize = std::max(maxEdge, 0);
  options.applyOrientation = true;
  Image base;
  if (!vxlib::imageio::decodeFile(path, options, base, nullptr) || !usableRgba8(base))
    return fail(error, "the base image could not be decoded");
  Image sdr;
  if (!toSrgb8(base, sdr)) sdr = std::move(base);

  Image gain;
  if (isHeifPath(path)) {
    pm::heif::GainMap record;
    if (!readHeifGainMap(heif, path, maxEdge, record) || !usableRgba8(record.image))
      return fail(error, "the gain map could not be decoded");
    const double a = double(sdr.width) / double(sdr.height);
    const double g = double(record.image.width) / double(record.image.height);
    if (std::fabs(a - g) > kAspectTolerance * std::max(a, g))
      return fail(error, "the gain map does not fit the picture");
    gain = std::move(record.image);
  } else if (!readJpegGainMap(path, info, maxEdge, gain, error)) {
    return false;
  }
  out = combine(sdr, gain, info);
  return true;
}

} // namespace gain_map_expand_detail

uint16_t floatToHalf(float x) {
  if (!(x > 0)) return 0;
  if (x > 65504.0f) return 0x7BFF;
  uint32_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int exponent = int(bits >> 23) - 127 + 15; // the half's biased exponent
  const uint32_t mantissa = bits & 0x7FFFFF;
  uint32_t half = 0;
  uint32_t rest = 0;
  uint32_t halfway = 0;
  if (exponent >= 1) {
    half = uint32_t(exponent) << 10 | mantissa >> 13;
    rest = mantissa & 0x1FFF;
    halfway = 0x1000;
  } else {
    if (exponent < -10) return 0; // below 2^-25: rounds to zero
    const uint32_t full = mantissa | 0x800000;
    const int shift = 14 - exponent; // 14 to 24
    half = full >> shift;
    rest = full & ((uint32_t(1) << shift) - 1);
    halfway = uint32_t(1) << (shift - 1);
  }
  if (rest > halfway || (rest == halfway && (half & 1))) ++half; // a carry may reach the exponent
  return uint16_t(std::min<uint32_t>(half, 0x7BFF));
}

bool expandGainMap(const std::string& path, int maxEdge, vxlib::imageio::Image& out, std::string* error) {
  return gain_map_expand_detail::expand(nullptr, path, maxEdge, out, error);
}

bool expandGainMapWith(const pm::heif::Api& heif, const std::string& path, int maxEdge,
                       vxlib::imageio::Image& out, std::string* error) {
  return gain_map_expand_detail::expand(&heif, path, maxEdge, out, error);
}

bool expandGainMapPixels(const std::string& path, int maxEdge, std::vector<uint16_t>& pixels, int& width,
                         int& height) {
  vxlib::imageio::Image image;
  if (!expandGainMap(path, maxEdge, image, nullptr) || image.format != vxlib::imageio::PixelFormat::rgba16f ||
      !vxlib::imageio::checkImage(image))
    return false;
  const size_t row = size_t(image.width) * 4;
  std::vector<uint16_t> packed(row * size_t(image.height));
  for (int y = 0; y < image.height; ++y)
    std::memcpy(packed.data() + row * size_t(y), image.pixels.data() + image.rowBytes * uint64_t(y), row * 2);
  pixels = std::move(packed);
  width = image.width;
  height = image.height;
  return true;
}

GainMapExpander& gainMapExpanderSlot() {
  // Never destroyed: the develop core may read it while the process ends.
  static auto* slot = new GainMapExpander();
  return *slot;
}

void installGainMapExpander() {
  GainMapExpander expander = expandGainMapPixels;
  gainMapExpanderSlot().swap(expander);
}

} // namespace pm::decode
