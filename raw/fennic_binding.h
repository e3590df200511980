// SPDX-License-Identifier: GPL-3.0-or-later
// The run-time binding of the RAW bridge library: libfennic_ffi.so is loaded from beside the
// executable on the first call of any wrapper, with its twelve entry points bound all or none.
// Each wrapper gives a safe default while the library is not bound. pm_raw never links the
// library; the records come from its header.
//
// Every function may be called from any thread; the library is loaded once.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace pm::raw {

// The twelve entry points, as the library exports them.
struct FennicApi {
  int32_t (*isSupported)(const char*) = nullptr;
  FennicImage* (*decodePath)(const char*, uint32_t) = nullptr;
  FennicImage* (*decodePathEx)(const char*, const FennicDecodeOptions*, FennicHotPixelStats*) = nullptr;
  void (*freeImage)(FennicImage*) = nullptr;
  uint8_t* (*thumbnailJpeg)(const char*, size_t*) = nullptr;
  void (*freeBytes)(uint8_t*) = nullptr;
  int32_t (*cameraColor)(const char*, FennicCameraColor*) = nullptr;
  FennicMosaic* (*mosaicOpen)(const char*, FennicMosaicInfo*, int32_t*) = nullptr;
  const float* (*mosaicPixels)(const FennicMosaic*) = nullptr;
  void (*mosaicFree)(FennicMosaic*) = nullptr;
  int32_t (*mosaicWriteDng)(FennicMosaic*, const float*, const char*, const char*, const char*) = nullptr;
  int32_t (*linearWriteDng)(const FennicLinearDngParams*) = nullptr;
};

// The library's file name beside the executable.
inline constexpr const char* kFennicLibraryName = "libfennic_ffi.so";

// True when the library is bound; status gets the library's path, or the loader's error text.
bool fennicBridgeStatus(std::string* status = nullptr);

// Not zero when the library reads the file as RAW; 0 when not bound.
int32_t fennicIsSupported(const std::string& path);

// A bridge-made picture, or null (also when not bound). Free with fennicFreeImage.
FennicImage* fennicDecodePath(const std::string& path, uint32_t half);
// As above with options; unbound: null and the 32 statistics bytes zeroed.
FennicImage* fennicDecodePathEx(const std::string& path, const FennicDecodeOptions& options,
                                FennicHotPixelStats* stats);
void fennicFreeImage(FennicImage* image);
// True for a picture the wrappers above made and fennicFreeImage has not freed: its pixels belong
// to the library (shared memory its RAW helper filled), which alone releases them.
bool isBridgeImage(const FennicImage* image);
// Releases the pixels of such a picture, as fennicFreeImage would, for a holder that took them
// over (pixels, width, height and channels as the picture had them).
void fennicReleasePixels(float* pixels, int32_t width, int32_t height, int32_t channels);

// The embedded preview JPEG (the buffer belongs to the library; hand it back with
// fennicFreeBytes), or null with length 0 when not bound or the file has none.
uint8_t* fennicThumbnailJpeg(const std::string& path, size_t& length);
void fennicFreeBytes(uint8_t* bytes);

// Fills out through the library and returns its status (0 success). Unbound: zeroes the record,
// sets the white balance to (1, 1, 1) and returns 1.
int32_t fennicCameraColor(const std::string& path, FennicCameraColor& out);

// The library's mosaic reader. Unbound: null, info zeroed, error 1.
FennicMosaic* fennicMosaicOpen(const std::string& path, FennicMosaicInfo* info, int32_t* error);
const float* fennicMosaicPixels(const FennicMosaic* mosaic);
void fennicMosaicFree(FennicMosaic* mosaic);

namespace detail {
// Replaces the bound entry points by a table (tests); null goes back to the loaded library.
// The table must outlive its use.
void setFennicApiForTesting(const FennicApi* api);
// How many times the library was loaded in this process (0 or 1).
int fennicLoadCount();
} // namespace detail

} // namespace pm::raw
