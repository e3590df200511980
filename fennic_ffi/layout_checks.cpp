// SPDX-License-Identifier: GPL-3.0-or-later
// Compile-time guard of the public records' byte layout, which the program reads by offset.
#include "fennic_ffi/fennic_ffi.h"

#include <cstddef>

// Stops the build as soon as a public record's size or one of the checked field offsets changes;
// nothing here runs. An offset check catches a field inserted, removed or resized before it, while
// the size check also catches growth after the last checked field. A deliberate layout change
// therefore means updating these numbers together with the program that reads by them.
static_assert(sizeof(FennicImage) == 184);
static_assert(offsetof(FennicImage, pixels) == 16);
static_assert(offsetof(FennicImage, orientation) == 24);
static_assert(offsetof(FennicImage, iso) == 28);
// The gap to make leaves 12 bytes for wb, whereas FennicMosaicInfo has 16 (76 to 92), so one
// reader cannot serve both.
static_assert(offsetof(FennicImage, wb) == 44);
static_assert(offsetof(FennicImage, make) == 56);
// Starts 64 bytes after make, the field size copyText64 fills; another 64 bytes give 184, the
// whole record.
static_assert(offsetof(FennicImage, model) == 120);

static_assert(sizeof(FennicDecodeOptions) == 12);
static_assert(offsetof(FennicDecodeOptions, k) == 8);

static_assert(sizeof(FennicHotPixelStats) == 32);
static_assert(offsetof(FennicHotPixelStats, milliseconds) == 16);
static_assert(offsetof(FennicHotPixelStats, ran) == 24);

static_assert(sizeof(FennicMosaicInfo) == 224);
static_assert(offsetof(FennicMosaicInfo, cfa) == 8);
static_assert(offsetof(FennicMosaicInfo, black) == 24);
static_assert(offsetof(FennicMosaicInfo, white) == 40);
static_assert(offsetof(FennicMosaicInfo, active_x) == 56);
static_assert(offsetof(FennicMosaicInfo, iso) == 72);
static_assert(offsetof(FennicMosaicInfo, wb) == 76);
static_assert(offsetof(FennicMosaicInfo, orientation) == 92);
static_assert(offsetof(FennicMosaicInfo, make) == 96);
static_assert(offsetof(FennicMosaicInfo, model) == 160);

static_assert(sizeof(FennicCameraColor) == 312);
static_assert(offsetof(FennicCameraColor, illuminant) == 4);
static_assert(offsetof(FennicCameraColor, matrix) == 8);
static_assert(offsetof(FennicCameraColor, wb) == 152);
static_assert(offsetof(FennicCameraColor, is_dng) == 176);
// Text starts at 180, straight after the 4 bytes at is_dng; model follows at 180 + 64 = 244.
static_assert(offsetof(FennicCameraColor, make) == 180);
static_assert(offsetof(FennicCameraColor, model) == 244);

static_assert(sizeof(FennicLinearDngParams) == 320);
static_assert(offsetof(FennicLinearDngParams, pixels) == 16);
static_assert(offsetof(FennicLinearDngParams, orientation) == 32);
static_assert(offsetof(FennicLinearDngParams, black_level) == 34);
static_assert(offsetof(FennicLinearDngParams, copy_profile) == 36);
static_assert(offsetof(FennicLinearDngParams, matrix_count) == 40);
static_assert(offsetof(FennicLinearDngParams, illuminant) == 44);
static_assert(offsetof(FennicLinearDngParams, matrix) == 48);
static_assert(offsetof(FennicLinearDngParams, baseline_exposure) == 192);
static_assert(offsetof(FennicLinearDngParams, has_as_shot_neutral) == 200);
static_assert(offsetof(FennicLinearDngParams, as_shot_neutral) == 208);
// Only 24 bytes separate make from full_size_width, so text here is not held in 64-byte fields as
// in the records above.
static_assert(offsetof(FennicLinearDngParams, make) == 232);
static_assert(offsetof(FennicLinearDngParams, full_size_width) == 256);
static_assert(offsetof(FennicLinearDngParams, iso) == 264);
static_assert(offsetof(FennicLinearDngParams, lens_model) == 296);
static_assert(offsetof(FennicLinearDngParams, software) == 304);
// The last 8 bytes, 312 to 320; lens_model and software also take 8 each.
static_assert(offsetof(FennicLinearDngParams, xmp) == 312);
