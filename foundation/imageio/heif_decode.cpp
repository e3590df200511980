// SPDX-License-Identifier: GPL-3.0-or-later
// HEIF and AVIF decoding through libheif into the image record: primary, indexed or thumbnail
// image, 8- or 16-bit working samples, colour description, reduction and the asked layout.
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/icc_profile.h"
#include "foundation/fail.h"
#include "foundation/imageio/heif_decoder.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/type_identification.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace pm::heif {

namespace {

// ICC profiles larger than this are not read (64 MiB is far beyond any real profile).
using vxlib::imageio::kMaxIccBytes;


} // namespace

// Index 0 or below selects the primary image; 1 and up is a position in the top-level list. With
// three images, 1 and 2 are accepted and 3 is refused. The caller owns the context and the handle,
// and both are released by its holders on failure too. The bytes are not copied, so they must stay
// in place as long as the context is used.
bool openImage(const Api& a, Context* ctx, const uint8_t* bytes, size_t size, int index, HandleHolder& handle,
               std::string* error) {
  if (!ctx) return fail(error, "libheif could not allocate a context");
  Error e = a.context_read_from_memory_without_copy(ctx, bytes, size, nullptr);
  if (e.code) return fail(error, failureText("read", e));
  if (index >= 1) {
    const int count = a.context_get_number_of_top_level_images(ctx);
    // Checked before the list is sized and indexed, so a count of zero or less is refused here as
    // well.
    if (index >= count) return fail(error, "the HEIF file has no image " + std::to_string(index));
    std::vector<uint32_t> ids(static_cast<size_t>(count));
    a.context_get_list_of_top_level_image_IDs(ctx, ids.data(), count);
    e = a.context_get_image_handle(ctx, ids[size_t(index)], &handle.ptr);
  } else {
    e = a.context_get_primary_image_handle(ctx, &handle.ptr);
  }
  // Serves both branches above. The pointer is tested besides the code, so callers can rely on a
  // non-null handle after success.
  if (e.code || !handle.ptr) return fail(error, failureText("image handle", e));
  return true;
}

// Reads two independent descriptions, and a file may fill both, one or neither. It goes through
// api(), so the library must already be known to be available. The code is cast to ColorSpaceKind
// by decode, so the numbers assigned here must keep matching that enumeration.
void readColourProfile(const ImageHandle* handle, std::string& icc, int32_t& code) {
  const Api& a = api();
  icc.clear();
  code = 0;
  const size_t size = a.image_handle_get_raw_color_profile_size(handle);
  if (size >= 1 && size <= kMaxIccBytes) {
    icc.resize(size);
    // A failed read empties the resized buffer, so a non-empty profile is one that libheif
    // reported as read.
    if (a.image_handle_get_raw_color_profile(handle, icc.data()).code) icc.clear();
  }
  NclxProfile* nclx = nullptr;
  if (a.image_handle_get_nclx_color_profile(handle, &nclx).code || !nclx) return;
  // Only the pair of primaries and transfer decides; the matrix and range fields are not
  // consulted. Primaries 9 with transfer 16 gives 5, while an unlisted pair such as 9 with 13
  // leaves 0.
  const int p = nclx->colorPrimaries, t = nclx->transferCharacteristics;
  if (p == 9 && (t == 1 || t == 14 || t == 15))
    code = 4;
  else if (p == 9 && t == 16)
    code = 5;
  else if (p == 9 && t == 18)
    code = 6;
  else if (p == 12 && t == 13)
    code = 2;
  else if (p == 1 && (t == 1 || t == 13))
    code = 1;
  else if (p == 1 && t == 8)
    code = 7;
  // libheif allocated the record, so its own function frees it. The early return above is taken
  // when there is none to free or the call failed.
  a.nclx_color_profile_free(nclx);
}

// Stretches 0..maxValue to the full 16 bits, rounding to nearest. With maxValue 1023, 512 becomes
// 32800 and 1023 becomes 65535. Larger samples are clamped first, which also keeps the product
// within 32 bits even at 65535 * 65535. maxValue must not be 0.
uint16_t scaleSample(uint16_t v, uint32_t maxValue) {
  const uint32_t s = std::min<uint32_t>(v, maxValue);
  return uint16_t((s * 65535u + maxValue / 2) / maxValue);
}

// Failures before the image is reset leave the caller's record untouched; later ones may leave it
// partly filled, so it is meaningful only after true.
bool decode(const uint8_t* bytes, size_t size, const vxlib::imageio::DecodeOptions& options,
            vxlib::imageio::Image& image, std::string* error) {
  using vxlib::imageio::PixelFormat;
  std::string why;
  if (!isAvailable(&why)) return fail(error, why);
  const Api& a = api();
  // The type is taken from the leading bytes because it decides which codec is required: AVIF
  // needs AV1, and everything else here is held to HEVC.
  const std::string type =
      vxlib::imageio::sniffTypeIdentifier(bytes, std::min(size, vxlib::imageio::kSniffHeadBytes));
  const bool avif = type == vxlib::imageio::uti::avif;
  if (!a.hasHevcDecoder && !avif)
    return fail(error, "libheif.so.1 was built without the libde265 HEVC decoder");
  if (avif && !a.have_decoder_for_format(kCompressionAv1))
    return fail(error, "AVIF needs libheif with an AV1 decoder (libheif.so.1 has none)");

  // Declared before the handle and image holders, so it is destroyed after them: the context
  // outlives what was obtained from it on each return path.
  ContextHolder ctx(a);
  ctx.ptr = a.context_alloc();
  HandleHolder primary(a);
  if (!openImage(a, ctx.ptr, bytes, size, options.frameIndex, primary, error)) return false;

  image = vxlib::imageio::Image{};
  // The source fields describe the primary image even when a thumbnail is decoded below. Negative
  // results become 0 instead of wrapping to a huge unsigned size.
  image.sourceWidth = uint32_t(std::max(0, a.image_handle_get_width(primary.ptr)));
  image.sourceHeight = uint32_t(std::max(0, a.image_handle_get_height(primary.ptr)));
  image.bitsPerComponent = uint32_t(std::max(8, a.image_handle_get_luma_bits_per_pixel(primary.ptr)));
  int32_t code = 0;
  readColourProfile(primary.ptr, image.iccProfile, code);
  image.colorSpace = vxlib::imageio::ColorSpaceKind(code);

  HandleHolder thumb(a);
  if (options.thumbnail != vxlib::imageio::ThumbnailMode::none &&
      a.image_handle_get_number_of_thumbnails(primary.ptr) >= 1) {
    // Only the first thumbnail is requested. If fetching it fails, decoding falls back to the
    // primary image, except in embeddedOnly mode, which refuses next.
    uint32_t id = 0;
    if (a.image_handle_get_list_of_thumbnail_IDs(primary.ptr, &id, 1) == 1 &&
        a.image_handle_get_thumbnail(primary.ptr, id, &thumb.ptr).code == 0 && thumb.ptr)
      image.fromEmbeddedPreview = true;
  }
  if (options.thumbnail == vxlib::imageio::ThumbnailMode::embeddedOnly && !image.fromEmbeddedPreview)
    return fail(error, "the HEIF file has no embedded thumbnail");
  // Alpha, depth and pixels are all queried from this handle, since a thumbnail may differ from
  // its primary in each of them.
  const ImageHandle* h = image.fromEmbeddedPreview ? thumb.ptr : primary.ptr;

  const bool alpha = a.image_handle_has_alpha_channel(h) != 0;
  const bool deep = a.image_handle_get_luma_bits_per_pixel(h) > 8;
  ImageHolder decoded(a);
  Error e = a.decode_image(h, &decoded.ptr, kColorspaceRgb,
                           deep ? kChromaInterleavedRrggbbaaLe : kChromaInterleavedRgba, nullptr);
  if (e.code || !decoded.ptr) return fail(error, failureText("decode", e));
  int stride = 0;
  const uint8_t* plane = a.image_get_plane_readonly(decoded.ptr, kChannelInterleaved, &stride);
  if (!plane || stride <= 0) return fail(error, "libheif returned no pixels");
  // The plane's own size, not the item's declared one: a damaged file may declare a picture
  // larger than what libheif decoded, and the rows are copied out of the plane.
  int w = a.image_get_width(decoded.ptr, kChannelInterleaved);
  int hh = a.image_get_height(decoded.ptr, kChannelInterleaved);
  if (w < 1 || hh < 1) return fail(error, "the HEIF image has no size");

  const PixelFormat work = deep ? PixelFormat::rgba16 : PixelFormat::rgba8;
  // The stride may include padding, so rows are copied one by one into a tight buffer. At width
  // 100 in rgba8 a row is 400 bytes; with a stride of 416 the last 16 are dropped. A stride below
  // the row size would read past the row and is refused.
  const size_t row = size_t(w) * vxlib::imageio::bytesPerPixel(work);
  if (size_t(stride) < row) return fail(error, "libheif returned no pixels");
  std::vector<uint8_t> buf(row * size_t(hh));
  for (int y = 0; y < hh; ++y)
    std::memcpy(buf.data() + row * size_t(y), plane + size_t(stride) * size_t(y), row);
  if (deep) {
    // The clamp keeps the shift in range and maxValue between 511 and 65535, so scaleSample does
    // not divide by zero. Ten bits give 1023.
    const int range = std::clamp(a.image_get_bits_per_pixel_range(decoded.ptr, kChannelInterleaved), 9, 16);
    const uint32_t maxValue = (1u << range) - 1;
    for (size_t i = 0; i + 1 < buf.size(); i += 2) {
      // Samples are assembled and stored low byte first, matching the little-endian layout
      // requested from libheif, whatever the host's byte order.
      uint16_t v = uint16_t(buf[i] | (buf[i + 1] << 8));
      v = scaleSample(v, maxValue);
      buf[i] = uint8_t(v & 0xFF);
      buf[i + 1] = uint8_t(v >> 8);
    }
  }
  if (!alpha) {
    const size_t bpp = vxlib::imageio::bytesPerPixel(work);
    // Alpha is the last quarter of a pixel: byte 3 of 4 in rgba8, bytes 6 and 7 of 8 in rgba16.
    // Filling it makes the pixels opaque for the steps that follow.
    for (size_t p = 0; p < buf.size(); p += bpp) std::memset(buf.data() + p + bpp - bpp / 4, 0xFF, bpp / 4);
  } else if (a.image_handle_is_premultiplied_alpha(h)) {
    // The view points into buf, so the straight copy goes to a second vector and is swapped in
    // afterwards. From here on the working pixels have straight alpha.
    vxlib::imageio::PixelView view{buf.data(), int64_t(row), w, hh, work, true, true};
    std::vector<uint8_t> straight;
    vxlib::imageio::straightAlphaCopy(view, work, straight);
    buf.swap(straight);
  }
  // Noted before the reduction changes w and hh, so the comparison below can tell whether the
  // picture really shrank. An embedded thumbnail counts as reduced regardless.
  const int longer = std::max(w, hh);
  if (options.maxPixelSize > 0 &&
      !vxlib::imageio::reducePixels(buf, w, hh, work, false, options.maxPixelSize))
    return fail(error, "the reduction failed");
  image.reduced = std::max(w, hh) < longer || image.fromEmbeddedPreview;

  image.width = w;
  image.height = hh;
  image.hasAlpha = alpha;
  // libheif applies the file's rotation and mirroring while decoding with default options, so the
  // pixels are already upright.
  image.orientation = 1;
  image.format = options.pixelFormat;
  image.premultiplied = options.premultiplyAlpha && alpha;
  // The input row size is computed afresh, because w may have shrunk since row was set.
  vxlib::imageio::convertPixels(buf.data(), size_t(w) * vxlib::imageio::bytesPerPixel(work), work, w, hh,
                                options.pixelFormat, image.premultiplied, image.pixels);
  image.rowBytes = uint64_t(w) * vxlib::imageio::bytesPerPixel(options.pixelFormat);
  return true;
}

} // namespace pm::heif
