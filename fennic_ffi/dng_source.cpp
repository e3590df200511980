// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the DNG writers' source file: the RAW decoder recognises it and gives the basic
// shot facts; TIFF-based files also give their stored EXIF, GPS and DNG tags directly.
#include "fennic_ffi/dng_source.h"

#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_values.h"
#include "fennic_ffi/helper_client.h"
#include "fennic_ffi/preview_extract.h"

#include <jpeglib.h>
#include <libraw/libraw.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <ctime>

namespace fennic {

namespace {

// Lowest EXIF shot-fact tag (ExposureTime); IFD0 tags from here on may be shot facts.
constexpr uint16_t kFirstExifFact = 33434;
// Largest preview picture decoded for the writers (pixels): bounds memory on hostile input.
constexpr uint64_t kMaxPreviewPixels = uint64_t(1) << 28;

// DNG tags that describe the stored raw data itself: the writer forms them from the decoded
// image, so the source's values (which may describe another layout, or a linearisation the
// decoder already applied) are never copied.
bool isLayoutTag(uint16_t t) {
  switch (t) {
  case tag::kCfaPlaneColor:
  case tag::kCfaLayout:
  case tag::kLinearizationTable:
  case tag::kBlackLevelRepeatDim:
  case tag::kBlackLevel:
  case tag::kBlackLevelDeltaH:
  case tag::kBlackLevelDeltaV:
  case tag::kWhiteLevel:
  case tag::kDefaultScale:
  case tag::kDefaultCropOrigin:
  case tag::kDefaultCropSize:
  case tag::kBestQualityScale:
  case tag::kActiveArea:
  case tag::kMaskedAreas:
    return true;
  default:
    return false;
  }
}

// DNG tags that belong to the raw image's own directory (processing hints for its samples).
bool isRawImageTag(uint16_t t) {
  switch (t) {
  case 50733: // BayerGreenSplit
  case 50737: // ChromaBlurRadius
  case 50738: // AntiAliasStrength
  case 50974: // SubTileBlockSize
  case 50975: // RowInterleaveFactor
  case 51008: // OpcodeList1
  case 51009: // OpcodeList2
  case 51022: // OpcodeList3
  case 51041: // NoiseProfile
  case 51125: // DefaultUserCrop
    return true;
  default:
    return false;
  }
}

// The DNG-specific entries of a directory (the DNG tag range) of one kind, without layout tags.
DngDirectory dngTagSet(const DngDirectory& dir, bool rawImageTags) {
  constexpr uint16_t kFirstDngTag = 50706, kLastDngTag = 52999;
  DngDirectory out;
  for (const auto& [t, e] : dir.entries())
    if (t >= kFirstDngTag && t <= kLastDngTag && !isLayoutTag(t) && isRawImageTag(t) == rawImageTags)
      out.set(e);
  return out;
}

// Shot facts as the RAW decoder reports them, for files whose EXIF we cannot walk.
DngMetadata metadataFromDecoder(const DecoderFacts& o) {
  DngMetadata m;
  if (o.iso_speed > 0)
    dng_set_tag(m.exif, tag::kIsoSpeedRatings, kTypeShort, {roundClamp(o.iso_speed, 0, 65535)});
  auto rational = [&](uint16_t t, float v) {
    if (v > 0 && std::isfinite(v)) {
      const auto [n, den] = rational_from_real(v);
      add_rational_entry(m.exif, t, n, den);
    }
  };
  rational(tag::kExposureTime, o.shutter);
  rational(tag::kFNumber, o.aperture);
  rational(tag::kFocalLength, o.focal_len);
  if (o.timestamp > 0) {
    std::tm tm{};
    const time_t t = o.timestamp;
    if (gmtime_r(&t, &tm)) {
      char text[32];
      std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &tm);
      add_ascii_entry(m.exif, 36867, text);
    }
  }
  if (!o.artist.empty()) add_ascii_entry(m.ifd0, tag::kArtist, o.artist);
  return m;
}

struct PlainJpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void onPlainJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<PlainJpegError*>(cinfo->err)->jump, 1);
}

// Only plain data lives across the setjmp; the pixel block is malloc'ed and handed back.
uint8_t* decodeJpegPlain(const uint8_t* data, size_t size, uint32_t* w, uint32_t* h) {
  jpeg_decompress_struct cinfo;
  PlainJpegError err;
  uint8_t* volatile pixels = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onPlainJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, (unsigned long)size);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  const uint64_t total = uint64_t(cinfo.output_width) * cinfo.output_height;
  if (cinfo.output_components != 3 || total == 0 || total > kMaxPreviewPixels) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  pixels = static_cast<uint8_t*>(std::malloc(total * 3));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels + size_t(cinfo.output_scanline) * cinfo.output_width * 3;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  *w = cinfo.output_width;
  *h = cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

} // namespace

std::optional<DngRgbImage> decodeJpegRgb(const uint8_t* data, size_t size) {
  uint32_t w = 0, h = 0;
  uint8_t* pixels = decodeJpegPlain(data, size, &w, &h);
  if (!pixels) return std::nullopt;
  DngRgbImage image;
  image.width = w;
  image.height = h;
  image.rgb.assign(pixels, pixels + size_t(w) * h * 3);
  std::free(pixels);
  return image;
}

std::optional<DecoderFacts> readDecoderFacts(const uint8_t* data, size_t size) {
  try {
    libraw_data_t* raw = libraw_init(0);
    if (!raw) return std::nullopt;
    if (libraw_open_buffer(raw, const_cast<uint8_t*>(data), size) != LIBRAW_SUCCESS) {
      libraw_close(raw);
      return std::nullopt;
    }
    DecoderFacts f;
    const libraw_imgother_t& o = raw->other;
    f.is_dng = raw->idata.dng_version != 0;
    f.iso_speed = o.iso_speed;
    f.shutter = o.shutter;
    f.aperture = o.aperture;
    f.focal_len = o.focal_len;
    f.timestamp = int64_t(o.timestamp);
    f.artist.assign(o.artist, strnlen(o.artist, sizeof o.artist));
    if (raw->idata.xmpdata && raw->idata.xmplen > 0) f.xmp.assign(raw->idata.xmpdata, raw->idata.xmplen);
    libraw_close(raw);
    return f;
  } catch (...) {
    return std::nullopt;
  }
}

std::unique_ptr<DngSource> openDngSource(const std::string& path) {
  auto source = std::make_unique<DngSource>();
  if (!source->file.open(path)) return nullptr;
  // LibRaw reads the file in the RAW helper; only its facts come back.
  const auto facts = decoderFactsInHelper(path);
  if (!facts) return nullptr;
  source->is_dng = facts->is_dng;
  if (!facts->xmp.empty()) source->xmp = std::vector<uint8_t>(facts->xmp.begin(), facts->xmp.end());
  DngMetadata fromDecoder = metadataFromDecoder(*facts);

  // The decoder's facts, overridden by what a TIFF-based file stores itself.
  const auto tiff = readTiffDirectories(source->file.data(), source->file.size());
  DngMetadata m = std::move(fromDecoder);
  if (tiff) {
    for (const auto& [t, e] : tiff->images.front().entries()) m.ifd0.set(e);
    if (tiff->exif) m.exif = *tiff->exif;
    // TIFF/EP-style files keep shot facts in IFD0 itself; they count where EXIF lacks them.
    for (const auto& [t, e] : tiff->images.front().entries())
      if (t >= kFirstExifFact && t != tag::kExifIfd && t != tag::kGpsIfd && !m.exif.has(t)) m.exif.set(e);
    if (tiff->gps) m.gps = *tiff->gps;
  }
  source->metadata = std::move(m);
  if (tiff && !source->xmp)
    if (const DngEntry* x = tiff->images.front().find(tag::kXmp); x && !x->bytes.empty())
      source->xmp = x->bytes;
  if (tiff && source->is_dng) {
    source->root_dir = tiff->images.front();
    source->root_tags = dngTagSet(tiff->images.front(), false);
    if (const DngDirectory* r = findRawDirectory(*tiff)) {
      source->raw_dir = *r;
      source->raw_tags = dngTagSet(*r, true);
    }
  }
  return source;
}

std::optional<DngRgbImage> sourceFullImage(const DngSource& source) {
  const auto range = findEmbeddedPreview(source.file.data(), source.file.size());
  if (!range || range->length == 0) return std::nullopt;
  return decodeJpegRgb(source.file.data() + range->offset, size_t(range->length));
}

} // namespace fennic
