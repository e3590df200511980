// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of RAW files through the bridge library's calls as its RAW helper runs them, in
// this process: the bytes become a file that is opened as a mosaic, decoded at half size
// (demosaic, levels, colour, orientation), described for colour and searched for its preview. Any
// refusal is fine; what a call hands back must agree with its own description. LibRaw runs here
// too, so a fault it has on an input is a finding of this target (the program keeps LibRaw in the
// helper, where such a file only fails its call). The corpus keeps the inputs that fault inside
// LibRaw itself as known faults, named libraw_fault_*: the target passes over them (by their
// bytes' hash), so that the replay and a fuzzing run stop only at new findings.
#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/fennic_ffi.h"
#include "fennic_ffi/local_calls.h"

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

// FNV-1a hashes of the known LibRaw faults of the corpus (Debian's LibRaw 0.20).
constexpr uint64_t kKnownLibRawFaults[] = {
    0x12905d7ffb72b032ull, // libraw_fault_parse_tiff_ifd.dng: LibRaw::parse_tiff_ifd reads unmapped memory
    0x3ff88b426819ddc3ull, // libraw_fault_parse_tiff_ifd_2.dng: the same, found by a fuzzing run
};

bool knownLibRawFault(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  for (uint64_t known : kKnownLibRawFaults)
    if (h == known) return true;
  return false;
}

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
  if (size > kMaxInputBytes || knownLibRawFault(data, size)) return 0;
  const std::string& path = fuzzPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;

  FennicMosaicInfo info;
  int32_t error = -1;
  if (FennicMosaic* mosaic = fennic::local::mosaicOpen(path.c_str(), &info, &error)) {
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

  FennicHotPixelStats stats{};
  if (const auto picture = fennic::decodeCore(path, true, true, 7.0f, stats)) {
    if (picture->width <= 0 || picture->height <= 0 || !picture->pixels.data()) std::abort();
    // The file's code: 1 when it has none, a code above 8 kept as it is (the pixels then as decoded).
    if (picture->orientation < 1 || picture->orientation > 65535) std::abort();
    const size_t count = size_t(picture->width) * size_t(picture->height) * 3;
    if (picture->pixels.size() != count) std::abort();
    for (size_t i = 0; i < count; ++i)
      if (!(picture->pixels.data()[i] <= 64.0f)) std::abort(); // NaN included
  }

  FennicCameraColor colour;
  fennic::local::cameraColor(path.c_str(), &colour);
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
