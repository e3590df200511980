// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG encoding over libjpeg-turbo: quality, JFIF density, ICC profile and EXIF orientation block.
#include "foundation/imageio/encode_backend.h"
#include "foundation/imageio/metadata_writer.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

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
        const std::string& exif) {
  st.cinfo.err = jpeg_std_error(&st.err.base);
  st.err.base.error_exit = onError;
  st.err.base.emit_message = onMessage;
  st.err.message[0] = '\0';
  if (setjmp(st.err.jump)) return 1;
  jpeg_create_compress(&st.cinfo);
  jpeg_mem_dest(&st.cinfo, &st.out, &st.outSize);
  st.cinfo.image_width = JDIMENSION(buffer.width);
  st.cinfo.image_height = JDIMENSION(buffer.height);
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
    JSAMPROW rows[1] = {const_cast<JSAMPROW>(buffer.pixels.data() + row * st.cinfo.next_scanline)};
    jpeg_write_scanlines(&st.cinfo, rows, 1);
  }
  jpeg_finish_compress(&st.cinfo);
  return 0;
}

} // namespace

bool encodeJpeg(const EncodeBuffer& buffer, const EncodeOptions& options, std::string& bytes,
                std::string& error) {
  std::string exif = "Exif";
  exif.append(2, '\0');
  exif += pm::wic::buildExifTiff(pm::wic::exifFieldsFor(options));
  if (exif.size() - 6 > kMaxExifPayload) exif.clear(); // cannot happen with the fields written
  const int quality = int(std::lround(clampedQuality(options.quality) * 100));
  auto* st = new State{};
  int rc = runJpegEncoder(*st, buffer, quality, effectiveDpi(options), options.iccProfile, exif);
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

} // namespace vxlib::imageio::detail
