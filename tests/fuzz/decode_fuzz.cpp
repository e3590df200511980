// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the image decoder: any bytes go through every back end the sniffer picks, with
// a full, a reduced-and-turned and a thumbnail decode. A refusal is fine; a crash, a sanitizer
// report or a result whose buffer disagrees with its size is a fault.
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/memory_limit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Mutated headers ask for any size, and a run-length BMP of 1 KB can honestly describe 12 million
// pixels, whose decode and resampling take seconds under the sanitizers. Single buffers stay at
// 16 MB so every input finishes well inside the fuzzer's time-out.
constexpr uint64_t kFuzzPixelLimit = uint64_t{16} << 20;

void check(const vxlib::imageio::Image& image, const vxlib::imageio::DecodeOptions& options) {
  const uint64_t bpp = vxlib::imageio::bytesPerPixel(image.format);
  if (image.width <= 0 || image.height <= 0) std::abort();
  if (image.rowBytes != uint64_t(image.width) * bpp) std::abort();
  if (image.pixels.size() != image.rowBytes * uint64_t(image.height)) std::abort();
  if (image.format != options.pixelFormat) std::abort();
  if (options.maxPixelSize > 0 && image.width > options.maxPixelSize && image.height > options.maxPixelSize)
    std::abort();
  if (image.orientation < 1 || image.orientation > 8) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxlib::imageio::setPixelBufferLimitForTesting(kFuzzPixelLimit);
  vxlib::imageio::DecodeOptions options[3];
  options[1].maxPixelSize = 7;
  options[1].applyOrientation = true;
  options[1].pixelFormat = vxlib::imageio::PixelFormat::rgba16f;
  options[1].premultiplyAlpha = true;
  options[2].thumbnail = vxlib::imageio::ThumbnailMode::preferEmbedded;
  options[2].frameIndex = 1;
  options[2].pixelFormat = vxlib::imageio::PixelFormat::rgba32f;
  for (const auto& o : options) {
    vxlib::imageio::Image image;
    std::string error;
    if (vxlib::imageio::decodeData(data, size, o, image, &error)) {
      check(image, o);
    } else if (error.empty()) {
      std::abort(); // every failure names its cause
    }
  }
  return 0;
}
