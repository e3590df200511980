// SPDX-License-Identifier: GPL-3.0-or-later
// Properties of HEIF and AVIF files through libheif: size, depth, alpha, colour and EXIF facts.
#include "foundation/imageio/exif_reader.h"
#include "foundation/fail.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/heif_decoder.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/type_identification.h"

#include <algorithm>
#include <vector>

namespace pm::heif {

namespace {

// Exif items larger than this are not read (16 MiB is far beyond any real block).
constexpr size_t kMaxExifBytes = 16777216;


void readExif(const Api& a, const ImageHandle* handle, pm::model::ImageMetadataRecord& record) {
  if (a.image_handle_get_number_of_metadata_blocks(handle, "Exif") < 1) return;
  uint32_t id = 0;
  if (a.image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) return;
  const size_t size = a.image_handle_get_metadata_size(handle, id);
  if (size < 1 || size > kMaxExifBytes) return;
  std::vector<uint8_t> block(size);
  if (a.image_handle_get_metadata(handle, id, block.data()).code) return;
  pm::model::ImageMetadataRecord fresh;
  if (!vxlib::imageio::parseExifBlock(block.data(), block.size(), fresh)) return;
  record.tiff = fresh.tiff;
  record.exif = fresh.exif;
  record.gps = fresh.gps;
  record.tiff.orientation = 1; // libheif's decode applies the file's own rotation
}

} // namespace

bool readProperties(const uint8_t* bytes, size_t size, pm::model::ImageMetadataRecord& record,
                    std::string* error) {
  std::string why;
  if (!isAvailable(&why)) return fail(error, why);
  const Api& a = api();
  ContextHolder ctx(a);
  ctx.ptr = a.context_alloc();
  if (!ctx.ptr) return fail(error, "libheif could not allocate a context");
  Error e = a.context_read_from_memory_without_copy(ctx.ptr, bytes, size, nullptr);
  if (e.code) return fail(error, failureText("read", e));
  HandleHolder handle(a);
  e = a.context_get_primary_image_handle(ctx.ptr, &handle.ptr);
  if (e.code || !handle.ptr) return fail(error, failureText("image handle", e));

  pm::model::ImageMetadataRecord r;
  std::string type =
      vxlib::imageio::sniffTypeIdentifier(bytes, std::min(size, vxlib::imageio::kSniffHeadBytes));
  r.typeIdentifier = type.empty() ? "public.heif" : type;
  r.readerName = "libheif";
  r.imageCount = std::max(1, a.context_get_number_of_top_level_images(ctx.ptr));
  r.pixelWidth = a.image_handle_get_width(handle.ptr);
  r.pixelHeight = a.image_handle_get_height(handle.ptr);
  r.hasAlpha = a.image_handle_has_alpha_channel(handle.ptr) != 0;
  r.depth = std::max(8, a.image_handle_get_luma_bits_per_pixel(handle.ptr));
  r.isFloat = false;
  r.colorModel = "RGB";
  r.hasThumbnail = a.image_handle_get_number_of_thumbnails(handle.ptr) >= 1;
  readColourProfile(handle.ptr, r.iccProfile, r.colorSpaceCode);
  r.profileName = vxlib::imageio::iccProfileDescription(r.iccProfile);
  readExif(a, handle.ptr, r);
  r.orientation = 1;
  record = std::move(r);
  return true;
}

} // namespace pm::heif
