// SPDX-License-Identifier: GPL-3.0-or-later
// TIFF back end over libtiff: pages as frames; 8- and 16-bit integer, 16- and 32-bit float grey
// and RGB samples kept at their depth; every other layout through libtiff's 8-bit RGBA reader. A
// file cut short inside its strips or tiles shows the rows read, mid grey below.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/row_reducer.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace vxlib::imageio::backend {
namespace {

// A file with more pages than this is treated as corrupt (directory chains can loop or explode).
constexpr int kMaxPages = 65536;

struct MemoryFile {
  const uint8_t* data;
  size_t size;
  size_t at;
  char message[128];
};

tmsize_t readProc(thandle_t h, void* out, tmsize_t length) {
  auto* f = static_cast<MemoryFile*>(h);
  if (length <= 0 || f->at >= f->size) return 0;
  const size_t n = std::min(static_cast<size_t>(length), f->size - f->at);
  std::memcpy(out, f->data + f->at, n);
  f->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->at;
  if (whence == SEEK_END) base = f->size;
  const uint64_t target = base + offset;
  if (target < base) return static_cast<toff_t>(-1);
  f->at = static_cast<size_t>(std::min<uint64_t>(target, f->size));
  return target;
}
int closeProc(thandle_t) {
  return 0;
}
toff_t sizeProc(thandle_t h) {
  return static_cast<MemoryFile*>(h)->size;
}
int mapProc(thandle_t, void**, toff_t*) {
  return 0;
}
void unmapProc(thandle_t, void*, toff_t) {}

int onTiffError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->message[0] == 0) std::vsnprintf(f->message, sizeof f->message, format, args);
  return 1;
}
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  TIFF* tif = nullptr;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
  }
};

struct Layout {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, format = SAMPLEFORMAT_UINT, photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t extraCount = 0;
  bool alpha = false;
};

// Whether our own reader keeps these samples at their depth: grey or RGB, optional alpha,
// 8/16-bit integers or 16/32-bit floats, strips or contiguous tiles.
bool ownReaderFits(TIFF* tif, const Layout& l) {
  const bool grey = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = l.photometric == PHOTOMETRIC_RGB;
  const int colour = grey ? 1 : rgb ? 3 : 0;
  if (colour == 0 || l.samples < colour || l.samples > colour + 1 + 4) return false;
  const bool integer = l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16);
  const bool floating = l.format == SAMPLEFORMAT_IEEEFP && (l.bits == 16 || l.bits == 32);
  if (!integer && !floating) return false;
  if (TIFFIsTiled(tif) && l.planar != PLANARCONFIG_CONTIG) return false;
  return true;
}

PixelFormat formatOf(const Layout& l) {
  if (l.format == SAMPLEFORMAT_IEEEFP) return l.bits == 16 ? PixelFormat::rgba16f : PixelFormat::rgba32f;
  return l.bits == 16 ? PixelFormat::rgba16 : PixelFormat::rgba8;
}

float sampleAt(const uint8_t* row, uint32_t index, const Layout& l) {
  if (l.format == SAMPLEFORMAT_IEEEFP) {
    if (l.bits == 32) {
      float v;
      std::memcpy(&v, row + size_t{index} * 4, 4);
      return v;
    }
    uint16_t h;
    std::memcpy(&h, row + size_t{index} * 2, 2);
    return pixel::floatFromHalf(h);
  }
  if (l.bits == 16) {
    uint16_t v;
    std::memcpy(&v, row + size_t{index} * 2, 2);
    return v / 65535.0f;
  }
  return row[index] / 255.0f;
}

// Writes one decoded row (samples interleaved, `stride` samples a pixel) as RGBA.
void storeRow(const uint8_t* row, const Layout& l, PixelFormat format, uint8_t* out) {
  const bool grey = l.photometric != PHOTOMETRIC_RGB;
  const uint32_t bpp = bytesPerPixel(format);
  for (uint32_t x = 0; x < l.width; ++x) {
    const uint32_t base = x * l.samples;
    uint8_t* p = out + size_t{x} * bpp;
    if (format == PixelFormat::rgba8 || format == PixelFormat::rgba16) {
      // Integer samples are copied exactly.
      const uint32_t size = l.bits / 8;
      auto copy = [&](int channel, uint32_t index) {
        std::memcpy(p + channel * size, row + size_t{index} * size, size);
      };
      if (grey) {
        for (int c = 0; c < 3; ++c) copy(c, base);
      } else {
        for (int c = 0; c < 3; ++c) copy(c, base + c);
      }
      if (l.alpha) {
        copy(3, base + (grey ? 1 : 3));
      } else {
        std::memset(p + 3 * size, 0xFF, size);
      }
      if (l.photometric == PHOTOMETRIC_MINISWHITE)
        for (uint32_t i = 0; i < 3 * size; ++i) p[i] = static_cast<uint8_t>(~p[i]);
      continue;
    }
    float v[4];
    for (int c = 0; c < 3; ++c) v[c] = sampleAt(row, grey ? base : base + c, l);
    if (l.photometric == PHOTOMETRIC_MINISWHITE)
      for (int c = 0; c < 3; ++c) v[c] = 1.0f - v[c];
    v[3] = l.alpha ? sampleAt(row, base + (grey ? 1 : 3), l) : 1.0f;
    for (int c = 0; c < 4; ++c) setChannel(p, format, c, v[c]);
  }
}

// Whether the current page's strips or tiles reach past the end of the file: a file cut short.
bool strilesPastTheEnd(TIFF* tif, const MemoryFile& file) {
  const uint32_t count = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
    if (offset > file.size || bytes > file.size - offset) return true;
  }
  return false;
}

// Whether a strip or tile holding rows [y, y + rows) of the current page reaches past the end of
// the file. libtiff's RGBA reader goes on past a strip it cannot read (drawing what its buffer
// held), so the bands are checked before they are read.
bool bandPastTheEnd(TIFF* tif, const MemoryFile& file, const Layout& l, uint32_t y, uint32_t rows) {
  const uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  uint32_t tileWidth = 0;
  const bool tiled = TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) && tileWidth > 0;
  for (uint16_t s = 0; s < planes; ++s)
    for (uint32_t r = y; r < y + rows && r < l.height; ++r)
      for (uint32_t x = 0; x < (tiled ? l.width : 1); x += tiled ? tileWidth : 1) {
        const uint32_t i = tiled ? TIFFComputeTile(tif, x, r, 0, s) : TIFFComputeStrip(tif, r, s);
        const uint64_t offset = TIFFGetStrileOffset(tif, i), bytes = TIFFGetStrileByteCount(tif, i);
        if (offset > file.size || bytes > file.size - offset) return true;
      }
  return false;
}

// A file cut short inside its strips or tiles keeps the rows read, and the rest is mid grey, as a
// JPEG or PNG cut short shows. Other failures, and a cut before the first row, stay failures.
bool finishCutShort(TIFF* tif, const MemoryFile& file, RowReducer& reducer, uint32_t width, uint32_t height,
                    PixelFormat format, uint32_t rowsRead) {
  if (rowsRead == 0 || rowsRead >= height || !strilesPastTheEnd(tif, file)) return false;
  const uint32_t bpp = bytesPerPixel(format);
  std::vector<uint8_t> grey(size_t{width} * bpp);
  for (uint32_t x = 0; x < width; ++x)
    for (int c = 0; c < 4; ++c)
      setChannel(grey.data() + size_t{x} * bpp, format, c, c == 3 ? 1.0f : 128.0f / 255);
  for (uint32_t y = rowsRead; y < height; ++y) {
    std::memcpy(reducer.row(), grey.data(), grey.size());
    reducer.commit();
  }
  return true;
}

bool readOwn(TIFF* tif, const Layout& l, int maxPixelSize, Frame& frame, MemoryFile& file,
             std::string& error) {
  const PixelFormat format = formatOf(l);
  RowReducer reducer;
  if (!reducer.begin(frame, static_cast<int>(l.width), static_cast<int>(l.height), format, l.alpha,
                     maxPixelSize, error))
    return false;
  const size_t sampleBytes = l.bits / 8;
  const size_t rowBytes = size_t{l.width} * l.samples * sampleBytes;
  auto fail = [&]() {
    error = codecErrorText("TIFF", "decode", file.message[0] ? file.message : "unreadable data");
    return false;
  };
  std::vector<uint8_t> row(rowBytes);
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const auto bandBytes = checkedBufferBytes(rowBytes, th, 1);
    if (tw == 0 || th == 0 || tileSize <= 0 || !bandBytes || *bandBytes > pixelBufferLimit() ||
        static_cast<uint64_t>(tileSize) != uint64_t{tw} * th * l.samples * sampleBytes)
      return fail();
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    std::vector<uint8_t> band(static_cast<size_t>(*bandBytes));
    const size_t tileRow = size_t{tw} * l.samples * sampleBytes;
    for (uint32_t ty = 0; ty < l.height; ty += th) {
      for (uint32_t tx = 0; tx < l.width; tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
          return finishCutShort(tif, file, reducer, l.width, l.height, format, ty) || fail();
        const size_t copy = std::min<size_t>(tileRow, rowBytes - size_t{tx} * l.samples * sampleBytes);
        for (uint32_t r = 0; r < th; ++r)
          std::memcpy(band.data() + r * rowBytes + size_t{tx} * l.samples * sampleBytes,
                      tile.data() + r * tileRow, copy);
      }
      for (uint32_t r = 0; r < th && ty + r < l.height; ++r) {
        storeRow(band.data() + r * rowBytes, l, format, reducer.row());
        reducer.commit();
      }
    }
    return true;
  }
  if (static_cast<size_t>(TIFFScanlineSize(tif)) !=
      (l.planar == PLANARCONFIG_CONTIG ? rowBytes : l.width * sampleBytes))
    return fail();
  std::vector<uint8_t> plane(l.planar == PLANARCONFIG_CONTIG ? 0 : l.width * sampleBytes);
  for (uint32_t y = 0; y < l.height; ++y) {
    if (l.planar == PLANARCONFIG_CONTIG) {
      if (TIFFReadScanline(tif, row.data(), y, 0) < 0)
        return finishCutShort(tif, file, reducer, l.width, l.height, format, y) || fail();
    } else {
      for (uint16_t s = 0; s < l.samples; ++s) {
        if (TIFFReadScanline(tif, plane.data(), y, s) < 0)
          return finishCutShort(tif, file, reducer, l.width, l.height, format, y) || fail();
        for (uint32_t x = 0; x < l.width; ++x)
          std::memcpy(row.data() + (size_t{x} * l.samples + s) * sampleBytes, plane.data() + x * sampleBytes,
                      sampleBytes);
      }
    }
    storeRow(row.data(), l, format, reducer.row());
    reducer.commit();
  }
  return true;
}

bool readRgba(TIFF* tif, const Layout& l, int maxPixelSize, Frame& frame, MemoryFile& file,
              std::string& error) {
  char message[1024] = {0};
  if (!TIFFRGBAImageOK(tif, message)) {
    error = codecErrorText("TIFF", "pixel conversion", message);
    return false;
  }
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif, 0, message)) {
    error = codecErrorText("TIFF", "pixel conversion", message);
    return false;
  }
  struct ImageEnd {
    TIFFRGBAImage* img;
    ~ImageEnd() { TIFFRGBAImageEnd(img); }
  } end{&img};
  img.req_orientation = ORIENTATION_TOPLEFT;
  // Rows are read a strip (or a row of tiles) at a time into the reducer. libtiff turns rows of
  // other orientations across the whole band it is given, so those pictures are read in one band.
  uint32_t band = l.height;
  if (img.orientation == ORIENTATION_TOPLEFT) {
    uint32_t rows = 0;
    if (TIFFIsTiled(tif) ? TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows)
                         : TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows))
      band = std::clamp<uint32_t>(rows, 1, l.height);
  }
  // The raster is 32-bit ABGR words: on a little-endian machine the bytes are R, G, B, A.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the RGBA raster layout assumes little-endian");
  auto failed = [&] {
    frame.pixels.clear();
    error = codecErrorText("TIFF", "decode", file.message[0] ? file.message : "unreadable data");
    return false;
  };
  if (band == l.height) {
    // One band: libtiff writes the frame itself.
    if (!allocatePixels(frame, static_cast<int>(l.width), static_cast<int>(l.height), PixelFormat::rgba8,
                        error))
      return false;
    frame.logicalWidth = frame.width;
    frame.logicalHeight = frame.height;
    if (!TIFFRGBAImageGet(&img, reinterpret_cast<uint32_t*>(frame.pixels.data()), l.width, l.height))
      return failed();
  } else {
    if (!pixelBufferAllowed(l.width, band, 4, &error)) return false;
    RowReducer reducer;
    if (!reducer.begin(frame, static_cast<int>(l.width), static_cast<int>(l.height), PixelFormat::rgba8,
                       l.alpha, maxPixelSize, error))
      return false;
    std::vector<uint32_t> raster(size_t{l.width} * band);
    const size_t rowBytes = size_t{l.width} * 4;
    for (uint32_t y = 0; y < l.height; y += band) {
      const uint32_t rows = std::min(band, l.height - y);
      img.row_offset = static_cast<int>(y);
      img.col_offset = 0;
      if (bandPastTheEnd(tif, file, l, y, rows)) {
        if (finishCutShort(tif, file, reducer, l.width, l.height, PixelFormat::rgba8, y)) break;
        return failed();
      }
      if (!TIFFRGBAImageGet(&img, raster.data(), l.width, rows)) {
        if (finishCutShort(tif, file, reducer, l.width, l.height, PixelFormat::rgba8, y)) break;
        return failed();
      }
      for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(reducer.row(), reinterpret_cast<const uint8_t*>(raster.data()) + r * rowBytes, rowBytes);
        reducer.commit();
      }
    }
  }
  frame.bitsPerSample = 8;
  // libtiff's RGBA reader already turned rows of orientations 2 to 4.
  if (frame.orientation <= 4) frame.orientation = 1;
  return true;
}

} // namespace

bool decodeTiff(const Request& rq, Frame& frame, std::string& error) {
  MemoryFile file{rq.data, rq.size, 0, {0}};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    error = "not enough memory for the TIFF reader";
    return false;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options, static_cast<tmsize_t>(std::min<uint64_t>(pixelBufferLimit(), INT64_MAX)));
  TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &file);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, &file);
  TiffCloser closer;
  closer.tif = TIFFClientOpenExt("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc,
                                 mapProc, unmapProc, options);
  TIFFOpenOptionsFree(options);
  TIFF* tif = closer.tif;
  if (!tif) {
    error = codecErrorText("TIFF", "decoder", file.message[0] ? file.message : "not a TIFF file");
    return false;
  }
  if (rq.frameIndex != 0) {
    if (rq.frameIndex < 0 || !TIFFSetDirectory(tif, static_cast<tdir_t>(rq.frameIndex))) {
      const int pages = std::min<int>(TIFFNumberOfDirectories(tif), kMaxPages);
      error = noFrameText(rq.frameIndex, pages);
      return false;
    }
  }
  Layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  uint16_t* extra = nullptr;
  // Alpha only when a pixel has a sample past its colours: a file may declare an extra sample
  // while holding one sample a pixel, and the alpha read would then run past the row.
  const uint16_t colourSamples = l.photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &extra) && l.extraCount > 0 && extra &&
      l.samples > colourSamples)
    l.alpha = extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA;
  if (l.width == 0 || l.height == 0 || l.width > INT32_MAX || l.height > INT32_MAX) {
    error = "the image has no size";
    return false;
  }
  frame.sourceWidth = static_cast<int>(l.width);
  frame.sourceHeight = static_cast<int>(l.height);
  frame.bitsPerSample = l.bits;
  frame.hasAlpha = l.alpha;
  uint16_t orientation = 1;
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8)
    frame.orientation = orientation;
  uint32_t iccLength = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0) {
    frame.iccProfile.assign(static_cast<uint8_t*>(icc), static_cast<uint8_t*>(icc) + iccLength);
    if (iccColorSpace(frame.iccProfile) != 0x52474220u /* 'RGB ' */) frame.iccProfile.clear();
  }
  if (rq.headerOnly) return true;
  const bool ok = ownReaderFits(tif, l) ? readOwn(tif, l, rq.maxPixelSize, frame, file, error)
                                        : readRgba(tif, l, rq.maxPixelSize, frame, file, error);
  if (!ok) {
    frame.pixels.clear();
    return false;
  }
  return true;
}

} // namespace vxlib::imageio::backend
