// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the JPEG XL level reader: the bytes are a level file of the thumbnail cache, one
// frame or bands of rows. A refusal is fine; a crash, a sanitizer report or a picture whose buffer
// disagrees with its size is a fault.
#include "decode/preview_codec.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vxlib::imageio::Image image;
  std::string error;
  if (!pm::decode::jxlCodec()->decode(data, size, image, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (image.width <= 0 || image.height <= 0) std::abort();
  if (image.rowBytes != uint64_t(image.width) * 4) std::abort();
  if (image.pixels.size() != image.rowBytes * uint64_t(image.height)) std::abort();
  if (image.hasAlpha != image.premultiplied) std::abort();
  return 0;
}
