// SPDX-License-Identifier: GPL-3.0-or-later
// C entry points of the decode: recognition, decoding into FennicImage records, and release.
#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" FENNIC_API int32_t fennic_is_supported(const char* path) {
  try {
    if (!fennic::validPath(path)) return 0;
    return fennic::isRecognised(path) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

extern "C" FENNIC_API FennicImage* fennic_decode_path_ex(const char* path, const FennicDecodeOptions* options,
                                                         FennicHotPixelStats* stats) {
  try {
    if (!fennic::validPath(path)) return nullptr;
    FennicDecodeOptions o{0, 0, fennic::kDefaultHotPixelK};
    if (options != nullptr) o = *options;
    FennicHotPixelStats local{};
    auto picture = fennic::decodeCore(path, o.half != 0, (o.hot_pixels & 1u) != 0, o.k, local);
    if (stats != nullptr) *stats = local;
    if (!picture) return nullptr;
    const size_t floats = size_t(picture->width) * size_t(picture->height) * 3;
    if (picture->width <= 0 || picture->height <= 0 || picture->pixels.size() != floats) return nullptr;
    // The record is a plain malloc block and its pixels the decode's own malloc block, handed
    // over without a copy: fennic_free_image releases both from the record alone.
    auto* image = static_cast<FennicImage*>(std::calloc(1, sizeof(FennicImage)));
    if (image == nullptr) return nullptr;
    image->pixels = picture->pixels.release();
    image->width = picture->width;
    image->height = picture->height;
    image->channels = 3;
    image->orientation = picture->orientation;
    image->iso = picture->iso;
    image->exposure_time = picture->exposure_time;
    image->f_number = picture->f_number;
    image->focal_length = picture->focal_length;
    std::memcpy(image->wb, picture->wb, sizeof image->wb);
    fennic::copyText64(image->make, picture->make);
    fennic::copyText64(image->model, picture->model);
    return image;
  } catch (...) {
    return nullptr;
  }
}

extern "C" FENNIC_API FennicImage* fennic_decode_path(const char* path, uint32_t half) {
  const FennicDecodeOptions options{half, 0, fennic::kDefaultHotPixelK};
  return fennic_decode_path_ex(path, &options, nullptr);
}

extern "C" FENNIC_API void fennic_free_image(FennicImage* image) {
  if (image == nullptr) return;
  if (image->pixels != nullptr &&
      uint64_t(uint32_t(image->width)) * uint32_t(image->height) * uint32_t(image->channels) != 0)
    std::free(image->pixels);
  std::free(image);
}
