// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the HDR gain map of a HEIF through libheif: the auxiliary image, its XMP, the primary
// image's EXIF, and the gain map's pixels as an 8-bit image record.
#include "foundation/imageio/gain_map.h"
#include "foundation/fail.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/heif_decoder.h"
#include "foundation/imageio/pixel_conversion.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace pm::heif {

namespace {

// libheif's auxiliary-image filter: alpha planes (1 << 1) and depth maps (2 << 1) left out.
constexpr int kAuxFilterOmitAlphaAndDepth = 6;
// Metadata blocks larger than this are not read (16 MiB is far beyond real XMP or EXIF).
constexpr size_t kMaxMetadataBytes = 16777216;
// An Exif block must hold libheif's 4-byte offset and more than a bare TIFF signature.
constexpr size_t kMinExifBlockBytes = 9;
// The text in an auxiliary type that marks a gain map, and in an XMP block that holds its values.
constexpr std::string_view kGainMapTypeMarker = "hdrgainmap";
constexpr std::string_view kGainMapXmpMarker = "HDRGainMap";


bool contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

// The auxiliary type of an opened handle, copied; empty when libheif gives none.
std::string auxiliaryTypeOf(const Api& a, const ImageHandle* handle) {
  const char* type = nullptr;
  if (a.image_handle_get_auxiliary_type(handle, &type).code || !type) return {};
  std::string copy = type;
  a.image_handle_free_auxiliary_types(handle, &type);
  return copy;
}

// Opens the first auxiliary image whose type names a gain map; false when none does.
bool findGainMap(const Api& a, const ImageHandle* primary, int count, HandleHolder& gain, std::string& type) {
  std::vector<uint32_t> ids(static_cast<size_t>(count));
  const int listed = std::clamp(
      a.image_handle_get_list_of_auxiliary_image_IDs(primary, kAuxFilterOmitAlphaAndDepth, ids.data(), count),
      0, count);
  for (int i = 0; i < listed; ++i) {
    HandleHolder candidate(a);
    if (a.image_handle_get_auxiliary_image_handle(primary, ids[size_t(i)], &candidate.ptr).code ||
        !candidate.ptr)
      continue;
    std::string candidateType = auxiliaryTypeOf(a, candidate.ptr);
    if (!contains(candidateType, kGainMapTypeMarker)) continue; // released on leaving the loop body
    gain.ptr = candidate.ptr;
    candidate.ptr = nullptr;
    type = std::move(candidateType);
    return true;
  }
  return false;
}

// The IDs of a handle's metadata blocks of one type, in libheif's order.
std::vector<uint32_t> metadataIds(const Api& a, const ImageHandle* handle, const char* type) {
  const int count = a.image_handle_get_number_of_metadata_blocks(handle, type);
  if (count < 1) return {};
  std::vector<uint32_t> ids(static_cast<size_t>(count));
  const int listed =
      std::clamp(a.image_handle_get_list_of_metadata_block_IDs(handle, type, ids.data(), count), 0, count);
  ids.resize(size_t(listed));
  return ids;
}

// The first "mime" block of the gain map that holds the XMP marker.
void readGainMapXmp(const Api& a, const ImageHandle* gain, std::string& xmp) {
  for (uint32_t id : metadataIds(a, gain, "mime")) {
    if (!xmp.empty()) break;
    const size_t size = a.image_handle_get_metadata_size(gain, id);
    if (size < 1 || size > kMaxMetadataBytes) continue;
    std::string block(size, '\0');
    if (a.image_handle_get_metadata(gain, id, block.data()).code) continue;
    if (contains(block, kGainMapXmpMarker)) xmp = std::move(block);
  }
}

// The primary image's first Exif block from its TIFF header on. libheif hands the item as
// stored: a big-endian offset to the TIFF header (counted after the offset itself), then the data.
void readPrimaryExif(const Api& a, const ImageHandle* primary, std::vector<uint8_t>& exif) {
  if (a.image_handle_get_number_of_metadata_blocks(primary, "Exif") < 1) return;
  uint32_t id = 0;
  if (a.image_handle_get_list_of_metadata_block_IDs(primary, "Exif", &id, 1) != 1) return;
  const size_t size = a.image_handle_get_metadata_size(primary, id);
  if (size < kMinExifBlockBytes || size > kMaxMetadataBytes) return;
  std::vector<uint8_t> block(size);
  if (a.image_handle_get_metadata(primary, id, block.data()).code) return;
  // 64-bit sum: an offset near 4 GiB must not wrap around into the block.
  const uint64_t start =
      ((uint64_t(block[0]) << 24) | (uint64_t(block[1]) << 16) | (uint64_t(block[2]) << 8) | block[3]) + 4;
  if (start < size) exif.assign(block.begin() + std::ptrdiff_t(start), block.end());
}

// Decodes the gain map into gainMap.image.
bool decodePixels(const Api& a, const ImageHandle* gain, int longestSideLimit, GainMap& gainMap,
                  std::string* error) {
  using vxlib::imageio::PixelFormat;
  ImageHolder decoded(a);
  const Error e = a.decode_image(gain, &decoded.ptr, kColorspaceRgb, kChromaInterleavedRgba, nullptr);
  if (e.code || !decoded.ptr) return fail(error, failureText("gain map decode", e));
  int stride = 0;
  const uint8_t* plane = a.image_get_plane_readonly(decoded.ptr, kChannelInterleaved, &stride);
  // The plane's own size: the item's declared one need not match what was decoded.
  int width = a.image_get_width(decoded.ptr, kChannelInterleaved);
  int height = a.image_get_height(decoded.ptr, kChannelInterleaved);
  if (!plane || width < 1 || height < 1 || stride < 0 || uint64_t(stride) < uint64_t(width) * 4)
    return fail(error, "libheif returned no gain map pixels");

  std::vector<uint8_t> pixels;
  vxlib::imageio::convertPixels(plane, size_t(stride), PixelFormat::rgba8, width, height, PixelFormat::rgba8,
                                false, pixels);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  if (longestSideLimit > 0 &&
      !vxlib::imageio::reducePixels(pixels, width, height, PixelFormat::rgba8, false, longestSideLimit))
    return fail(error, "the gain map reduction failed");

  vxlib::imageio::Image& image = gainMap.image;
  image.width = width;
  image.height = height;
  image.format = PixelFormat::rgba8;
  image.rowBytes = uint64_t(width) * 4;
  image.pixels = std::move(pixels);
  image.hasAlpha = false;
  image.orientation = 1;
  image.bitsPerComponent = 8;
  return true;
}

} // namespace

bool decodeGainMapWith(const Api& a, const uint8_t* bytes, size_t size, int longestSideLimit, bool headerOnly,
                       GainMap& gainMap, std::string* error) {
  if (!a.available) return fail(error, a.diagnosis);
  if (!a.image_handle_get_number_of_auxiliary_images || !a.image_handle_get_list_of_auxiliary_image_IDs ||
      !a.image_handle_get_auxiliary_image_handle || !a.image_handle_get_auxiliary_type ||
      !a.image_handle_free_auxiliary_types)
    return fail(error, "libheif.so.1 has no auxiliary image API (libheif 1.11 or later is needed)");
  if (!headerOnly && !a.hasHevcDecoder)
    return fail(error, "libheif.so.1 was built without the libde265 HEVC decoder");

  ContextHolder ctx(a);
  ctx.ptr = a.context_alloc();
  HandleHolder primary(a);
  if (!openImage(a, ctx.ptr, bytes, size, 0, primary, error)) return false;

  const int count = a.image_handle_get_number_of_auxiliary_images(primary.ptr, kAuxFilterOmitAlphaAndDepth);
  if (count < 1) return fail(error, "the HEIF file has no auxiliary image");
  HandleHolder gain(a);
  std::string type;
  if (!findGainMap(a, primary.ptr, count, gain, type))
    return fail(error, "the HEIF file has no Apple HDR gain map");

  gainMap = GainMap{};
  gainMap.auxiliaryType = std::move(type);
  readGainMapXmp(a, gain.ptr, gainMap.xmp);
  readPrimaryExif(a, primary.ptr, gainMap.exif);
  if (headerOnly) return true;
  return decodePixels(a, gain.ptr, longestSideLimit, gainMap, error);
}

bool decodeGainMap(const uint8_t* bytes, size_t size, int longestSideLimit, bool headerOnly, GainMap& gainMap,
                   std::string* error) {
  return decodeGainMapWith(api(), bytes, size, longestSideLimit, headerOnly, gainMap, error);
}

} // namespace pm::heif
