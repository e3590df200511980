// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF encoding over libtiff into a sink, a strip at a time: integer or float samples,
// LZW/Deflate/none, resolution, ICC profile, and the metadata of the options (the record's facts
// and a TIFF structure's IFD0 texts, IPTC, XMP, EXIF and GPS IFDs) in the file's own directories.
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/image_metadata_record.h"
#include "foundation/imageio/metadata_writer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

namespace vxlib::imageio::detail {

namespace {

// Rows per strip aim at strips of about this many bytes, as libtiff's default does.
constexpr uint64_t kStripBytes = 64 * 1024;
// Room for the directory and the tags' values beside the rows, when the size is told ahead.
constexpr uint64_t kTagRoomBytes = 65536;

// The sink as libtiff's client file: the library seeks and writes, and reads nothing back (a
// file opened to be written from nothing).
struct SinkFile {
  EncodeSink* sink;
  uint64_t position = 0;
  bool failed = false;      // the sink refused a write
  std::string libraryError; // the library's first error message, for the failure's text
};

tmsize_t readProc(thandle_t, void*, tmsize_t) {
  return 0;
}

tmsize_t writeProc(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<SinkFile*>(h);
  if (size < 0 || f->failed) return -1;
  if (!f->sink->writeAt(f->position, std::string_view(static_cast<const char*>(buf), size_t(size)))) {
    f->failed = true;
    return -1;
  }
  f->position += uint64_t(size);
  return size;
}

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<SinkFile*>(h);
  int64_t base = whence == SEEK_CUR   ? int64_t(f->position)
                 : whence == SEEK_END ? int64_t(f->sink->size())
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
  return static_cast<SinkFile*>(h)->sink->size();
}
int mapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

// The library's messages are not printed: a failure is told by its result, which names the
// first error the library gave.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}
int keptErrorHandler(TIFF*, void* data, const char*, const char* format, va_list args) {
  auto* f = static_cast<SinkFile*>(data);
  if (f && f->libraryError.empty()) {
    char text[256];
    if (std::vsnprintf(text, sizeof text, format, args) > 0) f->libraryError = text;
  }
  return 1;
}
std::string encodingFailure(const SinkFile& file) {
  if (file.failed) return "the file could not be written";
  return file.libraryError.empty() ? "tiff encoding failed"
                                   : "tiff encoding failed (" + file.libraryError + ")";
}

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

uint32_t littleEndianWord(const std::string& bytes, size_t at) {
  uint32_t word = 0;
  for (size_t b = 0; b < 4 && at + b < bytes.size(); ++b) word |= uint32_t(uint8_t(bytes[at + b])) << (8 * b);
  return word;
}

// The metadata's IFD0 fields that the file's own directory takes: the IPTC block, the XMP packet, and the
// texts the library knows as plain texts. The others describe the picture, which the directory already does.
void setCarriedFields(TIFF* tif, const std::vector<pm::wic::ExifField>& ifd0) {
  for (const pm::wic::ExifField& f : ifd0) {
    if (f.value.empty()) continue;
    if (f.tag == TIFFTAG_RICHTIFFIPTC) {
      // Padded to whole 32-bit words, the way it is stored; given as words or as their bytes, as
      // this library's version declares the tag.
      std::string padded = f.value;
      padded.resize((padded.size() + 3) / 4 * 4, '\0');
      const TIFFField* field = TIFFFindField(tif, TIFFTAG_RICHTIFFIPTC, TIFF_ANY);
      if (field && TIFFFieldDataType(field) == TIFF_LONG) {
        std::vector<uint32_t> words(padded.size() / 4);
        for (size_t i = 0; i < words.size(); ++i) words[i] = littleEndianWord(padded, 4 * i);
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(words.size()), words.data());
      } else if (field) {
        TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(padded.size()), padded.data());
      }
    } else if (f.tag == TIFFTAG_XMLPACKET) {
      TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(f.value.size()), f.value.data());
    } else if (f.type == pm::wic::ExifType::ascii) {
      const TIFFField* field = TIFFFindField(tif, f.tag, TIFF_ASCII);
      if (!field || TIFFFieldPassCount(field)) continue;
      // The text up to its first NUL, as the library stores a text.
      const std::string text(f.value.c_str());
      if (!text.empty()) TIFFSetField(tif, f.tag, text.c_str());
    }
  }
}

// The picture's layout in the file.
struct TiffLayout {
  int32_t width = 0, height = 0;
  uint16_t bits = 8, samples = 3;
  bool isFloat = false, hasAlpha = false;
};

struct TiffCloser {
  TIFF* tif = nullptr;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};

// The file of a picture whose rows (in the file's layout) fill makes one at a time.
bool writeTiff(const TiffLayout& layout, const EncodeOptions& options,
               const std::function<bool(int32_t y, uint8_t* row)>& fill, EncodeSink& sink,
               std::string& error) {
  // The metadata is read before anything is written, so that a structure that cannot be read
  // leaves nothing behind.
  pm::wic::ExifFields fields = pm::wic::exifFieldsFor(options);
  if (!options.exif.empty()) {
    pm::wic::ExifFields carried;
    if (!pm::wic::exifFieldsOfTiff(options.exif, carried)) {
      error = "the EXIF block is not a little-endian TIFF structure";
      return false;
    }
    pm::wic::mergeExifFields(fields, carried);
  }

  SinkFile file{&sink};
  TIFFOpenOptions* openOptions = TIFFOpenOptionsAlloc();
  if (!openOptions) {
    error = "tiff encoding failed";
    return false;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(openOptions, keptErrorHandler, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(openOptions, quietHandler, nullptr);
  TiffCloser closer;
  // Little-endian whatever the machine, so that the metadata's values are copied as they stand.
  closer.tif = TIFFClientOpenExt("sink", "wl", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                 mapProc, unmapProc, openOptions);
  TIFFOpenOptionsFree(openOptions);
  TIFF* tif = closer.tif;
  if (!tif) {
    error = encodingFailure(file);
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
  setCarriedFields(tif, fields.ifd0);

  // The EXIF and GPS IFDs go right after the header, before the first strip (the library puts
  // every strip at the end of what is written), so that IFD0 is written once with its pointers.
  uint32_t exifAt = 0, gpsAt = 0;
  const uint64_t ifdsAt = (sink.size() + 1) & ~uint64_t(1);
  const std::string ifds = pm::wic::exifIfdsAt(uint32_t(ifdsAt), fields, &exifAt, &gpsAt);
  const uint64_t uncompressed = dstRow * uint64_t(layout.height);
  if (options.tiffCompression == 0)
    sink.expect(uncompressed + options.iccProfile.size() + options.exif.size() + ifds.size() + kTagRoomBytes);
  if (!ifds.empty() && !sink.writeAt(ifdsAt, ifds)) {
    error = "the file could not be written";
    return false;
  }
  if (exifAt) TIFFSetField(tif, TIFFTAG_EXIFIFD, uint64_t(exifAt));
  if (gpsAt) TIFFSetField(tif, TIFFTAG_GPSIFD, uint64_t(gpsAt));

  std::vector<uint8_t> row(dstRow);
  bool ok = true;
  for (int32_t y = 0; ok && y < layout.height; ++y)
    ok = fill(y, row.data()) && TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) == 1;
  ok = ok && TIFFWriteDirectory(tif) == 1;
  TIFFClose(tif);
  closer.tif = nullptr;
  if (!ok && error.empty()) error = encodingFailure(file);
  return ok && !file.failed;
}

} // namespace

bool encodeTiff(const EncodeBuffer& buffer, const EncodeOptions& options, EncodeSink& sink,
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
      sink, error);
}

bool encodeTiffRgb8Rows(int32_t width, int32_t height, const EncodeOptions& options,
                        const std::function<bool(int32_t y, uint8_t* row)>& fill, EncodeSink& sink,
                        std::string& error) {
  if (width < 1 || height < 1) {
    error = "empty image";
    return false;
  }
  TiffLayout layout;
  layout.width = width;
  layout.height = height;
  return writeTiff(layout, options, fill, sink, error);
}

} // namespace vxlib::imageio::detail
