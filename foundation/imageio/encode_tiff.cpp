// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF encoding over libtiff into memory: integer or float samples, LZW/Deflate/none, resolution,
// ICC profile and the IFD0 facts of the metadata writer.
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/metadata_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include <tiffio.h>

namespace vxlib::imageio::detail {

namespace {

// Rows per strip aim at strips of about this many bytes, as libtiff's default does.
constexpr uint64_t kStripBytes = 64 * 1024;

// A growable memory file for TIFFClientOpen.
struct MemoryFile {
  std::string* data;
  uint64_t position = 0;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->position >= f->data->size()) return 0;
  uint64_t n = std::min<uint64_t>(uint64_t(size), f->data->size() - f->position);
  std::memcpy(buf, f->data->data() + f->position, n);
  f->position += n;
  return tmsize_t(n);
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0) return -1;
  uint64_t end = f->position + uint64_t(size);
  if (f->position == f->data->size()) {
    // Written in order, as the strips are: appended, without first clearing the room for them.
    f->data->append(static_cast<const char*>(buf), size_t(size));
    f->position = end;
    return size;
  }
  if (end > f->data->size()) f->data->resize(end, '\0');
  std::memcpy(f->data->data() + f->position, buf, size_t(size));
  f->position = end;
  return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  int64_t base = whence == SEEK_CUR   ? int64_t(f->position)
                 : whence == SEEK_END ? int64_t(f->data->size())
                                      : 0;
  int64_t pos = base + int64_t(offset);
  if (pos < 0) return toff_t(-1);
  f->position = uint64_t(pos);
  return toff_t(pos);
}

int closeProc(thandle_t) {
  return 0;
}
toff_t sizeProc(thandle_t h) {
  return static_cast<MemoryFile*>(h)->data->size();
}
int mapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

uint16_t compressionTag(int32_t option) {
  switch (option) {
  case 2:
    return COMPRESSION_ADOBE_DEFLATE;
  case 1:
    return COMPRESSION_LZW;
  default:
    return COMPRESSION_NONE;
  }
}

void setText(TIFF* tif, uint32_t tag, const std::string& text) {
  if (!text.empty()) TIFFSetField(tif, tag, text.c_str());
}

// The picture's layout in the file.
struct TiffLayout {
  int32_t width = 0, height = 0;
  uint16_t bits = 8, samples = 3;
  bool isFloat = false, hasAlpha = false;
};

// The file of a picture whose rows (in the file's layout) fill makes one at a time.
bool writeTiff(const TiffLayout& layout, const EncodeOptions& options,
               const std::function<bool(int32_t y, uint8_t* row)>& fill, std::string& bytes,
               std::string& error) {
  MemoryFile file{&bytes};
  TIFF* tif = TIFFClientOpen("memory", "w", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                             mapProc, unmapProc);
  if (!tif) {
    error = "tiff encoding failed";
    return false;
  }
  const size_t dstRow = size_t(layout.width) * layout.samples * (layout.bits / 8);
  const uint32_t rowsPerStrip = uint32_t(std::max<uint64_t>(1, kStripBytes / dstRow));

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(layout.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(layout.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, layout.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, layout.isFloat ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compressionTag(options.tiffCompression));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (layout.samples == 4) {
    uint16_t extra = layout.hasAlpha ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const float dpi = float(effectiveDpi(options));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(std::clamp<int32_t>(options.orientation, 1, 8)));
  if (!options.iccProfile.empty())
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, uint32_t(options.iccProfile.size()), options.iccProfile.data());
  // The EXIF and GPS IFDs are appended after the file is complete; libtiff writes their
  // pointer entries now, with 0 to be replaced.
  const pm::wic::ExifFields exif = pm::wic::exifFieldsFor(options);
  if (!exif.exif.empty()) TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(0));
  if (!exif.gps.empty()) TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(0));
  if (const pm::model::ImageMetadataRecord* r = options.metadata) {
    setText(tif, TIFFTAG_MAKE, r->tiff.make);
    setText(tif, TIFFTAG_MODEL, r->tiff.model);
    setText(tif, TIFFTAG_DATETIME, r->tiff.dateTime);
    setText(tif, TIFFTAG_ARTIST, r->tiff.artist);
    setText(tif, TIFFTAG_COPYRIGHT, r->tiff.copyright);
  }

  // An uncompressed file is its rows and a few kilobytes of tags: room for it at once, rather than
  // growing (and copying) it as the strips arrive.
  if (options.tiffCompression == 0)
    bytes.reserve(dstRow * size_t(layout.height) + options.iccProfile.size() + 65536);
  std::vector<uint8_t> row(dstRow);
  bool ok = true;
  for (int32_t y = 0; ok && y < layout.height; ++y)
    ok = fill(y, row.data()) && TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  ok = ok && pm::wic::appendExifToTiff(bytes, exif);
  if (!ok) {
    bytes.clear();
    if (error.empty()) error = "tiff encoding failed";
  }
  return ok;
}

} // namespace

bool encodeTiff(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error) {
  TiffLayout layout;
  layout.width = buffer.width;
  layout.height = buffer.height;
  layout.isFloat = buffer.format == PixelFormat::rgba16f || buffer.format == PixelFormat::rgba32f;
  layout.hasAlpha = buffer.hasAlpha;
  // Integer pixels without alpha are written as RGB; float ones keep four samples as they are.
  const bool fourSamples = buffer.hasAlpha || layout.isFloat;
  layout.bits = buffer.format == PixelFormat::rgba8 ? 8 : buffer.format == PixelFormat::rgba32f ? 32 : 16;
  layout.samples = fourSamples ? 4 : 3;
  const size_t srcRow = size_t(buffer.width) * bytesPerPixel(buffer.format);
  const size_t dstRow = size_t(buffer.width) * layout.samples * (layout.bits / 8);
  const size_t sampleBytes = layout.bits / 8;
  return writeTiff(
      layout, options,
      [&](int32_t y, uint8_t* row) {
        const uint8_t* src = buffer.bytes() + srcRow * size_t(y);
        if (fourSamples) {
          std::memcpy(row, src, dstRow);
        } else {
          for (int32_t x = 0; x < buffer.width; ++x)
            std::memcpy(row + size_t(x) * 3 * sampleBytes, src + size_t(x) * 4 * sampleBytes,
                        3 * sampleBytes);
        }
        return true;
      },
      bytes, error);
}

bool encodeTiffRgb8Rows(int32_t width, int32_t height, const EncodeOptions& options,
                        const std::function<bool(int32_t y, uint8_t* row)>& fill, std::string& bytes,
                        std::string& error) {
  if (width < 1 || height < 1) {
    error = "empty image";
    return false;
  }
  TiffLayout layout;
  layout.width = width;
  layout.height = height;
  return writeTiff(layout, options, fill, bytes, error);
}

} // namespace vxlib::imageio::detail
