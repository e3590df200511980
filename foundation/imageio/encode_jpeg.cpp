// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG encoding over libjpeg-turbo: quality, JFIF density, ICC profile and EXIF orientation block.
#include "foundation/dispatch.h"
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/metadata_writer.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace vxlib::imageio::detail {

namespace {

// The JFIF density fields are 16-bit.
constexpr double kMaxJfifDensity = 65535;
// An APP1 segment's length field is 16-bit and counts itself (2) and "Exif\0\0" (6).
constexpr size_t kMaxExifPayload = 65535 - 2 - 6;

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {} // warnings stay quiet

// Everything the libjpeg calls touch; nothing here has a destructor, since setjmp's frame must
// not skip one.
struct State {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
};

// 0 on success; the frame holds no object with a destructor.
int runJpegEncoder(State& st, const EncodeBuffer& buffer, int quality, double dpi, const std::string& icc,
                   const std::string& exif, int32_t firstRow = 0, int32_t rows = -1) {
  // Nothing that setjmp's return could see is assigned after it.
  const JDIMENSION height = JDIMENSION(rows < 0 ? buffer.height : rows);
  st.cinfo.err = jpeg_std_error(&st.err.base);
  st.err.base.error_exit = onError;
  st.err.base.emit_message = onMessage;
  st.err.message[0] = '\0';
  if (setjmp(st.err.jump)) return 1;
  jpeg_create_compress(&st.cinfo);
  jpeg_mem_dest(&st.cinfo, &st.out, &st.outSize);
  st.cinfo.image_width = JDIMENSION(buffer.width);
  st.cinfo.image_height = height;
  st.cinfo.input_components = 4;
  st.cinfo.in_color_space = JCS_EXT_RGBX; // the alpha byte is dropped: JPEG has no alpha
  jpeg_set_defaults(&st.cinfo);
  jpeg_set_quality(&st.cinfo, quality, TRUE);
  st.cinfo.write_JFIF_header = TRUE;
  st.cinfo.density_unit = 1; // dots per inch
  const UINT16 density = UINT16(std::lround(std::min(dpi, kMaxJfifDensity)));
  st.cinfo.X_density = density ? density : 1;
  st.cinfo.Y_density = st.cinfo.X_density;
  jpeg_start_compress(&st.cinfo, TRUE);
  if (!exif.empty())
    jpeg_write_marker(&st.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                      unsigned(exif.size()));
  if (!icc.empty())
    jpeg_write_icc_profile(&st.cinfo, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
  const size_t row = size_t(buffer.width) * 4;
  while (st.cinfo.next_scanline < st.cinfo.image_height) {
    JSAMPROW line[1] = {
        const_cast<JSAMPROW>(buffer.bytes() + row * (size_t(firstRow) + st.cinfo.next_scanline))};
    jpeg_write_scanlines(&st.cinfo, line, 1);
  }
  jpeg_finish_compress(&st.cinfo);
  return 0;
}

// One whole encode into bytes (a fresh State each, so strips can run at once); false with the
// library's message.
bool jpegEncodeRows(const EncodeBuffer& buffer, int quality, double dpi, const std::string& icc,
                    const std::string& exif, int32_t firstRow, int32_t rows, std::string& bytes,
                    std::string& error) {
  auto* st = new State{};
  const int rc = runJpegEncoder(*st, buffer, quality, dpi, icc, exif, firstRow, rows);
  if (rc == 0 && st->out && st->outSize) bytes.assign(reinterpret_cast<const char*>(st->out), st->outSize);
  if (rc != 0) {
    char text[JMSG_LENGTH_MAX + 32];
    std::snprintf(text, sizeof text, "jpeg encoding failed: %s", st->err.message);
    error = text;
  }
  jpeg_destroy_compress(&st->cinfo);
  std::free(st->out);
  delete st;
  return rc == 0;
}

// Large pictures are coded in horizontal strips at once, each strip one restart interval: a strip
// of whole MCU rows coded alone starts from DC prediction 0 and ends byte-aligned, which is what
// a decoder expects after a restart marker. The file is the first strip's header (its height set
// to the picture's, a restart interval added) and the strips' entropy-coded data joined by RSTn.
constexpr uint64_t kJpegStripMinPixels = 4u << 20; // below this one thread codes it faster
constexpr int32_t kJpegMcuRows = 16;               // 2×2 chroma subsampling, the library's default
constexpr int32_t kJpegStripMcuRows = 16;          // 256 rows a strip

// Offsets of the first strip's SOF height field and of its SOS segment; false when the bytes are
// not the library's plain baseline layout.
bool jpegHeaderFields(const std::string& jpeg, size_t& sofHeight, size_t& sos, size_t& scanData) {
  size_t i = 2; // after SOI
  sofHeight = 0;
  while (i + 4 <= jpeg.size()) {
    if (uint8_t(jpeg[i]) != 0xFF) return false;
    const uint8_t marker = uint8_t(jpeg[i + 1]);
    const size_t length = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
    if (length < 2 || i + 2 + length > jpeg.size()) return false;
    if (marker == 0xC0) {
      if (length < 7) return false;
      sofHeight = i + 5;
    } else if (marker == 0xDA) {
      sos = i;
      scanData = i + 2 + length;
      return sofHeight != 0;
    }
    i += 2 + length;
  }
  return false;
}

// How a picture is cut: strips ≥ 2 when it is coded in strips, else one strip of all its rows.
struct JpegStripPlan {
  int32_t strips = 1;
  int32_t stripRows = 0;
  uint32_t interval = 0; // the restart interval in MCUs, when in strips
};

JpegStripPlan jpegStripPlan(int32_t width, int32_t height) {
  JpegStripPlan whole{1, height, 0};
  if (width < 1 || height < 1 || uint64_t(width) * uint64_t(height) < kJpegStripMinPixels) return whole;
  const int32_t stripRows = kJpegMcuRows * kJpegStripMcuRows;
  const int32_t strips = (height + stripRows - 1) / stripRows;
  const uint32_t mcusPerRow = uint32_t((width + kJpegMcuRows - 1) / kJpegMcuRows);
  const uint32_t interval = mcusPerRow * uint32_t(kJpegStripMcuRows);
  if (strips < 2 || interval > 65535) return whole; // coded whole
  return {strips, stripRows, interval};
}

// The file from the strips coded alone: false when they are not the library's plain layout.
bool joinJpegStrips(const std::vector<std::string>& coded, int32_t height, uint32_t interval,
                    std::string& bytes) {
  const size_t strips = coded.size();
  for (const std::string& c : coded)
    if (c.empty()) return false;
  size_t sofHeight = 0, sos = 0, scanData = 0;
  if (!jpegHeaderFields(coded[0], sofHeight, sos, scanData)) return false;
  bytes.clear();
  size_t total = coded[0].size() + 6 + strips * 2;
  for (size_t k = 1; k < strips; ++k) total += coded[k].size();
  bytes.reserve(total);
  bytes.append(coded[0], 0, sos);
  bytes[sofHeight] = char(height >> 8);
  bytes[sofHeight + 1] = char(height & 0xFF);
  const char dri[6] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
  bytes.append(dri, sizeof dri);
  for (size_t k = 0; k < strips; ++k) {
    const std::string& c = coded[k];
    size_t ks = 0, data = 0, h = 0;
    if (k == 0) {
      bytes.append(c, sos, scanData - sos);
      data = scanData;
    } else if (!jpegHeaderFields(c, h, ks, data)) {
      return false;
    }
    // The entropy-coded data runs to the closing EOI.
    if (c.size() < data + 2 || uint8_t(c[c.size() - 2]) != 0xFF || uint8_t(c[c.size() - 1]) != 0xD9)
      return false;
    bytes.append(c, data, c.size() - 2 - data);
    if (k + 1 < strips) {
      const char rst[2] = {char(0xFF), char(0xD0 + (k & 7))};
      bytes.append(rst, 2);
    }
  }
  const char eoi[2] = {char(0xFF), char(0xD9)};
  bytes.append(eoi, 2);
  return true;
}

bool jpegEncodeStrips(const EncodeBuffer& buffer, int quality, double dpi, const std::string& icc,
                      const std::string& exif, std::string& bytes, std::string& error) {
  const JpegStripPlan plan = jpegStripPlan(buffer.width, buffer.height);
  if (plan.strips < 2) return false; // the caller codes it whole
  const size_t strips = size_t(plan.strips);
  std::vector<std::string> coded(strips);
  std::vector<std::string> errors(strips);
  std::vector<char> ok(strips, 0);
  dispatch_apply(strips, dispatch_get_global_queue(), [&](size_t k) {
    const int32_t first = int32_t(k) * plan.stripRows;
    const int32_t rows = std::min(plan.stripRows, buffer.height - first);
    // Only the first strip carries the header markers.
    ok[k] = jpegEncodeRows(buffer, quality, dpi, k == 0 ? icc : std::string(), k == 0 ? exif : std::string(),
                           first, rows, coded[k], errors[k]);
  });
  for (size_t k = 0; k < strips; ++k) {
    if (!ok[k]) {
      error = errors[k].empty() ? "jpeg encoding failed" : errors[k];
      return false;
    }
  }
  return joinJpegStrips(coded, buffer.height, plan.interval, bytes);
}

// The APP1 EXIF block the options ask for ("Exif\0\0" and the TIFF structure).
std::string jpegExifBlock(const EncodeOptions& options) {
  std::string exif = "Exif";
  exif.append(2, '\0');
  exif += pm::wic::buildExifTiff(pm::wic::exifFieldsFor(options));
  if (exif.size() - 6 > kMaxExifPayload) exif.clear(); // cannot happen with the fields written
  return exif;
}

} // namespace

bool encodeJpeg(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error) {
  const std::string exif = jpegExifBlock(options);
  const int quality = int(std::lround(clampedQuality(options.quality) * 100));
  const double dpi = effectiveDpi(options);
  if (uint64_t(buffer.width) * uint64_t(buffer.height) >= kJpegStripMinPixels) {
    if (jpegEncodeStrips(buffer, quality, dpi, options.iccProfile, exif, bytes, error)) return true;
    if (!error.empty()) return false;
  }
  return jpegEncodeRows(buffer, quality, dpi, options.iccProfile, exif, 0, buffer.height, bytes, error);
}

} // namespace vxlib::imageio::detail

namespace vxlib::imageio {

struct JpegStripEncoder::State {
  int32_t width = 0;
  int32_t height = 0;
  int32_t strips = 1;
  int32_t stripRows = 0;
  uint32_t interval = 0;
  int quality = 0;
  double dpi = 0;
  std::string icc;
  std::string exif;
  std::vector<std::string> coded;
  std::vector<std::string> errors;
  std::vector<char> done;
};

JpegStripEncoder::JpegStripEncoder(int32_t width, int32_t height, const EncodeOptions& options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  if (width < 1 || height < 1) return;
  s.width = width;
  s.height = height;
  const auto plan = detail::jpegStripPlan(width, height);
  s.strips = plan.strips;
  s.stripRows = plan.stripRows;
  s.interval = plan.interval;
  s.quality = int(std::lround(detail::clampedQuality(options.quality) * 100));
  s.dpi = detail::effectiveDpi(options);
  s.icc = options.iccProfile;
  s.exif = detail::jpegExifBlock(options);
  s.coded.resize(size_t(s.strips));
  s.errors.resize(size_t(s.strips));
  s.done.assign(size_t(s.strips), 0);
}

JpegStripEncoder::~JpegStripEncoder() = default;

int32_t JpegStripEncoder::stripCount() const {
  return state_->width < 1 ? 0 : state_->strips;
}

int32_t JpegStripEncoder::firstRow(int32_t k) const {
  return k < 0 || k >= stripCount() ? 0 : k * state_->stripRows;
}

int32_t JpegStripEncoder::rowsOf(int32_t k) const {
  if (k < 0 || k >= stripCount()) return 0;
  return std::min(state_->stripRows, state_->height - firstRow(k));
}

bool JpegStripEncoder::codeStrip(int32_t k, const uint8_t* rgba) {
  State& s = *state_;
  if (k < 0 || k >= stripCount() || rgba == nullptr) return false;
  detail::EncodeBuffer strip;
  strip.borrowed = rgba;
  strip.format = PixelFormat::rgba8;
  strip.width = s.width;
  strip.height = rowsOf(k);
  // Only the first strip carries the header markers. Strips are coded on worker threads: nothing
  // may escape.
  const bool first = k == 0;
  try {
    s.done[size_t(k)] = detail::jpegEncodeRows(strip, s.quality, s.dpi, first ? s.icc : std::string(),
                                               first ? s.exif : std::string(), 0, strip.height,
                                               s.coded[size_t(k)], s.errors[size_t(k)]);
  } catch (const std::bad_alloc&) {
    s.done[size_t(k)] = 0;
    s.errors[size_t(k)] = "jpeg encoding failed: not enough memory";
  }
  return s.done[size_t(k)] != 0;
}

bool JpegStripEncoder::finish(std::string& bytes, std::string* error) {
  State& s = *state_;
  bytes.clear();
  auto failWith = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (stripCount() == 0) return failWith("empty image");
  for (size_t k = 0; k < s.done.size(); ++k) {
    if (s.done[k]) continue;
    return failWith(!s.errors[k].empty() ? s.errors[k] : "jpeg encoding failed: a strip was not coded");
  }
  if (s.strips == 1) {
    bytes = std::move(s.coded[0]);
  } else if (!detail::joinJpegStrips(s.coded, s.height, s.interval, bytes)) {
    bytes.clear();
    return failWith("jpeg encoding failed: the strips could not be joined");
  }
  if (bytes.empty()) return failWith("the encoder wrote nothing");
  return true;
}

} // namespace vxlib::imageio
