// SPDX-License-Identifier: GPL-3.0-or-later
// C entry points of the decode: recognition, decoding into FennicImage records, and release.
// LibRaw runs in the RAW helper for both (helper_client.h); the picture's pixels are the helper's
// shared memory, mapped here.
#include "fennic_ffi/helper_client.h"
#include "fennic_ffi/hot_pixels.h"
#include "fennic_ffi/internal.h"

#include <cstdlib>

extern "C" FENNIC_API int32_t fennic_is_supported(const char* path) {
  try {
    if (!fennic::validPath(path)) return 0;
    return fennic::recogniseInHelper(path) ? 1 : 0;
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
    return fennic::decodeInHelper(path, o, stats);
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
  const uint64_t floats =
      uint64_t(uint32_t(image->width)) * uint32_t(image->height) * uint32_t(image->channels);
  if (image->pixels != nullptr && floats != 0) fennic::releasePicturePixels(image->pixels, size_t(floats));
  std::free(image);
}
