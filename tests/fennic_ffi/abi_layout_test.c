// SPDX-License-Identifier: GPL-3.0-or-later
// Checks, as a C caller, the byte layout of every record and the length prefix of byte buffers.
#include "fennic_ffi/fennic_ffi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static int failures = 0;

#define CHECK_EQ(what, got, want)                                                                            \
  do {                                                                                                       \
    unsigned long long g_ = (unsigned long long)(got), w_ = (unsigned long long)(want);                      \
    if (g_ != w_) {                                                                                          \
      fprintf(stderr, "%s: got %llu, want %llu\n", what, g_, w_);                                            \
      ++failures;                                                                                            \
    }                                                                                                        \
  } while (0)

#define OFF(type, field, want) CHECK_EQ(#type "." #field, offsetof(type, field), want)

static void check_layouts(void) {
  CHECK_EQ("sizeof FennicImage", sizeof(FennicImage), 184);
  OFF(FennicImage, width, 0);
  OFF(FennicImage, height, 4);
  OFF(FennicImage, channels, 8);
  OFF(FennicImage, pixels, 16);
  OFF(FennicImage, orientation, 24);
  OFF(FennicImage, iso, 28);
  OFF(FennicImage, exposure_time, 32);
  OFF(FennicImage, f_number, 36);
  OFF(FennicImage, focal_length, 40);
  OFF(FennicImage, wb, 44);
  OFF(FennicImage, make, 56);
  OFF(FennicImage, model, 120);

  CHECK_EQ("sizeof FennicDecodeOptions", sizeof(FennicDecodeOptions), 12);
  OFF(FennicDecodeOptions, half, 0);
  OFF(FennicDecodeOptions, hot_pixels, 4);
  OFF(FennicDecodeOptions, k, 8);

  CHECK_EQ("sizeof FennicHotPixelStats", sizeof(FennicHotPixelStats), 32);
  OFF(FennicHotPixelStats, replaced, 0);
  OFF(FennicHotPixelStats, examined, 8);
  OFF(FennicHotPixelStats, milliseconds, 16);
  OFF(FennicHotPixelStats, ran, 24);

  CHECK_EQ("sizeof FennicMosaicInfo", sizeof(FennicMosaicInfo), 224);
  OFF(FennicMosaicInfo, width, 0);
  OFF(FennicMosaicInfo, height, 4);
  OFF(FennicMosaicInfo, cfa, 8);
  OFF(FennicMosaicInfo, black, 24);
  OFF(FennicMosaicInfo, white, 40);
  OFF(FennicMosaicInfo, active_x, 56);
  OFF(FennicMosaicInfo, active_y, 60);
  OFF(FennicMosaicInfo, active_width, 64);
  OFF(FennicMosaicInfo, active_height, 68);
  OFF(FennicMosaicInfo, iso, 72);
  OFF(FennicMosaicInfo, wb, 76);
  OFF(FennicMosaicInfo, orientation, 92);
  OFF(FennicMosaicInfo, make, 96);
  OFF(FennicMosaicInfo, model, 160);

  CHECK_EQ("sizeof FennicCameraColor", sizeof(FennicCameraColor), 312);
  OFF(FennicCameraColor, count, 0);
  OFF(FennicCameraColor, illuminant, 4);
  OFF(FennicCameraColor, matrix, 8);
  CHECK_EQ("FennicCameraColor.matrix[1]", offsetof(FennicCameraColor, matrix) + sizeof(double) * 9, 80);
  OFF(FennicCameraColor, wb, 152);
  OFF(FennicCameraColor, is_dng, 176);
  OFF(FennicCameraColor, make, 180);
  OFF(FennicCameraColor, model, 244);

  CHECK_EQ("sizeof FennicLinearDngParams", sizeof(FennicLinearDngParams), 320);
  OFF(FennicLinearDngParams, out_path, 0);
  OFF(FennicLinearDngParams, source_path, 8);
  OFF(FennicLinearDngParams, pixels, 16);
  OFF(FennicLinearDngParams, width, 24);
  OFF(FennicLinearDngParams, height, 28);
  OFF(FennicLinearDngParams, orientation, 32);
  OFF(FennicLinearDngParams, black_level, 34);
  OFF(FennicLinearDngParams, copy_profile, 36);
  OFF(FennicLinearDngParams, matrix_count, 40);
  OFF(FennicLinearDngParams, illuminant, 44);
  OFF(FennicLinearDngParams, matrix, 48);
  CHECK_EQ("FennicLinearDngParams.matrix[1]", offsetof(FennicLinearDngParams, matrix) + sizeof(double) * 9,
           120);
  OFF(FennicLinearDngParams, baseline_exposure, 192);
  OFF(FennicLinearDngParams, has_as_shot_neutral, 200);
  OFF(FennicLinearDngParams, as_shot_neutral, 208);
  OFF(FennicLinearDngParams, make, 232);
  OFF(FennicLinearDngParams, model, 240);
  OFF(FennicLinearDngParams, unique_camera_model, 248);
  OFF(FennicLinearDngParams, full_size_width, 256);
  OFF(FennicLinearDngParams, full_size_height, 260);
  OFF(FennicLinearDngParams, iso, 264);
  OFF(FennicLinearDngParams, exposure_time, 272);
  OFF(FennicLinearDngParams, f_number, 280);
  OFF(FennicLinearDngParams, focal_length, 288);
  OFF(FennicLinearDngParams, lens_model, 296);
  OFF(FennicLinearDngParams, software, 304);
  OFF(FennicLinearDngParams, xmp, 312);
}

/* A minimal baseline JPEG stream (frame header, scan, end of image) in a file that is not TIFF:
 * the preview search finds it with its scan and returns it in a length-prefixed buffer. */
static void check_byte_buffer(const char* work) {
  static const unsigned char jpeg[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x01, 0x00,
                                       0x01, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x08, 0x01,
                                       0x01, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34, 0x56, 0xFF, 0xD9};
  char path[4096];
  mkdir(work, 0700);
  snprintf(path, sizeof path, "%s/container.bin", work);
  FILE* f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "cannot write %s\n", path);
    ++failures;
    return;
  }
  fputs("NOT-A-TIFF-CONTAINER", f);
  fwrite(jpeg, 1, sizeof jpeg, f);
  fputs("trailer", f);
  fclose(f);

  size_t len = 12345;
  uint8_t* bytes = fennic_thumbnail_jpeg(path, &len);
  if (!bytes) {
    fprintf(stderr, "no JPEG found in %s\n", path);
    ++failures;
    return;
  }
  CHECK_EQ("out_len", len, sizeof jpeg);
  uint64_t prefix = 0;
  memcpy(&prefix, bytes - 8, 8);
  CHECK_EQ("length prefix", prefix, len);
  CHECK_EQ("bytes equal", memcmp(bytes, jpeg, sizeof jpeg), 0);
  fennic_free_bytes(bytes);

  len = 777;
  CHECK_EQ("missing file", fennic_thumbnail_jpeg("/nonexistent/none.dng", &len) == NULL, 1);
  CHECK_EQ("out_len untouched", len, 777);
  fennic_free_bytes(NULL);
  fennic_free_image(NULL);
  fennic_mosaic_free(NULL);
  CHECK_EQ("pixels of null", fennic_mosaic_pixels(NULL) == NULL, 1);
}

int main(int argc, char** argv) {
  check_layouts();
  check_byte_buffer(argc > 1 ? argv[1] : "abi_layout_test.work");
  if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
  return failures ? 1 : 0;
}
