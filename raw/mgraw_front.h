// SPDX-License-Identifier: GPL-3.0-or-later
// The Classic engine's decode front: a RAW file's mosaic read through the bridge library,
// coloured by the proxy colour model, developed at full size (bilinear) or reduced (area
// resampling), turned upright and handed out as a C-heap FennicImage. Also the engine's
// process-wide switches, its version text and the two decode callbacks of the develop core.
//
// Every function may be called from any thread.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mgraw {

// "mossgrain-raw 0.4.0 (" + build notes + ")".
std::string engineVersion();

// When on, the front takes mosaics through the bridge's mosaic reader (the only way it has).
void setMosaicFromBridge(bool on);
bool mosaicFromBridge();
// Stored for the wide decodes; mosaics from the bridge are always coloured from its database.
void setBridgeCameraColour(bool on);
bool bridgeCameraColour();

// Size codes of the decode calls: 0 full, 1 half, 2 or more the long edge in pixels.
inline constexpr uint32_t kSizeFull = 0;
inline constexpr uint32_t kSizeHalf = 1;

// Develops path; returns a record whose pixels and record come from malloc (free both with
// free(), or with freeDecodedImage), or null with *unsupported = 1 when the engine cannot take
// the file. message (capacity bytes, may be 0) receives one NUL-terminated line. full != 0 clips
// negative values at 0; full == 0 (the wide decode) keeps them.
FennicImage* developFront(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                          int* unsupported, int full);
FennicImage* decodeCallbackFull(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                                int* unsupported);
FennicImage* decodeCallbackPreview(const char* path, uint32_t sizeCode, char* message, size_t capacity,
                                   int* unsupported);
void freeDecodedImage(FennicImage* image);

} // namespace mgraw
