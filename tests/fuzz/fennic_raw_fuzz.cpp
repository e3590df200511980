// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of RAW files through the bridge library's C interface: the bytes become a file
// that is opened as a mosaic, decoded at half size (demosaic, levels, colour, orientation),
// described for colour and searched for its preview. Any refusal is fine; what a call hands
// back must agree with its own description.
#include "fennic_ffi/fennic_ffi.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Small files only: the point is the parsing and the stages on small pictures, and a decode of
// a large mosaic under the sanitizers takes longer than the fuzzer's time-out.
constexpr size_t kMaxInputBytes = 256 << 10;

const std::string& fuzzPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fennic_raw_fuzz." + std::to_string(getpid()) + ".dng";
  }();
  return path;
}

void checkText(const char (&text)[64]) {
  if (std::memchr(text, '\0', sizeof text) == nullptr) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string& path = fuzzPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;

  FennicMosaicInfo info;
  int32_t error = -1;
  if (FennicMosaic* mosaic = fennic_mosaic_open(path.c_str(), &info, &error)) {
    if (error != 0 || info.width <= 0 || info.height <= 0) std::abort();
    for (int32_t c : info.cfa)
      if (c < 0 || c > 2) std::abort();
    checkText(info.make);
    checkText(info.model);
    const float* samples = fennic_mosaic_pixels(mosaic);
    if (!samples) std::abort();
    volatile float sink = 0;
    const size_t count = size_t(info.width) * size_t(info.height);
    for (size_t i = 0; i < count; ++i) sink = samples[i];
    (void)sink;
    fennic_mosaic_free(mosaic);
  } else if (error < 1 || error > 3) {
    std::abort();
  }

  const FennicDecodeOptions options{1, 1, 7.0f};
  FennicHotPixelStats stats;
  if (FennicImage* image = fennic_decode_path_ex(path.c_str(), &options, &stats)) {
    if (image->width <= 0 || image->height <= 0 || image->channels != 3 || !image->pixels) std::abort();
    if (image->orientation < 1 || image->orientation > 8) std::abort();
    checkText(image->make);
    checkText(image->model);
    const size_t count = size_t(image->width) * size_t(image->height) * 3;
    for (size_t i = 0; i < count; ++i)
      if (!(image->pixels[i] <= 64.0f)) std::abort(); // NaN included
    fennic_free_image(image);
  }

  FennicCameraColor colour;
  fennic_camera_color(path.c_str(), &colour);
  if (colour.count < 0 || colour.count > 2) std::abort();
  checkText(colour.make);
  checkText(colour.model);

  size_t length = 0;
  if (uint8_t* jpeg = fennic_thumbnail_jpeg(path.c_str(), &length)) {
    if (length < 4 || length > size || jpeg[0] != 0xFF || jpeg[1] != 0xD8) std::abort();
    fennic_free_bytes(jpeg);
  }
  return 0;
}
