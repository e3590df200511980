// SPDX-License-Identifier: GPL-3.0-or-later
// The DNG's JPEG preview sub-directory and the small uncompressed RGB thumbnail in IFD0.
#include "fennic_ffi/dng_entries.h"
#include "fennic_ffi/dng_file.h"

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

namespace fennic {

namespace {

// Preview bounds: only pictures wider than this are scaled, to fit this box.
constexpr uint32_t kPreviewMaxWidth = 1024;
constexpr uint32_t kPreviewMaxHeight = 768;
// Thumbnail box; every picture is scaled (up or down) to fit it.
constexpr uint32_t kThumbWidth = 240;
constexpr uint32_t kThumbHeight = 120;
constexpr int kPreviewQuality = 75;

// Size fitting (w, h) into (bw, bh) keeping the aspect ratio; each side at least 1.
void fitInto(uint32_t w, uint32_t h, uint32_t bw, uint32_t bh, uint32_t& ow, uint32_t& oh) {
  // The smaller ratio makes both sides fit. For 6000 x 4000 in 1024 x 768 it is 1024 / 6000,
  // giving 1024 x 683. Width and height must not be zero, which validRgb ensures.
  const double scale = std::min(double(bw) / w, double(bh) / h);
  // Very long pictures could round to 0 on the short side: 5000 x 1 scales to a height of 0.2,
  // which is raised to 1.
  ow = uint32_t(std::max(1.0, std::round(w * scale)));
  oh = uint32_t(std::max(1.0, std::round(h * scale)));
}

// Area-average resampling (nearest sample when enlarging).
DngRgbImage resample(const DngRgbImage& in, uint32_t ow, uint32_t oh) {
  if (ow == in.width && oh == in.height) return in;
  DngRgbImage out;
  out.width = ow;
  out.height = oh;
  out.rgb.resize(size_t(ow) * oh * 3);
  const double sx = double(in.width) / ow, sy = double(in.height) / oh;
  for (uint32_t y = 0; y < oh; ++y) {
    // Each output pixel averages all source pixels its box touches, with equal weight. Going from
    // 10 to 4 pixels the step is 2.5, so output 0 covers 0 to 2 and output 1 covers 2 to 4,
    // sharing pixel 2. The max keeps at least one pixel in the box when enlarging.
    uint32_t y0 = uint32_t(y * sy), y1 = std::max(y0 + 1, uint32_t(std::ceil((y + 1) * sy)));
    // Floating-point error in the product could push the rounded-up end one past the last row.
    y1 = std::min(y1, in.height);
    for (uint32_t x = 0; x < ow; ++x) {
      uint32_t x0 = uint32_t(x * sx), x1 = std::max(x0 + 1, uint32_t(std::ceil((x + 1) * sx)));
      x1 = std::min(x1, in.width);
      uint64_t sum[3] = {0, 0, 0};
      for (uint32_t yy = y0; yy < y1; ++yy)
        for (uint32_t xx = x0; xx < x1; ++xx)
          for (int c = 0; c < 3; ++c) sum[c] += in.rgb[(size_t(yy) * in.width + xx) * 3 + c];
      const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
      // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives 3, not 2.
      for (int c = 0; c < 3; ++c) out.rgb[(size_t(y) * ow + x) * 3 + c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// mgr must stay the first member, because onJpegError casts libjpeg's pointer to it back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, and its default handler ends the process. This
// one saves the message and jumps back into encodeJpeg, which then returns false.
void onJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Baseline JPEG at quality 75 with all sampling factors 1. Only plain data lives across
// the setjmp, so the error jump skips no destructor.
bool encodeJpeg(const uint8_t* rgb, uint32_t w, uint32_t h, unsigned char** out, unsigned long* outSize,
                char* message) {
  jpeg_compress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = onJpegError;
  err.message[0] = '\0';
  // Has to be armed before the first library call that can raise an error, since onJpegError jumps
  // here.
  if (setjmp(err.jump)) {
    std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg allocates the output buffer with malloc. It belongs to the caller, who releases it
  // with free after success and failure alike.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already. It also resets quality and sampling, so both are
  // adjusted only after it. For RGB input it selects YCbCr as the stored colour space.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kPreviewQuality, TRUE);
  // The default would halve the chroma resolution. Equal factors keep chroma at full size.
  for (int c = 0; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends the loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(cinfo.next_scanline) * w * 3);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Rules out the zero sides that fitInto would divide by and a buffer too short for resample to
// read. A longer buffer is accepted.
bool validRgb(const DngRgbImage& image) {
  return image.width > 0 && image.height > 0 && image.rgb.size() >= size_t(image.width) * image.height * 3;
}

} // namespace

bool dng_write_preview(DngFile& file, DngDirectory& target, const DngRgbImage& image) {
  if (!validRgb(image)) return file.fail("Failed to write jpeg preview: empty image");
  uint32_t w = image.width, h = image.height;
  // Only the width triggers scaling: a 1000 x 3000 picture is stored at full size, although it is
  // taller than the box.
  if (w > kPreviewMaxWidth) fitInto(image.width, image.height, kPreviewMaxWidth, kPreviewMaxHeight, w, h);
  const DngRgbImage scaled = resample(image, w, h);

  dng_set_tag(target, tag::kImageWidth, kTypeLong, {w});
  dng_set_tag(target, tag::kImageLength, kTypeLong, {h});
  // Compression 7 is JPEG, and photometric 6 below is YCbCr, matching what encodeJpeg stores.
  dng_set_tag(target, tag::kCompression, kTypeShort, {7});
  dng_set_tag(target, tag::kBitsPerSample, kTypeShort, {8, 8, 8});
  dng_set_tag(target, tag::kSampleFormat, kTypeShort, {1, 1, 1});
  dng_set_tag(target, tag::kPhotometric, kTypeShort, {6});
  dng_set_tag(target, tag::kRowsPerStrip, kTypeLong, {h});
  dng_set_tag(target, tag::kSamplesPerPixel, kTypeShort, {3});
  dng_set_tag(target, tag::kPreviewColorSpace, kTypeLong, {2});

  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  if (!encodeJpeg(scaled.rgb.data(), w, h, &jpeg, &size, message)) {
    std::free(jpeg);
    return file.fail(std::string("Failed to write jpeg preview: ") + message);
  }
  // Taken just before the write, so it is the offset of the first JPEG byte. The whole stream is a
  // single strip, hence RowsPerStrip equal to the height.
  const uint64_t at = file.position();
  const bool written = file.write(jpeg, size);
  std::free(jpeg);
  if (!written) return false;
  dng_set_tag(target, tag::kStripOffsets, kTypeLong, {int64_t(at)});
  dng_set_tag(target, tag::kStripByteCounts, kTypeLong, {int64_t(size)});
  return true;
}

// The pixels are written before any tag is set, so a failure leaves IFD0 without a half-described
// image.
bool dng_write_thumbnail(DngFile& file, const DngRgbImage& image) {
  if (!validRgb(image)) return file.fail("empty thumbnail image");
  uint32_t w, h;
  // A 6000 x 4000 picture becomes 180 x 120, limited by the height.
  fitInto(image.width, image.height, kThumbWidth, kThumbHeight, w, h);
  const DngRgbImage scaled = resample(image, w, h);
  DngDirectory& d = file.ifd0;
  // Padding must come before position() is read, or the strip offset would point at the padding.
  if (!file.align4()) return false;
  const uint64_t at = file.position();
  const size_t bytes = size_t(w) * h * 3;
  if (!file.write(scaled.rgb.data(), bytes)) return false;
  dng_set_tag(d, tag::kNewSubFileType, kTypeLong, {1});
  dng_set_tag(d, tag::kImageWidth, kTypeLong, {w});
  dng_set_tag(d, tag::kImageLength, kTypeLong, {h});
  dng_set_tag(d, tag::kCompression, kTypeShort, {1});
  dng_set_tag(d, tag::kBitsPerSample, kTypeShort, {8, 8, 8});
  dng_set_tag(d, tag::kSampleFormat, kTypeShort, {1, 1, 1});
  dng_set_tag(d, tag::kPhotometric, kTypeShort, {2});
  dng_set_tag(d, tag::kSamplesPerPixel, kTypeShort, {3});
  dng_set_tag(d, tag::kStripOffsets, kTypeLong, {int64_t(at)});
  dng_set_tag(d, tag::kStripByteCounts, kTypeLong, {int64_t(bytes)});
  dng_set_tag(d, tag::kRowsPerStrip, kTypeLong, {h});
  return true;
}

} // namespace fennic
