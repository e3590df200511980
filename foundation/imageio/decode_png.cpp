// SPDX-License-Identifier: GPL-3.0-or-later
// PNG back end over libpng: every colour type and depth to RGBA8 or RGBA16, the ICC profile,
// the sRGB chunk and the EXIF chunk, with libpng's own limits set from the pixel-memory ceiling.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/row_reducer.h"
#include "foundation/text.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

namespace vxlib::imageio::backend {
namespace {

// Compressed ancillary chunks (profiles) inflating past this are refused by libpng; they are
// never needed that large and each is held in memory whole.
constexpr png_alloc_size_t kChunkLimit = 16u << 20;
// libpng refuses rows wider or images taller than this before any allocation (PNG's own maximum).
constexpr uint32_t kSideLimit = 0x7FFFFFFFu;

struct PngState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  char message[128] = {0};
  std::vector<png_bytep> rows;
  // The rows being read one by one, for the rest of a file cut short: 0 until then.
  png_uint_32 rowsRead = 0, height = 0;
  size_t rowBytes = 0;
  PixelFormat format = PixelFormat::rgba8;
  // Here, not on runPng's stack: libpng's errors longjmp past that frame's destructors.
  RowReducer reducer;
  ~PngState() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

void onPngError(png_structp png, png_const_charp message) {
  auto* st = static_cast<PngState*>(png_get_error_ptr(png));
  std::snprintf(st->message, sizeof st->message, "%s", message ? message : "error");
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void readPngBytes(png_structp png, png_bytep out, png_size_t length) {
  auto* st = static_cast<PngState*>(png_get_io_ptr(png));
  if (length > st->size - st->at) png_error(png, "unexpected end of file");
  std::memcpy(out, st->data + st->at, length);
  st->at += length;
}

// 0 success, 1 libpng error (text in st.message), 2 our own error (text set).
int runPng(const Request& rq, Frame& frame, std::string& error, PngState& st) {
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &st, onPngError, onPngWarning);
  if (st.png) st.info = png_create_info_struct(st.png);
  if (!st.png || !st.info) {
    error = "not enough memory for the PNG reader";
    return 2;
  }
  if (setjmp(png_jmpbuf(st.png))) return 1;
  const uint64_t limit = pixelBufferLimit();
  const uint32_t side = static_cast<uint32_t>(std::min<uint64_t>(kSideLimit, limit / 4));
  png_set_user_limits(st.png, side, side);
  png_set_chunk_malloc_max(st.png, static_cast<png_alloc_size_t>(std::min<uint64_t>(kChunkLimit, limit)));
  png_set_read_fn(st.png, &st, readPngBytes);
  png_read_info(st.png, st.info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colorType = 0;
  int interlace = 0;
  png_get_IHDR(st.png, st.info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
  frame.sourceWidth = static_cast<int>(width);
  frame.sourceHeight = static_cast<int>(height);
  frame.bitsPerSample = colorType == PNG_COLOR_TYPE_PALETTE ? 8 : depth;
  const bool hasTrns = png_get_valid(st.png, st.info, PNG_INFO_tRNS) != 0;
  frame.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;

  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profileLength = 0;
  if (png_get_iCCP(st.png, st.info, &name, &compression, &profile, &profileLength) && profile) {
    frame.iccProfile.assign(profile, profile + profileLength);
    // A grey profile cannot describe the RGB pixels delivered.
    if (iccColorSpace(frame.iccProfile) != 0x52474220u /* 'RGB ' */) frame.iccProfile.clear();
  }
  int intent = 0;
  if (frame.iccProfile.empty() && png_get_sRGB(st.png, st.info, &intent)) frame.colorSpace = 1;
#ifdef PNG_eXIf_SUPPORTED
  png_bytep exif = nullptr;
  png_uint_32 exifLength = 0;
  if (png_get_eXIf_1(st.png, st.info, &exifLength, &exif) && exif) {
    // libpng holds its own copy, so no thumbnail location can be given for it.
    Frame facts;
    applyExif(exif, exif, exifLength, facts);
    frame.orientation = facts.orientation;
    if (frame.colorSpace == 0 && frame.iccProfile.empty()) frame.colorSpace = facts.colorSpace;
  }
#endif
  if (rq.headerOnly) return 0;

  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(st.png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(st.png);
  if (hasTrns) png_set_tRNS_to_alpha(st.png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(st.png);
  if (!frame.hasAlpha) png_set_filler(st.png, depth == 16 ? 0xFFFF : 0xFF, PNG_FILLER_AFTER);
  if (depth == 16) png_set_swap(st.png); // our 16-bit samples are little-endian
  png_set_interlace_handling(st.png);
  png_read_update_info(st.png, st.info);

  const PixelFormat format = depth == 16 ? PixelFormat::rgba16 : PixelFormat::rgba8;
  const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel(format);
  // An interlaced picture's passes revisit every row, so it is decoded whole; every other one is
  // read row by row into the reducer, which holds only the picture asked for.
  const bool interlaced = interlace != PNG_INTERLACE_NONE;
  RowReducer& reducer = st.reducer;
  if (!reducer.begin(frame, static_cast<int>(width), static_cast<int>(height), format, frame.hasAlpha,
                     interlaced ? 0 : rq.maxPixelSize, error))
    return 2;
  if (png_get_rowbytes(st.png, st.info) != rowBytes) {
    std::snprintf(st.message, sizeof st.message, "unexpected row layout");
    return 1;
  }
  if (!interlaced) {
    st.height = height;
    st.rowBytes = rowBytes;
    st.format = format;
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(st.png, reducer.row(), nullptr);
      reducer.commit();
      st.rowsRead = y + 1;
    }
    return 0;
  }
  st.rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) st.rows[y] = frame.pixels.data() + rowBytes * y;
  png_read_image(st.png, st.rows.data());
  return 0;
}

// The type of the first chunk before the image data that claims more bytes than the file holds
// after it, or empty. libpng allocates a chunk's whole declared length before reading it, so a
// damaged or cut-off file of a few hundred bytes could otherwise ask for gigabytes; such a file
// fails at the chunk's end in any case. Chunks after the first image data are never read.
std::string chunkPastTheEnd(const uint8_t* data, size_t size) {
  const auto be32 = [&](size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) |
           uint32_t{data[at + 3]};
  };
  size_t at = 8; // past the signature
  while (at + 8 <= size) {
    const uint64_t length = be32(at);
    const std::string type(reinterpret_cast<const char*>(data + at + 4), 4);
    if (type == "IDAT") return {};
    if (length > size - at - 8) return type;
    at += 12 + length;
  }
  return {};
}

// A file cut short in its image data keeps the rows read, as libpng delivered them, and the rest
// is mid grey, as a JPEG cut short shows. Other failures, and an interlaced picture whose passes
// spread every row over the whole file, stay failures.
bool finishCutShort(PngState& st) {
  const bool cutShort = std::strstr(st.message, "unexpected end of file") ||
                        std::strstr(st.message, "Not enough image data") ||
                        std::strstr(st.message, "Read Error");
  if (!cutShort || st.rowsRead == 0 || st.height == 0) return false;
  const bool wide = st.format == PixelFormat::rgba16;
  for (png_uint_32 y = st.rowsRead; y < st.height; ++y) {
    uint8_t* row = st.reducer.row();
    for (size_t at = 0; at < st.rowBytes; at += wide ? 8 : 4) {
      if (wide)
        for (int c = 0; c < 4; ++c) { // little-endian samples
          row[at + size_t(c) * 2] = c == 3 ? 0xFF : 0x80;
          row[at + size_t(c) * 2 + 1] = c == 3 ? 0xFF : 0x80;
        }
      else
        for (int c = 0; c < 4; ++c) row[at + size_t(c)] = c == 3 ? 0xFF : 0x80;
    }
    st.reducer.commit();
  }
  return true;
}

} // namespace

bool decodePng(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex != 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  if (const std::string chunk = chunkPastTheEnd(rq.data, rq.size); !chunk.empty()) {
    // A damaged type is any four bytes: they are shown escaped, so the message stays text.
    error = codecErrorText("PNG", "decode",
                           "chunk " + pm::text::escapedBytes(chunk) + " runs past the end of the file");
    return false;
  }
  PngState st;
  st.data = rq.data;
  st.size = rq.size;
  const int result = runPng(rq, frame, error, st);
  if (result == 0) return true;
  if (result == 1 && finishCutShort(st)) return true;
  if (result == 1) {
    if (std::strstr(st.message, "Image width exceeds") || std::strstr(st.message, "Image height exceeds") ||
        std::strstr(st.message, "out of memory") || std::strstr(st.message, "Out of memory")) {
      // The header may have been refused before its size was stored: read it from IHDR.
      const auto be32 = [&](size_t at) {
        return at + 4 <= rq.size ? (uint32_t{rq.data[at]} << 24) | (uint32_t{rq.data[at + 1]} << 16) |
                                       (uint32_t{rq.data[at + 2]} << 8) | uint32_t{rq.data[at + 3]}
                                 : 0u;
      };
      error = notEnoughMemoryText(be32(16), be32(20));
    } else {
      error = codecErrorText("PNG", "decode", st.message);
    }
  }
  frame.pixels.clear();
  return false;
}

} // namespace vxlib::imageio::backend
