// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG back end over libjpeg-turbo: RGB, grey and CMYK/YCCK frames, DCT scaling for reduced
// decodes, the ICC profile and the EXIF block.
#include "foundation/imageio/decode_backend.h"
#include "foundation/imageio/memory_limit.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/imageio/resample.h"
#include "foundation/imageio/row_reducer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace vxlib::imageio::backend {
namespace {

// Markers are kept only up to the largest APP segment; ICC profiles span several APP2 segments.
constexpr unsigned kMarkerLengthLimit = 0xFFFF;
constexpr int kDctDenominator = 8; // libjpeg-turbo scales by n/8, n = 1 … 16

struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  int code;
};

void onJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegErrorManager*>(info->err);
  err->code = info->err->msg_code;
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

void onJpegMessage(j_common_ptr, int) {} // warnings (corrupt data, extraneous bytes) are not failures

// Everything with a destructor lives here, outside the frame that calls setjmp.
struct JpegState {
  jpeg_decompress_struct info;
  JpegErrorManager err;
  bool created = false;
  std::vector<uint8_t> row;
  ProfileTransform transform;
  // Here, not on runJpeg's stack: libjpeg's errors longjmp past that frame's destructors.
  RowReducer reducer;
  // The DCT scale's rows when only the resample reads them: left uncleared, since every row is
  // written (or cleared) before the resample reads it. Declared before the resample, which
  // reads it until it is destroyed.
  std::unique_ptr<uint8_t[]> scaled;
  // The resample to the fitted size, fed as the rows arrive (waits for its bands when destroyed).
  ArrivingRowsResample resample;
  ~JpegState() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// The smallest DCT scale n/8 whose output still covers the fitted size.
int dctScaleFor(int width, int height, int maxPixelSize) {
  int tw = 0;
  int th = 0;
  fitSize(width, height, maxPixelSize, tw, th);
  for (int n = 1; n < kDctDenominator; ++n) {
    const long long w = (static_cast<long long>(width) * n + kDctDenominator - 1) / kDctDenominator;
    const long long h = (static_cast<long long>(height) * n + kDctDenominator - 1) / kDctDenominator;
    if (w >= tw && h >= th) return n;
  }
  return kDctDenominator;
}

void cmykToRgba(const uint8_t* in, uint8_t* out, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 4) {
    // Stored ink: 255 − value is the paper left; Adobe files store the complement already.
    const unsigned c = inverted ? in[0] : 255u - in[0];
    const unsigned m = inverted ? in[1] : 255u - in[1];
    const unsigned y = inverted ? in[2] : 255u - in[2];
    const unsigned k = inverted ? in[3] : 255u - in[3];
    out[0] = static_cast<uint8_t>((c * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((y * k + 127) / 255);
    out[3] = 255;
  }
}

// The TIFF block of the first "Exif" APP1 segment before the scan data, walking the segments
// of the file itself (so thumbnail offsets are file offsets).
const uint8_t* findExif(const uint8_t* data, size_t size, size_t& blockSize) {
  size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return nullptr;
    const uint8_t marker = data[at + 1];
    if (marker == 0xFF) { // fill byte
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return nullptr; // scan data or end: no EXIF before it
    const size_t length = (size_t{data[at + 2]} << 8) | data[at + 3];
    if (length < 2 || length > size - at - 2) return nullptr;
    if (marker == 0xE1 && length >= 8 && std::memcmp(data + at + 4, "Exif\0\0", 6) == 0) {
      blockSize = length - 8;
      return data + at + 10;
    }
    at += 2 + length;
  }
  return nullptr;
}

// Returns 0 on success, 1 on a library error (text in st.err), 2 on our own error (text set).
int runJpeg(const Request& rq, Frame& frame, std::string& error, JpegState& st) {
  jpeg_decompress_struct& info = st.info;
  info.err = jpeg_std_error(&st.err.base);
  st.err.base.error_exit = onJpegError;
  st.err.base.emit_message = onJpegMessage;
  st.err.message[0] = 0;
  st.err.code = 0;
  if (setjmp(st.err.jump)) return 1;
  jpeg_create_decompress(&info);
  st.created = true;
  // Caps libjpeg's own working memory (progressive files buffer every coefficient).
  info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(pixelBufferLimit(), 0x7FFFFFFFFFFFull));
  jpeg_mem_src(&info, rq.data, static_cast<unsigned long>(rq.size));
  jpeg_save_markers(&info, JPEG_APP0 + 2, kMarkerLengthLimit);
  jpeg_read_header(&info, TRUE);

  frame.sourceWidth = static_cast<int>(info.image_width);
  frame.sourceHeight = static_cast<int>(info.image_height);
  frame.bitsPerSample = 8;
  JOCTET* icc = nullptr;
  unsigned int iccLength = 0;
  if (jpeg_read_icc_profile(&info, &icc, &iccLength) && icc) {
    frame.iccProfile.assign(icc, icc + iccLength);
    std::free(icc);
  }
  size_t exifSize = 0;
  if (const uint8_t* exif = findExif(rq.data, rq.size, exifSize)) applyExif(rq.data, exif, exifSize, frame);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
  const uint32_t profileSpace = iccColorSpace(frame.iccProfile);
  const bool convertProfile =
      (cmyk && profileSpace == 0x434D594Bu /* CMYK */) || (grey && profileSpace == 0x47524159u /* GRAY */);
  if (cmyk && !convertProfile) frame.iccProfile.clear(); // an RGB profile cannot describe the result
  if (rq.headerOnly) return 0;

  if (rq.maxPixelSize > 0 &&
      std::max(info.image_width, info.image_height) > static_cast<unsigned>(rq.maxPixelSize)) {
    info.scale_num =
        static_cast<unsigned>(dctScaleFor(frame.sourceWidth, frame.sourceHeight, rq.maxPixelSize));
    info.scale_denom = kDctDenominator;
  }
  if (convertProfile || cmyk) {
    info.out_color_space = cmyk ? JCS_CMYK : JCS_GRAYSCALE;
  } else {
    info.out_color_space = JCS_EXT_RGBA;
  }
  jpeg_calc_output_dimensions(&info);
  const int w = static_cast<int>(info.output_width);
  const int h = static_cast<int>(info.output_height);
  // A picture still much larger than asked for after the DCT scaling (a huge file, or a tiny level)
  // is averaged down while its rows arrive. The DCT scale (and the averaging) leave it somewhat
  // larger than asked for: the resample to the fitted size the decoder would make afterwards runs
  // beside the decode instead, in fixed point (the pixels are opaque).
  const int factor = reductionFactor(w, h, rq.maxPixelSize);
  const int rw = (w + factor - 1) / factor;
  const int rh = (h + factor - 1) / factor;
  int fittedWidth = rw;
  int fittedHeight = rh;
  if (rq.maxPixelSize > 0 && std::max(frame.sourceWidth, frame.sourceHeight) > rq.maxPixelSize)
    fitSize(frame.sourceWidth, frame.sourceHeight, rq.maxPixelSize, fittedWidth, fittedHeight);
  const bool resampled = fittedWidth != rw || fittedHeight != rh;
  // Rows the resample alone reads need no frame of their own: they go to the scratch buffer.
  const bool direct = resampled && factor == 1;
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  if (direct) {
    if (!pixelBufferAllowed(w, h, 4, &error)) return 2;
    st.scaled.reset(new (std::nothrow) uint8_t[rowBytes * static_cast<size_t>(h)]);
    if (!st.scaled) {
      error = notEnoughMemoryText(w, h);
      return 2;
    }
    frame.width = w;
    frame.height = h;
    frame.format = PixelFormat::rgba8;
  } else if (!st.reducer.begin(frame, w, h, PixelFormat::rgba8, false, rq.maxPixelSize, error)) {
    return 2;
  }
  frame.logicalWidth = frame.sourceWidth;
  frame.logicalHeight = frame.sourceHeight;
  const uint8_t* resampleSource = direct ? st.scaled.get() : frame.pixels.data();
  if (resampled && !st.resample.begin(resampleSource, static_cast<size_t>(rw) * 4, rw, rh, PixelFormat::rgba8,
                                      false, fittedWidth, fittedHeight, ResampleArithmetic::fixedPoint)) {
    error = "the image could not be scaled";
    return 2;
  }
  if (convertProfile) {
    const bool inverted = cmyk && info.saw_Adobe_marker;
    if (!st.transform.open(frame.iccProfile, cmyk ? 4 : 1, inverted)) {
      // Unusable profile: fall back to the plain conversion below.
      frame.iccProfile.clear();
    }
  }
  const int components = info.out_color_space == JCS_EXT_RGBA ? 4 : info.out_color_components;
  if (info.out_color_space != JCS_EXT_RGBA) st.row.resize(static_cast<size_t>(w) * components);
  jpeg_start_decompress(&info);
  // Where the next row goes, and telling the resample which rows are in once it is there.
  auto rowAt = [&](JDIMENSION y) { return direct ? st.scaled.get() + rowBytes * y : st.reducer.row(); };
  auto taken = [&] {
    if (direct) {
      st.resample.rowsArrived(static_cast<int>(info.output_scanline));
    } else {
      st.reducer.commit();
      st.resample.rowsArrived(st.reducer.rowsDelivered());
    }
  };
  while (info.output_scanline < info.output_height) {
    if (direct && info.out_color_space == JCS_EXT_RGBA) {
      // Several rows a call, straight into the buffer, as libjpeg makes them.
      constexpr JDIMENSION kRowsPerRead = 16;
      JSAMPROW rows[kRowsPerRead];
      const JDIMENSION count = std::min(kRowsPerRead, info.output_height - info.output_scanline);
      for (JDIMENSION i = 0; i < count; ++i) rows[i] = rowAt(info.output_scanline + i);
      if (jpeg_read_scanlines(&info, rows, count) == 0) break;
      taken();
      continue;
    }
    uint8_t* out = rowAt(info.output_scanline);
    if (info.out_color_space == JCS_EXT_RGBA) {
      JSAMPROW rows[1] = {out};
      if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
      taken();
      continue;
    }
    JSAMPROW rows[1] = {st.row.data()};
    if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    if (!frame.iccProfile.empty()) {
      st.transform.run(st.row.data(), out, static_cast<uint32_t>(w));
    } else if (cmyk) {
      cmykToRgba(st.row.data(), out, static_cast<JDIMENSION>(w), info.saw_Adobe_marker);
    } else {
      for (int x = 0; x < w; ++x) {
        out[x * 4] = out[x * 4 + 1] = out[x * 4 + 2] = st.row[x];
        out[x * 4 + 3] = 255;
      }
    }
    taken();
  }
  // Rows libjpeg never made are black, as in a cleared frame, before the resample reads them.
  if (direct && info.output_scanline < info.output_height)
    std::memset(st.scaled.get() + rowBytes * info.output_scanline, 0,
                rowBytes * (info.output_height - info.output_scanline));
  if (convertProfile && !frame.iccProfile.empty()) {
    frame.iccProfile.clear(); // the pixels are sRGB now
    frame.colorSpace = 1;
  }
  jpeg_finish_decompress(&info);
  if (st.resample.active()) {
    std::vector<uint8_t> fitted;
    if (!st.resample.finish(fitted)) {
      error = "the image could not be scaled";
      return 2;
    }
    frame.pixels.swap(fitted);
    frame.width = fittedWidth;
    frame.height = fittedHeight;
    st.scaled.reset();
  }
  return 0;
}

} // namespace

bool decodeJpeg(const Request& rq, Frame& frame, std::string& error) {
  if (rq.frameIndex != 0) {
    error = noFrameText(rq.frameIndex, 1);
    return false;
  }
  JpegState st;
  const int result = runJpeg(rq, frame, error, st);
  if (result == 0) return true;
  st.resample.abandon(); // its bands read the pixels cleared below
  if (result == 1) {
    if (st.err.code == JERR_OUT_OF_MEMORY || st.err.code == JERR_NO_BACKING_STORE) {
      error = notEnoughMemoryText(frame.sourceWidth, frame.sourceHeight);
    } else {
      error = codecErrorText("JPEG", "decode", st.err.message);
    }
  }
  frame.pixels.clear();
  return false;
}

} // namespace vxlib::imageio::backend
